// The vision-pipes pass on the bench: its packets into a bank, its DMAs, its MMS read-back, the
// resizer's programming from a caller's crop, and the formats that it refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspOperationVisPipeWexa.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk {
namespace {

using namespace engine_test;

// Each pass test fills a configuration record, builds an operation from it in shared memory,
// acquires the run-time resource and calls Operate, then compares the words in bank 0 and the DMA
// settings with what the record asked for. The record has to be complete before the operation is
// built, because the packets are counted right after construction. The last test needs no bench
// and checks only the resizer's arithmetic.
constexpr uint32_t kSource = 17;
constexpr uint32_t kPipe = 0x7C000;
constexpr uint32_t kMemoryBytes = 6016;

class VisPipe : public EngineServer {
 protected:
  // The operation is built in this memory, so it is taken for the whole fixture and freed only
  // after the test's local operation is gone. The record is reset for each test, which then
  // changes just the fields it is about.
  VisPipe() {
    memory_ = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kMemoryBytes, 0x56495350));
    record_ = std::make_unique<sCIspGeneralProcessGCPrimConf_VisPipesKey>();
    CIspOperationVisPipeWexa::configReset(*record_);
  }
  ~VisPipe() override { vrm::CSharedMemory::instance->Free(memory_, 0); }

  // Offsets are in bytes while the bank is an array of 32-bit words: 0x7C420 is word 0x1F108.
  uint32_t Word(uint32_t bank, uint32_t offset) { return bench_.bank[bank].words[offset / 4]; }
  // Size and stride are fixed, so the planes of these tests differ in address and format only.
  static sCIspBuffer Plane(uint64_t address, uint16_t format) {
    return {.address = address,
            .reserved = 0,
            .width = 64,
            .height = 8,
            .stride = 64,
            .format = format,
            .slot = 0,
            .padding = 0};
  }

  uint8_t* memory_ = nullptr;
  std::unique_ptr<sCIspGeneralProcessGCPrimConf_VisPipesKey> record_;
};

TEST_F(VisPipe, APassResizesThroughPipeOneAndReadsItsMmsRecordBack) {
  EXPECT_EQ(CIspOperationVisPipeWexa::GetPIOMemroySize(nullptr, nullptr), 6016u);
  ResizeConfig resize{};
  // A 640 by 480 crop at (1.5, 2.0) goes to 320 by 240. The step is 640 / 320 = 2.0, which is
  // 0x20000 with 16 fraction bits, and its inverse 0.5 is 0x8000.
  getResizeConfig(resize, {640, 480, 320, 240, 1.5f, 2.0f, 640.0f, 480.0f});
  CIspOperationVisPipeWexa::configRes(*record_, resize, true);
  record_->path[1].mode = 8 | 1u << 5 | 1u << 7;  // subsample by 2 both ways
  // The record packs its fields more tightly than the registers do. The first word, 0xE00B, holds
  // 1 in bit 0, 5 from bit 1 and 7 from bit 13; the registers take the 1 alone and 5 and 7 as two
  // halves. The second, 0x45123, becomes 0x00450123.
  CIspOperationVisPipeWexa::configMms(*record_, {{1 | 5u << 1 | 7u << 13, 0x123 | 0x45u << 12, 9}},
                                      true);
  CIspOperationVisPipeWexa op("VisPipeOp", nullptr, record_.get(), memory_, kMemoryBytes);
  EXPECT_EQ(op.PacketCount(), 2u);
  EXPECT_EQ(op.Flags(), 3u) << "pipe 1, with its MMS record";

  CIspOperationVisPipeWexa::RunTimeResource resource;
  ASSERT_EQ(resource.Acquire(), 0);
  ASSERT_NE(resource.pdp, nullptr);
  EXPECT_STREQ(resource.pdp->Name(), "VisPipe1PDP");
  // The source reports done by itself, so the test need not signal it while Operate runs.
  blocks_.autoDone = {kSource};
  // Plays the block's part by leaving results in the bank as the pass starts, in time for the
  // read-back. 0x00050003 splits into low 3 and high 5, and 0x2 above 0x11111111 makes the sum
  // 0x211111111.
  blocks_.onStart = [this](uint32_t, uint32_t bank) {
    uint32_t* words = bench_.bank[bank].words.data();
    words[(kPipe + 0x420) / 4] = 77;
    words[(kPipe + 0x424) / 4] = 0x00050003;
    words[(kPipe + 0x428) / 4] = 0x11111111;
    words[(kPipe + 0x42C) / 4] = 0x2;
    words[(kPipe + 0x430) / 4] = 0x33;
  };
  const sCIspBuffer input = Plane(0x10000, 0);
  // The read-back needs a place of its own, so this pass has two outputs; the pass without an MMS
  // record below has one.
  const sCIspBuffer outputs[2] = {Plane(0x20040, 5), resource.resultBuffer};
  ASSERT_EQ(op.Operate(resource, &input, outputs, 1, 2), 0);

  EXPECT_EQ(Word(0, kPipe + 0x000), 640u | 480u << 16);
  EXPECT_EQ(Word(0, kPipe + 0x034) & 1, 1u) << "the phase-detection processor is off";
  EXPECT_EQ(Word(0, kPipe + 0x3E8), 320u | 240u << 16) << "the input as subsampled";
  EXPECT_EQ(Word(0, kPipe + 0x3EC), 320u | 240u << 16);
  EXPECT_EQ(Word(0, kPipe + 0x3F0), 12u) << "1.5 pixels in eighths";
  EXPECT_EQ(Word(0, kPipe + 0x3F8), 0x20000u);
  EXPECT_EQ(Word(0, kPipe + 0x400), 0x8000u);
  EXPECT_EQ(Word(0, kPipe + 0x3E4), 1u << 4 | 1u << 5) << "scaling down, resizer on";
  EXPECT_EQ(Word(0, kPipe + 0x40C) & 1, 1u);
  EXPECT_EQ(Word(0, kPipe + 0x414), 5u | 7u << 16);
  EXPECT_EQ(Word(0, kPipe + 0x418), 0x123u | 0x45u << 16);
  EXPECT_EQ(Word(0, kPipe + 0x41C), 9u);
  EXPECT_EQ(Word(0, kPipe + 0x21C), 1u);
  EXPECT_EQ(Word(0, regmap::kPipeSelectRegisters[6]), 30u);
  CIspOperationVisPipeWexa::sResult result;
  std::memcpy(&result, resource.result, sizeof(result));
  EXPECT_EQ(result.count, 77u);
  EXPECT_EQ(result.low, 3u);
  EXPECT_EQ(result.high, 5u);
  EXPECT_EQ(result.sums[0], 0x211111111u);
  EXPECT_EQ(result.sums[1], 0x33u);

  // Input format 0: code 0, 1-byte pixels; output 5: code 3, 2-byte, from the boundary below.
  const sCISPLogicalDMASettings& in = resource.manager->Created(_eISPHWWexaDMAId{235})->Settings();
  const sCISPLogicalDMASettings& out = resource.manager->Created(_eISPHWWexaDMAId{237})->Settings();
  EXPECT_EQ(in.pixelFormat, 0u);
  EXPECT_EQ(out.pixelFormat, 3u);
  EXPECT_EQ(out.address, 0x20040u);
  EXPECT_EQ(out.repeatCount, 0u);
  resource.Release();
}

TEST_F(VisPipe, ThePhaseDetectionTableGoesAsTwoMorePacketsAndTheFirstPathIsNotRead) {
  record_->path[1].pdpEnable = 1;
  record_->path[1].pdpTableWords = 5;
  // Each value carries its index, so a register written one place off would show: offset 0x038
  // must hold element 1, 0x101.
  for (uint32_t n = 0; n < kVisPipePdpRegisters; ++n) {
    record_->path[1].pdpRegisters[n] = 0x100 + n;
  }
  for (uint32_t n = 0; n < 5; ++n) {
    record_->path[1].pdpTable[n] = 0xABCDE + n;
  }
  ResizeConfig resize{};
  getResizeConfig(resize, {100, 100, 100, 100, 0, 0, 100, 100});
  // With false as the last argument the record counts one path. The size given here must not turn
  // up at 0x3EC, where the first test found its output size.
  CIspOperationVisPipeWexa::configRes(*record_, resize, false);
  EXPECT_EQ(record_->paths, 1u);
  CIspOperationVisPipeWexa op("VisPipeOp", nullptr, record_.get(), memory_, kMemoryBytes);
  EXPECT_EQ(op.PacketCount(), 4u);
  // The length is in bytes: 5 words * 4 = 20.
  EXPECT_EQ(op.Header(3)->words[3], 20u) << "the table's five words";
  CIspOperationVisPipeWexa::RunTimeResource resource;
  ASSERT_EQ(resource.Acquire(), 0);
  blocks_.autoDone = {kSource};
  const sCIspBuffer input = Plane(0x10000, 0x44);
  const sCIspBuffer output = Plane(0x20000, 9);
  ASSERT_EQ(op.Operate(resource, &input, &output, 1, 1), 0);
  EXPECT_EQ(Word(0, kPipe + 0x038), 0x101u);
  constexpr uint32_t kPdpTable = 136;
  for (uint32_t n = 0; n < 5; ++n) {
    EXPECT_EQ(bench_.bank[0].Copy(kPdpTable, 1)[n], 0xABCDE + n) << n;
  }
  EXPECT_EQ(Word(0, kPipe + 0x3EC), 0u) << "the first path's size is not programmed";
  EXPECT_EQ(op.Flags(), 1u);
  const sCISPLogicalDMASettings& in = resource.manager->Created(_eISPHWWexaDMAId{235})->Settings();
  EXPECT_EQ(in.pixelFormat, 4u) << "0x44: its low bits give code 4";
  EXPECT_EQ(in.formatBit16, 0u) << "bit 6 clears the pack flag";
  resource.Release();
}

TEST_F(VisPipe, FormatsThatNoDmaTakesAreRefusedAndNothingRuns) {
  CIspOperationVisPipeWexa op("VisPipeOp", nullptr, record_.get(), memory_, kMemoryBytes);
  CIspOperationVisPipeWexa::RunTimeResource resource;
  ASSERT_EQ(resource.Acquire(), 0);
  // Each row puts the format under test on one side and 0 on the other. 0x40 is refused although
  // 0x44 passes in the test above, so bit 6 alone is not the reason.
  const struct { uint16_t input, output; } kRows[] = {{0x40, 0}, {2, 0}, {0, 2}, {0, 3}};
  for (const auto& row : kRows) {
    const sCIspBuffer input = Plane(0x10000, row.input);
    const sCIspBuffer output = Plane(0x20000, row.output);
    EXPECT_EQ(op.Operate(resource, &input, &output, 1, 1), -1) << row.input << " " << row.output;
  }
  const sCIspBuffer odd = Plane(0x10001, 4);  // a 2-byte pixel format from an odd byte
  const sCIspBuffer output = Plane(0x20000, 0);
  EXPECT_EQ(op.Operate(resource, &odd, &output, 1, 1), -1);
  // Checked once after all five attempts, so it covers the format rows and the odd address
  // together.
  EXPECT_EQ(Go(kSource), 0u) << "never started";
  resource.Release();
}

TEST(ResizeConfig, TheCropGivesTheStepsAndTheirInverses) {
  ResizeConfig out{};
  // The crop offset counts eighths of a pixel: 0.25 * 8 = 2. Across, 640 / 640 gives 1.0; down,
  // 240 / 480 gives 0.5 or 0x8000, with the inverse 2.0 or 0x20000. A step below 1.0 enlarges, so
  // no scaling down is flagged.
  getResizeConfig(out, {640, 480, 640, 480, 0.25f, 0.0f, 640.0f, 240.0f});
  EXPECT_EQ(out.cropX, 2u);
  EXPECT_EQ(out.xStep, 0x10000u);
  EXPECT_EQ(out.inverseXStep, 0x10000u);
  EXPECT_EQ(out.yStep, 0x8000u);
  EXPECT_EQ(out.inverseYStep, 0x20000u);
  EXPECT_EQ(out.scaling[0], 0u) << "nothing scales down";
  // Only the width shrinks here: 640 / 200 = 3.2, and 3.2 * 65536 = 209715.2 is stored as 0x33333.
  // Both scaling entries are set even though the height keeps its size.
  getResizeConfig(out, {640, 480, 200, 480, 0.0f, 0.0f, 640.0f, 480.0f});
  EXPECT_EQ(out.xStep, 0x33333u);  // 3.2
  EXPECT_EQ(out.scaling[0], 1u);
  EXPECT_EQ(out.scaling[1], 1u);
}

}  // namespace
}  // namespace irisk

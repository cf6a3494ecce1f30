// The depth engine's driver against the simulator's model of the engine: a configuration carried
// in by the PIO DMA lands in the engine's registers, one job runs on buffers in shared memory and
// its outputs name it, the engine's own descriptor words outlive the next copy, and a frame left
// on the image's placeholder address is caught by the engine.
#include <gmock/gmock.h>

#include <cstring>
#include <memory>

#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/tests/depth_bench.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/engine/CPIODMA.h"
#include "sim/core/error.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr uint32_t kTag = 0x54534554;
constexpr uint32_t kFrameStride = 1152;
constexpr uint8_t kUntouched = 0xEE;

// The 22 descriptors whose words 1 and 2 are the engine's.
constexpr uint32_t kOwnedDescriptors[] = {0x1E040, 0x1E068, 0x1E0B8, 0x1E0E0, 0x1E108, 0x1F040,
                                          0x1F074, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x1F140, 0x1F170,
                                          0x1F1A0, 0x1F1D0, 0x1F200, 0x1F230, 0x1F260, 0x1F290,
                                          0x1F2C0, 0x1F2F0, 0x22090, 0x22500};

struct sRgSize {
  uint32_t width;
  uint32_t height;
};

class DepthDriverOnTheEngine : public ::testing::Test {
 protected:
  ~DepthDriverOnTheEngine() override {
    driver_.reset();
    pio_.reset();
    for (void* block : blocks_) {
      vrm::CSharedMemory::instance->Free(block);
    }
  }

  sim::DepthEngine& Engine() { return *bench_.engine; }

  /// Shared memory with a guard of untouched bytes after `bytes`.
  uint8_t* Buffer(uint64_t bytes) {
    auto* block = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(bytes + 128, kTag));
    std::memset(block, kUntouched, bytes + 128);
    blocks_.push_back(block);
    return block;
  }
  static uint64_t Address(const void* pointer) { return CPIODMA::BusAddress(pointer); }

  sRgSize RgSize() {
    const uint32_t rg = Engine().Peek(drusa::kRgSize);
    return {(rg & 0x3FF) + 1, ((rg >> 16) & 0x3FF) + 1};
  }

  /// The structured-light job's channels: the frame on read channel 0, the reference on read
  /// channel 1, the shift map on write channel 8 and the point list on write channel 5.
  void ProgramJob() {
    // Both read channels are on, as the image's DMA configuration leaves them.
    for (uint32_t descriptor : {0x1E040u, 0x1E068u}) {
      Engine().Write(descriptor, 4, Engine().Peek(descriptor) | 1);
    }
    const sRgSize rg = RgSize();
    const uint64_t frameBytes = uint64_t{2} * rg.height * kFrameStride;
    frame_ = Buffer(frameBytes);
    ASSERT_TRUE(driver_->SetRMAChannelDR(kRma0, Address(frame_), frameBytes, kFrameStride));
    const uint32_t referenceSize = Engine().Peek(0x1E068 + 0x1C);
    const uint32_t referenceStride = 2048;
    reference_ = Buffer(uint64_t{referenceSize >> 16 & 0x3FFF} * referenceStride);
    driver_->SetRMAChannel(kRma1, Address(reference_), 0);
    driver_->SetRMAStride(kRma1, referenceStride);
    driver_->ResetWMAChannels();
    mapStride_ = (rg.width * 2 + 63) & ~63u;
    mapBytes_ = mapStride_ * rg.height;
    map_ = Buffer(mapBytes_);
    ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma8, Address(map_), mapStride_, mapBytes_, 0));
    points_ = Buffer(64064);
    ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma5, Address(points_), 0, 64064, 0));
  }

  /// Runs the job and takes its end as the filter's interrupt handler does.
  void RunJob() {
    driver_->DMATrigger(kRma0And1);
    ASSERT_TRUE(Engine().busy());
    bench_.Advance(50 * sim::kMillisecond);
    ASSERT_TRUE(Engine().interrupt.IsRaised());
    driver_->StoreRMADoneStatus();
    driver_->DMAResetStatus();
    EXPECT_FALSE(Engine().interrupt.IsRaised()) << "the status written back lowers the line";
  }

  sim::DepthStamp StampAt(const uint8_t* at) const {
    sim::DepthStamp stamp;
    std::memcpy(&stamp, at, sizeof stamp);
    return stamp;
  }

  unsigned Prepare(eCPDERegsType type) {
    return driver_->PrepareCfgWexa(calibration_, type, 0, 552, 656, true, 0, 0, 0, 0, false);
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CDepthBench bench_{rig_, true};
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  std::unique_ptr<CPIODMA> pio_ = std::make_unique<CPIODMA>("PIO2", nullptr, pio::kSecondEngine);
  std::unique_ptr<CPDEDrv> driver_ = std::make_unique<CPDEDrv>("PDEDrv", nullptr, kDrusaWindow);
  std::vector<void*> blocks_;
  uint8_t* frame_ = nullptr;
  uint8_t* reference_ = nullptr;
  uint8_t* map_ = nullptr;
  uint8_t* points_ = nullptr;
  uint32_t mapStride_ = 0;
  uint32_t mapBytes_ = 0;
};

TEST_F(DepthDriverOnTheEngine, TheConfigurationLandsInTheEnginesRegisters) {
  ASSERT_EQ(Prepare(kRegsProjector), 0u);
  RegsUpdate reference;
  ASSERT_EQ(reference.CreateRegistersList(calibration_, driver_->DepthConfig()), 0);
  const drusaRegs_t* image = reference.GetRegisters(kDepthPresetProjector, false);
  ASSERT_NE(image, nullptr);
  int wrong = 0;
  for (const sDrusaRange& range : kDrusaSentRanges) {
    for (uint32_t offset = range.offset; offset < range.offset + range.bytes; offset += 4) {
      const uint32_t place = offset - range.offset;
      const bool owned = range.engineOwned && (place == 4 || place == 8);
      // The engine keeps its status and counters, and lets no go bit stand.
      const bool status = offset == 0x2C || offset == 0x1A0AC || offset == 0x1A0B4 ||
                          offset == 0x23038 || offset == 0x22C3C || offset == 0x22C44 ||
                          (offset >= 0x1A0D4 && offset < 0x1A14C && (offset - 0x1A0D4) % 8 == 0);
      const bool go = offset == 0x3C || offset == 0x40 || offset == 0x48 || offset == 0x4C ||
                      offset == 0x50 || offset == 0x22CA8;
      const uint32_t expected = go ? image->At(offset) & ~1u : image->At(offset);
      if (!owned && !status && Engine().Peek(offset) != expected && wrong++ < 10) {
        ADD_FAILURE() << std::hex << "word 0x" << offset << " is 0x" << Engine().Peek(offset)
                      << ", not 0x" << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(Engine().busy()) << "a copy starts nothing";
}

TEST_F(DepthDriverOnTheEngine, AJobWritesItsOutputsWithinTheirBuffersAndCountsThePoints) {
  ASSERT_EQ(Prepare(kRegsProjector), 0u);
  ProgramJob();
  RunJob();
  EXPECT_NE(driver_->RMADoneStatus()[0], 0u);

  ASSERT_EQ(Engine().passes().size(), 1u);
  const sim::DepthEngine::Pass& pass = Engine().passes()[0];
  ASSERT_EQ(pass.reads.size(), 2u);
  EXPECT_EQ(pass.reads[0].address, Address(frame_));
  EXPECT_EQ(pass.reads[0].stride, kFrameStride);
  EXPECT_EQ(pass.reads[0].lines, 2 * RgSize().height);
  EXPECT_EQ(pass.reads[1].address, Address(reference_));
  ASSERT_EQ(pass.writes.size(), 2u);

  // The shift map: every line stamped with the job, its two-byte values up to the width and
  // nothing after them, up to the next line or past the buffer.
  const sRgSize rg = RgSize();
  const uint32_t lineBytes = 2 * rg.width;
  ASSERT_LT(lineBytes, mapStride_) << "the synthetic calibration leaves a gap between lines";
  for (uint32_t line : {0u, rg.height - 1}) {
    const uint8_t* at = map_ + uint64_t{line} * mapStride_;
    const sim::DepthStamp stamp = StampAt(at);
    EXPECT_EQ(stamp.tag, sim::kDepthStampTag);
    EXPECT_EQ(stamp.pass, 1u);
    EXPECT_EQ(stamp.channel, 8u);
    EXPECT_EQ(stamp.line, line);
    EXPECT_EQ(stamp.bytes, lineBytes * rg.height);
    EXPECT_NE(at[lineBytes - 1], kUntouched);
    EXPECT_EQ(at[lineBytes], kUntouched);
  }
  EXPECT_EQ(map_[mapBytes_], kUntouched);
  // The point list: 8000 points of 8 bytes from its start.
  EXPECT_EQ(StampAt(points_).channel, 5u);
  EXPECT_EQ(points_[64000], kUntouched);
  EXPECT_EQ(driver_->GetWMADataCounter(kWma5), 8000u);
  EXPECT_EQ(driver_->GetWMADataCounter(kWma8), lineBytes * rg.height / 8);
  EXPECT_EQ(driver_->GetWMADataCounter(kWma9), 0u);

  // The next configuration leaves the engine's own words as the pass left them.
  ASSERT_EQ(Prepare(kRegsProjectorScaled), 0u);
  for (uint32_t descriptor : kOwnedDescriptors) {
    const bool main = descriptor < 0x20000;
    EXPECT_EQ(Engine().Peek(descriptor + 8), main ? 1u : 0u) << std::hex << descriptor;
  }
  EXPECT_EQ(Engine().Peek(0x1E068 + 4), (2u << 16) + 0x20);
  // A second job is the second pass.
  ProgramJob();
  RunJob();
  EXPECT_EQ(StampAt(map_).pass, 2u);
}

TEST_F(DepthDriverOnTheEngine, AFrameLeftOnThePlaceholderAddressFailsTheRun) {
  ASSERT_EQ(Prepare(kRegsProjector), 0u);
  ProgramJob();
  // The image's own address for the frame, which no buffer holds.
  driver_->SetRMAChannel(kRma0, 0xA00000, 0);
  EXPECT_THAT([&] { driver_->DMATrigger(kRma0And1); },
              ThrowsMessage<sim::Error>(HasSubstr("read channel 0 (descriptor 0x1e040)")));
}

}  // namespace
}  // namespace irisk

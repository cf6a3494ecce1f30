// The engine operations on the bench, through the engine server and the execution loop: what their
// packets write into a bank (as the bench's own decoder runs them), their DMAs, the results they
// read back, and what they refuse.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspOperationCvPipeWexa.h"
#include "irisk/engine/CIspOperationNccWexa.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/operation_replay.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk {
namespace {

using namespace engine_test;

constexpr uint32_t kResKeySource = 18;
constexpr uint32_t kResKeyBase = 0x80000;
constexpr uint32_t kKeyTable = 139;

class Operations : public EngineServer {
 protected:
  uint32_t Word(uint32_t bank, uint32_t offset) { return bench_.bank[bank].words[offset / 4]; }

  static sCIspGeneralProcessGCPrimConf_KostrelResKey KeyRecord() {
    sCIspGeneralProcessGCPrimConf_KostrelResKey record;
    CIspOperationResKeyWexa::resetConfig(record);
    record.width = 0x1ABC;   // 13 bits
    record.height = 0x3123;  // 14 bits, of which +0x00 takes 13
    record.control |= 1u << 1 | 5u << 5 | 1u << 17;
    for (uint32_t n = 0; n < kResKeyTableEntries; ++n) {
      record.table[n] = static_cast<uint8_t>(100 + n);
    }
    record.coefficients[24] = 0xBEEF;
    return record;
  }
  static sCIspBuffer Plane(uint64_t address, uint16_t slot, uint16_t format = 4) {
    return {.address = address,
            .reserved = 0,
            .width = 16,
            .height = 8,
            .stride = 64,
            .format = format,
            .slot = slot,
            .padding = 0};
  }

  /// In shared memory, as the operations' owners allocate it: the PIO engine reaches it there.
  std::span<uint8_t> memory_{
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kMemoryBytes, kMemoryTag)),
      kMemoryBytes};

 public:
  ~Operations() override { vrm::CSharedMemory::instance->Free(memory_.data(), 0); }

 private:
  static constexpr uint32_t kMemoryBytes = 16960;
  static constexpr uint32_t kMemoryTag = 0x4F505320;  // "OPS "
};

TEST_F(Operations, EachKindAsksForItsImageAndResultArea) {
  EXPECT_EQ(CIspOperationCvPipeWexa::GetPIOMemroySize(nullptr, nullptr), 576u);
  uint32_t image = 0, result = 0;
  EXPECT_EQ(CIspOperationResKeyWexa::GetPIOMemroySize(&image, &result), 960u);
  EXPECT_EQ(image, 704u);
  EXPECT_EQ(result, 256u);
  EXPECT_EQ(CIspOperationResKeyWexa::sharedMemorySize(), 960u);
  EXPECT_EQ(CIspOperationNccWexa::sharedMemorySize(), 16960u);
}

TEST_F(Operations, AResolutionKeyPassWritesItsBlockRunsAndReadsItsResultsBack) {
  const sCIspGeneralProcessGCPrimConf_KostrelResKey record = KeyRecord();
  CIspOperationResKeyWexa op("KeyOp", nullptr, &record, memory_.data(), 960);
  EXPECT_EQ(op.PacketCount(), 3u);
  CIspOperationResKeyWexa::RunTimeResource resource;
  ASSERT_EQ(resource.Acquire(), 0);
  ASSERT_NE(resource.manager, nullptr);

  // The block writes its key, count and responses as the job ends.
  blocks_.autoDone = {kResKeySource};
  blocks_.onStart = [this](uint32_t, uint32_t bank) {
    uint32_t* words = bench_.bank[bank].words.data();
    words[(kResKeyBase + 0x118) / 4] = 0xABCD1234;
    words[(kResKeyBase + 0x104) / 4] = 77;
    for (uint32_t r = 0; r < 5; ++r) {
      for (uint32_t c = 0; c < 5; ++c) {
        words[(kResKeyBase + 0xA0 + 0x14 * r + 4 * c) / 4] = 10 * r + c;
      }
    }
  };
  CIspOperationResKeyWexa::sResult result{};
  const sCIspBuffer planes[] = {Plane(0x1000, 0), Plane(0x2042, 2),
                                Plane(reinterpret_cast<uint64_t>(&result), 6)};
  const sCIspBuffer* buffers[] = {&planes[0], &planes[1], &planes[2]};
  ASSERT_EQ(op.Operate(resource, buffers, 3), 0);

  // Registers as the record gives them, and the table through its port, widened to words.
  EXPECT_EQ(Word(0, kResKeyBase + 0x00), 0x1ABCu | 0x1123u << 16);
  EXPECT_EQ(Word(0, kResKeyBase + 0x130), 0x1ABCu | 0x1123u << 16);
  EXPECT_EQ(Word(0, kResKeyBase + 0x28), 0x1ABCu | 0x3123u << 16);
  EXPECT_EQ(Word(0, kResKeyBase + 0x04) & 1, 1u);
  // control bit 0 -> 0, bit 1 -> 3, bits 5-8 -> 8-11, bit 17 -> 28
  EXPECT_EQ(Word(0, kResKeyBase + 0x20), 1u | 1u << 3 | 5u << 8 | 1u << 28);
  EXPECT_EQ(Word(0, kResKeyBase + 0x9C), 0xBEEFu);
  for (uint32_t n = 0; n < kResKeyTableEntries; ++n) {
    ASSERT_EQ(bench_.bank[0].Copy(kKeyTable, 1)[n], 100 + n) << n;
  }
  EXPECT_EQ(Word(0, regmap::kPipeSelectRegisters[7]), 31u);
  EXPECT_EQ(result.key, 0xABCD1234u);
  EXPECT_EQ(result.count, 77u);
  EXPECT_EQ(result.responses[5 * 3 + 1], 13u) << "row 1, column 3";
  EXPECT_EQ(result.responses[4], 40u) << "row 4, column 0";

  // The buffer of slot 2 is read as one line, from the 64-byte boundary below its start.
  const sCISPLogicalDMASettings& line =
      resource.manager->Created(_eISPHWWexaDMAId{239})->Settings();
  EXPECT_EQ(line.width, 128u);
  EXPECT_EQ(line.height, 1u);
  EXPECT_EQ(line.stride, 128u);
  EXPECT_EQ(line.length, 32u);
  EXPECT_EQ(line.address, 0x2040u);
  EXPECT_EQ(line.offset[0], 1);
  EXPECT_EQ(line.pixelFormat, 4u);
  EXPECT_EQ(line.enable, 1u);
  EXPECT_EQ(resource.manager->Created(_eISPHWWexaDMAId{240})->Settings().enable, 0u);
  resource.Release();
}

TEST_F(Operations, ARecordWithoutATableGoesAsOnePacket) {
  sCIspGeneralProcessGCPrimConf_KostrelResKey record = KeyRecord();
  record.control |= kResKeyNoTable;
  CIspOperationResKeyWexa op("KeyOp", nullptr, &record, memory_.data(), 960);
  EXPECT_EQ(op.PacketCount(), 1u);
  op.WriteRegisterFromPIO(0);
  EXPECT_EQ(bench_.bank[0].Copy(kKeyTable, 1)[0], 0u);
  EXPECT_EQ(Word(0, kResKeyBase + 0x28), 0x1ABCu | 0x3123u << 16);
}

TEST_F(Operations, OnBankOneTheHeadersNameTheBankOnlyWhileTheyRun) {
  const sCIspGeneralProcessGCPrimConf_KostrelResKey record = KeyRecord();
  CIspOperationResKeyWexa op("KeyOp", nullptr, &record, memory_.data(), 960);
  std::vector<uint32_t> headers(op.PacketCount() * 4);
  std::memcpy(headers.data(), memory_.data(), headers.size() * 4);
  op.WriteRegisterFromPIO(1);
  EXPECT_EQ(Word(1, kResKeyBase + 0x28), 0x1ABCu | 0x3123u << 16);
  EXPECT_EQ(Word(0, kResKeyBase + 0x28), 0u);
  EXPECT_EQ(bench_.bank[1].Copy(kKeyTable, 1)[64], 164u);
  EXPECT_EQ(std::memcmp(headers.data(), memory_.data(), headers.size() * 4), 0);
  EXPECT_EQ(op.RunCount(1), 1u);
  EXPECT_EQ(op.RunCount(0), 0u);
  EXPECT_EQ(op.LastBank(), 1u);
}

TEST_F(Operations, BuffersThatNoDmaCanTakeAreRefusedAndNothingRuns) {
  const sCIspGeneralProcessGCPrimConf_KostrelResKey record = KeyRecord();
  CIspOperationResKeyWexa op("KeyOp", nullptr, &record, memory_.data(), 960);
  CIspOperationResKeyWexa::RunTimeResource resource;
  resource.Acquire();
  const struct {
    sCIspBuffer plane;
    const char* why;
  } kRefused[] = {
      {Plane(0x1000, 0, 0), "format 0 is DMA code 20"},
      {Plane(0x1041, 0, 4), "a 2-byte pixel one byte past the boundary"},
      {Plane(0x1000, 7, 4), "slot 7 has no DMA"},
      {{.address = 0x1000, .width = 4096, .height = 64, .stride = 4096, .format = 4, .slot = 2},
       "one line wider than the DMA"},
  };
  for (const auto& row : kRefused) {
    const sCIspBuffer* buffers[] = {&row.plane};
    EXPECT_EQ(op.Operate(resource, buffers, 1), -1) << row.why;
  }
  EXPECT_EQ(Go(kResKeySource), 0u);
  EXPECT_EQ(server_->RequestsOut(), 0u);
}

TEST_F(Operations, ADoneHandlerSignalsOnlyForItsOwnSources) {
  CIspOperationResKeyWexa::RunTimeResource resource;
  resource.Acquire();
  CIspOperationResKeyWexa::ISRKeyProcDone(&resource, 0x1, kSourceDoneLow, 0,
                                          static_cast<uint32_t>(resource.completion));
  EXPECT_FALSE(vrm::os::SemaphoreWait(resource.completion, 0));
  CIspOperationResKeyWexa::ISRKeyProcDone(&resource, 1u << kResKeySource, kSourceDoneLow, 0,
                                          static_cast<uint32_t>(resource.completion));
  EXPECT_TRUE(vrm::os::SemaphoreWait(resource.completion, 0));
}

TEST_F(Operations, ACvPipeThatTimesOutHasItsLateCompletionTakenBeforeTheNextRun) {
  CIspOperationCvPipeWexa::Config config{};
  config.path = 1;
  config.inputWidth = 0x3FFF;
  config.bypass = 1;
  CIspOperationCvPipeWexa op("CvPipe", nullptr, &config, memory_.data(), 576);
  EXPECT_EQ(op.DataSource(), 15u);
  CIspOperationCvPipeWexa::RunTimeResource resource;
  resource.Acquire();
  const sCIspBuffer planes[4] = {Plane(0x1000, 0), Plane(0x2000, 0), Plane(0x3000, 0), {}};

  vrm::CNativeRig::LogTake();
  EXPECT_EQ(op.Operate(resource, planes, 0), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CvPipe timeout after 100ms"), std::string::npos);
  EXPECT_EQ(Word(0, 0x38490 + 0x04), 0x3FFFu);
  EXPECT_EQ(Word(0, 0x38490 + 0x5C) & 1, 0u) << "the bypass bit goes inverted";
  EXPECT_EQ(Word(0, regmap::kPipeSelectRegisters[12]), 46u);

  // The first run ends late; its end does not end the second, which runs out in turn.
  Done(15);
  EXPECT_EQ(op.Operate(resource, planes, 0), -1);
  EXPECT_TRUE(Loop().IsActive(15));
  EXPECT_EQ(resource.late, 1u);
  Done(15);
  blocks_.autoDone = {15};
  EXPECT_EQ(op.Operate(resource, planes, 0), 0);
  EXPECT_EQ(resource.late, 0u);
  EXPECT_FALSE(Loop().IsActive(15));
}

TEST_F(Operations, AnNccPassSendsNoMoreOfATableThanItHolds) {
  std::vector<uint8_t> bytes(sizeof(sCIspGeneralProcessGCPrimConf_NCC));
  auto* record = reinterpret_cast<sCIspGeneralProcessGCPrimConf_NCC*>(bytes.data());
  CIspOperationNccWexa::resetConfig(*record);
  record->tableA.control[1] = 0xFFFFFFFF;
  record->tableB.control[1] = 3;
  record->tableB.data[2] = 0x77;
  record->weights[0] = 0x1234;
  CIspOperationNccWexa op("Ncc", nullptr, record, memory_.data(),
                          CIspOperationNccWexa::sharedMemorySize());
  EXPECT_EQ(op.PacketCount(), 5u);
  EXPECT_EQ(op.Header(2)->words[3], kNccTableWords * 4);
  EXPECT_EQ(op.Header(4)->words[3], 12u);
  op.WriteRegisterFromPIO(0);
  EXPECT_EQ(Word(0, 0x88000 + 0x38), 0x1234u);
  EXPECT_EQ(Word(0, 0x88000 + 0x24), 2u);

  // With the bypass bit the weights are left as the image has them.
  record->bypass = 1;
  record->weights[0] = 0x9999;
  op.setConfig(*record);
  op.WriteRegisterFromPIO(0);
  EXPECT_EQ(Word(0, 0x88000 + 0x38), 0x1234u);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// Files of a replay in shared memory: an operation entry whose record lies 32 + 16 bytes in, an
/// action list whose bindings lie at 152, and one input of 256 bytes.
class Replay : public Operations {
 public:
  static constexpr uint32_t kRecordOffset = 32;
  static constexpr uint32_t kInputBytes = 256;
  static constexpr uint32_t kBindingsAt = 152;  // where the action list's bindings start
  struct sBinding {
    uint32_t buffer, offset;
    uint16_t stride, height, width, format;
    uint8_t reserved[68];
  };

  Replay() {
    files_.size[sReplayFiles::kOperation] = kRecordOffset + 16 + 256 + 8;
    files_.size[sReplayFiles::kAction] = kBindingsAt + 6 * sizeof(sBinding);
    files_.size[sReplayFiles::kFirstIo] = kInputBytes;
    for (uint32_t n = 0; n < sReplayFiles::kCount; ++n) {
      if (files_.size[n] != 0) {
        files_.data[n] =
            static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(files_.size[n], 0x52504C59));
        std::memset(files_.data[n], 0, files_.size[n]);
      }
    }
    std::memcpy(files_.data[0] + 4, &kRecordOffset, 4);
    sCIspGeneralProcessGCPrimConf_KostrelResKey record;
    CIspOperationResKeyWexa::resetConfig(record);
    record.width = 16;
    std::memcpy(files_.data[0] + kRecordOffset + 16, &record, sizeof(record));
    for (uint32_t n = 0; n < 6; ++n) {
      Binding(n) = {.buffer = n == 0 ? 0 : 0xFFFFFFFF,
                    .offset = 0,
                    .stride = 64,
                    .height = 4,
                    .width = 16,
                    .format = 4,
                    .reserved = {}};
    }
    blocks_.autoDone = {kResKeySource};
  }
  ~Replay() override {
    for (uint8_t* data : files_.data) {
      if (data != nullptr) {
        vrm::CSharedMemory::instance->Free(data, 0);
      }
    }
  }
  sBinding& Binding(uint32_t n) {
    return reinterpret_cast<sBinding*>(files_.data[sReplayFiles::kAction] + kBindingsAt)[n];
  }

  sReplayFiles files_;
};

TEST_F(Replay, APassRunsOverTheFilesWithItsBindings) {
  EXPECT_EQ(ResKeyReplay(files_), 0);
  EXPECT_EQ(Go(kResKeySource) & 1, 1u);
  EXPECT_EQ(Word(0, kResKeyBase), 16u);
}

// The record's offset is the file's: one that leaves the record unaligned still replays it.
TEST_F(Replay, ARecordAtAnOddOffsetIsReplayedAsItStands) {
  constexpr uint32_t kOdd = 35;
  uint8_t* file = files_.data[sReplayFiles::kOperation];
  std::memmove(file + kOdd + 16, file + kRecordOffset + 16, 256);
  std::memcpy(file + 4, &kOdd, 4);
  EXPECT_EQ(ResKeyReplay(files_), 0);
  EXPECT_EQ(Word(0, kResKeyBase), 16u);
}

TEST_F(Replay, WhatLiesOutsideItsFileStopsTheReplayBeforeAnythingRuns) {
  const struct {
    std::function<void(Replay&)> spoil;
    const char* log;
  } kRows[] = {
      {[](Replay& r) { std::memset(r.files_.data[0] + 4, 0xFF, 4); },
       "Operation Buffer out of bound"},
      {[](Replay& r) {
         r.files_.size[sReplayFiles::kAction] = Replay::kBindingsAt + 5 * sizeof(sBinding);
       },
       "Action Buffer out of bound"},
      {[](Replay& r) { r.Binding(0).offset = kInputBytes - 64 * 4 + 4; }, "Buffer 2 sz 256"},
      {[](Replay& r) { r.Binding(3).buffer = 1; }, "Buffer 3 sz 0"},
      {[](Replay& r) { r.Binding(3).buffer = 7; }, "Buffer -1 sz 0"},
  };
  for (const auto& row : kRows) {
    Replay::sBinding saved[6];
    std::memcpy(saved, &Binding(0), sizeof(saved));
    const sReplayFiles original = files_;
    uint8_t head[8];
    std::memcpy(head, files_.data[0], 8);
    row.spoil(*this);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(ResKeyReplay(files_), -1) << row.log;
    EXPECT_NE(vrm::CNativeRig::LogTake().find(row.log), std::string::npos) << row.log;
    files_ = original;
    std::memcpy(files_.data[0], head, 8);
    std::memcpy(&Binding(0), saved, sizeof(saved));
  }
  EXPECT_EQ(Go(kResKeySource), 0u);
}

}  // namespace
}  // namespace irisk

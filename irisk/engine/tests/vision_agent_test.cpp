// The vision agent on the bench: general-process requests of resolution-key passes run through the
// engine server and the execution loop, on one bank or two, with their results read back into the
// host's buffer; what the host wrote beyond its buffers is refused entry by entry, and every
// buffer of a request comes back.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/agent/CIspEngineAgentVisionWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/general_process_fixture.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk {
namespace {

using namespace engine_test;

constexpr uint32_t kKeySource = 18;
constexpr uint32_t kKeyBase = 0x80000;
constexpr uint32_t kKeyResult = 0x118;
constexpr uint32_t kCountResult = 0x104;

class VisionAgent : public EngineServer {
 protected:
  VisionAgent() {
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CIspEngineAgentVisionWexa>>(
        agent_, vrm::sMultiPins{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(agent_.ChannelStart(0), 0);
    // The block writes a key that names the bank and the run, as each pass starts.
    blocks_.onStart = [this](uint32_t source, uint32_t bank) {
      if (source != kKeySource) {
        return;
      }
      starts_.push_back(bank);
      bench_.bank[bank].words[(kKeyBase + kKeyResult) / 4] =
          0xC0DE0000 + 16 * bank + starts_.size();
      bench_.bank[bank].words[(kKeyBase + kCountResult) / 4] = 40 + starts_.size();
    };
  }
  ~VisionAgent() override { harness_.reset(); }

  static sKeyOperationEntry KeyEntry(uint32_t slot, uint32_t width) {
    sKeyOperationEntry entry{};
    entry.head.globalSlot = slot;
    entry.head.kind = sCIspGeneralProcessOperationEntry::kKindResolutionKey;
    CIspOperationResKeyWexa::resetConfig(entry.record);
    entry.record.width = width;
    entry.record.height = 8;
    return entry;
  }

  /// The request record over the lists and `io`, in a buffer of its own. The record holds a
  /// reference to each, as the controller's link gives it.
  std::unique_ptr<sTestBuffer> Request(sTestBuffer& operations, sTestBuffer& executions,
                                       const std::vector<sTestBuffer*>& io) {
    auto job = std::make_unique<sTestBuffer>(sizeof(sGeneralProcessRequestInfo));
    sGeneralProcessRequestInfo info{};
    info.operationCount = static_cast<uint32_t>(io.size());
    info.operationList = &operations.buffer;
    info.actionList = &executions.buffer;
    info.outputMetadata = &third_.buffer;
    for (size_t n = 0; n < io.size(); ++n) {
      info.outputs[n] = &io[n]->buffer;
    }
    for (vrm::CBuffer* buffer : {info.operationList, info.actionList, info.outputMetadata}) {
      buffer->Retain();
    }
    for (sTestBuffer* buffer : io) {
      buffer->buffer.Retain();
    }
    job->Put(0, info);
    return job;
  }

  /// The messages that the agent passed on, with the test's references released.
  std::vector<std::vector<vrm::CBuffer*>> Delivered(size_t messages) {
    std::vector<std::vector<vrm::CBuffer*>> out;
    for (size_t m = 0; m < messages; ++m) {
      const vrm::vrmMsg message = harness_->Take(0, 0, 0);
      std::vector<vrm::CBuffer*> list;
      for (vrm::CBuffer* buffer : message.BufferList()) {
        list.push_back(buffer);
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
      out.push_back(list);
    }
    return out;
  }

  void Post(sTestBuffer& job) {
    vrm::CBuffer* list[] = {&job.buffer};
    harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list));
  }

  CIspEngineAgentVisionWexa agent_{"VisionUserAgent", nullptr, 40, 0, 1};
  std::unique_ptr<vrm::CMultiFilterHarness<CIspEngineAgentVisionWexa>> harness_;
  sTestBuffer third_{64};
  std::vector<uint32_t> starts_;
};

TEST_F(VisionAgent, OneBankRunsEachEntryInTurnReadsBackAndReturnsEveryBuffer) {
  CListBuilder operations;
  const sKeyOperationEntry key = KeyEntry(5, 0x1ABC);
  operations.Add(&key, sizeof(key));
  auto opList = operations.Build();

  // Seven I/O buffers; entry 1 has seven bindings, and its results go to buffer 6 at byte 128.
  std::vector<std::unique_ptr<sTestBuffer>> io;
  std::vector<sTestBuffer*> ioList;
  for (int n = 0; n < 7; ++n) {
    io.push_back(std::make_unique<sTestBuffer>(4096, 64));
    ioList.push_back(io.back().get());
  }
  CListBuilder executions;
  sExecutionEntry first(5, 2);
  first.BindingSet(0, Whole(0));
  first.BindingSet(1, Part(1, 64, 64, 8, 16, 4));
  executions.Add(first.bytes, ExecutionEntryBytes(2));
  sExecutionEntry second(5, 7);
  for (uint32_t j = 0; j < 6; ++j) {
    second.BindingSet(j, Whole(j));
  }
  second.BindingSet(6, Part(6, 128, 64, 1, 64, 8));  // its first word is the read-back index
  executions.Add(second.bytes, ExecutionEntryBytes(7));
  auto execList = executions.Build();
  auto job = Request(*opList, *execList, ioList);

  blocks_.autoDone = {kKeySource};
  Post(*job);
  EXPECT_EQ(agent_.OperationsRun(), 2u);
  EXPECT_EQ(agent_.EntriesRefused(), 0u);
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(bench_.bank[starts_[1]].words[kKeyBase / 4] & 0x1FFF, 0x1ABCu)
      << "the record reached the bank";
  const auto result = io[6]->Get<CIspOperationResKeyWexa::sResult>(128);
  EXPECT_EQ(result.key, 0xC0DE0002u + 16 * starts_[1]) << "the second pass's own results";
  EXPECT_EQ(result.count, 42u);

  // The lists, then five I/O buffers, then the last two with three empty places.
  const auto messages = Delivered(3);
  EXPECT_EQ(messages[0], (std::vector<vrm::CBuffer*>{&opList->buffer, &execList->buffer,
                                                     &third_.buffer, nullptr, nullptr}));
  for (uint32_t n = 0; n < 7; ++n) {
    EXPECT_EQ(messages[1 + n / 5][n % 5], &io[n]->buffer) << n;
  }
  EXPECT_EQ(messages[2][2], nullptr);
  for (sTestBuffer* buffer : {opList.get(), execList.get(), &third_, job.get()}) {
    EXPECT_EQ(buffer->buffer.GetRetain(), 1) << "only the test's reference is left";
  }
  for (const auto& buffer : io) {
    EXPECT_EQ(buffer->buffer.GetRetain(), 1);
  }
}

TEST_F(VisionAgent, TwoBanksProgramTheNextPassBeforeThePreviousOneEnds) {
  for (const bool dual : {false, true}) {
    agent_.SetDualBank(dual);
    starts_.clear();
    CListBuilder operations;
    const sKeyOperationEntry key = KeyEntry(7, 0x123);
    operations.Add(&key, sizeof(key));
    auto opList = operations.Build();
    sTestBuffer input(4096, 64);
    CListBuilder executions;
    sExecutionEntry entry(7, 1);
    entry.BindingSet(0, Whole(0));
    executions.Add(entry.bytes, ExecutionEntryBytes(1));
    executions.Add(entry.bytes, ExecutionEntryBytes(1));
    auto execList = executions.Build();
    auto job = Request(*opList, *execList, {&input});
    bench_.bank[1].words[kKeyBase / 4] = 0;

    Post(*job);
    ASSERT_EQ(starts_, (std::vector<uint32_t>{0})) << dual;
    // With two banks the second pass is already written into bank 1, waiting for the source.
    EXPECT_EQ(bench_.bank[1].words[kKeyBase / 4] & 0x1FFF, dual ? 0x123u : 0u) << dual;
    Done(kKeySource);
    ASSERT_EQ(starts_.size(), 2u) << dual;
    Done(kKeySource);
    EXPECT_EQ(agent_.OperationsRun(), 2u);
    Delivered(2);
    EXPECT_EQ(input.buffer.GetRetain(), 1);
  }
}

TEST_F(VisionAgent, WhatTheHostWroteBeyondItsBuffersIsRefusedEntryByEntry) {
  CListBuilder operations;
  const sKeyOperationEntry key = KeyEntry(3, 0x40);
  operations.Add(&key, sizeof(key));
  const sKeyOperationEntry beyond = KeyEntry(300, 0x40);  // no such global slot
  operations.Add(&beyond, sizeof(beyond));
  const sKeyOperationEntry local = KeyEntry(sCIspGeneralProcessOperationEntry::kNoGlobalSlot, 0x41);
  operations.Add(&local, sizeof(local));
  operations.OffsetSet(2, 1u << 20);  // and its offset points outside the list
  auto opList = operations.Build();
  sTestBuffer small(256, 64);
  sTestBuffer big(4096, 64);

  CListBuilder executions;
  const auto add = [&](sExecutionEntry entry) {
    uint32_t bindings = 0;
    std::memcpy(&bindings, entry.bytes + 144, 4);
    executions.Add(entry.bytes, ExecutionEntryBytes(bindings > 7 ? 7 : bindings));
  };
  sExecutionEntry good(3, 1);
  good.BindingSet(0, Whole(1));
  add(good);
  sExecutionEntry tooMany(3, 8);
  add(tooMany);
  sExecutionEntry pastBuffer(3, 1);
  pastBuffer.BindingSet(0, Part(0, 128, 64, 4, 16, 4));  // 128 + 256 > 256 bytes
  add(pastBuffer);
  sExecutionEntry badFormat(3, 1);
  badFormat.BindingSet(0, Part(1, 0, 64, 4, 16, 3));  // a format that no key DMA takes
  add(badFormat);
  add(sExecutionEntry(sCIspGeneralProcessExecutionEntry::kLocal | 2, 0));  // outside its list
  add(sExecutionEntry(sCIspGeneralProcessExecutionEntry::kLocal | 9, 0));  // no such entry
  add(sExecutionEntry(200, 0));                                            // an empty slot
  sExecutionEntry noReadBackRoom(3, 7);
  noReadBackRoom.BindingSet(6, Part(0, 224, 32, 1, 32, 8));  // 32 bytes left, 64 needed
  add(noReadBackRoom);
  add(good);
  executions.OffsetSet(5, 0xFFFFFFF0);  // the sixth entry's offset lies far outside
  auto execList = executions.Build();
  auto job = Request(*opList, *execList, {&small, &big});

  blocks_.autoDone = {kKeySource};
  Post(*job);
  EXPECT_EQ(agent_.OperationsRun(), 2u) << "the first and the last entry";
  EXPECT_EQ(agent_.EntriesRefused(), 7u);
  EXPECT_NE(agent_.GlobalOperation(3), nullptr);
  Delivered(2);
  for (sTestBuffer* buffer : {opList.get(), execList.get(), &third_, job.get(), &small, &big}) {
    EXPECT_EQ(buffer->buffer.GetRetain(), 1);
  }
}

TEST_F(VisionAgent, AGlobalOperationIsBuiltOnceAndItsRecordAppliedToEachRequest) {
  blocks_.autoDone = {kKeySource};
  const CIspOperationWexa* built = nullptr;
  for (const uint32_t width : {0x100u, 0x200u}) {
    CListBuilder operations;
    const sKeyOperationEntry key = KeyEntry(9, width);
    operations.Add(&key, sizeof(key));
    auto opList = operations.Build();
    sTestBuffer input(4096, 64);
    CListBuilder executions;
    sExecutionEntry entry(9, 1);
    entry.BindingSet(0, Whole(0));
    executions.Add(entry.bytes, ExecutionEntryBytes(1));
    auto execList = executions.Build();
    auto job = Request(*opList, *execList, {&input});
    Post(*job);
    Delivered(2);
    EXPECT_EQ(bench_.bank[0].words[kKeyBase / 4] & 0x1FFF, width);
    if (built == nullptr) {
      built = agent_.GlobalOperation(9);
    }
    EXPECT_EQ(agent_.GlobalOperation(9), built);
  }
}

TEST_F(VisionAgent, ARequestWithoutListsRunsNothingAndStillReturnsItsBuffers) {
  sTestBuffer input(4096, 64);
  sTestBuffer noOperations(2);
  sTestBuffer noExecutions(2);
  auto job = Request(noOperations, noExecutions, {&input});
  Post(*job);
  EXPECT_EQ(agent_.OperationsRun(), 0u);
  EXPECT_TRUE(starts_.empty());
  Delivered(2);
  EXPECT_EQ(input.buffer.GetRetain(), 1);
  EXPECT_EQ(job->buffer.GetRetain(), 1);
}

TEST_F(VisionAgent, ARequestThatFindsNoOperationMemoryRunsNothingAndStillReturnsItsBuffers) {
  CListBuilder operations;
  const sKeyOperationEntry key = KeyEntry(4, 0x40);
  operations.Add(&key, sizeof(key));
  auto opList = operations.Build();
  sTestBuffer input(4096, 64);
  CListBuilder executions;
  sExecutionEntry entry(4, 1);
  entry.BindingSet(0, Whole(0));
  executions.Add(entry.bytes, ExecutionEntryBytes(1));
  auto execList = executions.Build();
  auto job = Request(*opList, *execList, {&input});

  // The operations' memory is taken with the first request: here there is none to take.
  vrm::CSharedMemory* const shared = vrm::CSharedMemory::instance;
  vrm::CSharedMemory::instance = nullptr;
  blocks_.autoDone = {kKeySource};
  Post(*job);
  vrm::CSharedMemory::instance = shared;
  EXPECT_EQ(agent_.OperationsRun(), 0u);
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(agent_.GlobalOperation(4), nullptr);
  Delivered(2);
  for (sTestBuffer* buffer : {opList.get(), execList.get(), &third_, job.get(), &input}) {
    EXPECT_EQ(buffer->buffer.GetRetain(), 1);
  }
}

}  // namespace
}  // namespace irisk

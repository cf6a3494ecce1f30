// The engine agent's commands, properties, statistics and job intake, with no worker filters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "irisk/abi/warp_job.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/engine/agent/CIspEngineAgentVisionWexa.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kChannels = 6;

// Each test gets a fresh rig, a six-channel agent and a harness on the agent's pins. Commands go
// straight to the agent through Send() or its own setters, while jobs enter through the harness,
// so both ways in can be checked against the same object.
class EngineAgent : public testing::Test {
 protected:
  EngineAgent() {
    harness_.reset(new vrm::CMultiFilterHarness<CIspEngineAgentWexa>(agent_, kPins));
  }
  // The harness was built over agent_, so it goes here, before the destruction of the members
  // begins.
  ~EngineAgent() override { harness_.reset(); }

  // Sends `code` on channel 0 with `set` at 1 and zeroed words. The return value tells only how
  // the sending went; what the command was answered is read afterwards with LastAnswer().
  int Send(int32_t code) {
    struct {
      uint64_t channel;
      uint8_t set, reserved[7];
      uint32_t words[4];
    } command{0, 1, {}, {}};
    return agent_.CmdSend(code, command, vrm::kForever);
  }
  // Starts the channel, then posts an empty buffer list on `pin`. A failed ASSERT here leaves only
  // this helper, not the test that called it.
  void Job(uint64_t channel, uint64_t pin) {
    ASSERT_EQ(agent_.ChannelStart(channel), 0);
    harness_->Post(channel, 0, pin, vrm::vrmMsg::Buffers({}));
  }

  static constexpr vrm::sMultiPins kPins{kChannels, 1, 2, kChannels, 1, 3};
  // Declared ahead of agent_, so that the rig exists before the agent is constructed and outlives
  // it.
  vrm::CNativeRig rig_{{.channels = true}};
  CIspEngineAgentWexa agent_{"FlowUserAgent", nullptr, 30, 96, kChannels};
  std::unique_ptr<vrm::CMultiFilterHarness<CIspEngineAgentWexa>> harness_;
};

TEST_F(EngineAgent, TheStatisticsCountJobsUntilThePropertyClearsThem) {
  Job(0, CIspEngineAgentWexa::kPinGeneralProcess);
  Job(1, CIspEngineAgentWexa::kPinWarp);
  Job(5, CIspEngineAgentWexa::kPinGeneralProcess);
  EXPECT_EQ(agent_.RequestCount(), 3u);
  // Discards what the jobs logged, so that the search below can match only text from the property
  // write.
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(agent_.PropertyWrite(0, CIspEngineAgentWexa::kPropertyStatistics, 1), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Tot request 3, duration "), std::string::npos);
  agent_.PropertyWrite(0, CIspEngineAgentWexa::kPropertyStatistics, 0);
  EXPECT_EQ(agent_.RequestCount(), 0u);
  agent_.PropertyWrite(0, 0x5299, 1);  // another code changes nothing
  EXPECT_EQ(agent_.LastAnswer(), 0u);
}

TEST_F(EngineAgent, CommandsAreAnsweredByTheirTable) {
  // Code 20 alone expects a refusal. The rows after it expect 0 again, which shows that a refusal
  // does not stick to later commands.
  const struct {
    int32_t code;
    uint32_t answer;
  } kRows[] = {{5, 0}, {20, CIspEngineAgent::kNotHandled}, {7, 0}, {9, 0}, {13, 0}, {0, 0},
               {16, 0}};
  for (const auto& row : kRows) {
    ASSERT_EQ(Send(row.code), 0) << row.code;
    EXPECT_EQ(agent_.LastAnswer(), row.answer) << row.code;
  }
  // This depends on the order of kRows: 16 is the code of the last row.
  EXPECT_EQ(agent_.PendingType(), 16u) << "the last command of the common processor";
  // A deferred acknowledgement that nothing else would give is given at once.
  EXPECT_EQ(Send(CIspEngineAgent::kCmdModeSet), 0);
  EXPECT_EQ(agent_.PendingType(), 1u);
}

// Repeats one crop command 200 times on channel 0. The answer is checked in every round, so a
// record that is not given back shows up as a failure with the round's number.
TEST_F(EngineAgent, ThePendingRecordsDoNotRunOut) {
  for (int n = 0; n < 200; ++n) {
    const sBTRect crop{1, 2, 3, 4};
    ASSERT_EQ(agent_.ScalerCropSet(0, &crop, eBackEndOutput{1}), 0);
    ASSERT_EQ(agent_.LastAnswer(), 0u) << n;
  }
}

TEST_F(EngineAgent, RepliesComeBackAndACompressionCommandWithoutARecordIsRefused) {
  // The starting values 9 and 7 differ from the expected 0, so the checks pass only if the reply
  // is really copied back to the caller.
  uint8_t knob = 9;
  EXPECT_EQ(agent_.ScalerSharpnessKnobGet(0, &knob), 0);
  EXPECT_EQ(knob, 0);
  uint32_t frames = 7;
  EXPECT_EQ(agent_.StripProcessingFrameCntGet(&frames), 0);
  EXPECT_EQ(frames, 0u);
  // Sending succeeds even without a record; the refusal appears only in the answer.
  EXPECT_EQ(agent_.StripProcessingCompressConfigSet(nullptr), 0);
  EXPECT_EQ(agent_.LastAnswer(), CIspEngineAgent::kNotHandled) << "there is no record";
  ASSERT_NE(agent_.BesAgent(), nullptr);
  sCIspCmdChGeneralProcessCompressConfig config{};
  EXPECT_EQ(agent_.StripProcessingCompressConfigSet(&config), 0);
  EXPECT_EQ(agent_.LastAnswer(), 0u);
}

TEST_F(EngineAgent, TheDualBankPropertySwitchesTheVisionAgent) {
  ASSERT_NE(agent_.VisionAgent(), nullptr);
  vrm::CNativeRig::LogTake();
  // The value 7 shows that the switch does not need exactly 1 to turn on.
  ASSERT_EQ(agent_.PropertyWrite(0, CIspEngineAgentWexa::kPropertyVisionDualBank, 7), 0);
  EXPECT_TRUE(agent_.VisionAgent()->DualBank());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GPVis: dual bank On"), std::string::npos);
  agent_.PropertyWrite(0, CIspEngineAgentWexa::kPropertyVisionDualBank, 0);
  EXPECT_FALSE(agent_.VisionAgent()->DualBank());
}

TEST_F(EngineAgent, AGeneralProcessJobReachesTheVisionAgentAndComesBackOnTheFirstOutput) {
  ASSERT_EQ(agent_.ChannelStart(2), 0);
  alignas(8) uint8_t record[sizeof(sGeneralProcessRequestInfo)] = {};
  alignas(8) uint8_t data[64] = {};
  vrm::CBuffer job{nullptr, false};
  vrm::CBuffer io{nullptr, false};
  for (auto [buffer, memory, bytes] : {std::tuple{&job, static_cast<void*>(record), sizeof(record)},
                                       std::tuple{&io, static_cast<void*>(data), sizeof(data)}}) {
    void* addresses[] = {memory};
    const uint64_t sizes[] = {bytes};
    buffer->Link(0, 1, addresses, sizes, nullptr, sizes);
  }
  // The record is filled after the buffers are linked: the copy lands in the memory that `job`
  // covers, which is how the agent gets to see `io`.
  sGeneralProcessRequestInfo info{};
  info.operationCount = 1;
  info.outputs[0] = &io;
  std::memcpy(record, &info, sizeof(info));
  io.Retain();  // the record's reference
  vrm::CBuffer* list[] = {&job};
  harness_->Post(2, 0, CIspEngineAgentWexa::kPinGeneralProcess, vrm::vrmMsg::Buffers(list));
  // No lists: nothing runs, and the buffers come back on the channel's first output.
  const vrm::vrmMsg lists = harness_->Take(2, 0, 0);
  EXPECT_EQ(lists.BufferList()[0], nullptr);
  const vrm::vrmMsg buffers = harness_->Take(2, 0, 0);
  ASSERT_EQ(buffers.BufferList()[0], &io);
  // Gives back the reference taken for the record. A count of 1 on both buffers then shows that
  // the agent has kept none.
  io.Release();
  EXPECT_EQ(io.GetRetain(), 1);
  EXPECT_EQ(job.GetRetain(), 1);
  EXPECT_EQ(agent_.RequestCount(), 1u);
}

TEST_F(EngineAgent, AReplayWithoutItsFilesStopsBeforeItRuns) {
  vrm::CNativeRig::LogTake();
  agent_.PropertyWrite(0, CIspEngineAgentWexa::kPropertyReplay, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Operation Buffer out of bound"), std::string::npos);
}

}  // namespace
}  // namespace irisk

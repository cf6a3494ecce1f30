// The frame loop on the filter's own task: frame requests in, engine requests and frame messages
// out to the flows in order, statistics back, and nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "irisk/algo/tests/algo_control_rig.h"

namespace irisk::testing {
namespace {

TEST(AlgoControlLoop, FiveFramesEachReachTheFlowAndCloseOnTheirStatistics) {
  CAlgoRig rig(1, 8);
  for (uint32_t frame = 0; frame < 5; ++frame) {
    rig.Frame(0, frame);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 5; }));
  ASSERT_EQ(rig.algo->sentRequests.size(), 5u);
  // Each request was a frame of its own: a resource, the channel's processing, the flow's request.
  const std::vector<std::string> calls = rig.algo->calls;
  for (const char* call :
       {"GetResource0", "ChannelProcessInit0", "ChannelProcess0", "SendReqToFlow0"}) {
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 5) << call;
  }
  for (uint32_t frame = 0; frame < 5; ++frame) {
    const sFlowFrame& message = rig.video[0]->frames[frame];
    EXPECT_EQ(message.payload.frameNumber, frame);
    EXPECT_EQ(message.payload.processedWord2, 0x200u << 16 | (0x100 + frame));  // request word 1
    EXPECT_EQ(message.sizeCode, 40);
    EXPECT_TRUE(message.present[kFlowBufferImage] && message.present[kFlowBufferMetadata] &&
                message.present[kFlowBufferParameters]);
    EXPECT_FALSE(message.present[kFlowBufferStillCompanion]);
  }
  // Statistics come back in another order; each closes its own frame only.
  const std::vector<uint32_t> ids = rig.algo->sentRequests;
  for (uint32_t i : {3u, 0u, 4u, 1u, 2u}) {
    rig.Stat(0, ids[i]);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.algo->returned.size() == 5; }));
  std::vector<uint32_t> returned = rig.algo->returned;
  EXPECT_EQ(returned, (std::vector<uint32_t>{ids[3], ids[0], ids[4], ids[1], ids[2]}));
  EXPECT_EQ(rig.algo->requestsTaken(), 0u);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->sentQ->Count(), 0u);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->bufRecvd, 5u);
  EXPECT_EQ(rig.BuffersOut(), 0u);
}

TEST(AlgoControlLoop, EachFrameRunsTheGenerationLayerInOrder) {
  CAlgoRig rig(1, 8);
  rig.Frame(0, 7);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  std::vector<std::string> calls = rig.algo->calls;
  const std::vector<std::string> expected = {"ChannelInit0", "GetResource0", "ChannelProcessInit0",
                                             "ChannelProcess0", "SendReqToFlow0"};
  EXPECT_EQ(calls, expected);
}

TEST(AlgoControlLoop, AnHrFrameRunsTwoStepsWithItsCompanionsAndWithoutSifrRunsOne) {
  struct sCase {
    uint8_t sifr;
    size_t messages;
  };
  for (const sCase& c : {sCase{1, 2}, sCase{0, 1}}) {
    CAlgoRig rig(1, 8);
    rig.companions = true;
    vrm::CNativeRig::LogTake();
    rig.Frame(0, 4, [&](sMetaData& m, sFrameExtraInfo&) {
      m.sifrEnabled = c.sifr;
      m.algo.hrOn = 1;
    });
    ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == c.messages; }));
    vrm::os::TaskDelay(5);
    ASSERT_EQ(rig.video[0]->frames.size(), c.messages);
    const sFlowFrame& last = rig.video[0]->frames.back();
    if (c.sifr != 0) {
      // The second of the two HR steps ends the sequence; both carry the HR companions.
      EXPECT_EQ(last.payload.stepIndex, 1);
      EXPECT_NE(last.payload.flags & flow_frame_flags::kStepOrHr, 0);
      EXPECT_TRUE(last.present[kFlowBufferHrCompanionA] && last.present[kFlowBufferHrCompanionB]);
    } else {
      EXPECT_NE(vrm::CNativeRig::LogTake().find("ch 0 HR cannot be on for non SIFR config!!"),
                std::string::npos);
      EXPECT_FALSE(last.present[kFlowBufferHrCompanionA]);
    }
  }
}

TEST(AlgoControlLoop, AFlowThatNeverAcknowledgesDoesNotStopTheFilter) {
  CAlgoRig rig(1, 8);
  rig.video[0]->acknowledge = false;
  vrm::CNativeRig::LogTake();
  rig.Frame(0, 0);
  rig.Frame(0, 1);
  ASSERT_TRUE(
      WaitFor([&] { return rig.video[0]->frames.size() == 2; }, 3 * CAlgoControl::kFlowAckTimeout));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("the flow did not take frame 0 in time"),
            std::string::npos);
  // Commands still get through once the waits are over.
  EXPECT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(0)->sentQ->Count() == 2; },
                      3 * CAlgoControl::kFlowAckTimeout));
  EXPECT_EQ(rig.algo->PropertyWrite(0, kAlgoPropertyMultiStepGoClear, 0), 0);
}

}  // namespace
}  // namespace irisk::testing

// The channel's state machine at its limits: a full queue, too few engine requests, reprocessed
// frames that wait for the host, and stops in every resting state that leave nothing behind.
#include <gtest/gtest.h>

#include "irisk/algo/tests/algo_control_rig.h"

namespace irisk::testing {
namespace {

// With a queue depth of 16 this comes to 48. ExpectNothingHeld multiplies it by the channel count,
// so it has to match the number of entries the algorithm control sets up.
constexpr uint64_t kEntries = 3 * kAlgoControlQueueDepth;  // per channel

/// Everything that a channel can hold is back where it came from.
void ExpectNothingHeld(CAlgoRig& rig, uint64_t channels) {
  // Each pool is checked on its own because a stop path can empty one and still leak from another.
  EXPECT_EQ(rig.BuffersOut(), 0u);
  EXPECT_EQ(rig.algo->requestsTaken(), 0u);
  EXPECT_EQ(rig.algo->EntriesFree(), kEntries * channels);
  EXPECT_EQ(rig.algo->StatHeadersFree(), kAlgoControlQueueDepth * channels);
}

// The waiting frame stays in the input queue and counts against its depth: frames 0 to 15 fill the
// 16 places and frame 16 is refused. If the waiting frame left the queue, all 17 would fit.
TEST(AlgoControlState, TheSeventeenthQueuedRequestIsRefused) {
  CAlgoRig rig(1, 0);  // no engine request: the first frame waits, the rest queue behind it
  // Drops earlier messages, so the search below can only match one that these frames caused.
  vrm::CNativeRig::LogTake();
  for (uint32_t frame = 0; frame < 17; ++frame) {
    rig.Frame(0, frame);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(0)->bufRecvd == 17; }));
  EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_WAIT_RESOURCE);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->inQ->Count(), 16u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Input queue full,ch=0,frame=16,still=0"),
            std::string::npos);
  // Each accepted frame keeps three buffers out, 48 in all; 51 would mean that the refused request
  // kept its own.
  EXPECT_EQ(rig.BuffersOut(), 16u * 3);  // the refused request's buffers went back
}

TEST(AlgoControlState, ARequestWhoseMetadataNamesNoChannelOfTheFilterIsRefused) {
  CAlgoRig rig(1, 4);
  // The request is still sent to channel 0; only its metadata disagrees.
  rig.Frame(0, 1, [](sMetaData& m, sFrameExtraInfo&) { m.channel = 5; });
  rig.Frame(0, 2);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  EXPECT_EQ(rig.video[0]->frames[0].payload.frameNumber, 2u);
  // Only frame 2 is counted. A request refused for its channel never reaches the count, unlike one
  // refused for a full queue, which does.
  EXPECT_EQ(rig.algo->DescriptorGet(0)->bufRecvd, 1u);
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  EXPECT_EQ(rig.BuffersOut(), 0u);
}

TEST(AlgoControlState, WithTwoEngineRequestsTheThirdFrameWaitsForStatistics) {
  CAlgoRig rig(1, 2);
  for (uint32_t frame = 0; frame < 3; ++frame) {
    rig.Frame(0, frame);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_RESOURCE; }));
  EXPECT_EQ(rig.video[0]->frames.size(), 2u);
  // Statistics for the first request free it for frame 2, which then goes out without a new
  // request to wake the channel.
  rig.Stat(0, rig.algo->sentRequests[0]);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 3; }));
  EXPECT_EQ(rig.video[0]->frames[2].payload.frameNumber, 2u);
  EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_IDLE);
}

TEST(AlgoControlState, AStopWhileWaitingForAResourceWarnsAndReleasesEverything) {
  // The single engine request goes to frame 0, frame 1 waits for one, and frames 2 and 3 queue
  // behind it. The stop therefore has to clean up sent, waiting and queued frames together.
  CAlgoRig rig(1, 1);
  for (uint32_t frame = 0; frame < 4; ++frame) {
    rig.Frame(0, frame);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_RESOURCE; }));
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("ch 0 Unexpected stop invoked while waiting for resource"),
      std::string::npos);
  EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_STOPPED);
  ExpectNothingHeld(rig, 1);
  EXPECT_EQ(rig.algo->ChannelStart(0), 0);  // and it starts again
  rig.Frame(0, 9);
  // The two are frame 0 from before the stop and frame 9; frames 1 to 3 were dropped and must not
  // appear after the restart.
  EXPECT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
}

TEST(AlgoControlState, AStopInIdleReturnsTheFramesStillOutAndDrainsTheStatistics) {
  CAlgoRig rig(1, 4);
  rig.algo->statsOn = true;  // the frames carry statistics-header copies
  for (uint32_t frame = 0; frame < 3; ++frame) {
    rig.Frame(0, frame);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 3; }));
  EXPECT_EQ(rig.algo->StatHeadersFree(), kAlgoControlQueueDepth - 3);
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  ExpectNothingHeld(rig, 1);
  // No statistics were delivered in this test, so the stop itself gave back all three requests.
  EXPECT_EQ(rig.algo->returned.size(), 3u);
}

/// A reprocessed frame: request kind 5 in its metadata.
void Reprocessed(sMetaData& m, sFrameExtraInfo&) { m.frameKind = kMetaFrameKindReprocess; }

TEST(AlgoControlState, AReprocessedFrameWaitsForGoAndGoReturnsAfterItsStatistics) {
  for (const eMetaFrameKind kind : {kMetaFrameKindReprocess, kMetaFrameKindReprocess2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CAlgoRig rig(1, 4);
    rig.Frame(0, 3, [kind](sMetaData& m, sFrameExtraInfo&) { m.frameKind = kind; });
    ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_GO; }));
    EXPECT_TRUE(rig.video[0]->frames.empty());  // programmed, not yet sent
    // The go blocks until the statistics arrive, and this thread is the one that delivers them, so
    // a direct call here would never return.
    CSender go([&] { return rig.algo->ReProcessingGo(0); });
    ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
    EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_IDLE);
    // Gives a go that returns too early time to show itself before the check.
    vrm::os::TaskDelay(50);
    EXPECT_FALSE(go.done);  // it waits for the frame's statistics
    rig.Stat(0, rig.algo->sentRequests[0]);
    ASSERT_TRUE(WaitFor([&] { return go.done; }));
    EXPECT_EQ(go.result, 0);
    ExpectNothingHeld(rig, 1);
  }
}

TEST(AlgoControlState, GoWithNothingWaitingIsAnsweredAtOnce) {
  CAlgoRig rig(1, 4);
  // Called directly, without a sender, because it must not block when no frame is held.
  EXPECT_EQ(rig.algo->ReProcessingGo(0), -1);
  rig.Frame(0, 1);  // an ordinary frame is not held by it
  EXPECT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
}

TEST(AlgoControlState, AStopWhileWaitingForGoFreesTheFrameAndReleasesTheSender) {
  CAlgoRig rig(1, 4);
  rig.Frame(0, 3, Reprocessed);
  ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_GO; }));
  // No go was given, so the stop has to discard a frame that is programmed but was never sent.
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_STOPPED);
  ExpectNothingHeld(rig, 1);
  // A go that came just after the frame was sent and before its statistics is answered at stop.
  ASSERT_EQ(rig.algo->ChannelStart(0), 0);
  rig.Frame(0, 4, Reprocessed);
  ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_GO; }));
  CSender go([&] { return rig.algo->ReProcessingGo(0); });
  // Seeing the frame sent proves that the go was taken before the stop; otherwise the stop could
  // come first and test the case above again.
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  ASSERT_TRUE(WaitFor([&] { return go.done; }));
  // Statistics would have answered 0, so -1 shows that the stop released the sender.
  EXPECT_EQ(go.result, -1);
  ExpectNothingHeld(rig, 1);
}

TEST(AlgoControlState, WaitOutputStreamChangeReadyReturnsWhenTheSentFramesAreBack) {
  CAlgoRig rig(1, 4);
  EXPECT_EQ(rig.algo->WaitOutputStreamChangeReady(0), 0);  // nothing out: at once
  rig.Frame(0, 0);
  rig.Frame(0, 1);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
  CSender wait([&] { return rig.algo->WaitOutputStreamChangeReady(0); });
  rig.Stat(0, rig.algo->sentRequests[0]);
  vrm::os::TaskDelay(20);
  // One of the two sent frames is back, which is not enough.
  EXPECT_FALSE(wait.done);
  rig.Stat(0, rig.algo->sentRequests[1]);
  ASSERT_TRUE(WaitFor([&] { return wait.done; }));
  EXPECT_EQ(wait.result, 0);
}

TEST(AlgoControlState, LateStatisticsAfterAStopReturnTheirRequestWithoutHarm) {
  CAlgoRig rig(1, 4);
  rig.Frame(0, 0);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  const uint32_t id = rig.algo->sentRequests[0];
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  ASSERT_EQ(rig.algo->ChannelStart(0), 0);
  rig.Stat(0, id);
  // The same request comes back twice: once from the stop, once from the late statistics.
  ASSERT_TRUE(WaitFor([&] { return rig.algo->returned.size() == 2; }));
  EXPECT_EQ(rig.algo->returned[1], id);  // the generation layer's pool ignores a free index
  ExpectNothingHeld(rig, 1);
}

TEST(AlgoControlState, AFullSentQueueFreesTheFrameItCannotKeep) {
  // 18 engine requests for 17 frames, so the channel never waits for a resource and the sent queue
  // is the only limit reached.
  CAlgoRig rig(1, kAlgoControlQueueDepth + 2);
  vrm::CNativeRig::LogTake();
  for (uint32_t frame = 0; frame <= kAlgoControlQueueDepth; ++frame) {
    rig.Frame(0, frame);
    // Waiting for each frame keeps the input queue from filling, which would refuse a request
    // before the sent queue overflows.
    ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == frame + 1; }));
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("queue is full, size 16"), std::string::npos);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->sentQ->Count(), kAlgoControlQueueDepth);
  // Covers all 17 requests, including that of the frame the sent queue had no room for.
  for (uint32_t id : rig.algo->sentRequests) {
    rig.Stat(0, id);
  }
  ASSERT_TRUE(WaitFor([&] { return rig.algo->returned.size() == kAlgoControlQueueDepth + 1; }));
  ExpectNothingHeld(rig, 1);
}

}  // namespace
}  // namespace irisk::testing

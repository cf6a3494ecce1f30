// The order in which a client's commands leave its queue, and which client's go first.

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "vexo/queue/CommandQueue.h"

namespace vexo {
namespace {

/// Encode commands of one client, kept alive for as long as the queue points at them.
class Client {
 public:
  explicit Client(bool firmwareRateControl, VEXO_VIDEO_CODEC_TYPE codec = VEXO_VIDEO_CODEC_HEVC)
      : queue(1, codec) {
    queue.m_useFirmwareRC = firmwareRateControl;
  }

  /// An encode command for the frame shown `frameNumber`-th. `level` orders B frames of a group.
  bool Encode(uint32_t frameNumber, eFrameType type, uint32_t level = 0) {
    sCVexoCmdHevcEncode& command = commands_.emplace_back();
    command.header.id = CVEXO_CMD_HEVC_ENCODE;
    command.header.latencyBudgetMs = 1000;
    command.picParams.sFrameInfo.frameNumber = frameNumber;
    command.picParams.sFrameInfo.frameType = type;
    const FrameInfo info(0, level, 0);
    return queue.Enqueue(CVEXO_CMD_HEVC_ENCODE, sequence_++, &command, &info);
  }
  /// Any other command, such as STOP.
  void Other(eCVexoCmdID id, uint64_t submitTimeMs = 0, uint32_t budgetMs = 1000) {
    sCVexoCmdHevcEncode& command = commands_.emplace_back();
    command.header.id = id;
    command.header.submitTimeMs = submitTimeMs;
    command.header.latencyBudgetMs = budgetMs;
    ASSERT_TRUE(queue.Enqueue(id, sequence_++, &command, nullptr));
  }

  /// The frame numbers of the ready heads, taken one after the other.
  std::vector<uint32_t> TakeReady() {
    std::vector<uint32_t> frames;
    while (!queue.IsEmpty() && queue.Head().ready) {
      frames.push_back(queue.Take().frameInfo.frameNumber);
    }
    return frames;
  }

  CommandQueue queue;
  uint32_t sequence_ = 0;

 private:
  std::deque<sCVexoCmdHevcEncode> commands_;
};

using Frames = std::vector<uint32_t>;

TEST(CommandQueue, AReferenceGoesAheadOfTheBFramesShownBeforeItAndReleasesThem) {
  Client client(true);
  client.Encode(0, kFrameIdr);
  client.Encode(1, kFrameB);
  client.Encode(2, kFrameB);
  EXPECT_EQ(client.TakeReady(), Frames{0}) << "B1 and B2 wait for their reference";
  client.Encode(3, kFrameP);
  client.Encode(4, kFrameB);
  client.Encode(5, kFrameB);
  client.Encode(6, kFrameP);
  EXPECT_EQ(client.TakeReady(), (Frames{3, 1, 2, 6, 4, 5}));
}

TEST(CommandQueue, LowerLevelsOfAGroupGoFirstAndEqualLevelsKeepTheirOrder) {
  Client client(true);
  client.Encode(0, kFrameIdr);
  client.Encode(1, kFrameB, 2);
  client.Encode(2, kFrameRefB, 1);
  client.Encode(3, kFrameB, 2);
  client.Encode(4, kFrameP);
  EXPECT_EQ(client.TakeReady(), (Frames{0, 4, 2, 1, 3}));
}

TEST(CommandQueue, WithoutTheFirmwaresRateControlFramesKeepArrivalOrder) {
  Client client(false);
  client.Encode(0, kFrameIdr);
  client.Encode(2, kFrameB);
  client.Encode(1, kFrameB);
  client.Encode(3, kFrameP);
  EXPECT_EQ(client.TakeReady(), (Frames{0, 2, 1, 3}));
}

TEST(CommandQueue, CompletingAStreamMakesItsLastBFrameTheReference) {
  Client client(true);
  client.Encode(0, kFrameIdr);
  client.Encode(1, kFrameB);
  client.Encode(2, kFrameB);
  client.queue.Complete(2);
  ASSERT_EQ(client.queue.Take().frameInfo.frameNumber, 0u);
  ASSERT_TRUE(client.queue.Head().ready);
  const Command last = client.queue.Take();
  EXPECT_EQ(last.frameInfo.frameNumber, 2u);
  EXPECT_EQ(last.frameInfo.frameType, kFrameP);
  EXPECT_EQ(last.frameInfo.lastFrame, 1u);
  EXPECT_EQ(static_cast<sCVexoCmdHevcEncode*>(last.pCmd)->picParams.sFrameInfo.frameType, kFrameP);
  EXPECT_EQ(client.TakeReady(), Frames{1});
}

TEST(CommandQueue, HoldsSixtyFourCommands) {
  Client client(false);
  for (uint32_t frame = 0; frame < CommandQueue::kSlots; ++frame) {
    ASSERT_TRUE(client.Encode(frame, kFrameP));
  }
  EXPECT_FALSE(client.Encode(64, kFrameP));
  client.queue.Take();
  EXPECT_TRUE(client.Encode(64, kFrameP));
}

TEST(CommandQueue, TheMostUrgentClientGoesFirstUnlessAnotherIsOverdue) {
  Client low(false);
  Client high(false);
  low.queue.priority = 5;
  high.queue.priority = 7;
  low.Other(CVEXO_CMD_STOP, /*submitTimeMs=*/100, /*budgetMs=*/50);
  high.Other(CVEXO_CMD_STOP, /*submitTimeMs=*/100, /*budgetMs=*/500);
  CommandQueue* const queues[] = {&low.queue, nullptr, &high.queue};
  EXPECT_EQ(SelectQueue(queues, 3, /*nowMs=*/120), 2);
  EXPECT_EQ(SelectQueue(queues, 3, /*nowMs=*/151), 0);
}

TEST(CommandQueue, EqualPrioritiesGoOldestFirst) {
  Client first(false);
  Client second(false);
  second.sequence_ = 10;
  first.sequence_ = 11;
  first.Other(CVEXO_CMD_STOP);
  second.Other(CVEXO_CMD_STOP);
  CommandQueue* const queues[] = {&first.queue, &second.queue};
  EXPECT_EQ(SelectQueue(queues, 2, 0), 1);
}

TEST(CommandQueue, AClientOutsideTheNormalWorkModeHasNoEncodeScheduled) {
  Client client(false);
  client.queue.workMode = static_cast<_E_VEXO_WorkMode>(1);
  client.Encode(0, kFrameIdr);
  CommandQueue* const queues[] = {&client.queue};
  EXPECT_EQ(SelectQueue(queues, 1, 0), -1);

  Client other(false);
  other.queue.workMode = static_cast<_E_VEXO_WorkMode>(1);
  other.Other(CVEXO_CMD_STOP);
  CommandQueue* const others[] = {&other.queue};
  EXPECT_EQ(SelectQueue(others, 1, 0), 0);
}

TEST(CommandQueue, HeldBackFramesAreNotScheduled) {
  Client client(true);
  client.Encode(1, kFrameB);
  CommandQueue* const queues[] = {&client.queue};
  EXPECT_EQ(SelectQueue(queues, 1, 0), -1);
}

}  // namespace
}  // namespace vexo

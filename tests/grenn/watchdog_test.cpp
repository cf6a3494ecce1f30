// The progress check's watches over running work: a compute command past its channel's time
// limit, a stop that is never answered, and time slicing, which makes running work give way to
// work of its priority that waits.

#include <gmock/gmock.h>

#include <cstring>

#include "grenn/abi/messages.h"
#include "grenn/abi/rings.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennWatchdog : testing::Test {
  void SetUp() override { host.Boot(); }
  /// The firmware takes configuration words at its next tick after a copy request.
  void CopyConfiguration() {
    host.PostControl(abi::ControlWord{.type = 25});
    host.Kick(0);
    chip.RunFor(2 * kMillisecond);
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennWatchdog, AComputeCommandIsStoppedOnlyOnceItsChannelHasATimeLimitAndItRanOut) {
  host.config().compute_limit = 3;  // check periods of 1 ms
  CopyConfiguration();
  board.gpu.script = GrennGpu::Hanging;
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute());
  channel.Submit();
  chip.RunFor(8 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  EXPECT_FALSE(board.gpu.kicks()[0].stopped) << "its channel has no time limit";
  host.TakeEvents();

  channel.record().time_limit = 1;
  chip.RunFor(8 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  EXPECT_TRUE(board.gpu.kicks()[0].stopped);
  EXPECT_EQ(channel.Stamp(0), 0u);
  EXPECT_EQ(channel.record().forced_stops, 1u);
  unsigned reports = 0;
  for (const abi::EventRecord& event : host.TakeEvents()) {
    if (event.type != static_cast<uint32_t>(abi::Event::kHostAssistance)) {
      continue;
    }
    // The reason and the DM, then the command's identifier with its halves exchanged: its
    // stamp index (the channel's number) before its stamp value.
    uint32_t words[4];
    memcpy(words, event.payload, sizeof words);
    EXPECT_THAT(words, testing::ElementsAre(1u, 2u, 4u, GrennChannel::StampValue(0)));
    ++reports;
  }
  EXPECT_EQ(reports, 1u);
}

TEST_F(GrennWatchdog, AComputeStopThatIsNeverAnsweredIsHandedOverAsAStalledSlot) {
  host.config().compute_preemption = 2;  // every second tick, stop the running compute slots
  CopyConfiguration();
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang, .ignores_stops = true};
  };
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute());
  channel.Submit();
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  EXPECT_EQ(host.quiesce().report_valid, 1u);
  EXPECT_EQ(host.quiesce().dm, 2u);
  EXPECT_EQ(host.quiesce().slot, board.gpu.kicks()[0].slot);
  EXPECT_EQ(host.quiesce().report_kind, abi::kReportStalledCompute);
  // The stop had been pending for ten checks by then.
  EXPECT_GE(chip.Now(), board.gpu.kicks()[0].start + 10 * kMillisecond);
}

TEST_F(GrennWatchdog, WithTimeSlicingAHungCommandGivesWayToWorkOfItsPriority) {
  host.config().time_slicing = 1u << 2;  // the compute DM
  CopyConfiguration();
  // Both channels are of the least urgent priority and so share one sub-queue and its slot.
  GrennChannel hung(host, {.number = 6, .dm = 2, .priority = 3});
  GrennChannel waiting(host, {.number = 7, .dm = 2, .priority = 3, .context = 1});
  board.gpu.script = [](const GrennGpu::Kick& kick) {
    return GrennChannel::ChannelOfTag(kick.tag) == 6 ? GrennGpu::Hanging(kick) : GrennGpu::Script{};
  };
  hung.Push(hung.Compute());
  hung.Submit(3);
  chip.RunFor(kMillisecond / 2);
  ASSERT_EQ(board.gpu.running(), 1u);
  waiting.Push(waiting.Compute());
  waiting.Submit(3);
  chip.RunFor(6 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(waiting.Stamp(0), 0u);
  const auto& kicks = board.gpu.kicks();
  ASSERT_GE(kicks.size(), 2u);
  EXPECT_TRUE(kicks[0].stopped);
  EXPECT_EQ(GrennChannel::ChannelOfTag(kicks[1].tag), 7u);
  EXPECT_EQ(kicks[1].outcome, GrennGpu::Outcome::kDone);
}

TEST_F(GrennWatchdog, TheStopTestOfPendingChannelsStopsOnlyKicksWithWorkBehindThem) {
  host.config().stop_tests = 1u << 4;
  host.config().stop_test_period = 2;
  CopyConfiguration();
  board.gpu.script = GrennGpu::Hanging;
  // Two channels on their own sub-queues: one with a second command waiting, one without. The
  // urgent one goes first, so that no preemption stops the other.
  GrennChannel busy(host, {.number = 4, .dm = 2, .priority = 3});
  GrennChannel alone(host, {.number = 5, .dm = 2});
  alone.Push(alone.Compute());
  alone.Submit();
  chip.RunFor(kMillisecond / 2);
  busy.Push(busy.Compute());
  busy.Push(busy.Compute());
  busy.Submit(3);
  chip.RunFor(6 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  unsigned stopped[2] = {};
  for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
    const uint32_t channel = GrennChannel::ChannelOfTag(kick.tag);
    if (kick.stopped && (channel == 4 || channel == 5)) {
      ++stopped[channel - 4];
    }
  }
  EXPECT_GE(stopped[0], 1u);
  EXPECT_EQ(stopped[1], 0u);
}

TEST_F(GrennWatchdog, AKickThatFinishesBesideAHungOneOfAnotherChannelCompletes) {
  // Channels of different priorities run on different compute slots. The hung kick is the older
  // one; the younger, finished one belongs to another channel and must not wait behind it.
  GrennChannel hung(host, {.number = 6, .dm = 2, .priority = 2});
  GrennChannel quick(host, {.number = 7, .dm = 2, .priority = 3, .context = 1});
  board.gpu.script = [](const GrennGpu::Kick& kick) {
    return GrennChannel::ChannelOfTag(kick.tag) == 6 ? GrennGpu::Hanging(kick) : GrennGpu::Script{};
  };
  hung.Push(hung.Compute());
  hung.Submit(2);
  chip.RunFor(kMillisecond / 2);
  ASSERT_EQ(board.gpu.running(), 1u);
  quick.Push(quick.Compute());
  quick.Submit(3);
  chip.RunFor(2 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 2u);
  EXPECT_NE(board.gpu.kicks()[0].slot, board.gpu.kicks()[1].slot);
  EXPECT_EQ(board.gpu.kicks()[1].outcome, GrennGpu::Outcome::kDone);
  EXPECT_EQ(quick.Stamp(0), GrennChannel::StampValue(0));
  EXPECT_NE(hung.Stamp(0), GrennChannel::StampValue(0));
}

}  // namespace
}  // namespace sim

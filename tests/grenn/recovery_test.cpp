// Faults, hangs and the host's restart: the firmware parks its threads, reports, hands over and
// goes on when the host gives control back.

#include <gmock/gmock.h>

#include "grenn/abi/messages.h"
#include "grenn/abi/sku.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;
namespace gpu = grenn::gpu;

struct GrennRecovery : testing::Test {
  GrennRecovery() {
    host.hardware().power_enable_a = 1;
    host.hardware().power_enable_b = 1;
  }

  void Kick() {
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(500 * kMicrosecond);
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennRecovery, PageFaultIsReportedAndTheGpuComesBackPowered) {
  host.handoff().sequence = 40;
  host.Boot();
  Kick();
  ASSERT_EQ(host.power().power_ups, 1u);
  // A vertex kick in address space 5 faults there.
  host.vertex().slots[1].run_state = 1;
  board.gpu.Set(gpu::kKickControl[0], 5u << 8);
  board.gpu.Set(gpu::kPageFaultStatus, 1 | 2u << 9 | 5u << 17);
  board.gpu.RaiseStatus(uint64_t{1} << gpu::kPageFault);

  host.AnswerHandover([&] { board.gpu.LosePower(); });  // the host resets the GPU
  EXPECT_EQ(host.handoff().sequence, 41u);
  EXPECT_EQ(host.handoff().full_restart, 0u);
  const std::vector<abi::EventRecord> events = host.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  abi::EventQuiesce report;
  memcpy(&report, &events[0], sizeof report);
  EXPECT_EQ(report.type, static_cast<uint32_t>(abi::Event::kQuiesce));
  EXPECT_EQ(report.sequence, 40u);  // the sequence that is being handed over
  EXPECT_EQ(host.quiesce().report_valid, 1u);
  EXPECT_EQ(host.quiesce().dm, 0u);
  EXPECT_EQ(host.quiesce().slot, 1u);
  EXPECT_EQ(host.quiesce().matches, 1u);

  chip.RunFor(kMillisecond);
  // Resumed: powered down and up again on the recovery path, with the quiesce over.
  EXPECT_EQ(host.power().power_ups, 2u);
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);
  EXPECT_EQ(host.quiesce().completed, 1u);
  EXPECT_EQ(board.murno.state(), 1u);
  // The threads run again: a dump request is served.
  host.vertex().slots[1].run_state = 0;
  host.config().dump_request = 1;
  chip.RunFor(3 * kMillisecond);
  EXPECT_EQ(host.config().dump_request, 0u);
}

TEST_F(GrennRecovery, HostRestartPowersTheGpuDownAndItsLastWordUpAgain) {
  host.handoff().sequence = 3;
  host.Boot();
  Kick();
  host.Command(abi::MakeCommand(abi::Command::kQuiesce, 3));
  host.AnswerHandover();
  EXPECT_EQ(host.handoff().full_restart, 1u);
  EXPECT_TRUE(host.TakeEvents().empty());  // a restart reports nothing
  chip.RunFor(kMillisecond);
  // Murno took the GPU to state 0, and the DM 0 kick that ends the restart powered it again.
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);
  EXPECT_EQ(board.murno.state(), 1u);
  EXPECT_EQ(host.power().power_ups, 2u);
  Kick();
  EXPECT_EQ(host.power().power_ups, 2u);
}

TEST_F(GrennRecovery, AFullRestartPowersTheGpuOffBeforeItRegistersTheUnitOperations) {
  host.Boot();
  Kick();
  // The host asks for the DMs' operations to be registered anew with the restart.
  host.config().reregister = 1;
  host.Command(abi::MakeCommand(abi::Command::kQuiesce, 0));
  host.AnswerHandover();
  ASSERT_EQ(host.handoff().full_restart, 1u);
  ASSERT_EQ(board.murno.state(), 1u);
  // Watched tick by tick, the re-registration is taken only once Murno has switched the GPU off.
  for (unsigned tick = 0; tick < 24'000 && host.config().reregister != 0; ++tick) {
    chip.RunFor(kTick);
  }
  ASSERT_EQ(host.config().reregister, 0u);
  EXPECT_EQ(board.murno.state(), 0u);
  ASSERT_FALSE(host.HasCrashed());
}

// The firmware's own capture stops for a quiesce and stays stopped until the host starts it again;
// a capture of the host's own register list is the host's to stop.
TEST(GrennRecoveryCapture, AQuiesceStopsTheFirmwareCaptureButNotTheHostsList) {
  struct Case {
    const char* name;
    uint8_t options2;
    uint8_t active_after;
    uint32_t paused_after;
  };
  const Case cases[] = {
      {"firmware capture", 0, 0, 1},
      {"host list", abi::kCaptureHostList, 1, 0},
  };
  for (const Case& each : cases) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.handoff().sequence = 3;
    host.Boot();
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(500 * kMicrosecond);
    host.runtime().capture_options2 = each.options2;
    host.runtime().capture_active = 1;
    host.Command(abi::MakeCommand(abi::Command::kQuiesce, 3));
    host.AnswerHandover();
    chip.RunFor(kMillisecond);
    EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle) << each.name;
    EXPECT_EQ(host.runtime().capture_active, each.active_after) << each.name;
    EXPECT_EQ(host.runtime().capture_paused, each.paused_after) << each.name;
  }
}

TEST_F(GrennRecovery, StalledClassGoesStraightOnToTheHandover) {
  host.Boot();
  Kick();
  // The host asks for a quiesce; compute slot 0 still runs and its class is stalled. A drained
  // vertex DM releases its hold, which wakes the recovery thread.
  host.compute().slots[0].run_state = 1;
  host.compute().holds[0].state = 2;
  host.vertex().hold.state = 1;
  host.quiesce().state = abi::kQuiesceRequested;
  Kick();
  host.AnswerHandover();
  EXPECT_EQ(host.quiesce().report_valid, 1u);
  EXPECT_EQ(host.quiesce().dm, 2u);
  EXPECT_EQ(host.quiesce().report_kind, abi::kReportDraining);
}

// A stalled class whose last check came before the latest kick of the streams may yet move: the
// quiesce waits for another request instead of handing over.
TEST(GrennRecoveryTimeOut, AStallSeenBeforeTheLatestKickDoesNotHandOver) {
  struct Case {
    const char* name;
    uint64_t checked;  // the stalled class's last check
    bool handed_over;
  };
  const Case cases[] = {{"checked before the kick", 0, false},
                        {"checked after the kick", ~uint64_t{0} >> 1, true}};
  for (const Case& each : cases) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.hardware().progress_interval = 24'000'000;  // no progress check within the test
    host.Boot();
    // A compute job whose stream stamps its kick's start, which records the DM's last kick.
    GrennStream before;
    before.Record(abi::SkuTimestamp{.word = 25u | 1u << 31});
    GrennChannel channel(host, {.number = 4, .dm = 2});
    channel.Push(channel.Compute({.before = before}));
    channel.Submit();
    chip.RunFor(2 * kMillisecond);
    ASSERT_EQ(channel.Stamp(0), 0u) << each.name;
    // As in a hang: compute slot 0 runs on, its class stalled; a drained vertex DM releases its
    // hold, which wakes the recovery thread.
    host.compute().slots[0].run_state = 1;
    host.compute().holds[0].state = 2;
    host.compute().holds[0].time = each.checked;
    host.vertex().hold.state = 1;
    host.quiesce().state = abi::kQuiesceRequested;
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(2 * kMillisecond);
    ASSERT_FALSE(host.HasCrashed()) << each.name;
    EXPECT_EQ(host.handoff().handed_over == 1, each.handed_over) << each.name;
    EXPECT_EQ(host.quiesce().state,
              each.handed_over ? abi::kQuiesceDrained : abi::kQuiesceRequested)
        << each.name;
  }
}

TEST_F(GrennRecovery, AQuiesceThatFindsNothingRunningLetsTheHeldWorkGoOn) {
  host.Boot();
  Kick();
  // The host holds compute and asks for a quiesce; a command that arrives meanwhile waits.
  host.compute().holds[0].state = 1;
  host.quiesce().state = abi::kQuiesceRequested;
  GrennChannel channel(host, {.number = 3, .dm = 2});
  channel.Push(channel.Compute());
  channel.Submit();
  chip.RunFor(2 * kMillisecond);
  // Nothing ran, so the hold went and the quiesce ended; the command ran without another doorbell.
  EXPECT_EQ(host.compute().holds[0].state, 0u);
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);
  EXPECT_EQ(channel.Stamp(0), GrennChannel::StampValue(0));
}

TEST_F(GrennRecovery, AFaultingCommandIsNamedInTheReportAndTheSnapshot) {
  host.Boot();
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kPageFault};
  };
  GrennChannel channel(host, {.number = 9, .dm = 2, .priority = 3, .context = 1});
  channel.Push(channel.Compute());
  channel.Submit(3);
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  const GrennGpu::Kick& kick = board.gpu.kicks()[0];
  // The event names the faulting command by its stamp index, which is its channel's number.
  bool reported = false;
  for (const abi::EventRecord& event : host.TakeEvents()) {
    if (event.type == static_cast<uint32_t>(abi::Event::kQuiesce)) {
      abi::EventQuiesce report;
      memcpy(&report, &event, sizeof report);
      EXPECT_EQ(report.stamp_index, 9u);
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  // The snapshot lists it, valid, faulting and in the fault's address space, with its stamp
  // value; the summary holds the fault's space.
  const auto* words = reinterpret_cast<const uint32_t*>(host.config().snapshot);
  EXPECT_EQ(words[0], 1u | 9u << 3 | 1u << 1 | 1u << 2);
  EXPECT_EQ(words[1], GrennChannel::StampValue(0));
  EXPECT_EQ(words[2], 0u) << "one entry only";
  const auto* summary = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint8_t*>(&host.config()) + abi::kSnapshotSummary);
  EXPECT_EQ(summary[3], kick.space);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// Two vertex kicks hang side by side, the younger on the lower slot: the draining report names the
// slot of the one that started first.
TEST(GrennDrainReport, TheReportNamesTheRunningSlotThatStartedFirst) {
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.ManagePower(3);
  host.hardware().progress_tracking = 1;
  host.Boot();
  unsigned started = 0;
  board.gpu.script = [&](const GrennGpu::Kick&) {
    return started++ == 0 ? GrennGpu::Script{.duration = 10 * kMicrosecond}
                          : GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang};
  };
  // The first kick ends soon and frees its slot for the third, while the second hangs on.
  GrennChannel first(host, {.number = 4, .dm = 0, .context = 1});
  GrennChannel second(host, {.number = 5, .dm = 0, .context = 1});
  GrennChannel third(host, {.number = 6, .dm = 0, .context = 1});
  first.Push(first.Vertex(1));
  first.Submit();
  second.Push(second.Vertex(2));
  second.Submit();
  chip.RunFor(200 * kMicrosecond);
  third.Push(third.Vertex(3));
  third.Submit();
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  ASSERT_FALSE(host.HasCrashed());

  const std::vector<GrennGpu::Kick>& kicks = board.gpu.kicks();
  ASSERT_GE(kicks.size(), 3u);
  const unsigned older = kicks[1].slot;
  const unsigned younger = kicks[2].slot;
  ASSERT_EQ(kicks[2].outcome, GrennGpu::Outcome::kHang);
  ASSERT_LT(younger, older) << "the younger kick must run on the lower slot";
  EXPECT_EQ(host.quiesce().report_valid, 1u);
  EXPECT_EQ(host.quiesce().dm, 0u);
  EXPECT_EQ(host.quiesce().slot_mask, 1u << older | 1u << younger);
  EXPECT_EQ(host.quiesce().slot, older);
}

}  // namespace
}  // namespace sim

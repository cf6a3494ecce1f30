// Powering the GPU for the host's kicks and down when it is idle; the flush queue; the dump.

#include <gmock/gmock.h>

#include <memory>
#include <set>
#include <vector>

#include "grenn/abi/messages.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennPower : testing::Test {
  void ManagePower(uint32_t idle_ticks) { host.ManagePower(idle_ticks); }

  void Kick(uint32_t dm) {
    host.Command(
        abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(dm) | abi::kKickCounter(dm)));
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennPower, KickPowersTheGpuUpAndIdleTicksPowerItDown) {
  ManagePower(/*idle_ticks=*/3);
  host.Boot();
  EXPECT_EQ(host.power().state, abi::kPowerIdle);
  EXPECT_EQ(board.murno.state(), 0u);

  Kick(2);
  chip.RunFor(500 * kMicrosecond);
  EXPECT_EQ(board.murno.state(), 1u);
  EXPECT_EQ(host.power().current, 1u);
  EXPECT_EQ(host.power().power_ups, 1u);
  EXPECT_EQ(host.config().published_state, 1u);
  // The initialisation ran: the fixed set-up and the interrupt enable of this GPU variant.
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kInterruptEnable), grenn::gpu::kInterruptEnableValue);
  EXPECT_EQ(board.gpu.Get(base::Register64{0x17168}), 0x308030803080308u);

  // Three quiet progress ticks of 1 ms, and the next pass powers it down.
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(board.murno.state(), 0u);
  EXPECT_EQ(host.power().current, 0u);
  EXPECT_EQ(host.power().state, abi::kPowerIdle);
  EXPECT_EQ(host.config().published_state, 0u);

  // Before it went down the GPU's caches were written back and the accounting exported: the
  // whole GPU idle, and a busy share for each tick while it was on.
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kDescriptorWriteBack), 3u);
  EXPECT_THAT(board.gpu.commands(), testing::Contains(grenn::gpu::kCommandFlushAll));
  const uint64_t utilisation = GrennHost::Physical(host.runtime().utilisation_record);
  EXPECT_EQ(host.At<uint32_t>(utilisation), 1u);
  EXPECT_EQ(host.At<uint32_t>(utilisation + 4 + 32 * 3 + 24), 1u);  // idle
  size_t shares = 0;
  for (const abi::StatisticsRecord& record : host.TakeStatistics()) {
    shares += record.type == 4;
  }
  EXPECT_GE(shares, 3u);

  Kick(0);
  chip.RunFor(500 * kMicrosecond);
  EXPECT_EQ(host.power().power_ups, 2u);
  EXPECT_EQ(board.murno.state(), 1u);
}

TEST_F(GrennPower, EachPowerUpTakesTheHostsSlotOptionsAnew) {
  ManagePower(/*idle_ticks=*/3);
  host.Boot();
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.duration = 200 * kMicrosecond};
  };
  std::vector<std::unique_ptr<GrennChannel>> channels;
  for (uint8_t number = 1; number <= 3; ++number) {
    channels.push_back(
        std::make_unique<GrennChannel>(host, GrennChannel::Options{.number = number, .dm = 1}));
  }
  const auto run_pixel_work = [&] {
    for (auto& channel : channels) {
      channel->Push(channel->Pixel());
      channel->Submit();
    }
    chip.RunFor(8 * kMillisecond);
    ASSERT_FALSE(host.HasCrashed());
    ASSERT_EQ(board.murno.state(), 0u);  // done, and powered down again
  };
  const auto slots_used = [&](size_t from) {
    std::set<unsigned> slots;
    for (size_t i = from; i < board.gpu.kicks().size(); ++i) {
      slots.insert(board.gpu.kicks()[i].slot);
    }
    return slots;
  };
  run_pixel_work();
  EXPECT_EQ(host.power().power_ups, 1u);
  EXPECT_EQ(slots_used(0).size(), 3u);

  // While the GPU is off the host keeps the pixel DM to its first slot: the next power-up obeys.
  host.hardware().slot_options = 1u << 1;
  const size_t before = board.gpu.kicks().size();
  run_pixel_work();
  EXPECT_EQ(host.power().power_ups, 2u);
  EXPECT_EQ(board.gpu.kicks().size(), before + 3);
  EXPECT_EQ(slots_used(before), std::set<unsigned>{0});
}

TEST_F(GrennPower, WithoutManagedPowerAKickStillPowersUpButMurnoIsLeftAlone) {
  host.Boot();
  Kick(1);
  chip.RunFor(10 * kMillisecond);
  EXPECT_EQ(host.power().current, 1u);
  EXPECT_EQ(board.murno.state(), 0u);  // never asked
  EXPECT_EQ(host.power().power_ups, 1u);
}

TEST_F(GrennPower, KickWhileTheHostHoldsADmPowersNothing) {
  ManagePower(3);
  host.Boot();
  host.At<abi::ComputeStatus>(GrennHost::Physical(host.runtime().unit_status[2])).holds[1].state =
      1;
  Kick(2);
  chip.RunFor(2 * kMillisecond);
  EXPECT_EQ(host.power().power_ups, 0u);
}

TEST_F(GrennPower, APowerDownStopsTheRunningKicksAndARecoveryEndsTheOneThatHangs) {
  // The controller asks for nothing, so at the end of its first period it asks for a power-down.
  ManagePower(/*idle_ticks=*/1000);
  host.power().period = 2 * 24'000;
  host.hardware().progress_tracking = 1;
  host.Boot();
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang, .ignores_stops = true};
  };
  GrennChannel channel(host, {.number = 3, .dm = 2});
  channel.Push(channel.Compute());
  channel.Submit();
  chip.RunFor(3 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.running(), 1u);
  EXPECT_EQ(host.power().mode, 2u);
  EXPECT_EQ(host.compute().slots[0].stop_value, 5u);  // a power-down's stop

  // The kick answers no stop; the progress check sees it stalled and hands the GPU over.
  board.gpu.script = nullptr;
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  chip.RunFor(5 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(host.handoff().sequence, 1u);
  EXPECT_EQ(channel.Stamp(0), 0u);
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  // Then the power-down that waited for the stops goes through.
  EXPECT_EQ(board.murno.state(), 0u);
  EXPECT_EQ(host.config().published_state, 0u);
}

TEST_F(GrennPower, DumpRequestLogsEveryPipeOnce) {
  host.hardware().pipe_count = 2;
  host.Boot();
  Kick(0);
  chip.RunFor(500 * kMicrosecond);
  host.config().dump_request = 1;
  chip.RunFor(3 * kMillisecond);
  EXPECT_EQ(host.LinesWith("State Overview"), 2u);
  EXPECT_EQ(host.LinesWith("GRENN_CR_USC_CDM_DEBUG_STATUS: 0x"), 2u);
  EXPECT_EQ(host.config().dump_request, 0u);
}

struct GrennFlushes : GrennPower {
  void Queue(uint32_t context, uint16_t flags) {
    auto& control =
        host.At<abi::FlushQueueControl>(GrennHost::Physical(host.handoff().flush_control));
    auto& entry = host.At<abi::FlushEntry>(GrennHost::Physical(host.handoff().flush_entries) +
                                           (control.write % 256) * sizeof(abi::FlushEntry));
    entry = {
        .address = host.runtime().log_payloads, .context = context, .pages = 1, .flags = flags};
    control.write = (control.write + 1) % 256;
  }

  abi::FlushQueueControl& control() {
    return host.At<abi::FlushQueueControl>(GrennHost::Physical(host.handoff().flush_control));
  }
};

TEST_F(GrennFlushes, BareWakeServesTheQueueInOneBatch) {
  host.Boot();
  Queue(0, abi::kFlushInvalidate);
  Queue(0, 1);  // not an invalidation: skipped
  Queue(0, abi::kFlushInvalidate);
  host.Command(abi::MakeCommand(abi::Command::kWake, 0));
  chip.RunFor(kMillisecond);
  EXPECT_EQ(control().read, 3u);
}

TEST_F(GrennFlushes, SecureFlushesGoThroughTheGuardedService) {
  host.hardware().secure_flush = 1;
  host.Boot();
  ULX_translator_handoff& translator = host.translator();
  for (const uint32_t record : {5u, 64u}) {
    translator.flush[record] = {
        .state = ULX_HANDOFF_FLUSH_REQUESTED, .address = host.runtime().log_payloads, .size = 64};
    Queue(record, 0);
  }
  const uint64_t entries = board.guarded.entries();
  host.Command(abi::MakeCommand(abi::Command::kWake, 0));
  chip.RunFor(kMillisecond);
  EXPECT_EQ(control().read, 2u);
  // Record 5 is another context's, and is marked done all the same.
  EXPECT_EQ(translator.flush[5].state, ULX_HANDOFF_FLUSH_DONE);
  EXPECT_EQ(translator.flush[64].state, ULX_HANDOFF_FLUSH_DONE);
  EXPECT_EQ(board.guarded.entries(), entries + 2);
}

TEST_F(GrennFlushes, AFlushRecordNotRequestedStopsTheFirmware) {
  host.hardware().secure_flush = 1;
  host.Boot();
  Queue(7, 0);
  host.ExpectCrash();
  host.Command(abi::MakeCommand(abi::Command::kWake, 0));
  EXPECT_THAT(host.WaitForCrash().Describe(), testing::HasSubstr("PYREL bad flush: 7 0"));
}

}  // namespace
}  // namespace sim

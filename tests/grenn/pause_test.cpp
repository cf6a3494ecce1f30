// The service threads' pause protocol, watched at the power thread's handler: what runs while the
// recovery thread has the threads parked for a handover, what waits for the resume and what a
// host's restart drops.

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "grenn/abi/messages.h"
#include "grenn/board.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"
#include "ulmex/abi/management.h"
#include "ulmex/abi/power.h"

namespace sim {
namespace {

namespace abi = grenn::abi;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

constexpr uint32_t kResumeBit = 1u << 15;
constexpr uint64_t kSleepCode = 1 | ulmex::kPowerCodeKeepsBuffers;  // the host's word for a sleep
constexpr uint32_t kSamplerTick = 1;
constexpr uint32_t kIdleForSleep = 16;
constexpr uint32_t kLimiterAlarm = 11;
constexpr uint32_t kSocHot = 17;
constexpr uint32_t kUnposted = 22;  // a bit of the table that nothing in the image posts

struct GrennPause : testing::Test {
  explicit GrennPause(bool managed = true) {
    host.hardware().power_enable_a = 1;
    host.hardware().power_enable_b = managed ? 1 : 0;
    abi::PowerStateBlock& block = host.power();
    block.sensors_present = 0b11;
    block.soc_hot_sensors = 0b10;
    block.soc_hot_alarm = 2;
    block.limiter_sensors = 0b01;
    host.handoff().sequence = kSequence;
    // The recovery thread parks the others between these two calls.
    Watch("grenn::grenn_pause_threads", [this] { parked = true; });
    Watch("grenn::grenn_resume_threads", [this] { parked = false; });
    // Every bit that the power thread's handler is entered with, and whether it was parked then.
    Watch("grenn::grenn_power_event", [this] {
      const auto bit = static_cast<uint32_t>(board.core.cpu().X(0));
      (parked ? while_parked : after).push_back(bit);
      if (on_power_event) {
        on_power_event(bit);
      }
    });
    // The moment at which the power thread has parked, before it waits on its word again.
    Watch("grenn::grenn_pause_end", [this] {
      if (board.core.cpu().X(0) == Address("grenn::grenn_power") && on_power_parked) {
        on_power_parked();
      }
    });
  }

  uint64_t Address(const char* symbol) const { return board.core.firmware().AddressOf(symbol); }
  void Watch(const char* function, std::function<void()> action) {
    board.core.Watch(Address(function), std::move(action));
  }
  template <typename Value>
  Value& Variable(const char* symbol, uint64_t offset = 0) {
    return host.memory().At<Value>(host.loader.PhysicalAddress(Address(symbol)) + offset);
  }
  /// The power thread's event word, as a poster's atomic OR would leave it; the word follows the
  /// thread's handle in its record. The thread takes it at its next wait.
  void PostToPower(uint32_t bits) {
    Variable<uint32_t>("grenn::grenn_power", sizeof(uint64_t)) |= bits;
  }

  void PowerUp() {
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
    chip.RunFor(500 * kMicrosecond);
    ASSERT_EQ(host.power().current, 1u);
  }
  void PageFault() {
    board.gpu.Set(grenn::gpu::kPageFaultStatus, 1 | 2u << 9 | 5u << 17);
    board.gpu.RaiseStatus(uint64_t{1} << grenn::gpu::kPageFault);
  }
  void Restart() { host.Command(abi::MakeCommand(abi::Command::kQuiesce, kSequence)); }
  void Handover() {
    host.AnswerHandover();
    chip.RunFor(2 * kMillisecond);
    ASSERT_FALSE(host.HasCrashed());
  }

  static constexpr uint32_t kSequence = 3;
  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
  bool parked = false;
  std::function<void(uint32_t)> on_power_event;
  std::function<void()> on_power_parked;
  std::vector<uint32_t> while_parked;
  std::vector<uint32_t> after;
};

TEST_F(GrennPause, AnAlarmThatComesWhileItsHandlerRunsIsTakenOnTheNextPass) {
  host.Boot();
  PowerUp();
  bool again = true;
  on_power_event = [&](uint32_t bit) {
    if (bit == kLimiterAlarm && std::exchange(again, false)) {
      board.RaiseAlarm(0, 0);
    }
  };
  board.RaiseAlarm(0, 0);
  chip.RunFor(kMillisecond);
  EXPECT_EQ(std::ranges::count(after, kLimiterAlarm), 2);
}

// A bit that nobody else posts comes while the power thread is parked: after a fault it runs once
// the thread is resumed, after the host's restart it is gone.
TEST(GrennPauseDrop, BitsThatComeWhileParkedWaitForTheResumeUnlessTheHostRestarts) {
  struct Case {
    const char* name;
    bool restart;
    long runs;
  };
  for (const Case& each : {Case{"fault", false, 1}, Case{"restart", true, 0}}) {
    struct Run : GrennPause {
      void TestBody() override {}
    } run;
    run.host.Boot();
    run.PowerUp();
    run.on_power_parked = [&] { run.PostToPower(1u << kUnposted); };
    each.restart ? run.Restart() : run.PageFault();
    run.Handover();
    EXPECT_THAT(run.while_parked, Not(Contains(kUnposted))) << each.name;
    EXPECT_EQ(std::ranges::count(run.after, kUnposted), each.runs) << each.name;
  }
}

// Without managed power the SoC-hot bit stops nothing, which lets the test see what else runs.
struct GrennPauseUnmanaged : GrennPause {
  GrennPauseUnmanaged() : GrennPause(false) {}
};

TEST_F(GrennPauseUnmanaged, ParkedPowerThreadRunsTheSocHotBitAloneAndTheRestAfterTheResume) {
  host.Boot();
  PowerUp();
  on_power_parked = [&] { PostToPower(1u << kSocHot | 1u << kUnposted); };
  PageFault();
  Handover();
  EXPECT_THAT(while_parked, ElementsAre(kSocHot));
  EXPECT_THAT(after, Contains(kUnposted));
}

// A GPU interrupt that the parked interrupt thread takes in one word with its resume bit waits for
// the resume, which cleans up after the recovery first, and runs after it.
TEST_F(GrennPause, AGpuInterruptTakenWithTheResumeRunsAfterIt) {
  constexpr uint32_t kInterruptResume = 1u << 27, kGpuInterrupt = 1u << 31;
  host.Boot();
  PowerUp();
  std::vector<const char*> order;
  bool resuming = false;
  // The power thread resumes before the interrupt thread, which is still parked and not woken by a
  // store to its word: it takes the interrupt together with its resume bit.
  Watch("grenn::grenn_power_pause", [&] {
    if (board.core.cpu().X(0) == kResumeBit) {
      resuming = true;
      Variable<uint32_t>("grenn::grenn_interrupt", sizeof(uint64_t)) |= kGpuInterrupt;
    }
  });
  Watch("grenn::grenn_interrupt_pause", [&] {
    if (resuming && board.core.cpu().X(0) == kInterruptResume) {
      order.push_back("resume");
    }
  });
  Watch("grenn::grenn_gpu_interrupt_service", [&] {
    if (resuming) {
      order.push_back("interrupt");
    }
  });
  PageFault();
  Handover();
  EXPECT_THAT(order, ElementsAre("resume", "interrupt"));
}

TEST_F(GrennPause, AnIdleReportForASleepOutlivesTheHostsRestart) {
  host.Boot();
  PowerUp();
  // The idle report comes as the power thread's resume begins.
  Watch("grenn::grenn_power_pause", [&] {
    if (board.core.cpu().X(0) == kResumeBit) {
      PostToPower(1u << kIdleForSleep);
    }
  });
  Restart();
  Handover();
  EXPECT_THAT(after, Contains(kIdleForSleep));
}

// The coprocessor is to sleep while a kick keeps the GPU busy; the host's restart comes before the
// GPU has stopped. The restart's resume still grants the sleep, and the image goes on after it.
TEST_F(GrennPause, ARestartWhileTheGpuStopsForASleepStillGrantsTheSleep) {
  host.ManagePower(3);
  host.hardware().sleep_integration = 1;
  host.Boot();
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.duration = 3 * kMillisecond, .ignores_stops = true};
  };
  GrennChannel channel(host, {.number = 4, .dm = 0, .context = 1});
  channel.Push(channel.Vertex(1));
  channel.Submit();
  chip.RunFor(300 * kMicrosecond);
  ASSERT_EQ(host.power().current, 1u);
  host.management.Hold(false);
  host.management.Send(ulmex::management::Type::kSetPower, kSleepCode);
  chip.RunFor(300 * kMicrosecond);
  Restart();
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  chip.RunFor(10 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(host.management.power_state(), ULX_POWER_SLEEP);
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);
  EXPECT_EQ(host.power().current, 0u);
  host.Wake();
  PowerUp();
}

// A cap on the thermal target that waits for the restart: applied then, unless the host asked for
// its own target as it stands.
TEST(GrennPauseThermalCap, TheRestartLowersTheTargetToThePendingCap) {
  struct Case {
    const char* name;
    uint32_t as_is;
    uint32_t target;
    uint32_t release;
    uint32_t host_target;
  };
  const Case cases[] = {
      {"capped", 0, 8000, 7500, 0},
      {"host's own target", 1, 9000, 8800, 9000},
  };
  for (const Case& each : cases) {
    struct Run : GrennPause {
      void TestBody() override {}
    } run;
    abi::ConfigBlock& config = run.host.config();
    config.thermal_target = 9000;
    config.thermal_release = 8800;
    config.thermal_target_as_is = each.as_is;
    run.host.power().thermal.target = 9000;
    run.host.power().release_temperature = 8800;
    run.host.Boot();
    run.PowerUp();
    uint32_t& cap = run.Variable<uint32_t>("grenn::grenn_thermal_pending_cap");
    cap = 8000;
    run.Restart();
    run.Handover();
    EXPECT_EQ(run.host.power().thermal.target, each.target) << each.name;
    EXPECT_EQ(run.host.power().release_temperature, each.release) << each.name;
    EXPECT_EQ(run.Variable<uint32_t>("grenn::grenn_thermal_host_target"), each.host_target)
        << each.name;
    EXPECT_EQ(cap, 0u) << each.name;
  }
}

TEST_F(GrennPause, TheSamplerPauseHandsThePreviousValuesBackToTheHost) {
  abi::ConfigBlock& config = host.config();
  const uint64_t values = GrennHost::Virtual(host.AllocatePages(256));
  config.previous_values = values;
  config.previous_size = 256;
  host.Boot();
  PowerUp();
  std::vector<std::pair<uint64_t, uint64_t>> cleaned;
  Watch("ULX_cache_clean_invalidate",
        [&] { cleaned.emplace_back(board.core.cpu().X(0), board.core.cpu().X(1)); });
  PageFault();
  Handover();
  EXPECT_THAT(cleaned, Contains(std::pair<uint64_t, uint64_t>{values, 256}));
}

// A periodic tick that the sampler has not taken when its pause comes goes with the pause into the
// sampler's own deferred word, and runs once the sampler is resumed.
TEST_F(GrennPause, TheSamplersUntakenTickComesBackAtTheResume) {
  host.Boot();
  PowerUp();
  std::vector<bool> ticks;  // parked or not
  Watch("grenn::grenn_sampler_tick", [&] { ticks.push_back(parked); });
  Watch("grenn::grenn_pause_threads", [&] {
    parked = true;
    Variable<uint32_t>("grenn::grenn_sampler", sizeof(uint64_t)) |= kSamplerTick;
  });
  PageFault();
  Handover();
  EXPECT_THAT(ticks, ElementsAre(false));
}

// A fault and a quiesce request that wake the recovery thread together: the fault's quiesce runs,
// and it alone.
TEST_F(GrennPause, AFaultTogetherWithAQuiesceRequestIsHandledAsTheFaultAlone) {
  host.Boot();
  PowerUp();
  PageFault();
  Restart();
  Handover();
  EXPECT_EQ(host.handoff().sequence, kSequence + 1);
  EXPECT_EQ(host.handoff().full_restart, 0u);
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(host.handoff().handed_over, 0u);
  EXPECT_EQ(host.handoff().sequence, kSequence + 1);
}

}  // namespace
}  // namespace sim

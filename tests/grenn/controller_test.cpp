// The performance-state controller: a busy GPU climbs the states, heat caps the climb.

#include <gmock/gmock.h>

#include <array>
#include <bit>

#include "grenn/abi/messages.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennController : testing::Test {
  GrennController() {
    host.hardware().power_enable_a = 1;
    host.hardware().power_enable_b = 1;
    abi::PowerStateBlock& p = host.power();
    p.period = 2 * 24'000;  // 2 ms
    p.util_target = 50;
    p.util_alpha[0] = 0.5f;
    p.util_gain[0] = 0.5f;
    p.util_integral_gain[0] = 0.05f;
    p.util_proportional_gain[0] = 0.1f;
    p.util_bounds[1] = 10;
    p.util_scale = 50;
    p.util_floor = 100;
    // No limit from the other limiters, so that the request and the heat decide.
    p.catch_up.result = 500;
    p.average_power_limiter.result_override = 500;
    p.sensors_present = 1;
    p.limiter_sensors = 1;
    p.thermal.target = 8000;  // centi-degrees
    p.release_temperature = 7000;
    p.thermal.max_periods = 1;
    p.thermal.gain[0] = 1;
    p.thermal.integral_gain[0] = 0;
    p.thermal.proportional_gain[0] = 0.002f;
    p.thermal.bounds[1] = 10;
    p.thermal.minimum = 100;
    p.thermal.maximum = 500;
  }

  /// A compute command in flight on channel 1, which the GPU never finishes, keeps it busy.
  void KeepGpuBusy() {
    board.gpu.script = GrennGpu::Hanging;
    GrennChannel channel(host, {.number = 1, .dm = 2});
    channel.Push(channel.Compute());
    channel.Submit();
  }

  void SetTemperature(double degrees) {
    board.sensors.Set(grenn::sensors::kReading,
                      1u << 31 | (static_cast<uint32_t>(degrees * 64) & 0x7fff));
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennController, BusyGpuClimbsToTheTopStateAndHeatCapsIt) {
  SetTemperature(50);
  host.config().trace_flags = 1u << 2;  // the power group
  host.Boot();
  KeepGpuBusy();
  chip.RunFor(kMillisecond);
  EXPECT_EQ(host.runtime().in_flight[2], 1u);
  EXPECT_EQ(board.murno.state(), 1u);

  chip.RunFor(40 * kMillisecond);
  EXPECT_EQ(board.murno.state(), 5u);
  EXPECT_EQ(host.power().target, 500u);
  EXPECT_EQ(host.power().limiter_engaged, 0u);
  EXPECT_EQ(host.config().published_state, 5u);

  // At 100 degrees the limiter engages: 20 degrees over, output 4 of 10, leaves 60 % of the
  // budget: state 3.
  SetTemperature(100);
  host.TakeTrace();
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(host.power().limiter_engaged, 1u);
  // The limiter's trace: output, integral, the filtered temperature's bits, result.
  const abi::PiLimiter& limiter = host.power().thermal;
  std::vector<std::array<uint64_t, 4>> steps;
  for (const abi::TraceRecord& record : host.TakeTrace()) {
    if ((record.code & 0xffffff) == 525) {
      steps.push_back(
          {record.value, record.arguments[0], record.arguments[1], record.arguments[2]});
    }
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back()[0], static_cast<uint32_t>(limiter.output));
  EXPECT_EQ(steps.back()[1], static_cast<uint64_t>(limiter.integral));
  EXPECT_EQ(steps.back()[2], std::bit_cast<uint32_t>(limiter.filtered));
  EXPECT_EQ(steps.back()[3], 300u);
  EXPECT_EQ(host.power().thermal.result, 300u);
  EXPECT_EQ(host.power().target_reason, 3u);
  EXPECT_EQ(board.murno.state(), 3u);
  EXPECT_EQ(host.power().die_temperature, 100);
}

TEST_F(GrennController, PeriodCountsTheEnergyThatMurnoMeasuredAndTheSensorsHistory) {
  host.power().energy_counters = 1;
  host.hardware().sleep_integration = 1;
  board.sensors.Set(grenn::sensors::kSum, 500);
  board.sensors.Set(grenn::sensors::kCount, 10);
  board.sensors.Set(grenn::sensors::kMinMax, 40u << 6 | 60u << 22);
  SetTemperature(50);
  host.Boot();
  host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
  chip.RunFor(500 * kMicrosecond);
  host.TakeStatistics();
  board.murno.AddEnergy(1000);  // 1000 units in the first counter, 500 in the second
  chip.RunFor(2 * kMillisecond);

  EXPECT_EQ(host.power().energy_units, 15000u);
  EXPECT_EQ(host.config().energy, 15000u);
  // 1500 units over one period of 48000 ticks.
  EXPECT_NEAR(host.power().average_power, 1500.0 * 240 / 48000, 0.1);
  const abi::SensorRecord& sensor = host.power().sensors[0];
  EXPECT_EQ(sensor.temperature, 50);
  EXPECT_EQ(sensor.sum, 500);
  EXPECT_EQ(sensor.count, 10u);
  EXPECT_EQ(sensor.minimum, 40);
  EXPECT_EQ(sensor.maximum, 60);

  std::vector<uint32_t> types;
  for (const abi::StatisticsRecord& record : host.TakeStatistics()) {
    types.push_back(record.type);
  }
  EXPECT_THAT(types, testing::IsSupersetOf({14u, 10u, 0u}));
}

TEST_F(GrennController, PowerUpProgramsTheEstimatorOfTheCurrentState) {
  // Every state at x = 1000 and the one-part model: (x / 1000)^0.2 is 1, and with no fallback
  // register the temperature counts as 0 degrees.
  host.power().energy_counters = 1;
  host.power().dynamic_scale = 1000;
  for (unsigned n = 0; n < 16; ++n) {
    host.hardware().x_rows[n].value = 1000;
    host.hardware().k_factors[n] = 1;
  }
  host.Boot();
  host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(0) | abi::kKickCounter(4)));
  chip.RunFor(500 * kMicrosecond);
  ASSERT_FALSE(host.HasCrashed());
  const auto get = [&](uint32_t offset) { return board.gpu.Get(base::Register64{offset}); };
  // Dynamic: 0.013421773 x 1000^2 below, 2^15 x 0.004 / 10^7 x 1000^2 above.
  EXPECT_EQ(get(0x10ec0), uint64_t{13} << 32 | 13421);
  // Leakage: 1000 x 0.03746495 x e^1.1283023 / 1000 / 0.004 = 28.9.
  EXPECT_EQ(get(0x10f70), 28u);
  // The fixed weights, the model's control bits and its start.
  EXPECT_EQ(get(0x123c0), 563u);
  EXPECT_EQ(get(0x11d88), 1u);
  EXPECT_EQ(get(0x10ec8) & 0xc0001f, 0xc00007u);
  EXPECT_EQ(get(0x10ea0) & 5, 5u);
}

// A GPU reset in the middle of the work: the resume powers the GPU up again in the state that the
// controller had reached, not in the lowest one.
TEST_F(GrennController, ARecoveryPowersTheGpuUpAgainInTheStateItHadReached) {
  SetTemperature(50);
  host.Boot();
  KeepGpuBusy();
  chip.RunFor(41 * kMillisecond);
  ASSERT_EQ(board.murno.state(), 5u);
  // A vertex kick faults a page, and the host resets the GPU.
  host.vertex().slots[1].run_state = 1;
  board.gpu.Set(grenn::gpu::kKickControl[0], 5u << 8);
  board.gpu.Set(grenn::gpu::kPageFaultStatus, 1 | 2u << 9 | 5u << 17);
  board.gpu.RaiseStatus(uint64_t{1} << grenn::gpu::kPageFault);
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  // Watched tick by tick, so that no controller period comes between the power-up and the check.
  for (unsigned tick = 0; tick < 48'000 && host.power().power_ups < 2; ++tick) {
    chip.RunFor(kTick);
  }
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(host.power().power_ups, 2u);
  EXPECT_EQ(board.murno.state(), 5u);
  EXPECT_EQ(host.power().current, 5u);
}

TEST_F(GrennController, FloorAndPowerLimitHoldAtTheEndsOfTheirTables) {
  abi::PowerStateBlock& p = host.power();
  // A floor frequency above the top state's is the top state, not a read past the table.
  host.config().floor_value = 1;
  p.floor_reference = 1;
  p.floor_scale = 2000;  // MHz
  p.floor_bounds[0] = 100;
  p.floor_bounds[1] = 1000;
  // An override past the limiter's full scale is its hardest limit.
  p.average_power_limiter.result_override = 0;
  p.average_power_limiter.output_override = 20;
  p.average_power_limiter.bounds[1] = 10;
  p.average_power_limiter.minimum = 100;
  p.average_power_limiter.maximum = 500;
  SetTemperature(50);
  host.Boot();
  host.Kick(0);
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(p.floor, 500u);
  EXPECT_EQ(p.average_power_limiter.result, 100u);
  EXPECT_EQ(p.target, 100u);
  EXPECT_EQ(p.target_reason, 8u);  // the average-power limiter
  EXPECT_EQ(board.murno.state(), 1u);
}

TEST_F(GrennController, AGpuShortOfItsStatesFrequencyIsHeldWhereItKeepsUp) {
  host.config().shortfall_enable = 1;
  SetTemperature(50);
  host.Boot();
  // At 700 MHz the GPU falls short of state 4's 1000 and state 3's 800 MHz but keeps up with
  // state 2's 600: the limit climbs a state a period and stops at state 3, whose own average it
  // does not reach.
  board.gpu.SetClock(700);
  KeepGpuBusy();
  chip.RunFor(40 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  const abi::PowerStateBlock& p = host.power();
  EXPECT_NEAR(p.measured_frequency, 707, 3);  // with its 1 % margin
  EXPECT_FLOAT_EQ(p.average_frequency, 800);
  EXPECT_EQ(p.shortfall_limit, 300u);
  EXPECT_EQ(p.target, 300u);
  EXPECT_EQ(p.target_reason, 4u);
  EXPECT_EQ(board.murno.state(), 3u);
}

TEST_F(GrennController, TheWindowedLimiterHoldsThePowerOfAWindowPastItsThreshold) {
  abi::PowerStateBlock& p = host.power();
  for (unsigned s = 1; s <= 5; ++s) {
    p.state_power[s] = 100.0f * static_cast<float>(s);  // power units per tick
  }
  p.window_enable = 1;
  p.window_no_limit = 100000;
  p.window_stage.bounds[1] = 10;
  p.window_stage.maximum = 500;
  abi::ConfigBlock& config = host.config();
  config.window_no_limit = 100000;
  config.window_count = 7;  // more than the host's records hold: the four of them
  config.window_tau = 1;
  config.window_proportional_gain = 0.01f;
  config.window_minimum = 100;
  config.window_output_tau = 1;
  config.windows[0] = {.limit = 300, .threshold = 250, .tau = 1};
  config.windows[1] = {.limit = 200, .threshold = 1000, .tau = 1};  // never reached
  config.windows[2] = {.limit = 900, .threshold = 100, .tau = 4};   // looser
  config.windows[3] = {.limit = 800, .threshold = 100, .tau = 1};
  config.window_flag = 1;
  SetTemperature(50);
  host.Boot();
  KeepGpuBusy();
  chip.RunFor(60 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  host.TakeStatistics();
  chip.RunFor(2 * kMillisecond);

  EXPECT_EQ(config.window_flag, 0u);
  EXPECT_EQ(p.window_count, 4u);
  EXPECT_EQ(p.windows[2].max_periods, 16u);
  EXPECT_FLOAT_EQ(p.windows[2].alpha, 0.75f);
  EXPECT_EQ(p.window_chosen, 1u);
  EXPECT_EQ(p.window_limit, 300u);
  EXPECT_EQ(p.window_stage.target, 300u);
  // Without a cap the busy GPU would run at 500; the limiter settles it between states 4 and 5
  // (where 650 less half the power is the power).
  EXPECT_EQ(p.target_reason, 2u);
  EXPECT_GE(p.target, 400u);
  EXPECT_LT(p.target, 470u);
  EXPECT_EQ(config.window_input, static_cast<uint32_t>(p.window_stage.filtered));
  bool recorded = false;
  for (const abi::StatisticsRecord& record : host.TakeStatistics()) {
    if (record.type == 9) {
      recorded = true;
      uint32_t words[6];
      memcpy(words, record.payload, sizeof words);
      EXPECT_EQ(words[0], static_cast<uint32_t>(p.windows[0].filtered));
      EXPECT_EQ(words[2], static_cast<uint32_t>(p.windows[2].filtered));
      EXPECT_EQ(words[5], config.window_input);
    }
  }
  EXPECT_TRUE(recorded);
}

// The GPU went down and comes back whole periods later: the period it left is closed and the
// controllers catch up on the rest in one step.
struct GrennPowerUpAfterPeriods : GrennController {
  void PowerUpAfter(uint32_t periods) {
    host.ManagePower(/*idle_ticks=*/3);
    abi::PowerStateBlock& p = host.power();
    p.catch_up.catch_up_minimum = 500;  // the catch-up limiter leaves the target alone
    SetTemperature(50);
    host.Boot();
    host.Kick(2);
    chip.RunFor(6 * kMillisecond);
    ASSERT_EQ(board.murno.state(), 0u);
    // The controller stood above its floor when the GPU went down.
    p.util_request = 250;
    p.util_filtered = 42;
    p.util_integral = 8;
    p.util_output = 3;
    counter = host.config().update_counter;
    const uint64_t start = p.period_start;
    // Half a period into the period after the last of them.
    while (chip.Now() / kTick < start + uint64_t{periods} * p.period + p.period / 2) {
      chip.RunFor(100 * kMicrosecond);
    }
    host.Kick(2);
    chip.RunFor(300 * kMicrosecond);
    ASSERT_FALSE(host.HasCrashed());
    ASSERT_EQ(p.power_ups, 2u);
    EXPECT_EQ(p.period_start, start + uint64_t{periods} * p.period);
    EXPECT_EQ(p.period_end, p.period_start + p.period);
    EXPECT_EQ(host.config().update_counter, counter + 2 * periods);
  }
  uint32_t counter = 0;
};

TEST_F(GrennPowerUpAfterPeriods, SevenPeriodsOffResetTheUtilisationController) {
  PowerUpAfter(7);
  const abi::PowerStateBlock& p = host.power();
  EXPECT_FLOAT_EQ(p.util_filtered, 50);  // the target
  EXPECT_EQ(p.util_output, 0);
  EXPECT_EQ(p.util_request, 100u);  // the floor
  EXPECT_EQ(p.util_last, 0u);
}

TEST_F(GrennPowerUpAfterPeriods, ThreePeriodsOffKeepTheUtilisationControllersState) {
  PowerUpAfter(3);
  const abi::PowerStateBlock& p = host.power();
  // The closed period was idle: the filter goes half way from 42 to 0, the integral takes 0.05 of
  // the error of -29, the output adds 0.1 of it: 3.65, which is 182 centi-states over the floor.
  EXPECT_FLOAT_EQ(p.util_filtered, 21);
  EXPECT_EQ(p.util_request, 282u);
  EXPECT_EQ(p.util_last, 0u);
}

// The GPU went down and comes back inside the period it left: the split of that period between
// two states carries on where it stood.
struct GrennPowerUpInPeriod : GrennController {
  void PowerCycle(uint32_t mode) {
    host.ManagePower(/*idle_ticks=*/3);
    host.power().period = 40 * 24'000;
    SetTemperature(50);
    host.Boot();
    host.Kick(2);
    chip.RunFor(6 * kMillisecond);
    ASSERT_EQ(board.murno.state(), 0u);
    abi::PowerStateBlock& p = host.power();
    p.mode = mode;
    p.lower = 1;
    p.upper = 2;
    p.upper_due = p.power_off_time;  // past: the upper state's share has begun
    p.selected = 0;
    host.Kick(2);
  }
};

TEST_F(GrennPowerUpInPeriod, AlternationPastItsDueTimeGoesToTheUpperState) {
  PowerCycle(1);
  chip.RunFor(200 * kMicrosecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(host.power().power_ups, 2u);
  EXPECT_EQ(host.power().selected, 1u);
  EXPECT_GE(host.power().upper_entered, host.power().power_on_time);
  EXPECT_EQ(board.murno.state(), 2u);
}

TEST_F(GrennPowerUpInPeriod, AnUnknownModeStopsTheFirmware) {
  host.ExpectCrash();
  PowerCycle(7);
  EXPECT_THAT(
      host.WaitForCrash().Describe(),
      testing::HasSubstr("colthPowerHandlePowerUp: !!! Fatal Error: Unknown Power state mode!"));
}

}  // namespace
}  // namespace sim

// The emission log as a judge reads it, and the thermal body against the closed form of a
// first-order system heated by a square wave.

#include <gmock/gmock.h>

#include <cmath>

#include "sim/core/error.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/emission/thermal_body.h"

namespace sim {
namespace {

TEST(EmissionLog, KeepsEachLightWithItsChipOutputDriveAndTimes) {
  Clock clock;
  EmissionLog log(clock);
  clock.AdvanceTo(100);
  const EmissionLog::Id dot = log.Begin("fenn", 1, 155, 1528.3);
  clock.AdvanceTo(150);
  const EmissionLog::Id laser = log.Begin("gosk", 0, 0xB2, 2094);
  clock.AdvanceTo(300);
  log.End(dot);
  log.End(dot);  // an ended emission stays as it was
  EXPECT_TRUE(log.Emitting());
  EXPECT_TRUE(log.Emitting("gosk"));
  EXPECT_FALSE(log.Emitting("fenn"));
  EXPECT_EQ(log.DarkSince("fenn"), 300u);
  EXPECT_EQ(log.DarkSince("gosk"), kNever);
  EXPECT_EQ(log.DarkSince("kelva"), 0u);

  clock.AdvanceTo(400);
  log.End(laser);
  EXPECT_FALSE(log.Emitting());
  ASSERT_EQ(log.emissions().size(), 2u);
  EXPECT_EQ(log.emissions()[0], (Emission{100, 300, "fenn", 1, 155, 1528.3}));
  EXPECT_EQ(log.emissions()[1], (Emission{150, 400, "gosk", 0, 0xB2, 2094}));
  EXPECT_DOUBLE_EQ(log.PeakMilliamps("fenn", 1), 1528.3);
  EXPECT_DOUBLE_EQ(log.PeakMilliamps("fenn", 0), 0);
}

TEST(EmissionLog, FindsWhatWasLitInAWindowHalfOpenAtItsEnd) {
  Clock clock;
  EmissionLog log(clock);
  clock.AdvanceTo(10);
  log.End(log.Begin("a", 0, 1, 1));  // lit for no time: in no window
  const EmissionLog::Id first = log.Begin("a", 0, 1, 1);
  clock.AdvanceTo(20);
  log.End(first);
  const EmissionLog::Id second = log.Begin("b", 0, 1, 1);
  EXPECT_EQ(log.During(0, 10).size(), 0u);
  EXPECT_EQ(log.During(19, 20).size(), 1u);
  EXPECT_EQ(log.During(20, 21).size(), 1u);  // only b, still lit
  EXPECT_EQ(log.During(20, 21)[0].chip, "b");
  EXPECT_EQ(log.During(0, kNever, "a").size(), 1u);
  log.ClearEnded();
  EXPECT_EQ(log.emissions().size(), 1u);
  clock.AdvanceTo(30);
  log.End(second);  // its id outlives the clearing
  EXPECT_EQ(log.emissions()[0].end, 30u);
  EXPECT_THROW(log.End(first), Error);
}

TEST(ThermalBody, FollowsTheFirstOrderStepResponseAndCools) {
  Clock clock;
  ThermalBody body(clock, {.ambient_celsius = 25, .kelvin_per_watt = 20, .time_constant = kSecond});
  body.SetPower(2);  // 40 K at equilibrium
  clock.AdvanceTo(kSecond);
  EXPECT_NEAR(body.Celsius(), 25 + 40 * (1 - std::exp(-1.0)), 1e-9);
  clock.AdvanceTo(20 * kSecond);
  EXPECT_NEAR(body.Celsius(), 65, 1e-6);
  body.SetPower(0);
  clock.AdvanceTo(21 * kSecond);
  EXPECT_NEAR(body.Rise(), 40 * std::exp(-1.0), 1e-6);
}

TEST(ThermalBody, APulsedSourceSettlesAtItsMeanPower) {
  Clock clock;
  ThermalBody body(clock, {.ambient_celsius = 30, .kelvin_per_watt = 40, .time_constant = kSecond});
  // 3 W for 3 ms of every 33 ms: 0.2727 W on average, 10.9 K.
  constexpr Time kFrame = 33 * kMillisecond, kOn = 3 * kMillisecond;
  double low = 0, high = 0;
  for (Time frame = 0; frame < 400; ++frame) {
    body.SetPower(3);
    clock.AdvanceTo(frame * kFrame + kOn);
    high = body.Celsius();
    body.SetPower(0);
    clock.AdvanceTo((frame + 1) * kFrame);
    low = body.Celsius();
  }
  const double mean = 30 + 40 * 3.0 * kOn / kFrame;
  EXPECT_LT(low, mean);
  EXPECT_GT(high, mean);
  EXPECT_NEAR((low + high) / 2, mean, 0.05);
  body.SetCelsius(80);
  EXPECT_DOUBLE_EQ(body.Celsius(), 80);
}

}  // namespace
}  // namespace sim

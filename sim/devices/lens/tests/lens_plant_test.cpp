// The lens plant judged by the physics of a damped spring: a step of coil current against the
// analytic second-order response, the sag of a mass on a spring, the stops, the coupling of the
// stabilisation axes and the magnet's temperature drift.

#include "sim/devices/lens/lens_plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/devices/lens/hall_sensor.h"

namespace sim {
namespace {

constexpr double kG = 9.80665;

ResonantAxis::Parameters Free(double hz, double q) {
  return {.resonance_hz = hz, .q = q, .um_per_ma = 2, .neutral_um = 10};
}

// x(t) of an underdamped oscillator released at rest a distance `step` from its equilibrium.
double StepResponse(double hz, double q, double step, double seconds) {
  const double w = 2 * std::numbers::pi * hz;
  const double zeta = 0.5 / q;
  const double wd = w * std::sqrt(1 - zeta * zeta);
  return step * (1 - std::exp(-zeta * w * seconds) *
                         (std::cos(wd * seconds) +
                          zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * seconds)));
}

TEST(ResonantAxis, CurrentStepFollowsTheAnalyticSecondOrderResponse) {
  for (const auto& [hz, q] : {std::pair{55.0, 0.7}, {80.0, 8.0}, {100.0, 30.0}}) {
    Clock clock;
    ResonantAxis axis(clock, Free(hz, q));
    EXPECT_DOUBLE_EQ(axis.Position(), 10);
    axis.SetCurrent(20);  // 40 um of static travel
    double peak = 0;
    for (Time t = 0; t <= 60 * kMillisecond; t += 100 * kMicrosecond) {
      clock.AdvanceTo(t);
      const double moved = axis.Position() - 10;
      EXPECT_NEAR(moved, StepResponse(hz, q, 40, ToSeconds(t)), 1e-6) << hz << " Hz at " << t;
      peak = std::max(peak, moved);
    }
    const double zeta = 0.5 / q;
    EXPECT_NEAR(peak / 40 - 1, std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta)),
                2e-3)
        << hz << " Hz";
  }
}

// Retuned at rest to a stiffer, livelier and 2.5 times stronger module, the axis answers a step
// as that module does.
TEST(ResonantAxis, ARetunedAxisAnswersAsItsNewMechanics) {
  Clock clock;
  ResonantAxis axis(clock, Free(80, 2));
  clock.AdvanceTo(10 * kMillisecond);
  ResonantAxis::Parameters stronger = Free(120, 6);
  stronger.um_per_ma = 5;
  axis.Retune(stronger);
  EXPECT_DOUBLE_EQ(axis.Position(), 10);
  axis.SetCurrent(20);  // now 100 um of static travel
  const Time start = clock.Now();
  for (Time t = 0; t <= 60 * kMillisecond; t += 500 * kMicrosecond) {
    clock.AdvanceTo(start + t);
    EXPECT_NEAR(axis.Position() - 10, StepResponse(120, 6, 100, ToSeconds(t)), 1e-6) << t;
  }
  EXPECT_NEAR(axis.SagUm(), kG / std::pow(2 * std::numbers::pi * 120, 2) * 1e6, 1e-9);
}

// Two modes, each its own second-order response to its share of the step.
TEST(ResonantAxis, AParasiticModeRingsBesideTheMainOneAndAddsNothingAtRest) {
  Clock clock;
  ResonantAxis::Parameters parameters = Free(80, 5);
  parameters.parasitic_hz = 150;
  parameters.parasitic_q = 30;
  parameters.parasitic_share = 0.1;
  ResonantAxis axis(clock, parameters);
  axis.SetCurrent(20);  // 40 um
  for (Time t = 0; t <= 40 * kMillisecond; t += 250 * kMicrosecond) {
    clock.AdvanceTo(t);
    const double seconds = ToSeconds(t);
    EXPECT_NEAR(axis.Position() - 10,
                StepResponse(80, 5, 36, seconds) + StepResponse(150, 30, 4, seconds), 1e-6);
  }
  clock.AdvanceTo(3 * kSecond);
  EXPECT_NEAR(axis.Position(), 50, 1e-6);
  EXPECT_NEAR(axis.StaticPosition(), 50, 1e-12);
  EXPECT_NEAR(axis.HoldingCurrent(50), 20, 1e-12);
}

TEST(ResonantAxis, OverdampedAndCriticalAxesCreepWithoutOvershoot) {
  for (const double q : {0.5, 0.3}) {
    Clock clock;
    ResonantAxis axis(clock, Free(80, q));
    axis.SetCurrent(10);
    double last = 0;
    for (Time t = kMillisecond; t <= 100 * kMillisecond; t += kMillisecond) {
      clock.AdvanceTo(t);
      const double moved = axis.Position() - 10;
      EXPECT_GE(moved, last);
      EXPECT_LE(moved, 20 + 1e-9);
      last = moved;
    }
    EXPECT_NEAR(last, 20, 0.05);
  }
}

TEST(ResonantAxis, GravitySagIsMassTimesGOverStiffness) {
  for (const double hz : {55.0, 80.0, 100.0}) {
    Clock clock;
    ResonantAxis axis(clock, Free(hz, 5));
    // A 30 mg lens on a spring that gives this resonance.
    const double mass = 30e-6;
    const double stiffness = mass * std::pow(2 * std::numbers::pi * hz, 2);
    const double sag_um = mass * kG / stiffness * 1e6;
    EXPECT_NEAR(axis.SagUm(), sag_um, 1e-9);
    axis.SetGravity(0);  // facing the horizon
    clock.AdvanceTo(kSecond);
    EXPECT_NEAR(axis.Position(), 10 + sag_um, 1e-6) << hz;
    axis.SetGravity(-1);  // facing down
    clock.AdvanceTo(2 * kSecond);
    EXPECT_NEAR(axis.Position(), 10 + 2 * sag_um, 1e-6) << hz;
  }
}

TEST(ResonantAxis, StopsHoldTheLensAndItLeavesThemWhenTheForceTurns) {
  Clock clock;
  ResonantAxis axis(clock, {.resonance_hz = 80,
                            .q = 20,
                            .um_per_ma = 2,
                            .neutral_um = 0,
                            .lower_stop_um = 0,
                            .upper_stop_um = 100});
  EXPECT_TRUE(axis.OnStop());
  axis.SetCurrent(80);  // 160 um asked, 100 allowed
  double highest = 0;
  for (Time t = 0; t < 50 * kMillisecond; t += 50 * kMicrosecond) {
    clock.AdvanceTo(t);
    highest = std::max(highest, axis.Position());
  }
  EXPECT_EQ(highest, 100);
  EXPECT_TRUE(axis.OnStop());
  axis.SetCurrent(25);  // 50 um: it leaves the stop and rings about 50
  clock.AdvanceTo(clock.Now() + kMillisecond);
  EXPECT_FALSE(axis.OnStop());
  EXPECT_LT(axis.Position(), 100);
  clock.AdvanceTo(clock.Now() + 2 * kSecond);
  EXPECT_NEAR(axis.Position(), 50, 1e-6);
  EXPECT_EQ(axis.StaticPosition(), 50);
}

TEST(LensPlant, StabiliserCoilsLeakIntoTheOtherAxisAndWarmthWeakensEveryCoil) {
  Clock clock;
  LensPlant plant(clock);
  const LensPlant::Parameters& p = plant.parameters();
  plant.SetGravity(0, 0, 1);
  plant.SetStabiliserCurrents(50, 0);
  clock.AdvanceTo(kSecond);
  LensPlant::Sample now = plant.Now();
  EXPECT_NEAR(now.x, 50 * p.ois_x.um_per_ma, 1e-6);
  EXPECT_NEAR(now.y, p.cross_coupling * 50 * p.ois_x.um_per_ma, 1e-6);

  plant.SetFocusCurrent(40);
  plant.SetCelsius(p.reference_celsius + 40);
  EXPECT_NEAR(plant.CoilOhms(), p.coil_ohms * (1 + 40 * p.copper_per_kelvin), 1e-12)
      << "no time for the coil to heat";
  clock.AdvanceTo(2 * kSecond);
  now = plant.Now();
  const double scale = 1 + 40 * p.force_per_kelvin;
  EXPECT_NEAR(now.z, 40 * p.focus.um_per_ma * scale, 1e-6);
  EXPECT_NEAR(now.x, 50 * p.ois_x.um_per_ma * scale, 1e-6);
}

TEST(LensPlant, TheDefaultFocusStepSettlesInAboutThirtyMilliseconds) {
  Clock clock;
  LensPlant plant(clock);
  plant.SetGravity(0, 0, 0);  // off its stop
  clock.AdvanceTo(kSecond);
  const double from = plant.focus.Position();
  plant.SetFocusCurrent(20);
  const double to = plant.focus.StaticPosition();
  Time settled = 0;
  for (Time t = kSecond; t < kSecond + 200 * kMillisecond; t += 100 * kMicrosecond) {
    clock.AdvanceTo(t);
    if (std::fabs(plant.focus.Position() - to) > 0.02 * std::fabs(to - from)) {
      settled = t - kSecond;
    }
  }
  EXPECT_GT(settled, 20 * kMillisecond);
  EXPECT_LT(settled, 40 * kMillisecond);
}

// 80 mA through the coil's 12.7 ohm at 40 C is 81 mW; at 150 K/W the coil settles 12.2 K over
// the module, and its copper follows.
TEST(LensPlant, TheFocusCoilHeatsByItsOwnPowerAndItsResistanceShowsIt) {
  Clock clock;
  LensPlant plant(clock);
  const LensPlant::Parameters& p = plant.parameters();
  plant.SetCelsius(40);
  EXPECT_DOUBLE_EQ(plant.CoilCelsius(), 40);
  const double warm_ohms = p.coil_ohms * (1 + p.copper_per_kelvin * 15);
  plant.SetFocusCurrent(80);
  clock.AdvanceTo(10 * kSecond);
  const double ohms = plant.CoilOhms();
  const double rise = 0.08 * 0.08 * warm_ohms * p.coil_kelvin_per_watt;
  EXPECT_NEAR(plant.CoilCelsius(), 40 + rise, 0.02);
  EXPECT_NEAR(ohms, p.coil_ohms * (1 + p.copper_per_kelvin * (15 + rise)), 1e-3);
  plant.SetCelsius(50);  // the module warms; the coil keeps its rise
  EXPECT_NEAR(plant.CoilCelsius(), 50 + rise, 0.02);
  plant.SetFocusCurrent(0);
  clock.AdvanceTo(20 * kSecond);
  EXPECT_NEAR(plant.CoilCelsius(), 50, 0.01);
}

TEST(LensPlant, RecordsTheTruePositionsAtItsPeriod) {
  Clock clock;
  LensPlant plant(clock);
  plant.Record(kMillisecond);
  plant.SetFocusCurrent(20);
  clock.AdvanceTo(10 * kMillisecond + 1);
  plant.Record(0);
  clock.AdvanceTo(20 * kMillisecond);
  ASSERT_EQ(plant.log().size(), 10u);
  for (size_t i = 0; i < plant.log().size(); ++i) {
    EXPECT_EQ(plant.log()[i].time, (i + 1) * kMillisecond);
    EXPECT_EQ(plant.log()[i].focus_ma, 20);
  }
  EXPECT_GT(plant.log().back().z, plant.log().front().z);
}

TEST(HallSensor, NoiseStaysWithinItsBoundAndRepeatsRunToRun) {
  HallSensor first{.offset = 100, .gain = 8, .noise = 2};
  HallSensor second = first;
  std::vector<int32_t> codes;
  for (int i = 0; i < 500; ++i) {
    const int32_t code = first.Read(10, 0, 0, 0, 0);
    EXPECT_LE(std::abs(code - 180), 2);
    EXPECT_EQ(code, second.Read(10, 0, 0, 0, 0));
    codes.push_back(code);
  }
  EXPECT_GT(std::ranges::count(codes, 178) + std::ranges::count(codes, 182), 0);
  // The converter clips at its ends.
  EXPECT_EQ((HallSensor{.gain = 100}.Read(100, 0, 0, 0, 0)), 2047);
  EXPECT_EQ((HallSensor{.gain = 100}.Read(-100, 0, 0, 0, 0)), -2048);
}

}  // namespace
}  // namespace sim

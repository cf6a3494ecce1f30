// The judges of a lens loop, tried on what physics answers for them: an undriven spring-mass
// step (overshoot exp(-pi zeta / sqrt(1 - zeta^2)), the settling of the analytic response), the
// geometry of a turned camera, and a stabiliser that follows the turn late, whose residual is
// 2 sin(pi f delay) of a sine's amplitude.

#include "sim/devices/lens/lens_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kFocalUm = 4000;

double Analytic(double hz, double q, double seconds) {
  const double w = 2 * std::numbers::pi * hz;
  const double zeta = 0.5 / q;
  const double root = std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * w * seconds) *
                 (std::cos(w * root * seconds) + zeta / root * std::sin(w * root * seconds));
}

// The last moment at which the analytic unit step lies outside the band, scanned finely.
double AnalyticSettling(double hz, double q, double band) {
  double last = 0;
  for (double t = 0; t < 0.5; t += 1e-6) {
    if (std::fabs(Analytic(hz, q, t) - 1) > band) {
      last = t;
    }
  }
  return last;
}

TEST(LensJudge, AnUndrivenStepShowsTheSpringsOwnOvershootAndSettling) {
  Clock clock;
  LensPlant plant(clock);
  const auto& focus = plant.parameters().focus;
  constexpr double kTarget = 100;  // um: 40 mA at 2.5 um a mA, off the bottom stop
  const StepResponse response = RunStep(
      plant, LensAxis::kFocus, kTarget, 0.02, 200 * kMillisecond,
      [&] { plant.SetFocusCurrent(kTarget / focus.um_per_ma); },
      [&](Time duration) { clock.AdvanceTo(clock.Now() + duration); }, 10 * kMicrosecond);
  const double zeta = 0.5 / focus.q;
  EXPECT_DOUBLE_EQ(response.start_um, 0);
  EXPECT_NEAR(response.overshoot, std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta)),
              1e-3);
  ASSERT_TRUE(response.settling.has_value());
  EXPECT_NEAR(ToSeconds(*response.settling), AnalyticSettling(focus.resonance_hz, focus.q, 0.02),
              20e-6);
  EXPECT_NEAR(response.steady_error_um, 0, 1e-3);

  // Cut short, the lens is still ringing: no settling, and the error of the tail shows.
  plant.SetFocusCurrent(0);
  clock.AdvanceTo(clock.Now() + 300 * kMillisecond);
  const StepResponse cut = RunStep(
      plant, LensAxis::kFocus, kTarget, 0.02, 8 * kMillisecond,
      [&] { plant.SetFocusCurrent(kTarget / focus.um_per_ma); },
      [&](Time duration) { clock.AdvanceTo(clock.Now() + duration); });
  EXPECT_FALSE(cut.settling.has_value());
  EXPECT_GT(std::fabs(cut.steady_error_um), 5);
}

TEST(LensJudge, AStepDownwardCountsOvershootBelowTheTarget) {
  // A lens moving from 100 to 40 that dips to 30 has overshot by a sixth of its step and settles
  // with the first sample that stays in the band.
  const std::vector<LensPlant::Sample> log = {{0, 100, 0, 0, 0, 0, 0},   {10, 60, 0, 0, 0, 0, 0},
                                              {20, 30, 0, 0, 0, 0, 0},   {30, 41, 0, 0, 0, 0, 0},
                                              {40, 40.5, 0, 0, 0, 0, 0}, {50, 40, 0, 0, 0, 0, 0}};
  const StepResponse response = MeasureStep(log, LensAxis::kFocus, 0, 40, 1.2, 15);
  EXPECT_DOUBLE_EQ(response.overshoot, 10.0 / 60);
  EXPECT_DOUBLE_EQ(response.peak_um, 30);
  ASSERT_TRUE(response.settling.has_value());
  EXPECT_EQ(*response.settling, 30u);
  EXPECT_DOUBLE_EQ(response.steady_error_um, 0.25);
}

TEST(LensJudge, ATiltMovesThePictureByTheFocalLengthTimesItsTangent) {
  constexpr double kDegree = std::numbers::pi / 180;
  for (const double degrees : {0.1, 1.0, 10.0}) {
    const HandMotion about_x({.rest = 0, .tilt_degrees = {degrees, 0, 0}, .turn = 0, .hold = 1});
    const HandMotion about_y({.rest = 0, .tilt_degrees = {0, degrees, 0}, .turn = 0, .hold = 1});
    const double expected = kFocalUm * std::tan(degrees * kDegree);
    const ImageShift x = TurnShift({}, about_x.Attitude(0.5), kFocalUm);
    const ImageShift y = TurnShift({}, about_y.Attitude(0.5), kFocalUm);
    // A turn about x swings the optical axis in the y-z plane, which the stabiliser's x meets.
    EXPECT_NEAR(std::fabs(x.x_um), expected, expected * 1e-12) << degrees;
    EXPECT_NEAR(x.y_um, 0, 1e-9);
    EXPECT_NEAR(std::fabs(y.y_um), expected, expected * 1e-12) << degrees;
    EXPECT_NEAR(y.x_um, 0, 1e-9);
  }
}

TEST(LensJudge, AStabiliserThatFollowsLateLeavesTwiceTheSineOfItsLag) {
  constexpr double kHz = 5;
  const HandMotion hand({.rest = 0,
                         .turn = 0,
                         .hold = 0,
                         .shake = 2,
                         .tremor = {{.hz = kHz, .degrees = {0.3, 0, 0}, .phase = 0}}});
  const auto attitude = [&](Time t) { return hand.Attitude(ToSeconds(t)); };
  const auto measure = [&](double lag, double gain) {
    std::vector<LensPlant::Sample> log;
    for (Time t = 100 * kMillisecond; t <= 2 * kSecond; t += 100 * kMicrosecond) {
      const ImageShift turn = TurnShift({}, attitude(t - FromSeconds(lag)), kFocalUm);
      log.push_back({t, 0, -gain * turn.x_um + 3, -gain * turn.y_um - 2, 0, 0, 0});
    }
    return MeasureImageMotion(log, attitude, {}, kFocalUm, 100 * kMillisecond, 2 * kSecond, 3, -2);
  };
  const ImageMotion still = measure(0, 0);
  EXPECT_GT(still.samples, 18000u);
  // 0.3 degrees at 4 mm is 20.9 um of amplitude, 14.8 um RMS.
  EXPECT_NEAR(still.uncompensated_rms_um,
              kFocalUm * std::tan(0.3 * std::numbers::pi / 180) / std::sqrt(2), 0.05);
  EXPECT_NEAR(still.Ratio(), 1, 1e-9);
  EXPECT_NEAR(measure(0, 1).Ratio(), 0, 1e-9);
  for (const double lag : {0.002, 0.005, 0.01}) {
    EXPECT_NEAR(measure(lag, 1).Ratio(), 2 * std::sin(std::numbers::pi * kHz * lag), 2e-3) << lag;
  }
}

}  // namespace
}  // namespace sim

// The hand-held camera's motion judged by geometry: the gyro's rate is the attitude's own
// derivative, the accelerometer feels gravity turned into the body, and the script's parts lie
// where it says.

#include "sim/devices/lumo_motion/hand_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

// The body rate that takes q(t - h/2) to q(t + h/2): twice the vector part of their quotient
// over h.
std::array<double, 3> DifferencedRate(const HandMotion& hand, double t) {
  constexpr double kH = 1e-6;
  const Quaternion turn = Between(hand.Attitude(t - kH / 2), hand.Attitude(t + kH / 2));
  return {2 * turn.x / kH, 2 * turn.y / kH, 2 * turn.z / kH};
}

TEST(HandMotion, TheGyroFeelsTheAttitudesOwnTurn) {
  // A large pose, so that the turn's axes do not commute with the shake's.
  const HandMotion hand({.rest = 0.5,
                         .tilt_degrees = {40, -25, 15},
                         .turn = 0.5,
                         .hold = 0.2,
                         .shake = 2,
                         .tremor = {{2, {3, 2, 1}, 0.3}, {9, {0.5, 0.8, 0.2}, 1.0}}});
  double largest = 0;
  for (double t = 0.01; t < hand.Duration(); t += 0.0137) {
    const Motion motion = hand.At(t);
    const std::array<double, 3> expected = DifferencedRate(hand, t);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(motion.rotation[i], expected[i], 1e-5) << t << " axis " << i;
      largest = std::max(largest, std::fabs(expected[i]));
    }
  }
  EXPECT_GT(largest, 1.0);  // rad/s: the check saw real turning
}

TEST(HandMotion, TheAccelerometerFeelsGravityTurnedIntoTheBody) {
  const HandMotion hand({.rest = 1, .tilt_degrees = {30, 0, 0}, .turn = 0.5, .hold = 1});
  const Motion flat = hand.At(0.5);
  EXPECT_DOUBLE_EQ(flat.force[2], kStandardGravity);
  EXPECT_EQ(flat.rotation, (std::array<double, 3>{0, 0, 0}));
  // Turned by 30 degrees about x, the body's y axis dips toward the ground.
  const Motion tilted = hand.At(2);
  EXPECT_NEAR(tilted.force[0], 0, 1e-12);
  EXPECT_NEAR(tilted.force[1], kStandardGravity * std::sin(30 * kDegree), 1e-12);
  EXPECT_NEAR(tilted.force[2], kStandardGravity * std::cos(30 * kDegree), 1e-12);
  EXPECT_NEAR(std::hypot(tilted.magnetic[0], tilted.magnetic[1], tilted.magnetic[2]),
              std::hypot(20.0, 40.0), 1e-9);
  EXPECT_EQ(tilted.rotation, (std::array<double, 3>{0, 0, 0}));
  // Half way through the turn it turns fastest, at pi / 2 x 30 degrees / 0.5 s.
  EXPECT_NEAR(hand.At(1.25).rotation[0], std::numbers::pi / 2 * 30 * kDegree / 0.5, 1e-12);
}

TEST(HandMotion, ASwayingHandAddsItsOwnAccelerationToGravity) {
  // Flat and swayed up and down by 6 m/s² at 3 Hz: the felt force swings between 0.39 and 1.61 g
  // along the body's z, and the rate stays the tremor's alone.
  HandScript script{.rest = 1, .turn = 0, .hold = 0, .shake = 1, .tremor = {}};
  script.sway = {{.hz = 3, .amplitude = {0, 0, 6}, .phase = 0}};
  const HandMotion hand(script);
  const double peak = 1 + 1.0 / 12;  // a quarter period into the shake
  EXPECT_NEAR(hand.At(peak).force[2], kStandardGravity + 6, 1e-9);
  EXPECT_NEAR(hand.At(peak + 1.0 / 6).force[2], kStandardGravity - 6, 1e-9);
  EXPECT_EQ(hand.At(peak).rotation, (std::array<double, 3>{0, 0, 0}));
  EXPECT_DOUBLE_EQ(hand.At(0.5).force[2], kStandardGravity);
  EXPECT_DOUBLE_EQ(hand.At(2.5).force[2], kStandardGravity);
}

TEST(HandMotion, TheShakeStartsFromThePoseAndStaysNearIt) {
  const HandMotion hand(
      {.rest = 1, .tilt_degrees = {10, 0, 0}, .turn = 0.5, .hold = 0.5, .shake = 10});
  EXPECT_EQ(hand.Angles(hand.ShakeStart()), hand.Angles(hand.ShakeStart() - 0.1));
  double sum = 0;
  double largest = 0;
  size_t count = 0;
  for (double t = hand.ShakeStart(); t < hand.Duration(); t += 0.001) {
    const double about_x = hand.Angles(t)[0] / kDegree - 10;
    sum += about_x;
    largest = std::max(largest, std::fabs(about_x));
    ++count;
  }
  // The tones' offsets from their phases keep the mean within a few tenths of a degree.
  EXPECT_LT(std::fabs(sum / static_cast<double>(count)), 0.3);
  EXPECT_LT(largest, 0.9);
  EXPECT_GT(largest, 0.2);
}

TEST(HandMotion, TheBuiltInScriptsCarryTheTruthToTheChips) {
  for (const char* name : {"tilt", "shake"}) {
    MotionSource source;
    ASSERT_TRUE(MotionSource::FromScript(name, source)) << name;
    EXPECT_GT(source.rows().size(), 8000u) << name;
  }
  const HandMotion hand(
      {.rest = 1, .tilt_degrees = {5, 0, 0}, .turn = 0.5, .hold = 0.5, .shake = 1});
  const MotionSource source = hand.Source(1000);
  // On a row the chips feel the truth; between rows, a line between two that lie 1 ms apart.
  const Motion row = source.At(FromSeconds(2.25));
  const Motion truth = hand.At(2.25);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(row.rotation[i], truth.rotation[i], 1e-9);
    EXPECT_NEAR(row.force[i], truth.force[i], 1e-9);
    EXPECT_NEAR(source.At(FromSeconds(2.2505)).rotation[i], hand.At(2.2505).rotation[i], 2e-3);
  }
}

}  // namespace
}  // namespace sim

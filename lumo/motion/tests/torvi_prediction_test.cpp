// The gyro's recent attitudes for optical stabilisation: how steady a turn is, and where an
// accelerometer sample stamped between two gyro samples finds the attitude.

#include "lumo/motion/torvi_prediction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumo::motion {
namespace {

constexpr uint32_t kIntervalUs = 1000;

float AngleOf(sQuat q) { return 2 * std::acos(std::min(std::fabs(q.w), 1.0f)); }

TEST(TorviPrediction, SteadinessFallsWithTheTurnOverTheLastThirdOfASecond) {
  VorpelTorviPredictionState state;
  state.Reset();
  uint64_t t = 1000;
  for (int i = 0; i < 400; ++i, t += kIntervalUs) {
    state.Gyro({}, t, kIntervalUs);
  }
  EXPECT_FLOAT_EQ(state.steadiness(), 1);
  for (int i = 0; i < 400; ++i, t += kIntervalUs) {
    state.Gyro({0, 0, 2}, t, kIntervalUs);
  }
  // Ten attitudes 30 ms apart span 270 ms: at 2 rad/s, 0.54 rad, and cos(0.27) between the ends.
  EXPECT_NEAR(state.steadiness(), std::cos(0.27f), 2e-3f);
  EXPECT_NEAR(state.rateRms(), 2, 1e-4f);
}

TEST(TorviPrediction, AnAccelerometerSampleIsPlacedOnTheGyrosTimeLine) {
  VorpelTorviPredictionState state;
  state.Reset();
  uint64_t t = 1000;
  for (int i = 0; i < 40; ++i, t += kIntervalUs) {
    state.Gyro({1, 0, 0}, t, kIntervalUs);
  }
  const uint64_t newest = state.lastGyroUs();
  // 3.5 ms before the newest gyro sample, at 1 rad/s: 3.5 mrad short of the newest attitude.
  state.Accelerometer({0, 0, -1}, newest - 3500);
  ASSERT_TRUE(state.matched());
  EXPECT_NEAR(AngleOf(state.attitude()) - AngleOf(state.matchedAttitude()), 0.0035f, 2e-4f);
  // After the newest gyro sample, or further back than the ring, there is nothing to place it on.
  state.Accelerometer({0, 0, -1}, newest + 1);
  EXPECT_FALSE(state.matched());
  state.Accelerometer({0, 0, -1}, newest - 11000);
  EXPECT_FALSE(state.matched());
}

}  // namespace
}  // namespace lumo::motion

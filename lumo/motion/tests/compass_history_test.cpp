// Which fit of the compass history is taken as the calibration in force.

#include <gtest/gtest.h>

#include "lumo/motion/compass_calibration.h"

namespace lumo::motion {
namespace {

constexpr float kStrength = 50;  // µT
constexpr uint64_t kStartUs = 1'000'000'000;
constexpr uint64_t kSecond = 1'000'000;

/// A scored fit with this hard-iron offset (µT) and the field strength above.
sCompassCalibrationRecord Fit(sVec3 hardIron, float output, float fieldError) {
  sCompassCalibrationRecord r = sCompassCalibrationRecord::Empty();
  r.kind = kCalibrationScored;
  r.summary.modelOutput = r.summary.confidence = output;
  r.summary.fieldStrengthError = fieldError;
  for (int axis = 0; axis < 3; ++axis) {
    r.matrix.m[axis][axis] = 1 / kStrength;
    r.offset[axis] = -hardIron[axis] / kStrength;
  }
  return r;
}

TEST(CompassHistory, APoorFitIsTakenOnlyWhileNothingBetterIsKnown) {
  CompassHistory history;
  // An output of 0.6 with a field 25 % off is not a good fit.
  const sCompassCalibrationRecord poor = Fit({10, 0, 0}, 0.6f, 0.25f);
  EXPECT_TRUE(history.Merge(poor, kStartUs));
  EXPECT_EQ(history.size(), 0u) << "a poor fit never enters the history";
  EXPECT_FALSE(history.Merge(Fit({20, 0, 0}, 0.55f, 0.25f), kStartUs + kSecond))
      << "it must beat the output of the one in force";

  // Three consistent good fits give the calibration a score of 3/15, above 1/15.
  for (int i = 0; i < 3; ++i) {
    history.Merge(Fit({40.0f + static_cast<float>(i), 0, 0}, 0.96f, 0.1f),
                  kStartUs + (2 + 2 * static_cast<uint64_t>(i)) * kSecond);
  }
  ASSERT_GT(history.score(), 0.06666667f);
  EXPECT_FALSE(history.Merge(Fit({10, 0, 0}, 0.97f, 0.25f), kStartUs + 10 * kSecond))
      << "a poor fit is not taken once the calibration in force is well supported";
}

TEST(CompassHistory, AClusterIsAsNewAsItsNewestMember) {
  // Offsets along x: the entry at 0 agrees with the three older ones below it and with the newer
  // one at +4, which agrees with it alone. The cluster grown from the entry at 0 is the largest,
  // and its newest member is the one at +4.
  CompassHistory history;
  uint64_t t = kStartUs;
  for (float x : {-3.0f, -2.0f, -1.0f, 0.0f}) {
    history.Merge(Fit({100 + x, 0, 0}, 0.96f, 0.1f), t);
    t += 2 * kSecond;
  }
  // A calibration far from all of them comes into force after the entry at 0 but before the one
  // at +4.
  history.Reset(2, t);
  const sVec3 elsewhere{100, 60, 0};
  ASSERT_TRUE(history.Merge(Fit(elsewhere, 0.5f, 0.25f), t));
  t += 2 * kSecond;

  EXPECT_TRUE(history.Merge(Fit({104, 0, 0}, 0.99f, 0.1f), t))
      << "the cluster's newest fit is newer than the calibration in force";
  EXPECT_NEAR(history.current().record.hardIron().x, 104, 1e-3);
  EXPECT_NEAR(history.current().record.hardIron().y, 0, 1e-3);
  EXPECT_FLOAT_EQ(history.score(), 5.0f / 15);
  EXPECT_NE(history.current().record.flags & kCalibrationHighAccuracy, 0);
}

}  // namespace
}  // namespace lumo::motion

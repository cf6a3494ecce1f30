// The stabilisation attitude judged against the true rotation of a 1 kHz gyro.

#include "lumo/motion/ois_integrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

// From the vector part of the difference, which keeps its precision at small angles.
float AngleBetweenDegrees(sQuat a, sQuat b) {
  const sQuat d = Product(Conjugate(b), a);
  return ToDegrees(2 * std::asin(std::min(Norm(d.vector()), 1.0f)));
}

TEST(OisIntegrator, FollowsASteadyTurnAndPredictsItsCourse) {
  OisIntegrator ois;
  ois.Reset(0.001f, 0.015f);
  const sVec3 bias = sVec3{0.3f, -0.2f, 0.1f} * kRadiansPerDegree;
  ois.Start(bias);
  const sVec3 rate{0, 20, 30};  // deg/s, true
  uint64_t t = 1000;
  for (int i = 0; i < 1000; ++i) {
    ois.Feed(rate + bias * kDegreesPerRadian, t += 1000);
  }
  // The attitude holds the raw rate (bias included) integrated over 1000 intervals: the first
  // sample takes the nominal one.
  const sQuat raw = FromRotationVector((rate * kRadiansPerDegree + bias) * 1.0f);
  EXPECT_LT(AngleBetweenDegrees(ois.attitude(), raw), 0.01f);
  // The prediction is the attitude 15 ms further along the corrected rate.
  const sQuat ahead =
      Product(FromRotationVector(rate * kRadiansPerDegree * 0.015f), ois.attitude());
  EXPECT_LT(AngleBetweenDegrees(ois.predicted(), ahead), 0.01f);
  EXPECT_NEAR(ois.correctedRate().z, ToRadians(30), 1e-5);
  EXPECT_FLOAT_EQ(ois.dt(), 0.001f);
}

TEST(OisIntegrator, ThePredictionLeadsARisingRate) {
  // A rate rising at 100 deg/s^2: the trend term puts the prediction ahead of a plain
  // extrapolation at the current filtered rate.
  OisIntegrator ois;
  ois.Reset(0.001f, 0.015f);
  ois.Start({});
  uint64_t t = 1000;
  for (int i = 0; i < 200; ++i) {
    ois.Feed({0, 0, 0.1f * static_cast<float>(i)}, t += 1000);
  }
  const sQuat q = ois.attitude();
  const float lead = AngleBetweenDegrees(ois.predicted(), q);
  // At least 19.9 deg/s x 15 ms, the current rate alone.
  EXPECT_GT(lead, 19.9f * 0.015f);
}

TEST(OisIntegrator, NothingMovesUntilStarted) {
  OisIntegrator ois;
  ois.Reset(0.001f, 0.015f);
  ois.Feed({100, 0, 0}, 1000);
  ois.Feed({100, 0, 0}, 3000);
  EXPECT_EQ(ois.attitude().w, 1.0f);
  EXPECT_FLOAT_EQ(ois.dt(), 0.002f);  // the interval is still measured
}

}  // namespace
}  // namespace lumo::motion

// The motion maths judged against Eigen's rotations and against plain statistics.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "lumo/motion/decimator.h"
#include "lumo/motion/quaternion.h"
#include "lumo/motion/statistics_ring.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

// Eigen's constructor takes w first, while sQuat's braces put it last, as {0, 0, 3, 4} with z = 3
// and w = 4 shows further down. Naming the members keeps the two orders apart.
Eigen::Quaterniond ToEigen(sQuat q) { return {q.w, q.x, q.y, q.z}; }
Eigen::Vector3d ToEigen(sVec3 v) { return {v.x, v.y, v.z}; }

void ExpectNear(sVec3 got, const Eigen::Vector3d& want, double tolerance) {
  EXPECT_NEAR(got.x, want.x(), tolerance);
  EXPECT_NEAR(got.y, want.y(), tolerance);
  EXPECT_NEAR(got.z, want.z(), tolerance);
}

// Braces evaluate left to right, so the draws go to x, y and z in that order.
sVec3 RandomVector(std::mt19937& random, float scale) {
  std::uniform_real_distribution<float> u(-scale, scale);
  return {u(random), u(random), u(random)};
}

TEST(MotionQuaternion, ProductIsTheHamiltonProductInReverseOrder) {
  std::mt19937 random(7);
  for (int i = 0; i < 100; ++i) {
    const sQuat a = FromRotationVector(RandomVector(random, 3));
    const sQuat b = FromRotationVector(RandomVector(random, 3));
    // Read as a Hamilton product, b * a turns a vector by a first and then by b, so Product takes
    // its arguments in the order in which they act on a vector.
    const Eigen::Quaterniond want = ToEigen(b) * ToEigen(a);
    const sQuat got = Product(a, b);
    EXPECT_NEAR(got.w, want.w(), 1e-6);
    ExpectNear(got.vector(), want.vec(), 1e-6);
  }
}

TEST(MotionQuaternion, RotationVectorGivesTheRotationAboutItsAxis) {
  std::mt19937 random(8);
  for (int i = 0; i < 100; ++i) {
    const sVec3 r = RandomVector(random, 3);
    const Eigen::AngleAxisd want(Norm(r), ToEigen(Normalized(r)));
    const Eigen::Quaterniond got = ToEigen(FromRotationVector(r));
    // Components up to 3 allow angles up to about 5.2 rad, beyond half a turn. The angular
    // distance treats q and -q as one rotation, so the sign of the result does not matter here.
    EXPECT_NEAR(got.angularDistance(Eigen::Quaterniond(want)), 0, 1e-5);
    const sMat3 m = RotationMatrix(r);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        EXPECT_NEAR(m.m[row][col], want.toRotationMatrix()(row, col), 1e-5);
      }
    }
  }
  // A zero vector has no axis to normalise, yet both functions must return the exact identity
  // rather than NaN.
  EXPECT_EQ(FromRotationVector({}).w, 1.0f);
  EXPECT_EQ(RotationMatrix({}).m[1][1], 1.0f);
}

TEST(MotionQuaternion, PredictedGravityIsWorldDownInTheBody) {
  std::mt19937 random(9);
  for (int i = 0; i < 100; ++i) {
    const sQuat q = FromRotationVector(RandomVector(random, 3));
    // For a unit quaternion the conjugate is the inverse, so it carries world down into the body
    // frame.
    const Eigen::Vector3d want = ToEigen(q).conjugate() * Eigen::Vector3d(0, 0, -1);
    ExpectNear(PredictedGravity(q), want, 1e-5);
    const sVec3 v = RandomVector(random, 2);
    ExpectNear(RotateToWorld(q, v), ToEigen(q) * ToEigen(v), 1e-5);
  }
  // A device lying flat reads -1 g on z; stood on its bottom edge (+90 degrees about x, body y
  // up) it reads -1 g on y.
  EXPECT_EQ(PredictedGravity({}).z, -1.0f);
  const sVec3 edge = PredictedGravity(FromRotationVector({ToRadians(90), 0, 0}));
  EXPECT_NEAR(edge.y, -1, 1e-6);
}

TEST(MotionQuaternion, IncrementsInTheBodyFrameComposeLikeTheGyro) {
  // 90 degrees about body z, then 90 degrees about the new body x: the body y axis ends up on
  // world z.
  sQuat q;
  // The increment goes first and the attitude second, which applies the increment in the body
  // frame. With the arguments swapped in both steps, body y would end on world -x instead of world
  // z.
  q = Product(FromRotationVector({0, 0, ToRadians(90)}), q);
  q = Product(FromRotationVector({ToRadians(90), 0, 0}), q);
  ExpectNear(RotateToWorld(q, {0, 1, 0}), {0, 0, 1}, 1e-6);
}

TEST(MotionQuaternion, NormalizeLeavesUnitQuaternionsAndMendsZero) {
  // A zero quaternion has no direction to keep and becomes the identity instead of dividing by
  // zero.
  const sQuat zero = Normalize({0, 0, 0, 0});
  EXPECT_EQ(zero.w, 1.0f);
  const sQuat q = Normalize({0, 0, 3, 4});
  EXPECT_FLOAT_EQ(q.z, 0.6f);
  EXPECT_FLOAT_EQ(q.w, 0.8f);
}

TEST(MotionUnits, DegreesAndRadiansRoundTrip) {
  EXPECT_NEAR(ToRadians(180), M_PI, 1e-6);
  EXPECT_NEAR(ToDegrees(ToRadians(37.5f)), 37.5f, 1e-4);
}

TEST(MotionStatisticsRing, MeanAndVarianceOfTheNewestSamples) {
  StatisticsRing<4> ring;
  // The mean of an empty ring is zero, not 0 / 0.
  EXPECT_EQ(ring.Mean().x, 0.0f);
  // Five values go into four places, so the 100 is pushed out and At(0) becomes the 1.
  for (float v : {100.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
    ring.Push({v, -v, 0});
  }
  ASSERT_TRUE(ring.full());
  EXPECT_FLOAT_EQ(ring.At(0).x, 1);
  EXPECT_FLOAT_EQ(ring.Newest().x, 4);
  EXPECT_FLOAT_EQ(ring.Mean().x, 2.5f);
  EXPECT_FLOAT_EQ(ring.Mean().y, -2.5f);
  // The squared deviations from 2.5 sum to 2.25 + 0.25 + 0.25 + 2.25 = 5, and the divisor is the
  // count, 4. Dividing by 3 would give 1.67.
  EXPECT_FLOAT_EQ(ring.Variance().x, 1.25f);
  EXPECT_FLOAT_EQ(ring.Variance().z, 0);
  ring.Clear();
  EXPECT_EQ(ring.count(), 0u);
}

TEST(MotionDecimator, StepResponseFollowsTheTimeConstant) {
  // 100 Hz into a 0.1 s filter, one output in 4: after the start the output approaches the step
  // as 1 - exp(-t / tau).
  Decimator d;
  d.Configure(0.1f, 0.01f, 4);
  sVec3 out;
  int outputs = 0;
  // Three zero samples settle the filter's start at zero, so the step begins at i = 1, which is
  // also the fourth sample and the first output.
  for (int i = 0; i < 3; ++i) {
    outputs += d.Feed({}, out);
  }
  float last = 0;
  for (int i = 1; i <= 200; ++i) {
    if (d.Feed({1, 2, 0}, out)) {
      ++outputs;
      last = out.x;
      const double t = i * 0.01;
      // The coefficient is 0.01 / (0.1 + 0.01) = 1/11, so each sample leaves 10/11 of the
      // remaining gap. At i = 1 that gives 0.0909 against 0.0952 for the exponential, hence the
      // looser tolerance on the next check.
      EXPECT_NEAR(out.x, 1 - std::pow(1 - 0.01 / 0.11, i), 1e-5);
      EXPECT_NEAR(out.x, 1 - std::exp(-t / 0.1), 0.05);
      EXPECT_FLOAT_EQ(out.y, 2 * out.x);
    }
  }
  // The three starting samples count towards the decimation too: 203 samples give 50 outputs, the
  // last at i = 197.
  EXPECT_EQ(outputs, 203 / 4);
  EXPECT_NEAR(last, 1, 1e-6);
}

TEST(MotionDecimator, StartsOnTheMeanOfThreeAndPassesThroughWithoutTimeConstant) {
  Decimator d;
  d.Configure(0.016f, 0.01f, 1);
  sVec3 out;
  d.Feed({3, 0, 0}, out);
  d.Feed({0, 0, 0}, out);
  ASSERT_TRUE(d.Feed({0, 0, 0}, out));
  // The start is the mean (3 + 0 + 0) / 3, not the first sample, which would still weigh on the
  // output.
  EXPECT_FLOAT_EQ(out.x, 1);
  // Without a time constant the coefficient is 0.01 / 0.01 = 1, so nothing of the earlier state
  // remains. A decimation of 0 lets every sample through, from the first one after Configure.
  d.Configure(0, 0.01f, 0);
  EXPECT_EQ(d.coefficient(), 1.0f);
  for (float v : {5.0f, -2.0f, 9.0f, 4.0f}) {
    ASSERT_TRUE(d.Feed({v, 0, 0}, out));
  }
  EXPECT_FLOAT_EQ(out.x, 4);
}

}  // namespace
}  // namespace lumo::motion

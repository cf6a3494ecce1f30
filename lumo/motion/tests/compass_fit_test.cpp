// The compass fit judged by physics: a magnetometer with a hard-iron offset carried through the
// earth's field, and the eigen-solver against Eigen's.

#include <gtest/gtest.h>

// Scalar code: the vectorised eigen-solver does not build at the tests' optimisation level.
#define EIGEN_DONT_VECTORIZE
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lumo/motion/compass_sampler.h"
#include "lumo/motion/jacobi.h"
#include "lumo/motion/quaternion.h"

namespace lumo::motion {
namespace {

// 20 microtesla north and 40 down, as in central Europe.
constexpr sVec3 kEarthField{20, 0, -40};
constexpr sVec3 kHardIron{30, -12, 55};

template <int N>
void ExpectJacobiMatchesEigen(std::mt19937& random) {
  using Matrix = Eigen::Matrix<double, N, N>;
  using Vector = Eigen::Matrix<double, N, 1>;
  std::uniform_real_distribution<float> u(-5, 5);
  for (int trial = 0; trial < 20; ++trial) {
    float a[kJacobiMaxOrder][kJacobiMaxOrder] = {};
    Matrix dense;
    for (int i = 0; i < N; ++i) {
      for (int j = i; j < N; ++j) {
        a[i][j] = a[j][i] = u(random);
        dense(i, j) = dense(j, i) = a[i][j];
      }
    }
    float v[kJacobiMaxOrder][kJacobiMaxOrder];
    EXPECT_TRUE(JacobiEigen(a, N, v));
    std::vector<double> got;
    for (int k = 0; k < N; ++k) {
      got.push_back(a[k][k]);
      // A v_k = lambda_k v_k.
      Vector vk;
      for (int i = 0; i < N; ++i) {
        vk(i) = v[i][k];
      }
      EXPECT_LT((dense * vk - a[k][k] * vk).norm(), 1e-4 * dense.norm());
    }
    std::sort(got.begin(), got.end());
    const Vector want = Eigen::SelfAdjointEigenSolver<Matrix>(dense).eigenvalues();
    for (int k = 0; k < N; ++k) {
      EXPECT_NEAR(got[k], want(k), 1e-4 * dense.norm());
    }
  }
}

TEST(MotionJacobi, EigenvaluesAndVectorsMatchEigen) {
  std::mt19937 random(2);
  ExpectJacobiMatchesEigen<3>(random);
  ExpectJacobiMatchesEigen<5>(random);
}

// A device turned through the earth's field, its magnetometer and accelerometer at 100 Hz.
class CompassRig : public testing::Test {
 protected:
  template <typename Rate>
  void Run(double seconds, float accelNoise, Rate rate) {
    std::normal_distribution<float> fieldNoise(0, 0.3f);
    std::normal_distribution<float> shake(0, accelNoise);
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      attitude_ = Product(FromRotationVector(rate(timeUs_ * 1e-6) * 0.01f), attitude_);
      timeUs_ += 10'000;
      const sVec3 g =
          PredictedGravity(attitude_) + sVec3{shake(random_), shake(random_), shake(random_)};
      sampler_.OnAccelerometer(g, timeUs_);
      const sVec3 field = RotateToWorld(Conjugate(attitude_), kEarthField) + kHardIron +
                          sVec3{fieldNoise(random_), fieldNoise(random_), fieldNoise(random_)};
      sampler_.OnMagnetometer(field, timeUs_);
    }
  }

  CompassSampler sampler_{2400, false};
  sQuat attitude_;
  std::mt19937 random_{4};
  uint64_t timeUs_ = 0;
};

TEST_F(CompassRig, TumblingRecoversTheHardIronOffset) {
  Run(30, 0.01f, [](double t) {
    return sVec3{static_cast<float>(1.1 * std::sin(0.7 * t)),
                 static_cast<float>(0.9 * std::cos(0.45 * t)),
                 static_cast<float>(0.8 * std::sin(0.3 * t + 1))};
  });
  ASSERT_TRUE(sampler_.fitted());
  const sCompassFit& fit = sampler_.lastFit();
  EXPECT_LT(Norm(fit.offset() - kHardIron), 1.0f);
  EXPECT_NEAR(fit.radius, Norm(kEarthField), 1.0f);
  EXPECT_LT(fit.summary.rmsResidual, 1.0f);
  EXPECT_LT(fit.summary.meanMagnitudeError, 0.03f);
  EXPECT_GT(fit.summary.solidAngleCoverage, 0.3f);
  EXPECT_FALSE(sampler_.planar());
  // The calibrated field has unit length whichever way the device points.
  const sVec3 c =
      fit.workingCal.Apply(RotateToWorld(Conjugate(attitude_), kEarthField) + kHardIron);
  EXPECT_NEAR(Norm(c), 1, 0.03f);
}

TEST_F(CompassRig, TurningFlatIsPlanarAndCoversWhatItSweeps) {
  // A hand-held device turned about the vertical at 0.5 rad/s: half a turn, then a whole one.
  auto turn = [](double) { return sVec3{0, 0, 0.5f}; };
  Run(M_PI / 0.5, 0.02f, turn);
  ASSERT_TRUE(sampler_.fitted());
  EXPECT_TRUE(sampler_.planar());
  const float half = sampler_.lastFit().summary.horizontalCoverage;
  EXPECT_NEAR(half, 0.5f, 0.12f);
  Run(M_PI / 0.5, 0.02f, turn);
  EXPECT_GT(sampler_.lastFit().summary.horizontalCoverage, 0.9f);
}

TEST_F(CompassRig, ALyingDeviceAdmitsNoSamplesOnceStill) {
  Run(5, 0.0005f, [](double) { return sVec3{}; });
  EXPECT_TRUE(sampler_.still());
  const size_t held = sampler_.sampleCount();
  // Turning while the accelerometer cannot tell (a turntable): still, so nothing is admitted.
  Run(10, 0.0005f, [](double) { return sVec3{0, 0, 0.5f}; });
  EXPECT_EQ(sampler_.sampleCount(), held);
}

TEST(CompassSampler, FifteenSamplesNeverFitAndCloseOnesAreNotKept) {
  CompassSampler sampler(2400, false);
  std::mt19937 random(6);
  auto onSphere = [&](int i) {
    const float z = 1 - 2 * (i + 0.5f) / 40, r = std::sqrt(1 - z * z), phi = 2.4f * i;
    return sVec3{r * std::cos(phi), r * std::sin(phi), z} * 45.0f + kHardIron;
  };
  uint64_t t = 0;
  for (int i = 0; i < 15; ++i) {
    // Three readings of each point let the low-pass settle on it; only the first is new.
    for (int k = 0; k < 3; ++k) {
      sampler.OnMagnetometer(onSphere(i), t += 10'000);
    }
  }
  EXPECT_FALSE(sampler.fitted());
  EXPECT_LE(sampler.sampleCount(), 15u);
  const size_t held = sampler.sampleCount();
  for (int k = 0; k < 3; ++k) {
    sampler.OnMagnetometer(onSphere(15), t += 10'000);
  }
  EXPECT_GT(sampler.sampleCount(), held);
  EXPECT_EQ(sampler.fitted(), sampler.sampleCount() >= 16);
}

TEST(CompassSampler, ClippedAxesGiveASaturationCodeOnceTheRingIsFull) {
  CompassSampler sampler(2400, false);
  EXPECT_EQ(sampler.OnMagnetometer({2400, 0, 10}, 1), 0);
  EXPECT_EQ(sampler.OnMagnetometer({10, 0, 10}, 2), 0);
  EXPECT_EQ(sampler.OnMagnetometer({10, 0, 10}, 3), 1);
  EXPECT_EQ(sampler.OnMagnetometer({2400, -2400, 2400}, 4), 1);  // 3 + 0 + 0
  EXPECT_EQ(sampler.OnMagnetometer({0, -2400, 10}, 5), 2);       // 3 + 1 + 0
  EXPECT_EQ(sampler.OnMagnetometer({10, 0, 10}, 6), 2);
  EXPECT_EQ(sampler.OnMagnetometer({10, 0, 10}, 7), 1);
  CompassSampler wide(4800, true);
  EXPECT_EQ(wide.OnMagnetometer({4600, 0, 0}, 1), 0);
  EXPECT_EQ(wide.OnMagnetometer({4700, 0, 0}, 2), 2);
  // Once saturated, the limit drops by 140 so that the state does not flicker.
  EXPECT_EQ(wide.OnMagnetometer({4600, 0, 0}, 3), 2);
}

TEST(CompassFit, ScatterThatIsNoSphereIsRefused) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> u(-100, 100);
  std::vector<sVec3> samples;
  for (int i = 0; i < 64; ++i) {
    samples.push_back({u(random), u(random), u(random)});
  }
  const sCompassFit fit = FitCompass(samples.data(), samples.size(), {0, 0, -1}, 4);
  EXPECT_NE(fit.failure, eCompassFitFailure::kNone);
}

}  // namespace
}  // namespace lumo::motion

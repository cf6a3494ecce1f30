// The gyro bias judged by physics: a gyro with a known offset and white noise, at rest and in
// hand-like motion, and the host's temperature models at chosen temperatures.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lumo/motion/gyro_bias_estimator.h"
#include "lumo/motion/temperature_model.h"
#include "lumo/motion/units.h"
#include "lumo/motion/zero_rate_bias.h"

namespace lumo::motion {
namespace {

// Simulates a gyro with a known constant offset plus white noise, and checks how much of that
// offset is learnt at rest, while turning, when paused and across a gap. The fixture feeds
// readings in deg/s to the zero-rate stage, which writes what it learns into the estimator it was
// built on; the tests read the result back from the estimator in rad/s. The later tests drive the
// estimator directly or through a temperature model, whose prediction is kept apart from the
// dynamic bias and counts towards the same total.
constexpr uint64_t kGyroPeriodUs = 5000;  // 200 Hz

// A gyro and accelerometer on a device whose motion a test scripts.
class BiasRig : public testing::Test {
 protected:
  // `rate(t)` is the true body rate in deg/s at t seconds.
  template <typename Rate>
  void Run(double seconds, float noiseDegrees, Rate rate) {
    std::normal_distribution<float> gyroNoise(0, noiseDegrees);
    std::normal_distribution<float> accelNoise(0, 1e-3f);
    // Time carries on from one call to the next and the end is exclusive, so consecutive runs join
    // without a gap or a repeated timestamp.
    const uint64_t end = timeUs_ + static_cast<uint64_t>(seconds * 1e6);
    for (; timeUs_ < end; timeUs_ += kGyroPeriodUs) {
      const sVec3 truth = rate(timeUs_ * 1e-6);
      const sVec3 noise{gyroNoise(random_), gyroNoise(random_), gyroNoise(random_)};
      bias_.OnGyro(truth + kBiasDegrees + noise, timeUs_);
      // Every second gyro step also feeds the accelerometer, which gives 100 Hz.
      if ((timeUs_ / kGyroPeriodUs) % 2 == 0) {
        // Gravity stays on -z whatever `rate` returns, so scripted motion shows in the gyro alone.
        bias_.OnAccelerometer({accelNoise(random_), accelNoise(random_), -1 + accelNoise(random_)});
      }
    }
  }
  void RunStill(double seconds, float noiseDegrees) {
    Run(seconds, noiseDegrees, [](double) { return sVec3{}; });
  }
  sVec3 LearntDegrees() const { return estimator_.TotalBias() * kDegreesPerRadian; }
  // The worst axis counts, so one badly learnt axis cannot hide behind two good ones.
  float ErrorDegrees() const { return MaxAbsComponent(LearntDegrees() - kBiasDegrees); }

  const sVec3 kBiasDegrees{0.5f, -0.5f, 0.35f};
  GyroBiasEstimator estimator_;
  // Bound to `estimator_`, which must stay declared above it because members are initialised in
  // declaration order.
  ZeroRateBias bias_{estimator_};
  // The fixed seed makes runs repeatable, and later runs in a test draw fresh noise from the same
  // generator.
  std::mt19937 random_{5};
  uint64_t timeUs_ = 1'000'000;
};

TEST_F(BiasRig, LearnsTheBiasInTenSecondsOfRest) {
  RunStill(10, 0.05f);
  EXPECT_TRUE(estimator_.converged());
  EXPECT_TRUE(bias_.ready());
  EXPECT_LT(ErrorDegrees(), 0.02f);
  EXPECT_NEAR(bias_.gravity().z, -1, 1e-4);
  const sGyroBiasState state = estimator_.State();
  EXPECT_TRUE(state.converged);
  EXPECT_GT(state.zeroRateUpdates, 10u);
  // The same figure that a spread of 0.001 rad/s gives in the uncertainty test below.
  EXPECT_NEAR(state.uncertainty[0], 0.0996947f, 1e-6);
}

TEST_F(BiasRig, HandLikeTurnsTeachItNothing) {
  RunStill(10, 0.05f);
  const sVec3 before = LearntDegrees();
  // Two minutes of turning: a few tens of degrees per second, never still for a window.
  Run(120, 0.05f, [](double t) {
    return sVec3{static_cast<float>(40 * std::sin(2.1 * t)),
                 static_cast<float>(25 * std::sin(1.3 * t + 1)),
                 static_cast<float>(30 * std::sin(0.7 * t + 2))};
  });
  // Exactly zero: not even a small update may slip through while turning.
  EXPECT_EQ(MaxAbsComponent(LearntDegrees() - before), 0.0f);
  EXPECT_LT(ErrorDegrees(), 0.02f);
}

TEST_F(BiasRig, LearnsOnlyWhenTheNoiseIsBelowTheStillLimit) {
  // 0.1 deg/s RMS is above the 0.09 deg/s that passes for rest.
  RunStill(10, 0.1f);
  EXPECT_FALSE(estimator_.converged());
  EXPECT_EQ(MaxAbsComponent(LearntDegrees()), 0.0f);
  // Readiness does not depend on having learnt a bias.
  EXPECT_TRUE(bias_.ready());
}

TEST_F(BiasRig, ProactiveUpdatesWeighTheNoise) {
  bias_.SetProactive(true);
  RunStill(30, 0.05f);
  EXPECT_LT(ErrorDegrees(), 0.03f);
  EXPECT_TRUE(estimator_.converged());
}

TEST_F(BiasRig, PausingIgnoresTheGyro) {
  bias_.SetPausing(true);
  RunStill(10, 0.05f);
  EXPECT_FALSE(bias_.ready());
  EXPECT_EQ(MaxAbsComponent(LearntDegrees()), 0.0f);
}

TEST_F(BiasRig, AGapRestartsWarmAndKeepsTheBias) {
  RunStill(10, 0.05f);
  const sVec3 learnt = LearntDegrees();
  // The next gyro sample comes 1.205 s after the last one, counting the usual 5 ms step.
  timeUs_ += 1'200'000;
  RunStill(0.1, 0.05f);
  EXPECT_FALSE(bias_.ready());
  EXPECT_FALSE(estimator_.converged());
  EXPECT_EQ(MaxAbsComponent(LearntDegrees() - learnt), 0.0f);
}

TEST(GyroBiasEstimator, ColdAndWarmRestarts) {
  GyroBiasEstimator e;
  e.dynamicBias() = {1, 2, 3};
  e.variance() = {1e-5f, 1e-5f, 1e-5f};
  e.Reset(GyroBiasEstimator::kColdStartAgeUs - 1);
  EXPECT_EQ(e.dynamicBias().y, 2.0f);
  EXPECT_EQ(e.variance().x, 1e-5f);
  // The limit itself is already cold: one microsecond less keeps bias and variance, while this age
  // clears the bias and restores the wide starting variance.
  e.Reset(GyroBiasEstimator::kColdStartAgeUs);
  EXPECT_EQ(e.dynamicBias().y, 0.0f);
  EXPECT_EQ(e.variance().x, 0.004f);
}

TEST(GyroBiasEstimator, ConvergesStrictlyBelowTheLimitAndStaysConverged) {
  GyroBiasEstimator e;
  e.variance() = {7e-6f, 0, 0};
  e.Feed(1);
  EXPECT_FALSE(e.converged());
  e.variance() = {6.9e-6f, 0, 0};
  e.Feed(2);
  EXPECT_TRUE(e.converged());
  // Convergence latches: a variance far above the limit does not undo it, but a fit reset does.
  e.variance() = {1, 1, 1};
  e.Feed(3);
  EXPECT_TRUE(e.converged());
  e.BiasFitReset();
  EXPECT_FALSE(e.converged());
}

TEST(GyroBiasEstimator, UncertaintyFollowsTheSpreadUpToOneDegree) {
  GyroBiasEstimator e;
  // Spread in rad/s, expected deg/s. 0.005 rad/s converts plainly to 0.2865, whereas 0.001 would
  // be 0.057 but reads 0.0997, and 0.5 would be 28.6 but reads 0.997: both ends are held.
  const float cases[][2] = {{0.001f, 0.0996947f}, {0.005f, 0.2865f}, {0.5f, 0.99695f}};
  for (const auto& c : cases) {
    e.variance() = {c[0] * c[0], 0, 0};
    EXPECT_NEAR(e.BiasUncertainty(), c[1], 1e-3) << c[0];
  }
}

TEST(GyroTemperatureModel, LinearFitPredictsAndFlagsTheColdAndTheOld) {
  GyroBiasEstimator e;
  TemperatureModel model(e);
  const sLinearFitCommand fit{10, 10, {}, {0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}};
  model.TakeLinearFit(fit);
  EXPECT_FALSE(e.temperatureBiasValid());  // no temperature yet
  model.SetTemperature(25);
  // 0.1 deg/s per degree times 25, plus 0.5, is 3.0 deg/s.
  EXPECT_NEAR(e.temperatureBias().x, 3.0f * kRadiansPerDegree, 1e-6);
  EXPECT_FALSE(e.State().worstCaseInput);
  model.SetTemperature(19.5f);
  EXPECT_TRUE(e.State().worstCaseInput);
  EXPECT_TRUE(e.State().worstCase);
  EXPECT_TRUE(EvaluateLinearFit({10, 97, {}, {}, {}}, 30).worstCase);  // older than 96 hours
}

TEST(GyroTemperatureModel, ANewModelLeavesTheTotalBiasWhereItWas) {
  GyroBiasEstimator e;
  TemperatureModel model(e);
  model.TakeLinearFit({10, 1, {}, {0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}});
  model.SetTemperature(30);
  // Set after the model is taken, because a first model resets the dynamic bias.
  e.dynamicBias() = {0.001f, 0.002f, 0.003f};
  const sVec3 total = e.TotalBias();
  model.TakeLinearFit({10, 1, {}, {0.2f, 0, -0.1f}, {0, 1, 2}});
  EXPECT_NEAR(e.TotalBias().x, total.x, 1e-6);
  EXPECT_NEAR(e.TotalBias().z, total.z, 1e-6);
  // Guards the checks above: the total would also hold still if the new fit had been ignored. At
  // 30 degrees the old fit gives 3.5 deg/s on x and the new one 6, so the dynamic part has to
  // absorb the change.
  EXPECT_NE(e.temperatureBias().x, 3.5f * kRadiansPerDegree);
}

sTableModelCommand DecadeTable() {
  sTableModelCommand t{};
  t.command = 22;
  for (int k = 0; k < sTableModelCommand::kSegments; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      t.segments[k][3 + axis] = static_cast<float>(k);  // intercept k deg/s, no slope
    }
  }
  // Boundary k parts segment k from k + 1, hence one fewer than the segments: 10, 20, 30 and so
  // on.
  for (int k = 0; k < sTableModelCommand::kSegments - 1; ++k) {
    t.boundaries[k] = 10.0f * static_cast<float>(k + 1);
  }
  t.halfWidth = 2;
  for (int i = 0; i < sTableModelCommand::kErrors; ++i) {
    t.errors[i] = static_cast<uint8_t>(10 * i);
  }
  return t;
}

TEST(GyroTemperatureModel, TableBlendsAcrossEachBoundary) {
  const sTableModelCommand table = DecadeTable();
  // Celsius, expected deg/s, expected error in 0.01 deg/s.
  const float cases[][3] = {
      {5, 0, 7.5f}, {11.9f, 0.998156f, 24.75f}, {21, 1.84375f, 47.5f}, {23, 2, 52.5f}, {90, 7, 170},
      {-5, 0, 0},
  };
  for (const auto& c : cases) {
    const sBiasPrediction p = EvaluateTable(table, c[0]);
    EXPECT_NEAR(p.bias.y * kDegreesPerRadian, c[1], 1e-4) << c[0];
    EXPECT_NEAR(p.uncertainty, c[2] * 0.01f * kRadiansPerDegree, 1e-7) << c[0];
    EXPECT_EQ(p.worstCase, c[0] < 20) << c[0];
  }
}

TEST(GyroTemperatureModel, TheSameTableTwiceLeavesTheDynamicBias) {
  GyroBiasEstimator e;
  TemperatureModel model(e);
  e.dynamicBias() = {0.01f, 0, 0};
  model.TakeTable(DecadeTable());  // the first model resets the dynamic bias
  EXPECT_EQ(e.dynamicBias().x, 0.0f);
  model.SetTemperature(21);
  e.dynamicBias() = {0.01f, 0, 0};
  model.TakeTable(DecadeTable());
  // An exact match: taking an identical table again must neither reset the dynamic bias nor shift
  // it by rounding.
  EXPECT_EQ(e.dynamicBias().x, 0.01f);
  EXPECT_NEAR(e.temperatureBias().x * kDegreesPerRadian, 1.84375f, 1e-4);
}

}  // namespace
}  // namespace lumo::motion

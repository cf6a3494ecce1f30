// The heading judged by physics: a device with a hard-iron offset tumbles until the compass fit
// finds it, and the filter's north is then compared with the true magnetic north.

#include "lumo/motion/north_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "lumo/motion/compass_sampler.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr sVec3 kEarthField{20, 0, -40};  // microtesla; magnetic north is world x
constexpr sVec3 kHardIron{30, -12, 55};

class NorthRig : public testing::Test {
 protected:
  template <typename Rate>
  void Run(double seconds, Rate rate) {
    std::normal_distribution<float> fieldNoise(0, 0.3f);
    std::normal_distribution<float> accelNoise(0, 0.003f);
    std::normal_distribution<float> gyroNoise(0, ToRadians(0.05f));
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      const sVec3 w = rate(timeUs_ * 1e-6);
      measuredAt_ = truth_;
      truth_ = Product(FromRotationVector(w * 0.01f), truth_);
      timeUs_ += 10'000;
      const sVec3 gyro = w + sVec3{gyroNoise(random_), gyroNoise(random_), gyroNoise(random_)};
      filter_.GyroUpdate(gyro, timeUs_);
      context_.NoteGyro(gyro, timeUs_);
      const sVec3 a = PredictedGravity(truth_) +
                      sVec3{accelNoise(random_), accelNoise(random_), accelNoise(random_)};
      sampler_.OnAccelerometer(a, timeUs_);
      context_.NoteAccelerometer(a);
      filter_.AccelerometerUpdate();
      // Like the chip, the magnetometer gives the field that it measured one period ago.
      const sVec3 m = RotateToWorld(Conjugate(measuredAt_), kEarthField) + kHardIron +
                      sVec3{fieldNoise(random_), fieldNoise(random_), fieldNoise(random_)};
      sampler_.OnMagnetometer(m, timeUs_ - 10'000);
      context_.NoteMagnetometer(m, timeUs_ - 10'000);
      if (calibrated_) {
        if (!filter_.northInitialized()) {
          filter_.InitializeNorth();
        } else {
          filter_.NorthUpdate();
        }
      }
    }
  }

  // Puts the newest fit in force, trusted, and lets the filter take north while lying still.
  void Calibrate() {
    context_.calibration = sampler_.lastFit().workingCal;
    context_.calibrationState = 5;
    context_.calibrationConfidence = 0.9f;
    calibrated_ = true;
    Run(1, [](double) { return sVec3{}; });
  }

  // The filter's north (its world x) in the true world, off magnetic north, in degrees.
  float NorthErrorDegrees() const {
    const sVec3 north =
        RotateToWorld(truth_, RotateToWorld(Conjugate(filter_.attitude()), {1, 0, 0}));
    return ToDegrees(std::fabs(std::atan2(north.y, north.x)));
  }

  static sVec3 Tumble(double t) {
    return {static_cast<float>(1.1 * std::sin(0.7 * t)),
            static_cast<float>(0.9 * std::cos(0.45 * t)),
            static_cast<float>(0.8 * std::sin(0.3 * t + 1))};
  }

  sFusionContext context_;
  NorthFilter filter_{context_};
  CompassSampler sampler_{2400, false};
  bool calibrated_ = false;
  sQuat truth_ = FromRotationVector({0.2f, 0.1f, 2.0f});
  sQuat measuredAt_ = truth_;
  std::mt19937 random_{12};
  uint64_t timeUs_ = 0;
};

TEST_F(NorthRig, TumblingFindsTheOffsetAndThenMagneticNorth) {
  Run(30, Tumble);
  ASSERT_TRUE(sampler_.fitted());
  EXPECT_LT(Norm(sampler_.lastFit().offset() - kHardIron), 1.0f);
  EXPECT_FALSE(filter_.northInitialized());

  Calibrate();
  ASSERT_TRUE(filter_.northInitialized());
  EXPECT_LT(NorthErrorDegrees(), 5.0f);

  Run(60, Tumble);
  EXPECT_TRUE(filter_.northUpdated());
  EXPECT_LT(NorthErrorDegrees(), 5.0f);
  float heading, accuracy;
  ASSERT_TRUE(filter_.Heading(heading, accuracy));
  EXPECT_GE(heading, 0);
  EXPECT_LT(heading, 360);
  EXPECT_LT(accuracy, 30);
}

// Sines of up to 90 deg/s about each axis, drawn from `seed`: a device turned over fast by hand.
auto FastTumble(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::array<std::array<double, 3>, 12> terms;  // amplitude, frequency, phase; four per axis
  for (auto& term : terms) {
    term = {ToRadians(90.0f) * (0.3 + 0.7 * unit(random)), 0.05 + 0.45 * unit(random),
            2 * M_PI * unit(random)};
  }
  return [terms](double t) {
    double w[3] = {};
    for (size_t i = 0; i < terms.size(); ++i) {
      w[i / 4] += terms[i][0] * std::sin(2 * M_PI * terms[i][1] * t + terms[i][2]);
    }
    return sVec3{static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
  };
}

TEST_F(NorthRig, AfterAFastTumbleWorldXStillPointsNorth) {
  Run(30, Tumble);
  Calibrate();
  ASSERT_LT(NorthErrorDegrees(), 5.0f);
  for (const unsigned seed : {1u, 2u, 3u, 5u, 7u, 9u, 13u}) {
    Run(60, FastTumble(seed));
    EXPECT_LT(NorthErrorDegrees(), 5.0f) << "seed " << seed << ", tumbling";
    Run(5, [](double) { return sVec3{}; });
    EXPECT_LT(NorthErrorDegrees(), 5.0f) << "seed " << seed << ", still after it";
  }
}

TEST_F(NorthRig, AGyroDriftInHeadingIsPulledBackTowardsNorth) {
  Run(30, Tumble);
  Calibrate();
  ASSERT_TRUE(filter_.northInitialized());
  // A gyro that misreads the vertical turn by 0.2 deg/s for a minute would leave 12 degrees.
  context_.bias = {0, 0, ToRadians(0.2f)};
  Run(60, [](double) { return sVec3{}; });
  // The filter trusts a still gyro's heading highly, so the magnetometer wins back part of it.
  EXPECT_LT(NorthErrorDegrees(), 0.7f * 12);
}

TEST_F(NorthRig, AVisualLocalizationTurnsTheHeadingAndHoldsItForAMinute) {
  Run(30, Tumble);
  Calibrate();
  ASSERT_LT(NorthErrorDegrees(), 5.0f);
  // The camera says the device faces 20 degrees further round the vertical.
  const sQuat turned = Product(truth_, FromRotationVector({0, 0, ToRadians(20)}));
  ASSERT_TRUE(filter_.VisualLocalization(timeUs_, turned, 1e-4f));
  EXPECT_NEAR(NorthErrorDegrees(), 20, 2);
  // One that tilts gravity by 40 degrees is not believed while the compass is calibrated.
  const sQuat tilted = Product(truth_, FromRotationVector({ToRadians(40), 0, 0}));
  EXPECT_FALSE(filter_.VisualLocalization(timeUs_, tilted, 1e-4f));
  // For a minute the magnetometer leaves the heading alone; then it takes over again.
  Run(59, [](double) { return sVec3{}; });
  EXPECT_NEAR(NorthErrorDegrees(), 20, 2);
  EXPECT_TRUE(filter_.visualLocalizationPending());
  Run(2, [](double) { return sVec3{}; });
  EXPECT_FALSE(filter_.visualLocalizationPending());
}

TEST(NorthFilter, TheGateWaitsForAStableTrustedCalibration) {
  sFusionContext context;
  NorthFilter filter(context);
  for (size_t i = 0; i < sFusionContext::kMagnetometerWindow; ++i) {
    context.NoteMagnetometer({0.5f, 0, -0.8f}, 0);
    context.NoteAccelerometer({0, 0, -1});
  }
  for (size_t i = sFusionContext::kMagnetometerWindow; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -1});
  }
  context.calibration.matrix = sMat3::Identity();
  context.calibrationState = 4;
  context.calibrationConfidence = 0.27f;
  EXPECT_FALSE(filter.InitializeNorth());  // the state changed: not yet
  EXPECT_FALSE(filter.InitializeNorth());  // 0.27 is not enough in state 4
  context.calibrationConfidence = 0.2705f;
  EXPECT_TRUE(filter.InitializeNorth());
  EXPECT_TRUE(filter.initialized());
  // A better calibration with high confidence asks for north again.
  context.calibrationState = 5;
  context.calibrationConfidence = 0.85f;
  EXPECT_FALSE(filter.InitializeNorth());
  EXPECT_FALSE(filter.northInitialized());
}

TEST(NorthFilter, NorthVarianceGrowsWithTheFieldsDeviation) {
  sFusionContext context;
  context.calibrationConfidence = 0.5f;
  NorthFilter filter(context);
  const float base = 0.61685f * std::exp(-5 * 0.24f) + 0.0037184698f;
  EXPECT_NEAR(filter.NorthVariance(0.2f), base, 1e-6);
  EXPECT_NEAR(filter.NorthVariance(0.7f), std::asin(0.5f) * std::asin(0.5f) + base, 1e-6);
  EXPECT_NEAR(filter.NorthVariance(1.5f), 1.5707964f * 1.5707964f + base, 1e-5);
}

}  // namespace
}  // namespace lumo::motion

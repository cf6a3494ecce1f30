// The attitude filter judged by physics: a scripted true motion drives a gyro with bias and noise
// and an accelerometer, and the estimate is compared with the true attitude.

#include "lumo/motion/attitude_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "lumo/motion/units.h"
#include "lumo/motion/zero_rate_bias.h"

namespace lumo::motion {
namespace {

constexpr uint64_t kGyroPeriodUs = 5000;  // 200 Hz; the accelerometer runs at half of it

float AngleDegrees(sVec3 a, sVec3 b) {
  return ToDegrees(std::acos(std::clamp(Dot(Normalized(a), Normalized(b)), -1.0f, 1.0f)));
}

// A device-motion container in miniature: the context, one filter and the bias learning, fed
// as the sensor services would feed them.
class MotionRig : public testing::Test {
 protected:
  using Rate = std::function<sVec3(double)>;  // true body rate in rad/s at t seconds

  // Runs the script and returns the RMS inclination error in degrees over it.
  float Run(double seconds, const Rate& rate) {
    std::normal_distribution<float> gyroNoise(0, ToRadians(noiseDegrees_));
    std::normal_distribution<float> accelNoise(0, 0.003f);
    double sum = 0;
    int count = 0;
    const uint64_t end = timeUs_ + static_cast<uint64_t>(seconds * 1e6);
    for (; timeUs_ < end; timeUs_ += kGyroPeriodUs) {
      Advance(rate);
      const double t = timeUs_ * 1e-6;
      const sVec3 measured =
          rate(t) + bias_ + sVec3{gyroNoise(random_), gyroNoise(random_), gyroNoise(random_)};
      zeroRate_.OnGyro(measured * kDegreesPerRadian, timeUs_);
      context_.bias = estimator_.TotalBias();
      context_.gyroNoise = estimator_.variance();
      filter_.GyroUpdate(measured, timeUs_);
      context_.NoteGyro(measured, timeUs_);
      if ((timeUs_ / kGyroPeriodUs) % 2 == 0) {
        const sVec3 a = PredictedGravity(truth_) +
                        sVec3{accelNoise(random_), accelNoise(random_), accelNoise(random_)};
        zeroRate_.OnAccelerometer(a);
        context_.NoteAccelerometer(a);
        filter_.AccelerometerUpdate();
      }
      if (filter_.initialized()) {
        const float e = InclinationError();
        sum += e * e;
        ++count;
      }
    }
    return count == 0 ? 0 : static_cast<float>(std::sqrt(sum / count));
  }

  // Integrates the true attitude over one gyro period in fine steps.
  void Advance(const Rate& rate) {
    constexpr int kSteps = 10;
    const double dt = kGyroPeriodUs * 1e-6 / kSteps;
    for (int i = 0; i < kSteps; ++i) {
      const double t = timeUs_ * 1e-6 - kGyroPeriodUs * 1e-6 + (i + 0.5) * dt;
      truth_ = Product(FromRotationVector(rate(t) * static_cast<float>(dt)), truth_);
    }
  }

  float InclinationError() const {
    return AngleDegrees(PredictedGravity(filter_.attitude()), PredictedGravity(truth_));
  }

  static sVec3 HandTurns(double t) {
    return {static_cast<float>(1.2 * std::sin(0.9 * t) + 0.4 * std::sin(3.1 * t)),
            static_cast<float>(0.8 * std::sin(1.7 * t + 1)),
            static_cast<float>(0.6 * std::sin(0.5 * t + 2) + 0.3 * std::sin(2.3 * t))};
  }

  sFusionContext context_;
  AttitudeFilter filter_{context_};
  GyroBiasEstimator estimator_;
  ZeroRateBias zeroRate_{estimator_};
  sQuat truth_ = FromRotationVector({0.3f, -0.2f, 1.0f});
  sVec3 bias_ = sVec3{0.5f, -0.5f, 0.5f} * kRadiansPerDegree;
  float noiseDegrees_ = 0.05f;
  std::mt19937 random_{3};
  uint64_t timeUs_ = 1'000'000;
};

TEST_F(MotionRig, KeepsTheInclinationThroughTwoMinutesOfHandTurns) {
  Run(10, [](double) { return sVec3{}; });
  ASSERT_TRUE(filter_.initialized());
  EXPECT_TRUE(estimator_.converged());
  EXPECT_LT(MaxAbsComponent(estimator_.TotalBias() - bias_), ToRadians(0.02f));
  EXPECT_LT(InclinationError(), 0.5f);

  const float rms = Run(120, HandTurns);
  RecordProperty("InclinationRmsDegrees", std::to_string(rms));
  EXPECT_LT(rms, 1.0f);
  EXPECT_LT(InclinationError(), 2.0f);
  EXPECT_EQ(filter_.lastFailure(), AttitudeFilter::eFailure::kNone);
}

TEST_F(MotionRig, GravityPullsBackATiltTheGyroGotWrong) {
  // An unlearnt bias of 2 deg/s on x, and no rest to learn it: the tilt error stays bounded.
  bias_ = {ToRadians(2), 0, 0};
  noiseDegrees_ = 0.3f;  // too noisy to count as rest
  Run(2, [](double) { return sVec3{}; });
  const float rms = Run(60, [](double) { return sVec3{}; });
  EXPECT_LT(rms, 1.5f);
  EXPECT_LT(InclinationError(), 1.5f);
}

TEST_F(MotionRig, HeadingFollowsTheGyroAlone) {
  // Gravity cannot see a turn about the vertical: a known turn of 90 degrees about world z must
  // come from the gyro, and leave the tilt alone.
  truth_ = {};
  Run(10, [](double) { return sVec3{}; });
  const sQuat start = filter_.attitude();
  Run(3, [](double t) { return sVec3{0, 0, t < 13 ? static_cast<float>(M_PI / 4) : 0.0f}; });
  const sVec3 x0 = RotateToWorld(start, {1, 0, 0});
  const sVec3 x1 = RotateToWorld(filter_.attitude(), {1, 0, 0});
  EXPECT_NEAR(AngleDegrees(x0, x1), 90, 0.3f);
  EXPECT_LT(InclinationError(), 0.3f);
}

TEST(AttitudeFilter, InitialisesOnlyFromAPlausibleGravity) {
  sFusionContext context;
  AttitudeFilter filter(context);
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -2.1f});
  }
  EXPECT_FALSE(filter.InitializeDown());
  EXPECT_EQ(filter.lastFailure(), AttitudeFilter::eFailure::kMagnitude);

  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0.8f, 0, -0.6f});
  }
  ASSERT_TRUE(filter.InitializeDown());
  EXPECT_LT(AngleDegrees(PredictedGravity(filter.attitude()), {0.8f, 0, -0.6f}), 0.01f);
  // Tilted 30 degrees about y: the body x axis is not level, yet the tilt comes from gravity.
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0.5f, 0, -0.8660254f});
  }
  AttitudeFilter tilted(context);
  ASSERT_TRUE(tilted.InitializeDown());
  EXPECT_LT(AngleDegrees(PredictedGravity(tilted.attitude()), {0.5f, 0, -0.8660254f}), 0.01f);
  // Its covariance: the tilt about as sure as gravity's weight, the heading as north's.
  const sMat3 p = UdToDense(tilted.covariance());
  EXPECT_NEAR(p.m[1][1], 1 / (25 + 1 / 0.0109), 1e-4);
  // Standing on its end (body x down), the north reference is taken across gravity instead.
  AttitudeFilter upright(context);
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({-1, 0, 0.05f});
  }
  ASSERT_TRUE(upright.InitializeDown());
  EXPECT_LT(AngleDegrees(PredictedGravity(upright.attitude()), {-1, 0, 0.05f}), 0.01f);
}

TEST(AttitudeFilter, QuiescentUpdateWhileMovingChangesNothing) {
  sFusionContext context;
  AttitudeFilter filter(context);
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -1});
  }
  filter.AccelerometerUpdate();
  context.NoteGyro({}, 1000);
  const sUdCovariance before = filter.covariance();
  filter.QuiescentUpdate(false, 2000);
  EXPECT_EQ(filter.lastFailure(), AttitudeFilter::eFailure::kInMotion);
  EXPECT_EQ(filter.covariance().covD.x, before.covD.x);
  filter.QuiescentUpdate(true, 3000);
  EXPECT_GT(filter.covariance().covD.z, before.covD.z);
}

TEST(AttitudeFilter, ASaturatedGyroAxisInflatesThatAxisNoise) {
  sFusionContext context;
  AttitudeFilter calm(context);
  AttitudeFilter spun(context);
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -1});
  }
  calm.AccelerometerUpdate();
  spun.AccelerometerUpdate();
  context.NoteGyro({}, 1000);
  calm.GyroUpdate({0, 0, 27.0f}, 2000);
  spun.GyroUpdate({0, 0, 28.0f}, 2000);
  // (1 ms x 17.45)^2 = 3e-4 rad^2 more on the spun axis.
  EXPECT_NEAR(UdToDense(spun.covariance()).m[2][2] - UdToDense(calm.covariance()).m[2][2], 3.05e-4f,
              2e-5f);
}

}  // namespace
}  // namespace lumo::motion

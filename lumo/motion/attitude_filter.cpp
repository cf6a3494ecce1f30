// Propagation and gravity correction of the attitude filter.

#include "lumo/motion/attitude_filter.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/motion_log.h"

namespace lumo::motion {
namespace {

// Above this rate (rad/s, 1600 deg/s) the gyro is saturated: its rate says little.
constexpr float kSaturatedRate = 27.92f;
constexpr float kGyroRandomWalk = 1.0966228e-8f;  // (rad/s)^2 s
constexpr float kScaleError = 3.3e-4f;            // of the rate on its own axis
constexpr float kCrossAxis = 0.0017f;             // of the rate on the other axes
constexpr float kSaturatedNoise = 17.453293f;     // rad/s
constexpr float kQuiescentNoise = 5e-9f;          // rad^2 per step

constexpr float Clamp(float v, float low, float high) { return std::min(std::max(v, low), high); }

}  // namespace

sUdCovariance DefaultAttitudeCovariance() {
  sUdCovariance ud;
  ud.covD = {0.0109f, 0.0109f, 0.0005f};
  return ud;
}

void AttitudeFilter::Reset() {
  rateAdaptive = initialized_ = false;
  attitude_ = {};
  covariance_ = DefaultAttitudeCovariance();
  avgGravity = {};
  avgCount = 1;
}

sVec3 AttitudeFilter::GravityResidual() const {
  if (context_.accel.count() == 0) {
    return {};
  }
  return context_.accel.Newest() - PredictedGravity(attitude_);
}

float AttitudeFilter::SecondsSinceGyro(uint64_t timeUs) const {
  if (!ready() || context_.previousGyroUs >= timeUs) {
    return 0;
  }
  return static_cast<float>(timeUs - context_.previousGyroUs) * 1e-6f;
}

void AttitudeFilter::TimeUpdate(sVec3 processNoise, sVec3 rotation) {
  const sMat3 phi = RotationMatrix(-rotation);
  avgGravity = phi * avgGravity;
  if (!UdTimeUpdate(covariance_, phi, processNoise).ok) {
    Fail(eFailure::kPropagation);
  }
  Correct(rotation);
}

void AttitudeFilter::GyroUpdate(sVec3 rate, uint64_t timeUs) {
  const float dt = SecondsSinceGyro(timeUs);
  if (!(dt > 0)) {
    return;
  }
  const sVec3 c = rate - context_.bias;
  const float c2 = Dot(c, c);
  sVec3 q;
  for (int i = 0; i < 3; ++i) {
    const float scale = dt * kScaleError * c[i];
    const float cross = dt * kCrossAxis;
    q[i] = dt * kGyroRandomWalk + dt * dt * context_.gyroNoise[i] + scale * scale +
           cross * cross * (c2 - c[i] * c[i]);
    if (std::fabs(c[i]) > kSaturatedRate) {
      q[i] += (dt * kSaturatedNoise) * (dt * kSaturatedNoise);
    }
  }
  // The rate is taken as linear across the step: the mean of its two ends.
  TimeUpdate(q, dt * ((context_.previousRate + rate) * 0.5f - context_.bias));
  if (MaxAbsComponent(rate) > kSaturatedRate) {
    avgCount = 1;
  }
}

void AttitudeFilter::QuiescentUpdate(bool quiescent, uint64_t timeUs) {
  if (!(SecondsSinceGyro(timeUs) > 0)) {
    return;
  }
  if (!quiescent) {
    MOTION_LOG("invalid quiescentState kInMotion, ignoring quiescent");
    Fail(eFailure::kInMotion);
    return;
  }
  TimeUpdate({kQuiescentNoise, kQuiescentNoise, kQuiescentNoise}, {});
}

bool AttitudeFilter::GravityMeasurement(float coefficient, sVec3& measured, float& variance) const {
  if (context_.fixedNoise && context_.accel.full()) {
    measured = context_.accel.At(sFusionContext::kMeasuredSample);
    variance = 0.1f;
    return true;
  }
  if (context_.accel.full() && context_.rateMagnitude.full()) {
    // How noisy the window is: its spread, how far its magnitude is from 1 g, and how fast the
    // device turns. Each line saturates where gravity can no longer be told from motion.
    const float spread = std::sqrt(MaxComponent(context_.accel.Variance()));
    const float magnitudeError = std::fabs(Norm(context_.accel.Mean()) - 1);
    const float turning = context_.rateMagnitude.Mean().x;
    const float turningVariance = context_.rateMagnitude.Variance().x;
    const float sigmaS = Clamp(1.0533f * spread - 0.0016f, 0.00893f, 0.10373f);
    const float sigmaE = Clamp(1.0f * magnitudeError + 0.01f, 0.02f, 0.12f);
    const float sigmaM = Clamp(0.1375f * turning - 0.0135f, 0.01049f, 0.0225f);
    if (sigmaS < 0.10373f && sigmaE < 0.12f && sigmaM < 0.0225f && turningVariance < 0.09f) {
      measured = context_.accel.At(sFusionContext::kMeasuredSample);
      const float sigma = std::max({sigmaS, sigmaE, sigmaM});
      variance = sigma * sigma;
      return true;
    }
  }
  if (context_.averaging && avgCount >= 101) {
    // The long average: good for the direction of gravity, unsure by how far its length is off.
    measured = avgGravity;
    const float length = Norm(avgGravity);
    float d = std::acos(1 / (1 + std::fabs(length - 1)));
    if (length < 1) {
      d = std::max(d, (1 - length) * 180 * 0.017453292f);
    }
    variance = std::max(coefficient / 0.001f * 0.00030461742f, d * d);
    return true;
  }
  return false;
}

void AttitudeFilter::AccelerometerUpdate() {
  if (!initialized_) {
    InitializeDown();
    return;
  }
  if (rateAdaptive && !context_.fixedNoise) {
    avgCount = 100;
  }
  rateAdaptive = context_.fixedNoise;
  const float coefficient = std::max(1.0f / static_cast<float>(avgCount), 0.001f);
  if (context_.averaging && context_.accel.count() > 0) {
    avgGravity = avgGravity * (1 - coefficient) + context_.accel.Newest() * coefficient;
    ++avgCount;
  }

  sVec3 measured;
  float variance;
  // The long average's variance goes with the coefficient that this sample was averaged with.
  if (!GravityMeasurement(coefficient, measured, variance)) {
    return;
  }
  const sVec3 predicted = PredictedGravity(attitude_);
  sVec3 correction;
  if (!UdScalarUpdates(covariance_, CrossMatrix(predicted), {variance, variance, variance},
                       Normalized(measured) - predicted, correction)
           .ok) {
    Fail(eFailure::kMeasurement);
    return;
  }
  // Gravity cannot see a turn about itself: leave the heading alone.
  Correct(correction - predicted * Dot(correction, predicted));
}

}  // namespace lumo::motion

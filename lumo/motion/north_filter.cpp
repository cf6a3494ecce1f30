// North from the magnetometer, and the heading.

#include "lumo/motion/north_filter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr sVec3 kReferenceNorth{1, 0, 0};
constexpr float kPiOverTwo = 1.5707964f;

// How unsure a calibration of confidence c leaves the north, rad^2.
float CalibrationVariance(float c) { return 0.61685f * std::exp(-5 * std::max(c - 0.26f, 0.0f)); }
constexpr float kFloorVariance = 0.0037184698f;

}  // namespace

void NorthFilter::Reset() {
  AttitudeFilter::Reset();
  northInitialized_ = false;
  vlTime = 0;
  accuracyAngle = 1.3089969f;
}

bool NorthFilter::NorthUsable() {
  const int8_t s = static_cast<int8_t>(context_.calibrationState);
  const float c = context_.calibrationConfidence;
  if (s != lastCalibrationState) {
    // A better calibration has come: the north taken with the old one is suspect.
    if (s > lastCalibrationState && c >= 0.8f) {
      northInitialized_ = false;
    }
    lastCalibrationState = s;
    return false;
  }
  switch (s) {
    case 2: {
      const sVec3 predicted = RotateToWorld(Conjugate(attitude()), context_.expectedFieldDirection);
      return c > 0.825f && Dot(Normalized(MagnetometerVector()), predicted) > 0.94f;
    }
    case 5:
      return c > 0.52f || context_.calibratedOnce;
    case 4:
      return c > 0.2704f;
    default:
      return false;
  }
}

sVec3 NorthFilter::MagnetometerVector() const {
  // Each sample is calibrated in the body frame it was measured in, then turned into the present
  // one: while the device turns, the window's samples are a turn apart, and their plain mean would
  // lag the attitude that it is compared with.
  const size_t count = context_.magnetometer.count();
  sVec3 v = context_.calibration.Apply(sVec3{});
  if (count != 0) {
    sVec3 sum;
    for (size_t i = 0; i < count; ++i) {
      sum += context_.MagnetometerNow(i, context_.calibration.Apply(context_.magnetometer.At(i)));
    }
    v = sum * (1.0f / static_cast<float>(count));
  }
  const float e = context_.expectedMagnitude;
  const float m = Norm(v);
  if (e > 0 && m > 0 && context_.calibrationState == 5) {
    v = v * (e / m);
  }
  return v;
}

float NorthFilter::NorthVariance(float deviation) const {
  const float y = deviation > 0.2f ? deviation - 0.2f : 0;
  const float a = y <= 1 ? std::asin(y) : kPiOverTwo;
  return a * a + CalibrationVariance(context_.calibrationConfidence) + kFloorVariance;
}

bool NorthFilter::InitializeNorth() {
  if (!context_.magnetometer.full() || !NorthUsable()) {
    return false;
  }
  const sVec3 v = MagnetometerVector();
  northInitialized_ = InitializeState(v, kReferenceNorth, NorthVariance(Norm(v) - 1));
  initialized_ = initialized_ || northInitialized_;
  const sQuat q = attitude();
  MOTION_LOG("initialize north,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f", northInitialized_ ? 1u : 0u, q.x,
             q.y, q.z, q.w);
  if (!initialized()) {
    InitializeDown();
  }
  return northInitialized_;
}

void NorthFilter::NorthUpdate() {
  if (!NorthUsable()) {
    if (!initialized()) {
      InitializeDown();
    }
    return;
  }
  if (!northInitialized_) {
    return;  // the owner takes north first
  }
  const sVec3 v = Normalized(MagnetometerVector());
  const sVec3 g = PredictedGravity(attitude());
  sVec3 h = v - g * Dot(v, g);
  const float n = Norm(h);
  // A visual localization holds the heading for a while: the camera knows better.
  if (vlPending && context_.previousGyroUs - vlTime < kVisualHoldUs) {
    return;
  }
  const float diagonal = std::max({std::fabs(context_.calibration.matrix.m[0][0]),
                                   std::fabs(context_.calibration.matrix.m[1][1]),
                                   std::fabs(context_.calibration.matrix.m[2][2])});
  northUpdated_ = false;
  if (context_.fieldDeviation > 0.2f || n < 4 * diagonal || !context_.allowNorthUpdates) {
    return;
  }
  h = h * (1 / n);
  northUpdated_ = true;
  const float variance = NorthVariance(context_.fieldDeviation);
  const sVec3 reference = RotateToWorld(Conjugate(attitude()), kReferenceNorth);
  if (!HeadingMeasurement(h, reference, variance)) {
    return;
  }
  vlPending = false;
}

bool NorthFilter::HeadingMeasurement(sVec3 measured, sVec3 reference, float variance) {
  const sVec3 g = PredictedGravity(attitude());
  sVec3 b;
  if (!UdScalarUpdates(covariance_, CrossMatrix(reference), {variance, variance, variance},
                       measured - reference, b)
           .ok) {
    Fail(eFailure::kMeasurement);
    return false;
  }
  // Only the turn about gravity; a small one is raised to 1 % of the angle still to go.
  const float angle = std::acos(std::clamp(Dot(measured, reference), -1.0f, 1.0f));
  sVec3 turn = g * Dot(b, g);
  const float length = Norm(turn);
  if (length > FLT_EPSILON && length < 0.01f * angle) {
    turn = turn * (0.01f * angle / length);
  }
  Correct(turn);
  return true;
}

bool NorthFilter::VisualLocalization(uint64_t timeUs, sQuat measured, float variance) {
  MOTION_LOG("visual localization,measurement,%f,%f,%f,%f", measured.x, measured.y, measured.z,
             measured.w);
  const float disagreement = ToDegrees(std::acos(
      std::clamp(Dot(PredictedGravity(measured), PredictedGravity(attitude())), -1.0f, 1.0f)));
  if (disagreement > 30 && context_.calibrationState == kBestCalibration) {
    return false;
  }
  vlPending = true;
  vlTime = timeUs;
  // The turn from the attitude to the measured one, in the body, the short way round.
  sQuat d = Product(measured, Conjugate(attitude()));
  if (d.w < 0) {
    d = {-d.x, -d.y, -d.z, -d.w};
  }
  const float theta = 2 * std::acos(std::min(d.w, 1.0f));
  sVec3 correction;
  if (!UdScalarUpdates(covariance_, sMat3::Identity(), {variance, variance, variance}, d.vector(),
                       correction)
           .ok) {
    Fail(eFailure::kMeasurement);
    return false;
  }
  const float length = Norm(correction);
  if (length > FLT_EPSILON && length < theta) {
    correction = correction * (theta / length);
  }
  Correct(correction);
  return true;
}

bool NorthFilter::Heading(float& heading, float& accuracy) {
  heading = -1;
  accuracy = (trueNorth ? 1.5690509f : 3.1415927f) * kDegreesPerRadian;
  if (!northInitialized_) {
    return false;
  }
  // Level the body y axis: turn it by the rotation that brings gravity to the vertical.
  const sVec3 g = PredictedGravity(attitude());
  const float horizontal = std::sqrt(g.x * g.x + g.y * g.y);
  const float s = g.z > horizontal ? 1.0f : -1.0f;
  const sVec3 axis = Cross(g, {0, 0, s});
  sVec3 forward{0, 1, 0};
  if (Norm(axis) > 0.17364818f) {
    const float angle = std::atan2(horizontal, s * g.z);
    forward = RotationMatrix(Normalized(axis) * angle) * forward;
  }
  const sVec3 world = RotateToWorld(attitude(), forward);
  auto wrap = [](float degrees) {
    return degrees < 0 ? degrees + 360 : (degrees >= 360 ? degrees - 360 : degrees);
  };
  heading = wrap(ToDegrees(std::atan2(world.x, world.y)));
  if (!context_.headingFromBodyY) {
    heading = wrap(heading + 180);
  }

  const float c = context_.calibrationConfidence;
  float a = 2 * std::sqrt(UdTrace(covariance_)) + std::sqrt(CalibrationVariance(c)) +
            std::sqrt(kFloorVariance);
  if (trueNorth) {
    if (c > 0.52f) {
      accuracyAngle += northUpdated_ ? -0.000872665f : 8.72665e-5f;
      accuracyAngle = std::clamp(accuracyAngle, 0.0f, 1.3089969f);
    } else {
      accuracyAngle = kPiOverTwo;
    }
    a += c > 0.81f || context_.calibrationState == 2 ? accuracyAngle : kPiOverTwo;
  }
  accuracy = std::min(accuracy, ToDegrees(a));
  return true;
}

}  // namespace lumo::motion

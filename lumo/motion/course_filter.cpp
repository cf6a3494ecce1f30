// Course over ground as a heading reference.

#include "lumo/motion/course_filter.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.1415927f;
constexpr float kCos60 = 0.5f;
constexpr float kCos28 = 0.8829476f;
constexpr float kDegreeInRadians = 0.017453292f;
constexpr float kStoppedSpeed = 0.5f;            // m/s
constexpr float kStoppedRotation = 0.02617994f;  // rad/s, mean rate magnitude
constexpr float kLargeCorrection = 0.6981317f;   // rad, 40 degrees
constexpr uint64_t kCourseFreshUs = 999'999;
constexpr uint64_t kLocationTimeoutUs = 90'000'000;
constexpr uint64_t kCourseModeTimeoutUs = 1'200'000'000;
constexpr uint8_t kCalibrated = 5;  // the best calibration kind

// fmod keeps the sign of its dividend, so a negative angle needs one more turn: -0.5 becomes about
// 5.78.
float Wrap(float radians) {
  radians = std::fmod(radians, kTwoPi);
  return radians < 0 ? radians + kTwoPi : radians;
}

}  // namespace

void CourseCorrectionFilter::ClearCourse() {
  courseTime = 0;
  courseHeading = courseUncertainty = -1;
  courseMode = largeCorrectionAllowed = stopped = 0;
  holdType = previousHoldType = kNotClassified;
  calibrationChanged = 0;
  courseInitialized_ = false;
  courseModeStart_ = 0;
}

void CourseCorrectionFilter::Reset() {
  NorthFilter::Reset();
  ClearCourse();
}

void CourseCorrectionFilter::ClassifyHold() {
  const sVec3 g = Normalized(Up());
  const float ax = std::fabs(g.x), ay = std::fabs(g.y), az = std::fabs(g.z);
  const float largest = std::max({ax, ay, az});
  const bool flat = az == largest && az > kCos60;
  const uint8_t flatType = g.z > 0 ? kFaceUp : kFaceDown;
  // On an edge the type follows the sign of gravity along x, so that the forward axis chosen
  // for a device then laid flat screen up is the one that was pointing along the travel.
  const uint8_t side = g.x < 0 ? uint8_t{kSideRight} : uint8_t{kSideLeft};
  const uint8_t upright = kUpright;
  uint8_t next = holdType;
  switch (holdType) {
    case kNotClassified:
      next = az == largest ? flatType : (ay == largest ? upright : side);
      break;
    case kUpright:
      if (flat) {
        next = flatType;
      } else if (ay < kCos60 && ay != largest) {
        next = side;
      }
      break;
    case kSideLeft:
    case kSideRight:
      next = flat ? flatType : (ay == largest && ay > kCos28 ? upright : side);
      break;
    default:  // face up or down
      if (az != largest && az < kCos28) {
        next = ay == largest ? upright : side;
      }
      break;
  }
  if (next != holdType) {
    previousHoldType = holdType;
    holdType = next;
  }
}

sVec3 CourseCorrectionFilter::ForwardAxis() const {
  sVec3 v{0, 0, -1};
  // Upright or on an edge, the direction out of the back follows the travel. Lying flat that axis
  // is vertical, so one in the screen plane replaces it, picked by the hold before.
  if (holdType == kFaceDown || holdType == kFaceUp) {
    v = previousHoldType == kSideLeft    ? sVec3{1, 0, 0}
        : previousHoldType == kSideRight ? sVec3{-1, 0, 0}
                                         : sVec3{0, 1, 0};
  }
  const sVec3 g = Normalized(Up());
  const sVec3 h = v - g * Dot(v, g);
  return Norm(h) > 0 ? Normalized(h) : h;
}

float CourseCorrectionFilter::ForwardHeading() const {
  const sVec3 f = RotateToWorld(attitude(), ForwardAxis());
  // Inverse of the reference in ApplyCourse: heading pi/2 is the world vector (0, -1, 0), and
  // atan2(1, 0) gives pi/2 back.
  return Wrap(std::atan2(-f.y, f.x));
}

float CourseCorrectionFilter::HeadingVariance() const {
  const sMat3 p = UdToDense(covariance_);
  const sVec3 g = Normalized(Up());
  const float v[3] = {g.x, g.y, g.z};
  // The quadratic form over the unit vertical picks the variance of a turn about it out of the
  // attitude covariance. The clamp keeps rounding from handing the callers' square roots a
  // negative number.
  float total = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      total += v[i] * p.m[i][j] * v[j];
    }
  }
  return std::max(total, 0.0f);
}

void CourseCorrectionFilter::CourseInput(float course, float uncertainty, float speed,
                                         float speedUncertainty) {
  if (ready()) {
    ClassifyHold();
  } else {
    holdType = kNotClassified;
  }
  const uint64_t now = context_.previousGyroUs;
  if (initialized() && courseMode != 0 && course >= 0 && speed >= 0) {
    const bool still = speed < kStoppedSpeed &&
                       context_.rateMagnitude.Mean().x < kStoppedRotation && speedUncertainty < 1;
    if (still) {
      // The first standstill input freezes the filter's own heading as the reference, with two
      // sigma as its uncertainty; later ones only renew the time. Without the early return a slow
      // speed would go on to the usable test, which wipes the stored heading when it fails.
      if (stopped == 0) {
        stopped = 1;
        courseHeading = ForwardHeading();
        courseUncertainty = 2 * std::sqrt(HeadingVariance());
      }
      courseTime = now;
      return;
    }
    stopped = 0;
  }
  // The speed must exceed 1 m/s even after its uncertainty is taken off: 1.5 with 0.6 leaves 0.9
  // and is refused.
  const bool usable =
      uncertainty <= 45 && course >= 0 && speed >= 0 && speed - speedUncertainty > 1;
  if (!usable) {
    courseHeading = courseUncertainty = -1;
    return;
  }
  courseTime = now;
  courseHeading = course * kDegreeInRadians;
  courseUncertainty = uncertainty * kDegreeInRadians;
  if (!context_.locationValid) {
    return;
  }
  if (courseMode == 0) {
    courseMode = largeCorrectionAllowed = 1;
    courseModeStart_ = now;
    MOTION_LOG("CourseCorrection, Enter courseMode. course_unc,%.2f,speed,%.2f,timestamp,%llu",
               uncertainty, speed - speedUncertainty, static_cast<unsigned long long>(now));
  }
  ApplyCourse(courseHeading, courseUncertainty);
}

void CourseCorrectionFilter::ApplyCourse(float heading, float uncertainty) {
  const sVec3 reference{std::cos(heading), -std::sin(heading), 0};
  // The sine turns the angle into an error across a unit vector: 45 degrees, the widest that
  // CourseInput passes, gives a variance of 0.5.
  float variance = std::sin(uncertainty) * std::sin(uncertainty);
  if (!initialized() && !InitializeDown()) {
    return;
  }
  const sVec3 forward = ForwardAxis();
  // The first course sets the state outright instead of correcting it, and a failed try is
  // repeated with the next one. The flag outlives the course mode and falls only in ClearCourse,
  // so a later mode goes straight to the steps below.
  if (!courseInitialized_) {
    courseInitialized_ = InitializeState(forward, reference, variance);
    const sQuat q = attitude();
    MOTION_LOG("initialize course,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f", courseInitialized_ ? 1u : 0u,
               q.x, q.y, q.z, q.w);
    if (courseInitialized_) {
      HeadingKnown();
    }
    return;
  }
  // A travel axis tilted out of the horizontal says less about the heading.
  const sVec3 up = Normalized(Up());
  const sVec3 raw = holdType == kFaceDown || holdType == kFaceUp
                        ? (previousHoldType == kSideLeft    ? sVec3{1, 0, 0}
                           : previousHoldType == kSideRight ? sVec3{-1, 0, 0}
                                                            : sVec3{0, 1, 0})
                        : sVec3{0, 0, -1};
  const float o = std::fabs(Dot(raw, up));
  if (o > 0.0873f) {
    // The factor grows from 1 to 400 with the tilt: o = 0.5 gives about 210, and 0.873 or more
    // gives 400.
    variance *= std::clamp((o - 0.0873f) / 0.7857f * 400, 1.0f, 400.0f);
  }
  const sVec3 world = RotateToWorld(attitude(), forward);
  const float w = std::acos(std::clamp(Dot(world, reference), -1.0f, 1.0f));
  // Beyond 40 degrees the heading is realigned rather than nudged. Entering the course mode grants
  // this once, and only a successful Realign uses it up; after that, such a disagreement goes
  // through the ordinary measurement.
  if (largeCorrectionAllowed != 0 && w > kLargeCorrection) {
    if (Realign(forward, reference)) {
      largeCorrectionAllowed = 0;
      MOTION_LOG("CourseCorrection, large correction, deltaH, %.3f", ToDegrees(w));
    }
    return;
  }
  // The reference seen from the body, horizontal.
  const sVec3 body = RotateToWorld(Conjugate(attitude()), reference);
  const sVec3 level = body - up * Dot(body, up);
  if (Norm(level) == 0) {
    return;
  }
  HeadingMeasurement(forward, Normalized(level), variance);
}

void CourseCorrectionFilter::HeadingUpdate() {
  if (courseMode == 0) {
    NorthUpdate();
    return;
  }
  const uint64_t now = context_.previousGyroUs;
  // The stored course is applied again on each update while it is less than about a second old; a
  // frozen standstill heading is exempt from that limit.
  if (courseHeading >= 0 && context_.locationValid &&
      (stopped != 0 || now - courseTime < kCourseFreshUs)) {
    ApplyCourse(courseHeading, courseUncertainty);
  }
}

bool CourseCorrectionFilter::Heading(float& heading, float& accuracy) {
  const bool known = NorthFilter::Heading(heading, accuracy);
  if (known && courseMode != 0) {
    // Two sigma in degrees, held to 180: a variance of 0.01 gives 0.2 rad, about 11.5 degrees.
    accuracy = std::min(2 * std::sqrt(HeadingVariance()), kPi) * kDegreesPerRadian;
  }
  return known;
}

void CourseCorrectionFilter::CalibrationRecord(uint8_t kind) {
  // Compares with the calibration still in force, so this must run before the context takes over
  // the new kind, or the change goes unseen.
  calibrationChanged = kind != context_.calibrationState ? 1 : 0;
}

void CourseCorrectionFilter::ExitCheck(const sCourseActivity& record) {
  if (courseMode == 0) {
    return;
  }
  const uint64_t now = context_.previousGyroUs;
  const bool ped = !context_.locationValid && (record.flags & 0x70) != 0 && record.count > 1;
  bool calibrated = false;
  bool vto = false;
  // The foot, calibration and 90 s exits need the location context to be gone, the last two also a
  // record outside a vehicle. The 20 minute limit counts from the entry into the mode and applies
  // regardless.
  if (!context_.locationValid && !record.vehicle) {
    calibrated = calibrationChanged != 0 && context_.calibrationState == kCalibrated &&
                 context_.calibrationConfidence >= 0.95f;
    vto = now - context_.lastLocationUs > kLocationTimeoutUs;
  }
  const bool cto = now - courseModeStart_ > kCourseModeTimeoutUs;
  if (ped || calibrated || vto || cto) {
    courseMode = 0;
    MOTION_LOG("CourseCorrection, exit course mode : ped %d vto %d cto %d state %d cal %d",
               ped ? 1 : 0, vto ? 1 : 0, cto ? 1 : 0, record.state, calibrationChanged);
  }
  calibrationChanged = 0;
}

}  // namespace lumo::motion

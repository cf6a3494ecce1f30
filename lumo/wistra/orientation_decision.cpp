// The orientation decision: the accelerometer's window decides, with hysteresis, once it is still
// enough and several samples agree; the gyro, while it runs, recognises a turn about the screen's
// normal. Accelerometer values are in g with z = -1 lying flat, screen up; rates in deg/s.

#include <algorithm>
#include <cmath>

#include "lumo/motion/units.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/orientation_service.h"

namespace lumo::wistra {
namespace {

using motion::sVec3;
using namespace orientation;

// The largest per-axis variance (g^2) of a window that counts as still: a hand holding the device
// steady reads a few thousandths. Every form factor uses it.
constexpr float kStillness = 0.002f;
constexpr float kMotionVariance = 1e-4f;  // above it the gyro is wanted
constexpr uint64_t kAccelGapUs = 80000;
constexpr uint64_t kGyroGapUs = 125000;
constexpr uint64_t kStationaryUs = 10'000'000;
constexpr uint64_t kMagicAngleUs = 400000;
constexpr float kBaseLevel = 0.45f;
constexpr float kResidual = 0.15f;
constexpr uint32_t kCandidatesNeeded = 4;

/// A keyboard cover's angle of the device lying on it, by form factor: the x component of gravity
/// and how far it may stray.
struct FlatnessRow {
  uint8_t formFactor;
  float angle;
  float tolerance;
  bool keyboard;
};
// Rows that share a form factor are alternatives, and matching one is enough. The first row
// accepts an x between 0.142 and 0.256 g.
constexpr FlatnessRow kFlatness[] = {
    {11, 0.199f, 0.057f, false},  {7, 0.2075f, 0.0535f, false},  {15, 0.232f, 0.045f, false},
    {15, 0.226f, 0.052f, false},  {16, 0.22f, 0.055f, false},    {16, 0.2195f, 0.0385f, false},
    {7, 0.229f, 0.053f, false},   {7, 0.229f, 0.051f, false},    {8, 0.208f, 0.032f, false},
    {8, 0.2585f, 0.0725f, false}, {8, 0.208f, 0.031f, false},    {15, 0.2285f, 0.0505f, false},
    {15, 0.224f, 0.049f, false},  {16, 0.2225f, 0.0485f, false}, {12, 0.2245f, 0.0455f, false},
};

// Compares signed values, so callers that care about magnitude pass absolute ones; variances need
// no such step.
float Largest(sVec3 v) { return std::max({v.x, v.y, v.z}); }
float Horizontal(sVec3 g) { return std::hypot(g.x, g.y); }
/// Degrees between the screen's normal and straight up: 0 lying flat, screen up.
float Tilt(sVec3 g) { return motion::ToDegrees(std::atan2(Horizontal(g), -g.z)); }

}  // namespace

void OrientationService::onAccelerometer() {
  accelQueue_.drain([&](const QueuedSample& sample) { accelerometerSample(sample); });
}

void OrientationService::accelerometerSample(const QueuedSample& sample) {
  const uint64_t t = sample.timestamp;
  // A sample out of order or more than 80 ms late empties the window and is itself dropped. With
  // previousAccel_ at 0, the next sample starts a new window without this test. A step backwards
  // shows in the log as a huge unsigned difference.
  if (previousAccel_ != 0 && (t < previousAccel_ || t - previousAccel_ > kAccelGapUs)) {
    VORPEL_LOG("[Orientation] Accelerometer gap or out of order! seq %u, deltaInterval=%llu",
               sample.sequence, static_cast<unsigned long long>(t - previousAccel_));
    accel_.Clear();
    previousAccel_ = 0;
    return;
  }
  // Starts the stationary time at the first sample; from 0, controlGyro would measure it against
  // the whole timestamp.
  if (stillSince_ == 0) {
    stillSince_ = t;
  }
  previousAccel_ = t;
  accel_.Push(sample.value);
  sVec3 g = accel_.Mean();
  const float variance = Largest(accel_.Variance());
  const float residual = std::fabs(motion::Norm(g) - 1);
  if (gyroOn_ && rotation_.active) {
    watchRotation(g, variance, residual);
    // Only g is replaced: the variance and residual passed to decide remain those of the window.
    if (std::fabs(windowAngle_) > 30 && residual < 0.9f) {
      // Mid-turn the window's mean lags: the newest sample says where gravity is now.
      g = accel_.Newest();
      level_ = kBaseLevel;
    }
  }
  Code code = decide(g, variance, residual, t);
  // Keeps an undecided result from replacing the held state. From any other report, undecided is a
  // change like the rest and is reported once it has enough candidates.
  if (code == kUndecided && report_.code == kHeld) {
    code = kHeld;
  }
  if (candidates_ >= kCandidatesNeeded && code != report_.code) {
    changeTo(code, t);
  }
  controlGyro(variance, t);
}

void OrientationService::watchRotation(sVec3 g, float variance, float residual) {
  const float gyroRate = motion::Norm(rates_.Mean());
  const float residualLimit = rotation_.accumulated > 80 ? 0.4f : 0.3f;
  // Gives up the turn when the device is nearly flat, when the variance passes 0.007 g², or when
  // gravity's length is too far from 1 g without a fast rotation to account for it.
  if (std::fabs(g.z) > 0.925f || variance > 3.5f * kStillness ||
      (residual > residualLimit && gyroRate < 90)) {
    rotation_.active = false;
    rotation_.count = rotation_.count > 0 ? rotation_.count - 1 : 0;
    rotation_.accumulated *= 0.8f;
    VORPEL_LOG("[Orientation] Nixed rotationAroundZ state.");
  }
}

Code OrientationService::decide(sVec3 g, float variance, float residual, uint64_t t) {
  // Until the window has filled, also after a gap, the reported code is returned, so no change can
  // follow.
  if (!accel_.full()) {
    return report_.code == kHeld ? kHeld : static_cast<Code>(report_.code);
  }
  // The limits are tighter with the gyro on: variance 0.002 and residual 0.15, against 0.0045 and
  // 0.225 with it off. A window that fails either one loses its candidates and keeps the reported
  // code.
  const float stillLimit = (gyroOn_ ? 1.0f : 2.25f) * kStillness;
  const float residualLimit = (gyroOn_ ? 1.0f : 1.5f) * kResidual;
  if (variance >= stillLimit || residual >= residualLimit) {
    candidates_ = 0;
    return static_cast<Code>(report_.code);
  }
  // The cover angle is tested first. Its x of about 0.2 g is too small for landscape, and without
  // an active turn the device would be taken for face up below.
  Code code = magicAngle(g, variance, t) ? kLandscapeRight : portraitOrLandscape(g);
  if (code == kUndecided && !rotation_.active) {
    const float horizontal = Horizontal(g);
    // At 1 g this accepts a tilt of up to about 28 degrees from flat: at 20 degrees, 0.94 - 0.34 =
    // 0.60 passes.
    if (g.z < -0.5f && -g.z - horizontal > 0.4f) {
      code = kFaceUp;
    } else if (g.z > 0.5f && g.z - horizontal > 0.4f) {
      code = kFaceDown;
    }
  }
  // Candidates have to agree in a row; a different code starts the count again.
  if (code != candidate_) {
    candidate_ = code;
    candidates_ = 0;
  }
  // Only a window close to 1 g counts: within 0.045 g with the gyro on, or 0.0675 g with it off.
  if (residual < 0.3f * residualLimit) {
    ++candidates_;
  }
  if (gyroOn_ && rates_.full()) {
    const sVec3 mean = rates_.Mean();
    const float rate = motion::Norm(mean);
    const float spread = Largest(rates_.Variance());
    const float fastest = Largest({std::fabs(mean.x), std::fabs(mean.y), std::fabs(mean.z)});
    const bool settled = (rate < 30 || (rate < 60 && spread < 800)) && spread < 2000;
    // A settled gyro makes a sample worth up to three candidates, so a new code can pass the four
    // needed on its second sample instead of its fourth.
    if (settled && fastest <= 175) {
      candidates_ += 2;
    }
  }
  if (rotation_.active && variance < kStillness && (rotation_.count < 2 || code == report_.code) &&
      (std::fabs(g.z) > 0.85f || motion::Norm(rates_.Mean()) < 30)) {
    // Clears the turn count too, which merely setting active to false does not, so the next turn
    // counts as the first.
    rotation_ = {};
  }
  return code;
}

Code OrientationService::portraitOrLandscape(sVec3 g) {
  const float target = rotation_.active && formFactor_ > 1 ? 0.5f : kBaseLevel;
  // The level rises at once but falls by half the distance on each call: from 0.5 towards 0.45 it
  // goes to 0.475, then 0.4625. A threshold raised during a turn therefore relaxes gradually.
  level_ = target < level_ ? (level_ + target) / 2 : target;
  const float h2 = formFactor_ <= 1 ? 0.4f : 0.35f;
  const float x = std::fabs(g.x);
  const float y = std::fabs(g.y);
  if (y > x) {
    confirmations_ = 0;
    // A tablet is rarely held upside down: that sense needs more.
    const float raise = g.y > 0 && formFactor_ > 1 ? 0.15f : 0;
    // With the level at 0.45 and a form factor above 1, portrait needs y above 0.45 and 0.35 more
    // than x; upside down needs 0.60 and 0.50.
    if (y > level_ + raise && y - x > h2 + raise) {
      return g.y < 0 ? kPortrait : kPortraitUpsideDown;
    }
    return kUndecided;
  }
  if (x - level_ > 0 && x - y > h2) {
    ++confirmations_;
    // Form factors up to 1 need a clear lean or patience. At level 0.45, an x of 0.65 is landscape
    // at once, while 0.55 has to be confirmed on six calls, and a call that fails the test starts
    // them over.
    if (formFactor_ > 1 || x - level_ > 0.15f || confirmations_ > 5) {
      return g.x < 0 ? kLandscapeLeft : kLandscapeRight;
    }
  } else {
    confirmations_ = 0;
  }
  return kUndecided;
}

bool OrientationService::magicAngle(sVec3 g, float variance, uint64_t t) {
  const float x = std::fabs(g.x);
  const bool lying = formFactor_ > 1 && seenCover_ && std::fabs(g.y) < 0.05f && g.z > -1.1f &&
                     g.z < -0.9f && variance < 0.025f * kStillness &&
                     std::ranges::any_of(kFlatness, [&](const FlatnessRow& row) {
                       return row.formFactor == formFactor_ && row.keyboard == keyboard_ &&
                              std::fabs(x - row.angle) < row.tolerance;
                     });
  // One call that fails the test restarts the 400 ms wait and allows the next spell its own log
  // record.
  if (!lying) {
    flatSince_ = 0;
    magicAngleLogged_ = false;
    return false;
  }
  if (flatSince_ == 0) {
    flatSince_ = t;
  }
  if (t - flatSince_ < kMagicAngleUs) {
    return false;
  }
  // Every sample of the spell decides it again; one record says so, rather than one a sample
  // that would push the rest of the motion log out of its ring while the host sleeps.
  if (!magicAngleLogged_) {
    VORPEL_LOG("[Orientation] detectedMagicAngle.");
    magicAngleLogged_ = true;
  }
  return true;
}

void OrientationService::controlGyro(float variance, uint64_t t) {
  if (variance > kMotionVariance) {
    // Any variance above the limit renews the still time, so the gyro goes off only after more
    // than 10 s without motion.
    stillSince_ = t;
    if (enabled_ && !gyroOn_) {
      VORPEL_LOG("[Orientation] in motion; turning gyro on");
      // Cleared before the gyro starts, so that angles from its last run are not summed with the
      // new ones.
      clearGyroState();
      setGyro(true);
    }
  } else if (gyroOn_ && t - stillSince_ > kStationaryUs) {
    VORPEL_LOG("[Orientation] stationary; turning gyro off");
    setGyro(false);
  }
}

void OrientationService::changeTo(Code code, uint64_t t) {
  VORPEL_LOG("[Orientation] Notify from, %u -> %u ", report_.code, code);
  report_.code = code;
  report_.timestamp = t;
  // The threshold and the turn start afresh, so the next change is not judged by the motion that
  // led to this one.
  level_ = kBaseLevel;
  rotation_ = {};
  // Relies on the four upright codes being consecutive in the enum. The last upright and the last
  // face state are kept apart, so lying down does not erase how the device was held.
  if (code >= kPortrait && code <= kLandscapeRight) {
    verticalState_ = code;
  } else if (code == kFaceUp || code == kFaceDown) {
    faceState_ = code;
  }
  VORPEL_LOG("[Orientation] updating orientation change %u", code);
  sendReport();
  notifyTtw();
  notifyWistra();
}

void OrientationService::onGyro() {
  // The queue is drained even with the gyro off, so late samples are discarded and not left for
  // its next run.
  gyroQueue_.drain([&](const QueuedSample& sample) {
    if (gyroOn_) {
      gyroSample(sample);
    }
  });
}

void OrientationService::clearGyroState() {
  rates_.Clear();
  previousGyro_ = 0;
  windowAngle_ = offAxisAngle_ = 0;
  std::ranges::fill(angles_, 0.0f);
  std::ranges::fill(offAxis_, 0.0f);
  std::ranges::fill(tilts_, 0.0f);
  angleNext_ = 0;
  rotating_ = likelyTransient_ = false;
  // The turn count and accumulated angle are left as they are; only the active flag is dropped.
  rotation_.active = false;
}

void OrientationService::gyroSample(const QueuedSample& sample) {
  const uint64_t t = sample.timestamp;
  if (previousGyro_ != 0 && (t < previousGyro_ || t - previousGyro_ > kGyroGapUs)) {
    VORPEL_LOG("[Orientation] Gyro gap or out of order! seq %u, deltaInterval=%llu",
               sample.sequence, static_cast<unsigned long long>(t - previousGyro_));
    clearGyroState();
    return;
  }
  // The first sample after a clear has no predecessor and adds no angle.
  const float dt = previousGyro_ != 0 ? static_cast<float>(t - previousGyro_) * 1e-6f : 0;
  previousGyro_ = t;
  const sVec3 w = sample.value;
  rates_.Push(w);
  // The window's turn about the screen's normal, and about the other two axes.
  const float tilt = Tilt(accel_.count() != 0 ? accel_.Mean() : sVec3{0, 0, -1});
  // Read before the slot is overwritten below. Until the rate window is full the present tilt
  // stands in, which makes the change in tilt zero.
  const float oldestTilt = rates_.full() ? tilts_[angleNext_] : tilt;
  // The turn about the normal keeps its sign, so back and forth cancel; the off-axis angle is a
  // magnitude and only adds up.
  angles_[angleNext_] = w.z * dt;
  offAxis_[angleNext_] = std::hypot(w.x, w.y) * dt;
  tilts_[angleNext_] = tilt;
  angleNext_ = (angleNext_ + 1) % kWindow;
  // Summed anew for each sample, so rounding errors do not build up as they would in a running
  // total.
  windowAngle_ = offAxisAngle_ = 0;
  for (size_t i = 0; i < kWindow; ++i) {
    windowAngle_ += angles_[i];
    offAxisAngle_ += offAxis_[i];
  }
  const sVec3 mean = rates_.Mean();
  if (!rotation_.active) {
    // The turn about the normal must clearly exceed the other motion: more than 37.5 degrees with
    // no off-axis angle, more than 62.5 with 20. It must also be fast or come with a large change
    // of tilt.
    if (std::fabs(windowAngle_) > (offAxisAngle_ + 30) * 1.25f && tilt < 90 &&
        (std::fabs(mean.z) > 45 || std::fabs(tilt - oldestTilt) > 75)) {
      rotation_ = {.active = true, .count = rotation_.count + 1, .accumulated = 0, .since = t};
    }
  } else {
    rotation_.accumulated += w.z * dt;
    const sVec3 g = accel_.count() != 0 ? accel_.Mean() : sVec3{0, 0, -1};
    const float limit = std::fabs(rotation_.accumulated) <= 75 ? 2.0f : 15.0f;
    if (std::fabs(motion::Norm(g) - 1) < 0.3f && std::fabs(g.z) > 0.9f) {
      rotation_.active = false;
    } else if ((rotation_.accumulated > limit && windowAngle_ < -30) ||
               (rotation_.accumulated < -limit && windowAngle_ > 30)) {
      VORPEL_LOG("[Orientation] Transient!");
      rotation_.active = false;
    } else {
      const float earlier = rates_.At(0).z;
      // Both rates must exceed 1 deg/s, so noise around zero is not taken for a reversal.
      // likelyTransient_ limits the log to the first sample of a run.
      const bool reversed =
          (w.z > 0) != (earlier > 0) && std::fabs(w.z) > 1 && std::fabs(earlier) > 1;
      if (reversed && !likelyTransient_) {
        VORPEL_LOG("[Orientation] Likely transient.");
      }
      likelyTransient_ = reversed;
    }
  }
  const float fastest = Largest({std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)});
  if (fastest > 60) {
    if (!rotating_) {
      VORPEL_LOG("SENSOR,[Orientation],Rotating! Current max gyro rate %.3f", fastest);
    }
    rotating_ = true;
    // Each very fast sample takes one off the turn count. Below two, decide may end the turn even
    // when its code differs from the reported one.
    if (fastest > 195 && rotation_.count > 0) {
      --rotation_.count;
    }
  } else {
    rotating_ = false;
  }
}

}  // namespace lumo::wistra

// The magnetometer's disturbance tracker.

#include "lumo/motion/magnetic_disturbance.h"

#include <algorithm>
#include <cmath>

namespace lumo::motion {
namespace {

// The thresholds on deviation are fractions of the calibration's strength, so 0.1 is a field 10 %
// too strong or too weak.
constexpr float kQuiet = 0.1f;  // a smoothed deviation below this is an undisturbed field
constexpr float kWidestTolerance = 0.3f;
// Going from 0.1 to the 0.3 cap takes 0.2 * 1800 = 360 s.
constexpr float kWideningPerSecond = 1.0f / 1800;
constexpr uint64_t kWidenAfterUs = 180'000'000;
constexpr float kCos5Degrees = 0.9961947f;  // the field's direction moved: the device turns
constexpr float kCos1Degree = 0.9998477f;   // ... and it rests again
constexpr float kTurningTolerance = 0.3f;   // of the deviation from the reference
constexpr float kRestingTolerance = 0.02f;
constexpr float kSteadyChange = 0.05f;  // of the smoothed deviation over the window
constexpr float kSteadyRange = 0.075f;  // of the decimated smoothed deviation
constexpr float kTrustedQuality = 0.6f;
constexpr uint8_t kTrustedLevel = 5;

}  // namespace

void MagneticDisturbanceTracker::Window::Push(float value) {
  values[next] = value;
  next = (next + 1) % kWindow;
  count = std::min(count + 1, kWindow);
}

float MagneticDisturbanceTracker::Window::Range() const {
  if (count == 0) {
    return 0;
  }
  // Until the window is full the entries lie in slots 0 to count - 1, so the unused zeros stay out
  // of the range.
  const auto [low, high] = std::minmax_element(values, values + count);
  return *high - *low;
}

void MagneticDisturbanceTracker::Reset(float tauSeconds, float dtSeconds) {
  *this = MagneticDisturbanceTracker{};
  // The exponential smoothing y += alpha (x - y) as a difference equation.
  const float alpha = tauSeconds + dtSeconds > 0 ? dtSeconds / (tauSeconds + dtSeconds) : 1;
  // With the defaults alpha is 0.01 / 0.017958, about 0.557, so each output is 0.557 of the new
  // input plus 0.443 of the last output.
  b_[0] = alpha;
  b_[1] = 0;
  a_[0] = 1;
  a_[1] = alpha - 1;
}

float MagneticDisturbanceTracker::Filter(float v) {
  // Taking the first input as its own history makes the first output equal to it, so there is no
  // climb from zero.
  if (!primed_) {
    previousInput_ = previousOutput_ = v;
    primed_ = true;
  }
  const float y = (b_[0] * v + b_[1] * previousInput_ - a_[1] * previousOutput_) / a_[0];
  previousInput_ = v;
  previousOutput_ = y;
  return y;
}

void MagneticDisturbanceTracker::TrackTolerance(uint64_t t) {
  if (previousTime_ != 0 && t > previousTime_) {
    level_ = std::min(level_ + static_cast<float>(t - previousTime_) * 1e-6f * kWideningPerSecond,
                      kWidestTolerance);
  }
  previousTime_ = t;
  // The first sample starts the wait even if its field is not quiet.
  if (lastQuiet_ == 0) {
    lastQuiet_ = t;
  }
  if (std::fabs(filtered_) < kQuiet) {
    level_ = kQuiet;
    lastQuiet_ = t;
  }
  // The level has been growing during the wait, so the tolerance steps from 0.1 to about 0.2 after
  // 180 s, then climbs on to 0.3.
  tolerance_ = t - lastQuiet_ > kWidenAfterUs ? level_ : kQuiet;
}

void MagneticDisturbanceTracker::TrackDirection(sVec3 direction, float v) {
  // Read before the slot is overwritten: on the tenth call this is nine samples back, afterwards
  // ten.
  const sVec3 before = directions_[directionCount_ < kWindow ? 0 : directionNext_];
  directions_[directionNext_] = direction;
  directionNext_ = (directionNext_ + 1) % kWindow;
  directionCount_ = std::min(directionCount_ + 1, kWindow);
  if (directionCount_ < kWindow) {
    return;
  }
  const float cosine = Dot(before, direction);
  // Between 1 and 5 degrees neither branch runs, so the last verdict stands and does not flicker.
  if (cosine < kCos5Degrees) {
    unstable_ = true;
    reference_ = 0;
  } else if (cosine > kCos1Degree) {
    unstable_ = false;
    if (std::fabs(v) <= tolerance_) {
      reference_ = v;
    }
  }
}

void MagneticDisturbanceTracker::Update(sVec3 calibrated, uint64_t t, float quality,
                                        uint8_t level) {
  const float magnitude = Norm(calibrated);
  // A zero vector has no direction to normalise; the sample leaves all state as it was.
  if (magnitude == 0) {
    return;
  }
  const float v = magnitude - 1;
  filtered_ = Filter(v);
  deviations_.Push(v);
  filteredWindow_.Push(filtered_);
  // One smoothed value in ten is kept, so ten entries span about 100 samples, or 1 s at 10 ms.
  if (++sinceDecimation_ >= kWindow) {
    sinceDecimation_ = 0;
    decimated_.Push(filtered_);
  }
  TrackTolerance(t);
  TrackDirection(calibrated * (1 / magnitude), v);
  const float change = std::fabs(filteredWindow_.Newest() - filteredWindow_.Oldest());
  // This uses the tolerance, reference and turning state that the two calls above have just set
  // for this sample.
  const bool steady =
      std::fabs(v) < tolerance_ &&
      std::fabs(v - reference_) < (unstable_ ? kTurningTolerance : kRestingTolerance) &&
      change < kSteadyChange && decimated_.Range() < kSteadyRange;
  // On either path the flag ends up equal to unstable_ && steady.
  if (!disturbed_) {
    disturbed_ = unstable_ && steady;
  } else if (!steady || !unstable_) {
    disturbed_ = false;
  }
  valid_ = quality > kTrustedQuality && level == kTrustedLevel ? disturbed_ : true;
}

}  // namespace lumo::motion

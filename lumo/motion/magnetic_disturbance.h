// Tracks whether the magnetometer's field can be trusted for north. An undisturbed field keeps
// its strength, under the calibration in force, whichever way the device points; a steel frame
// or a motor nearby changes the strength as the device moves through it. So the tracker watches
// the calibrated strength's deviation from the calibration's (v = |calibrated| - 1): smoothed,
// over a short window and over a slow decimated one, against a tolerance that widens slowly
// while no quiet field has been seen. A device that turns (its field's direction moves by more
// than 5 degrees) while the strength holds steady proves the field; once it rests (within 1
// degree) the deviation it holds becomes the reference for the next turn.
//
// With a good calibration (level 5, quality above 0.6) north is only taken from a field so
// proved; with a poorer one the calibration's own gates decide, and the tracker lets it through.
// One call per magnetometer sample, on the motion run loop; nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/motion/vec3.h"

namespace lumo::motion {

class MagneticDisturbanceTracker {
 public:
  static constexpr size_t kWindow = 10;  // samples, and entries of the decimated window

  /// Starts afresh with the first-order low-pass of time constant `tauSeconds` at `dtSeconds`,
  /// as direct-form coefficients.
  void Reset(float tauSeconds = 0.007957747f, float dtSeconds = 0.01f);

  /// One sample: the field under the calibration (units of the calibration's strength) at `t`
  /// µs, with the calibration's quality (0..1) and level (kind).
  void Update(sVec3 calibrated, uint64_t t, float quality, uint8_t level);

  /// Whether north may be taken from the field now.
  bool valid() const { return valid_; }
  bool disturbed() const { return disturbed_; }
  bool unstable() const { return unstable_; }
  /// The smoothed deviation of the newest sample.
  float filtered() const { return filtered_; }
  /// The tolerance on the deviation: 0.1, widening to 0.3 after 180 s without a quiet field.
  float tolerance() const { return tolerance_; }

 private:
  struct Window {
    float values[kWindow] = {};
    size_t next = 0;
    size_t count = 0;
    void Push(float value);
    float Oldest() const { return values[count < kWindow ? 0 : next]; }
    float Newest() const { return values[(next + kWindow - 1) % kWindow]; }
    float Range() const;
  };

  float Filter(float v);
  void TrackTolerance(uint64_t t);
  void TrackDirection(sVec3 direction, float v);

  // y[n] = (b0 x[n] + b1 x[n-1] - a1 y[n-1]) / a0
  float b_[2] = {1, 0};
  float a_[2] = {1, 0};
  float previousInput_ = 0;
  float previousOutput_ = 0;
  bool primed_ = false;

  Window deviations_;
  Window filteredWindow_;
  Window decimated_;
  uint32_t sinceDecimation_ = 0;
  sVec3 directions_[kWindow];
  size_t directionNext_ = 0;
  size_t directionCount_ = 0;

  float tolerance_ = 0.1f;
  float level_ = 0.1f;  // grows while no quiet field is seen
  uint64_t lastQuiet_ = 0;
  uint64_t previousTime_ = 0;
  bool unstable_ = false;
  float reference_ = 0;
  float filtered_ = 0;
  bool disturbed_ = false;
  bool valid_ = true;
};

}  // namespace lumo::motion

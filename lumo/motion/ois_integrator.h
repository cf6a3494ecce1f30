// The attitude and short-term predicted attitude that optical stabilisation needs, from every
// sample of a fast gyro. The attitude integrates the raw rate: stabilisation wants the motion
// between frames, and the bias is constant over that. The prediction runs a low-passed,
// bias-corrected rate, extrapolated by its trend, one prediction interval ahead. Runs on the
// motion run loop; nothing blocks.
#pragma once

#include <cstdint>

#include "lumo/motion/quaternion.h"

namespace lumo::motion {

class OisIntegrator {
 public:
  /// Identity attitudes, no history; `dtSeconds` is the gyro's nominal interval.
  void Reset(float dtSeconds, float predictionSeconds);
  /// Starts integrating with this bias (rad/s).
  void Start(sVec3 bias);
  /// One gyro sample in deg/s at `timeUs`.
  void Feed(sVec3 degreesPerSecond, uint64_t timeUs);

  bool integrating() const { return integrate_; }
  sQuat attitude() const { return q_; }
  sQuat predicted() const { return predicted_; }
  sVec3 correctedRate() const { return corrected_; }  // rad/s
  float dt() const { return dt_; }

 private:
  static constexpr float kSmoothing = 0.5335f;  // of the newest rate
  static constexpr float kMemory = 0.4665f;     // of the previous filtered rate

  bool integrate_ = false;
  bool havePrevious_ = false;
  uint64_t lastUs_ = 0;
  float dt_ = 0;
  float prediction_ = 0;
  sVec3 filtered_;
  sVec3 corrected_;
  sVec3 bias_;
  sQuat q_;
  sQuat predicted_;
};

}  // namespace lumo::motion

// A first-order low-pass that keeps one output in every `every` inputs: the motion code's only
// way of bringing a sensor down to a slower rate.
//
// The smoothing coefficient is dt / (tau + dt), the exact step of an RC filter with time constant
// tau sampled at dt, so tau = 0 passes samples through. The filter starts on the mean of its first
// three inputs rather than on the first alone, so that one noisy sample cannot bias the start.
#pragma once

#include <cstdint>

#include "lumo/motion/vec3.h"

namespace lumo::motion {

class Decimator {
 public:
  /// `tauSeconds` and `dtSeconds` at least 0; `every` of 0 is taken as 1.
  void Configure(float tauSeconds, float dtSeconds, uint32_t every);
  /// Forgets the filter state; the configuration stays.
  void Reset();

  /// Feeds one input; true when it produced an output, which is then in `out`.
  bool Feed(sVec3 input, sVec3& out);

  /// The filter's value after the newest input, whether or not that was an output.
  sVec3 state() const { return state_; }
  float coefficient() const { return coefficient_; }
  uint32_t every() const { return every_; }

 private:
  static constexpr uint32_t kStartInputs = 3;

  float coefficient_ = 1;
  uint32_t every_ = 1;
  sVec3 state_;
  uint32_t seen_ = 0;  // inputs since the reset, counted to kStartInputs
  uint32_t phase_ = 0;
};

}  // namespace lumo::motion

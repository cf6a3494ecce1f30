// The low-pass decimator.

#include "lumo/motion/decimator.h"

namespace lumo::motion {

void Decimator::Configure(float tauSeconds, float dtSeconds, uint32_t every) {
  const float sum = tauSeconds + dtSeconds;
  // With both times 0 the quotient would be undefined; 1 passes the input through.
  coefficient_ = sum > 0 ? dtSeconds / sum : 1;
  every_ = every == 0 ? 1 : every;
  Reset();
}

void Decimator::Reset() {
  state_ = {};
  seen_ = 0;
  phase_ = 0;
}

bool Decimator::Feed(sVec3 input, sVec3& out) {
  if (seen_ < kStartInputs) {
    // Running mean of the first inputs.
    ++seen_;
    state_ += (input - state_) * (1.0f / static_cast<float>(seen_));
  } else {
    state_ += (input - state_) * coefficient_;
  }
  // Counts from 0 after a reset, so every_ = 4 outputs on inputs 4, 8 and 12, while the filter
  // takes each one.
  phase_ = (phase_ + 1) % every_;
  if (phase_ != 0) {
    return false;
  }
  out = state_;
  return true;
}

}  // namespace lumo::motion

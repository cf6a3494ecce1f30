// One window of the power monitor: a first-order filter of the power, and a proportional-integral
// controller that turns its excess over a target into a throttle level. Powers are 16.16 watts.
#pragma once

#include <cstdint>

namespace enrik {

struct PowerWindow {
  struct Result {
    uint32_t filtered;
    int64_t error;
    uint32_t level;  // 0 to 65536
  };

  /// Call it again after changing `tau`.
  void Prepare(uint32_t period_us);
  Result Add(uint32_t milliwatts);

  // The host's settings. The time constant is in seconds; all are 16.16.
  uint32_t tau;
  uint32_t target;
  uint32_t kp;
  uint32_t ki;

  uint32_t alpha = 0;  // the filter's length in samples
  uint32_t ki_per_sample = 0;
  int64_t accumulator = 0;
  uint64_t filtered = 0;
  int64_t integral = 0;
};

}  // namespace enrik

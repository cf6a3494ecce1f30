// A direct-form IIR filter in single precision on Q16.16 samples:
//   y[n] = b0 x[n] + ... + bN x[n-N] - a1 y[n-1] - ... - aN y[n-N]
// of order N up to 6. It counts the samples since it was set up, so that a caller can wait for
// it to settle. The coefficients stay the caller's. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

struct IIRFilter {
  static constexpr uint32_t kMaxOrder = 6;
  /// Where the counter stays once it has passed its largest value.
  static constexpr int32_t kWrapped = -2;

  const float* b = nullptr;  // order + 1
  const float* a = nullptr;  // order; a0 is 1
  uint32_t order = 0;
  uintptr_t user = 0;
  float x[kMaxOrder + 1] = {};  // the inputs before the newest, newest first
  float y[kMaxOrder] = {};      // the outputs likewise
  int32_t samples = 0;

  bool settledAfter(int32_t count) const { return samples == kWrapped || samples > count; }
};

/// Clears the histories and the counter. An order above 6, or `nb` other than order + 1, stops
/// the firmware.
void iir_filter_init(IIRFilter& filter, const float* b, size_t nb, const float* a, uint32_t order,
                     uintptr_t user);
/// Filters one Q16.16 sample; the output is truncated back to Q16.16. Order 0 passes it through.
int32_t iir_filter_step(IIRFilter& filter, int32_t x);

}  // namespace lumo

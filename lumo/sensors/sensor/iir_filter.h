// A direct-form IIR filter in single precision on Q16.16 samples:
//   y[n] = b0 x[n] + ... + bN x[n-N] - a1 y[n-1] - ... - aN y[n-N]
// of order N up to 6. It counts the samples since its last reset, so that a caller can wait for
// it to settle. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lumo {

class IIRFilter {
 public:
  static constexpr size_t kMaxOrder = 6;

  /// `b` has order + 1 coefficients and `a` order (a0 is 1). A longer filter stops the firmware.
  IIRFilter(std::span<const float> b, std::span<const float> a);

  /// Filters one Q16.16 sample; the output is truncated back to Q16.16.
  int32_t step(int32_t sample);
  void reset();
  /// Samples since the last reset; it stops at its largest value.
  uint32_t samples() const { return samples_; }

 private:
  std::array<float, kMaxOrder + 1> b_{};
  std::array<float, kMaxOrder> a_{};
  std::array<float, kMaxOrder> x_{};  // x[n-1] first
  std::array<float, kMaxOrder> y_{};
  uint32_t order_ = 0;
  uint32_t samples_ = 0;
};

}  // namespace lumo

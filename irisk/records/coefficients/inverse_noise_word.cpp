#include "irisk/records/coefficients/inverse_noise_word.h"

#include <cmath>

#include "base/arithmetic.h"

namespace irisk {

uint32_t InverseNoiseWord(double value, unsigned mantissaBits) {
  const uint32_t mantissaMask = (1u << mantissaBits) - 1;
  if (!(value > 0)) {
    return kInverseNoiseZero;
  }
  if (std::isinf(value)) {
    return 31u << 16 | mantissaMask;
  }
  int exponent;
  // value = fraction * 2^exponent with fraction in [0.5, 1), so floor(log2 value) = exponent - 1
  // and value / 2^(exponent - 1) = 2 * fraction, both exact.
  const double fraction = std::frexp(value, &exponent);
  const int e = exponent - 1;
  if (e > 31) {
    return 31u << 16 | mantissaMask;
  }
  if (e < -32) {
    return kInverseNoiseZero;
  }
  // 2 * fraction - 1 lies in [0, 1), so the truncated mantissa fits its bits.
  const auto mantissa = base::SaturatingCast<uint32_t>(std::ldexp(2 * fraction - 1, mantissaBits));
  return (static_cast<uint32_t>(e) & 0x3F) << 16 | mantissa;
}

}  // namespace irisk

// The block floating word in which the noise blocks take an inverse noise level: a signed 6-bit
// exponent e in bits 16-21 and a mantissa m of F bits in the low bits, for the value
// (1 + m / 2^F) * 2^e. 0x200000 (e = -32, m = 0) stands for zero.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kInverseNoiseZero = 0x200000;

/// The word nearest below `value` with an F-bit mantissa. Values beyond the format saturate: at
/// or above 2^32 to e = 31 with every mantissa bit set, below 2^-32 (and 0, negatives and NaN) to
/// zero. Infinity, the inverse of a zero deviation, is the largest word.
uint32_t InverseNoiseWord(double value, unsigned mantissaBits);

}  // namespace irisk

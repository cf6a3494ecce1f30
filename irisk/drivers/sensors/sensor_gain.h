// The analog gain of the sensors whose gain register holds a code c for a gain of 256 / (256 - c):
// 1x at code 0, 8x at code 224.

#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kUnityGain = 256;  // 8.8 fixed point
/// 8x.
inline constexpr uint32_t kGainCodeLimit = 224;

/// The code of the largest gain that does not exceed `gain` (8.8), at most `maxCode`; `gain`
/// becomes the gain of that code. A request below 1x (0 included) gives code 0 and 1x.
uint32_t AnalogGainCodeQuery(uint16_t& gain, uint32_t maxCode = kGainCodeLimit);

}  // namespace irisk

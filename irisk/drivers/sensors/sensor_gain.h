// The analog gain of the sensors whose gain register holds a code c for a gain of 256 / (256 - c):
// 1x at code 0, 8x at code 224; and of the sensors whose codes stand in a table of measured gains.

#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kUnityGain = 256;  // 8.8 fixed point
/// 8x.
inline constexpr uint32_t kGainCodeLimit = 224;

/// The code of the largest gain that does not exceed `gain` (8.8), at most `maxCode`; `gain`
/// becomes the gain of that code. A request below 1x (0 included) gives code 0 and 1x.
uint32_t AnalogGainCodeQuery(uint16_t& gain, uint32_t maxCode = kGainCodeLimit);

/// A register code and the gain (8.8) that the sensor was measured to give with it.
struct sGainTableEntry {
  uint16_t code;
  uint16_t gain;
};

/// The entry before the first one from entry 1 on whose gain exceeds `gain`: entry 0 for a request
/// below entry 1's gain, the last entry when none exceeds it. The measured gains need not rise
/// strictly, so this is the table's own order, not the nearest gain. `gain` becomes the entry's
/// gain; the answer is its code (0 and `gain` unchanged for an empty table).
uint32_t GainTableQuery(const sGainTableEntry* table, uint32_t count, uint16_t& gain);

}  // namespace irisk

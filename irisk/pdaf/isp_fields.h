// The bit fields and small helpers that the phase-detection register generators share. Private to
// the generators.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace irisk::PDAF::ISP {

// The common 13-bit coordinate pair: x (or width) low, y (or height) from bit 16.
inline constexpr base::Field kField13Low{.shift = 0, .width = 13};
inline constexpr base::Field kField13High{.shift = 16, .width = 13};
// A 17-bit two's-complement level.
inline constexpr base::Field kField17{.shift = 0, .width = 17};

inline uint32_t Set13Pair(uint32_t word, int32_t low, int32_t high) {
  return kField13High.Set(kField13Low.Set(word, low), high);
}

/// value << count as the 32-bit register arithmetic forms it (wrapping, never undefined).
inline int32_t ShiftedLeft(int32_t value, unsigned count) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << count);
}

}  // namespace irisk::PDAF::ISP

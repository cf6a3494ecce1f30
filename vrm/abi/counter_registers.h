// Registers of the performance-monitor block.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace counter_block {

inline constexpr unsigned kCounterCount = 10;
inline constexpr unsigned kCycleCounter = 0;
inline constexpr unsigned kFirstProgrammable = 2;
inline constexpr uint64_t kSize = 0x4000;

inline constexpr base::Register64 kGlobalEnable{0x08};
inline constexpr uint64_t kEnableAll = 0xFF;

/// A counter runs while both of its bits are set. The last two counters have theirs higher up.
inline constexpr base::Register64 kControl{0x18};
constexpr uint64_t EnableBit(unsigned counter) {
  return base::Bit64(counter + (counter < 8 ? 8 : 32));
}
constexpr uint64_t SecondControlBit(unsigned counter) { return EnableBit(counter) << 8; }

/// Each event register serves four programmable counters.
constexpr base::Register32 EventRegister(unsigned counter) {
  return base::Register32{0x50}.At((counter - kFirstProgrammable) / 4, 0x10);
}
constexpr base::Field EventField(unsigned counter) {
  return {.shift = static_cast<uint8_t>((counter - kFirstProgrammable) % 4 * 8), .width = 8};
}

inline constexpr base::Register32 kOverflow{0xD0};  // a bit per counter
constexpr base::Register32 Value(unsigned counter) {
  return base::Register32{0x100}.At(counter, 8);
}

}  // namespace counter_block

// Registers of the front end that hold two values: the first in the low bits from bit 0, the
// second from bit 16, each `width` bits wide; the other bits are kept.

#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk {

inline void PairWrite(base::RegisterBlock registers, base::Register32 reg, uint32_t first,
                      uint32_t second, uint8_t width = 14) {
  const base::Field low{.shift = 0, .width = width};
  const base::Field high{.shift = 16, .width = width};
  registers.Write(reg, high.Set(low.Set(registers.Read(reg), first), second));
}

}  // namespace irisk

// The generic timers, which count the chip's 24 MHz timebase.
//
//   uint64_t ReadCounter()
//   uint32_t CounterFrequency()              in Hz
//   PhysicalTimer, VirtualTimer              each with:
//     uint32_t Control(), SetControl(bits)   see timer_control
//     int32_t TicksLeft(), SetTicksLeft(n)   TVAL
//     uint64_t Deadline(), SetDeadline(t)    CVAL
#pragma once

#include <cstdint>

#include "base/port.h"
#include PORT_HEADER(arch, timer.h)

namespace arch::timer_control {

inline constexpr uint32_t kEnable = 1;
inline constexpr uint32_t kMaskInterrupt = 2;
inline constexpr uint32_t kExpired = 4;  // read-only

}  // namespace arch::timer_control

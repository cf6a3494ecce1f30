// What the pipe leaves behind a run: where it stopped, and two status words.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::pipe_done {

inline constexpr Register32 kPosition{0x1120028};
inline constexpr Field kRow{16, 16};             // the macroblock row at which the pipe stopped
inline constexpr Register32 kStatus{0x1130254};  // [2]

}  // namespace vexo::reg::pipe_done

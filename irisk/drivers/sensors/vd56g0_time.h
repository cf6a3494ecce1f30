// The VD56G0 family's clocks: the ISP time in microseconds for its logs, and its waits, which
// the sensors' data give in nanoseconds and the kernel takes in ticks.

#pragma once

#include <cstdint>

namespace irisk::vd56g0_time {

/// The ISP time code in microseconds.
uint64_t NowUs();
/// Whole kernel ticks in `ns` (rounded down).
int TicksOf(uint64_t ns);
/// Blocks the caller for the whole ticks in `ns`.
void DelayNs(uint64_t ns);

}  // namespace irisk::vd56g0_time

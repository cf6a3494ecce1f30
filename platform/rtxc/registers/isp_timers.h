// The ISP timers, at the start of the mailbox block, as far as the interrupt manager reads them.
#pragma once

#include "base/registers.h"

namespace isp_timers {

inline constexpr unsigned kCount = 6;
constexpr base::Register32 InterruptStatus(unsigned timer) {
  return base::Register32{0x14}.At(timer, 0x20);
}
/// A status word of this value or more means that the timer is interrupting.
inline constexpr uint32_t kInterrupting = 2;

}  // namespace isp_timers

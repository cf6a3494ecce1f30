// The records that lumo adds to the loader's parameter block.
#pragma once

#include "base/fourcc.h"

namespace lumo::tag {

using base::FourCc;

inline constexpr uint32_t kCalibrateOnBoot = FourCc("nCal");  // u8, default 1
inline constexpr uint32_t kAccelHistory = FourCc("aclH");     // u32 bytes, default 0
inline constexpr uint32_t kReleaseBootHold = FourCc("napE");  // u32, default 1
inline constexpr uint32_t kBootSegment = FourCc("EC0p");      // u64 physical address
inline constexpr uint32_t kSecondSegment = FourCc("ED0p");    // u64 physical address
inline constexpr uint32_t kDebug = FourCc("adbg");            // u32, default 0

}  // namespace lumo::tag

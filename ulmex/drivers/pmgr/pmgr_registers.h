// The power manager gives each block up to three registers, at offsets that an image's table lists.
#pragma once

#include <cstdint>

#include "base/bits.h"

using ULX_pmgr_device = uint32_t;

/// A table ends with an entry whose key is 0.
struct ULX_pmgr_entry {
  static constexpr int64_t kNone = -1;

  ULX_pmgr_device key = 0;
  int64_t power_state = kNone;
  int64_t auxiliary = kNone;
  int64_t clock = kNone;
};

namespace ulmex::pmgr {

namespace power_state {
inline constexpr base::Field kRequested{.shift = 0, .width = 4};
inline constexpr base::Field kActual{.shift = 4, .width = 4};
inline constexpr base::Field kStatus8{.shift = 8};  // this and the next are cleared by writing 1
inline constexpr base::Field kStatus9{.shift = 9};
inline constexpr base::Field kRequest{.shift = 10};
inline constexpr base::Field kRequestBusy{.shift = 11};
inline constexpr base::Field kFlag13{.shift = 13};
inline constexpr base::Field kSecondRequested{.shift = 16, .width = 4};
inline constexpr base::Field kFlag28{.shift = 28};
inline constexpr base::Field kFlag29{.shift = 29};
inline constexpr base::Field kReset{.shift = 31};

inline constexpr uint32_t kStickyFlags = kStatus8.Mask() | kStatus9.Mask();

inline constexpr uint32_t kOff = 0;
inline constexpr uint32_t kClockGated = 4;
inline constexpr uint32_t kOn = 15;
}  // namespace power_state

namespace clock {
inline constexpr base::Field kDivider{.shift = 0, .width = 5};
inline constexpr base::Field kFlag12{.shift = 12};
inline constexpr base::Field kSelect{.shift = 24, .width = 4};
inline constexpr base::Field kFlag29{.shift = 29};
inline constexpr base::Field kBusy{.shift = 30};
inline constexpr base::Field kEnable{.shift = 31};
}  // namespace clock

namespace auxiliary {
inline constexpr base::Field kField{.shift = 28, .width = 2};
inline constexpr base::Field kFlag31{.shift = 31};
}  // namespace auxiliary

}  // namespace ulmex::pmgr

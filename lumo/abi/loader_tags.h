// The records that lumo adds to the loader's parameter block.
#pragma once

#include <cstdint>

#include "base/fourcc.h"
#include "base/layout.h"

namespace lumo::tag {

using base::FourCc;

inline constexpr uint32_t kCalibrateOnBoot = FourCc("nCal");  // u8, default 1
inline constexpr uint32_t kAccelHistory = FourCc("aclH");     // u32 bytes, default 0
inline constexpr uint32_t kReleaseBootHold = FourCc("napE");  // u32, default 1
inline constexpr uint32_t kBootSegment = FourCc("EC0p");      // u64 physical address
inline constexpr uint32_t kSecondSegment = FourCc("ED0p");    // u64 physical address
inline constexpr uint32_t kDebug = FourCc("adbg");            // u32, default 0
inline constexpr uint32_t kBootPins = FourCc("gpiB");         // BootPins, default none; ours

}  // namespace lumo::tag

namespace lumo {

/// A pin that the loader wants set up before the services start.
struct PACKED BootPin {
  uint16_t pin;            // bit 15: the second GPIO controller; bits 0-11: the pin
  uint32_t configuration;  // the GPIO driver's configuration word; interrupt modes are skipped
};
ASSERT_SIZE(BootPin, 6);

/// The loader's list of boot pins, applied in order.
struct PACKED BootPins {
  static constexpr uint32_t kCapacity = 8;  // ours
  uint32_t count;                           // entries beyond the capacity are ignored
  BootPin pins[kCapacity];
};
ASSERT_OFFSET(BootPins, pins, 4);
ASSERT_SIZE(BootPins, 52);

}  // namespace lumo

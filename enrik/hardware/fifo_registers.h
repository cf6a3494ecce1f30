// The FIFO block that leads to an accessory.
#pragma once

#include "base/registers.h"

namespace enrik::fifo {

inline constexpr base::Register32 kInformation{0x04};
inline constexpr base::Field kInstances{.shift = 0, .width = 4};
inline constexpr base::Field kChannels{.shift = 4, .width = 4};
inline constexpr base::Register32 kNotificationMask{0x10};

/// Each processor has an instance of these four. Pending bits are cleared by writing 1.
constexpr uint64_t Instance(unsigned index) { return 0x8000 + 0x4000 * index; }
inline constexpr base::Register32 kInterruptEnable{0x0};
inline constexpr base::Register32 kPending{0x4};
inline constexpr base::Register32 kNotificationEnable{0x8};
inline constexpr base::Register32 kNotificationPending{0xc};

constexpr uint32_t WritableBit(unsigned channel) { return base::Bit(4 * channel); }
constexpr uint32_t ReadableBit(unsigned channel) { return base::Bit(4 * channel + 1); }
constexpr uint32_t NotificationBit(unsigned channel) { return base::Bit(2 * channel); }
constexpr uint32_t NotificationMaskBit(unsigned channel) { return base::Bit(4 * channel); }

namespace channel {
inline constexpr uint64_t kStride = 0x10000;

inline constexpr base::Register32 kWriteThreshold{0x00};
inline constexpr base::Register32 kReadThreshold{0x04};
inline constexpr base::Register32 kConfiguration{0x08};
inline constexpr base::Register32 kControl{0x0c};
inline constexpr base::Field kNotify{.shift = 8};
inline constexpr base::Register32 kReset{0x10};
inline constexpr base::Register32 kSecondReset{0x8010};

// Ports for 1 to 4 bytes.
constexpr base::Register32 WritePort(unsigned bytes) { return base::Register32{0x4000}[bytes]; }
constexpr base::Register32 ReadPort(unsigned bytes) { return base::Register32{0x4018}[bytes]; }
inline constexpr base::Register32 kRoom{0x4014};
inline constexpr base::Register32 kHeld{0x402c};
inline constexpr base::Field kBytes{.shift = 0, .width = 12};
}  // namespace channel

}  // namespace enrik::fifo

// The interrupt controller. Lines are level-triggered, and reading an event masks its source.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace interrupt_controller {

inline constexpr unsigned kGroups = 4;  // of 32 lines
/// The hardware lines wired to it, 0 to 103; the groups have room for more.
inline constexpr unsigned kHardwareLines = 104;

/// Not the interrupt controller's own, but in its block.
inline constexpr base::Register32 kCoprocessorControl{0x40};
inline constexpr uint32_t kCoprocessorRunning = 1;
inline constexpr base::Register32 kCoprocessorStatus{0x48};
inline constexpr uint32_t kShutdownEnded = 1;

inline constexpr base::Register32 kConfiguration0{0x808};
inline constexpr uint32_t kHoldEvents = 1;
inline constexpr base::Register32 kConfiguration1{0x80C};
inline constexpr uint32_t kDeliverEvents = 0x60000001;

/// The next pending event, or 0.
inline constexpr base::Register32 kEvent{0x81C};
inline constexpr base::Field kEventKind{.shift = 16, .width = 3};
inline constexpr base::Field kEventNumber{.shift = 0, .width = 10};
inline constexpr base::Field kEventTimer{.shift = 0, .width = 4};
enum EventKind : uint32_t { kHardwareEvent = 1, kMailboxEvent = 4, kTimerEvent = 7 };
inline constexpr uint32_t kPhysicalTimerEvent = 1;
inline constexpr uint32_t kVirtualTimerEvent = 9;

// One register per group. kMaskSet reads the masks.
inline constexpr base::Register32 kMaskSet{0xA00};
inline constexpr base::Register32 kMaskClear{0xA80};

// One register per generic timer: the physical, then the virtual.
inline constexpr base::Register32 kTimerConfiguration{0xC00};
inline constexpr base::Field kTimerRouting{.shift = 1, .width = 5};
inline constexpr uint32_t kTimerRoutedToIrq = 7;
inline constexpr base::Register32 kTimerMask{0xC10};
inline constexpr base::Register32 kTimerUnmask{0xC18};
inline constexpr uint32_t kTimerEventBit = 2;

inline constexpr base::Register32 kMailboxMask{0x4100};
inline constexpr base::Register32 kMailboxUnmask{0x4104};
inline constexpr unsigned kMailboxes = 4;
inline constexpr uint32_t kMailboxEventBits[kMailboxes] = {0x10, 0x1, 0x1000, 0x100};
inline constexpr uint32_t kAllMailboxEvents = 0x55551111;

}  // namespace interrupt_controller

/// The external interrupt pins: one register each.
namespace pin_configuration {

inline constexpr base::Register32 kPin{0};
inline constexpr uint32_t kInterruptEnable = base::Bit(9);
inline constexpr base::Field kTrigger{.shift = 7, .width = 2};

}  // namespace pin_configuration

/// The processor's own power control.
namespace power_control {

inline constexpr base::Register64 kControl{0x08};
inline constexpr uint64_t kKeepAwake = base::Bit64(9);

}  // namespace power_control

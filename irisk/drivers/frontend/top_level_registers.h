// The registers of the ISP's top-level block that the configuration driver programs, and the few of
// the neighbouring system block (timers, clock gates, resets, overrides) that it touches. Offsets
// are from the ISP's register base unless the register lies in the system block.

#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk::top_level {

inline constexpr base::Register32 kControl{0x008};
inline constexpr uint32_t kControlEnable = 1u << 0;

inline constexpr base::Register32 kAxiFrontEndError{0x024};
inline constexpr base::Register32 kAxiFrontEndError2{0x028};
inline constexpr base::Register32 kAxiBackEndError{0x7F4};

/// The time-stamp timer: the time code counts 24 MHz >> divider.
inline constexpr base::Register32 kTimestampTimer{0x0F0};
inline constexpr base::Field kTimestampEnable{.shift = 31, .width = 1};
inline constexpr base::Field kTimestampDivider{.shift = 0, .width = 4};
inline constexpr base::Register32 kTimeCodeLow{0x0F4};
inline constexpr base::Register32 kTimeCodeHigh{0x0F8};
inline constexpr uint32_t kTimebaseHz = 24000000;
/// The divider that Reset programs and that the time code's readers assume.
inline constexpr uint8_t kTimestampDividerUsual = 2;

/// Per data source, 4 bytes apart.
inline constexpr base::Register32 kExtendedDestination{0x124};
inline constexpr base::Register32 kSecondExtendedDestination{0x1B4};
inline constexpr base::Register32 kSecondDestination{0x244};
inline constexpr base::Register32 kSourceGo{0x2D4};
inline constexpr uint32_t kGo = 1u << 0;
inline constexpr uint32_t kGoBank = 1u << 1;
/// The 25 destination bits of a go word, from bit 4.
inline constexpr int kDestinationShift = 4;
inline constexpr uint32_t kDestinationFieldMask = 0x1FFFFFF;
/// What routing keeps of a destination word when it changes the destinations: bits 1-3, 29-31.
inline constexpr uint32_t kDestinationWordKept = 0xE000000E;

inline constexpr base::Register32 kRouting560{0x4D8};
inline constexpr base::Register32 kRouting561{0x4DC};
inline constexpr base::Register32 kRouting572{0x8F4};
/// What Reset routes to destination 572.
inline constexpr uint32_t kRouting572Reset = 0x1A;

inline constexpr base::Register32 kInSel535{0x8BC};  // to 539, 4 bytes apart
inline constexpr base::Register32 kInSel540{0x4C8};  // to 543, 4 bytes apart
inline constexpr base::Register32 kInSel544{0x8B4};
inline constexpr base::Register32 kInSel545{0x8B8};
inline constexpr base::Register32 kInSel546{0x4E4};  // also destination 4, and the routing of 546
inline constexpr base::Register32 kInSel547{0x4EC};  // also destination 8, and the routing of 547
inline constexpr base::Register32 kInSel548{0x4E8};
inline constexpr base::Register32 kInSel549{0x4F0};

/// The processing destinations that are still busy.
inline constexpr base::Register32 kBusyA{0x51C};
inline constexpr base::Field kBusyAField{.shift = 11, .width = 5};
inline constexpr base::Register32 kBusyB{0x520};
inline constexpr base::Field kBusyBField{.shift = 0, .width = 16};

/// Sensor interface n: 0x88 apart; bank 1 lies a bank stride above.
inline constexpr base::Register32 kQueueChainLow{0xC00C};
inline constexpr base::Register32 kQueueChainHigh{0xC010};
inline constexpr base::Register32 kLatencyTolerance{0xC018};
inline constexpr uint64_t kSensorInterfaceStride = 0x88;
inline constexpr uint32_t kSensorInterfaces = 5;
/// The tolerance register holds 0x100000 / factor.
inline constexpr uint64_t kLatencyToleranceUnit = 0x100000;

}  // namespace irisk::top_level

namespace irisk::isp_system {

inline constexpr uint64_t kBase = 0x2'2BAE'4000;

/// Sensor clock gate of channel n, 0x20 apart: 1 stops the clock.
inline constexpr base::Register32 kSensorClockGate{0x200};
inline constexpr uint64_t kSensorClockGateStride = 0x20;
/// As many gates as fit below the block reset.
inline constexpr uint32_t kSensorClockGates = 8;

inline constexpr base::Register32 kBlockReset{0x300};
inline constexpr uint32_t kBlockResetBits = 0x7F0FF800;
inline constexpr base::Register32 kClockSelect{0x308};
inline constexpr base::Field kClockSelectField{.shift = 0, .width = 2};
inline constexpr uint32_t kClockSelectIsp = 2;

/// Read-bandwidth and latency-tolerance overrides: two halves, each an enable and a 7-bit value.
inline constexpr base::Register32 kReadBandwidthOverride{0x1400};
inline constexpr base::Register32 kLatencyToleranceOverride{0x1500};
inline constexpr uint32_t kOverrideKept = 0x7F807F80;

}  // namespace irisk::isp_system

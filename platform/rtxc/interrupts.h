// Interrupt numbers, as handlers are registered under them.

#pragma once

#include "platform/abi/channel_table.h"

namespace vrm {

/// 0 to 103 are the controller's hardware lines.
inline constexpr int kHardwareInterrupts = 104;
/// Shared with the first doorbell.
inline constexpr int kCoreDumpInterrupt = kFirstDoorbellInterrupt;
inline constexpr int kFirstIspTimerInterrupt = 8;
inline constexpr int kExternalPinInterrupt = 14;
inline constexpr int kPhysicalTimerInterrupt = 105;
inline constexpr int kVirtualTimerInterrupt = 106;
inline constexpr int kFirstMailboxInterrupt = 107;
inline constexpr int kMailboxInterrupts = 4;

}  // namespace vrm

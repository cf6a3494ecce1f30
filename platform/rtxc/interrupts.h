// Interrupt numbers, as handlers are registered under them. How many lines and mailboxes the
// controller has is its register map's.

#pragma once

#include "platform/abi/channel_table.h"
#include "platform/rtxc/registers/interrupt_controller.h"

namespace vrm {

/// The first numbers are the controller's hardware lines.
inline constexpr int kHardwareInterrupts = interrupt_controller::kHardwareLines;
/// Shared with the first doorbell.
inline constexpr int kCoreDumpInterrupt = kFirstDoorbellInterrupt;
inline constexpr int kFirstIspTimerInterrupt = 8;
inline constexpr int kExternalPinInterrupt = 14;
inline constexpr int kPhysicalTimerInterrupt = 105;
inline constexpr int kVirtualTimerInterrupt = 106;
inline constexpr int kFirstMailboxInterrupt = 107;
inline constexpr int kMailboxInterrupts = interrupt_controller::kMailboxes;

}  // namespace vrm

// The kernel-trace events that the command controller and its workers mark. The controller, which
// owns the back channel and the time profiler, defines the calls; the folders beneath it mark
// their events through this header.

#pragma once

#include <cstdint>

namespace irisk {

enum class eControllerTraceEvent : uint32_t {
  k3AEnable = 377,
  kProfileStart = 417,
  kStartDone = 418,
  kChannelStart = 419,
  kPowerOnStart = 420,
  kPoolManagerCreated = 421,
  kControllerReady = 422,
  kImageFlowHardwareStarted = 423,
  kServicesCreated = 424,
  kImageFlowSetupDone = 425,
  kConfigSelect = 426,
  kChannelReset = 427,
  kConfigSelectDone = 428,
  kOutputConfigSet = 429,
  kCropSet = 430,
  kConfigApplied = 431,
  kParallelJobStarted = 434,
  kParallelJobDone = 435,
};

/// The event's name less its "KTRACE_EVENT_" prefix; "UNKNOWN_EVENT" for another code.
const char* TraceEventName(uint32_t code);

/// Marks the event in the time profiler and on the back channel, where they exist. For tasks only.
void TraceEventMark(uint32_t code);
inline void TraceEventMark(eControllerTraceEvent event) {
  TraceEventMark(static_cast<uint32_t>(event));
}

/// Posts a board-support trace event to the host, with the current task, where the back channel
/// exists: the board module's route to the host, which the controller installs.
void BoardTraceToHost(uint32_t code);

}  // namespace irisk

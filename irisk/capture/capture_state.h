// Where a capture core stands: its capture from idle through streaming to stopped, the two helper
// tasks (the sensor's boot, the capture preparation) that it waits for, and the room for the names
// of its table-driven machines.

#pragma once

#include <cstddef>
#include <cstdint>

namespace irisk {

/// The capture state.
enum eCaptureState : uint32_t {
  kCaptureIdle = 0,
  kCaptureStarted = 1,
  kCaptureStreaming = 2,  // the first frame done after the streaming start
  kCaptureStopping = 3,
  kCaptureStopped = 4,
};

/// The sensor's boot, and the capture preparation.
enum eTaskState : uint8_t { kTaskIdle = 0, kTaskRunning = 1, kTaskDone = 2 };

/// Room for the name of one of the core's table-driven machines: the core's name and a suffix.
inline constexpr size_t kCaptureMachineName = 48;

}  // namespace irisk

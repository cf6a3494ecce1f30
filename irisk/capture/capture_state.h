// Where a capture core stands: its capture from idle through streaming to stopped, and the two
// helper tasks (the sensor's boot, the capture preparation) that it waits for.

#pragma once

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

}  // namespace irisk

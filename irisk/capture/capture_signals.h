// The signals of a capture core's task: a slot each in the list that the task waits on, raised by
// the interrupt handlers, timers and helper tasks and handled on the serving task.

#pragma once

#include <cstdint>

namespace irisk {

/// The slots of the capture task's signal list. The kernel's multiple wait takes the first
/// signalled entry, so the frame-completing events come before RVSync.
enum eCaptureSignal : uint32_t {
  kSignalFrameDone = 0,
  kSignalStartOfFrame,
  kSignalRVSync,
  kSignalAckReady,
  kSignalAxiError,
  kSignalSifError,
  kSignalMipiError,
  kSignalSifReset,
  kSignalSifArm,
  kSignalFlashDelay,
  kSignalFrameDoneTimeout,
  kSignalCapturePrepDone,
  kSignalProjectorTimer,
  kSignalSensorBootDone,
  kSignalSourceDone,
  kSignalReplaySifr,
  // The generation-12 class's own.
  kSignalNonImageData,
  kSignalSdp,
  kSignalSidebandError,
  kSignalCaptureReply,
  kSignalFakeFSyncTimer,
  kSignalProjectorGpio,
  kSignalTofModule,
  kCaptureSignals,
};

}  // namespace irisk

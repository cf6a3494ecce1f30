// What the capture core keeps of its serving task's kernel objects: the signals and their list,
// the spare and metadata semaphores, the general timer and the frame-done watchdog, the capture
// preparation's record, and the sensor boot's task.

#pragma once

#include <cstdint>

#include "irisk/capture/capture_signals.h"
#include "irisk/capture/capture_state.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// The capture core's task state; the core takes it in as a base.
struct sCaptureCoreTaskState {
  static constexpr int kSignalSlots = 31;

 protected:
  // Kernel objects.
  vrm::Semaphore signals_[kCaptureSignals] = {};
  vrm::Semaphore signalList_[kSignalSlots] = {};
  vrm::Semaphore spareSemaphore_ = 0;
  vrm::Semaphore metaSemaphore_ = 0;
  vrm::Timer generalTimer_ = 0;
  vrm::Timer watchdog_ = 0;
  uint64_t prepRecord_[3] = {};  // "Capture_start"'s argument: core, start argument, flag
  vrm::Task bootTask_ = 0;
  eTaskState bootPrior_ = kTaskIdle;
};

}  // namespace irisk

// The generation-6 capture filter's task: its wait signals, lock, timers and the two auxiliary
// tasks' states, with the status words that interrupt callbacks leave for the task.

#pragma once

#include <cstdint>

#include "irisk/capture/gen6/quil_records.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CISPTimer;

/// The signals, timers and auxiliary tasks of the filter's task.
struct sQuilTaskState {
  // Task and timing.
  vrm::Semaphore signals_[kQuilSignals] = {};
  mutable bool signalsHandedOver_ = false;
  vrm::Semaphore captureSemaphore_ = 0;
  vrm::Resource lock_ = 0;
  vrm::Timer watchdog_ = 0;
  vrm::Timer secondTimer_ = 0;
  CISPTimer* ispTimers_[3] = {};  // focus, projector, spare
  eQuilTaskState capturePrep_ = kQuilTaskIdle;
  uint64_t prepRecord_[3] = {};  // "Capture_start"'s start record
  eQuilTaskState sensorBoot_ = kQuilTaskIdle;
  bool deferredStreamingStart_ = false;
  bool stopPending_ = false;
  bool useCapturePrepTask_ = true;
  uint32_t axiErrors_[7] = {};
  uint32_t sifStatus_ = 0;
};

}  // namespace irisk

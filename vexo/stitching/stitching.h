// Joining the output of the two HEVC entropy engines, which code alternate rows, into one
// bitstream with the PIO DMA.
#pragma once

#include <cstdint>

#include "vrm/port/kernel.h"

namespace vexo {

/// Set by interrupt handlers; cleared by the HEVC controller before each transcode.
struct _sStitchingFlagsType {
  volatile bool transcodeDone;
  volatile bool sizesDelivered[2];  // by each engine
  volatile bool dmaError;
  volatile bool dmaDone;
};

/// A job for the stitching task.
struct _sStitchingTaskParamType {
  vrm::Semaphore wake;
  vrm::Semaphore done;

  // Under the lock.
  uint64_t destination;
  uint64_t engineBuffers[2];
  uint32_t pieces;
  bool cancelled;

  vrm::Resource lock;
  _sStitchingFlagsType* flags;
};

/// The entry of "StitchingTask"; `params` is the _sStitchingTaskParamType that it serves. Each job
/// joins the pieces as the engines deliver them, and reports whether it had to give up.
void stitchingTask(void* params);

void InitPIODMA();

/// Queues one copy. The caller must have seen a free slot.
void SetPIODMA(uint64_t destination, uint64_t source, uint32_t length, bool last);

/// Returns once the engine is idle.
void CancelPIODMA();

}  // namespace vexo

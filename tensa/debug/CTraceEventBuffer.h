// The kernel's trace of context switches, interrupt masking, interrupt vectors and user strings,
// recorded into a ring in memory shared with the host. Each time the ring has gone round, the older
// of two copies takes the lap, so that the host always finds a whole lap, numbered, to read. The
// kernel writes the ring with interrupts masked; nothing else does.
#pragma once

#include <cstdint>

#include "tensa/abi/back_channel.h"
#include "vrm/core/CObject.h"

namespace tensa {

class CTraceEventBuffer : public vrm::CObject {
 public:
  static inline CTraceEventBuffer* instance = nullptr;

  /// A second instance stops the firmware. `words` is the ring's length; recording starts at once.
  CTraceEventBuffer(const char* name, vrm::CObject* parent, uint32_t words);
  /// Resets, and clears the instance.
  ~CTraceEventBuffer() override;

  /// Pauses and disables the recording, takes the ring from the kernel, frees the three blocks
  /// and returns the mutex. Afterwards the object records nothing; a second reset does nothing.
  void Reset();

 private:
  static void CopyLap(uint32_t* ring, uint32_t capacity);

  long mutex_;
  uint32_t words_;
  uint32_t laps_ = 0;
  uint32_t* ring_ = nullptr;
  sTraceEventLap* copies_[2] = {};
};

}  // namespace tensa

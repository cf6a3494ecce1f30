// A semaphore that a task waits on for hardware, with its unit of the signal budget: both are
// taken when it is made and given back when it goes. Signal is safe in an interrupt handler.

#pragma once

#include "vrm/pools/CSignalPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CSignalSemaphore {
 public:
  CSignalSemaphore() : id_(vrm::SignalAcquire()) {}
  ~CSignalSemaphore() { vrm::SignalReturn(id_); }
  CSignalSemaphore(const CSignalSemaphore&) = delete;
  CSignalSemaphore& operator=(const CSignalSemaphore&) = delete;

  void Signal() const { vrm::os::SemaphoreSignal(id_); }
  bool Wait(int timeout = vrm::kForever) const { return vrm::os::SemaphoreWait(id_, timeout); }
  void Clear() const { vrm::os::SemaphoreClear(id_); }

 private:
  vrm::Semaphore id_;
};

}  // namespace irisk

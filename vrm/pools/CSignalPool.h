// The budget of signals: the extra semaphores that tasks wait for. Safe in an interrupt handler.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CSignalPool : public CObject {
 public:
  static inline CSignalPool* instance = nullptr;

  CSignalPool(const char* name, CObject* parent, uint64_t count);
  ~CSignalPool() override { instance = nullptr; }

  bool Acquire();
  void Return();

  uint64_t Capacity() const { return capacity_; }
  uint64_t Available() const { return free_; }
  void Info() const override;

 private:
  uint64_t capacity_;
  uint64_t free_;
  uint64_t exchanged_ = 0;
  uint64_t watermark_ = 0;
};

/// A semaphore and its unit of the budget, to give to the Spawn of an I/O object or a controller,
/// which returns both when its task ends. Stops the firmware when either pool is empty.
Semaphore SignalAcquire();
void SignalReturn(Semaphore signal);

}  // namespace vrm

#include "vrm/pools/CSignalPool.h"

#include <algorithm>

#include "arch/cpu.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace vrm {

CSignalPool::CSignalPool(const char* name, CObject* parent, uint64_t count)
    : CObject(name, parent), capacity_(count), free_(count) {
  instance = this;
}

bool CSignalPool::Acquire() {
  arch::IrqMask mask;
  if (free_ == 0) {
    return false;
  }
  --free_;
  ++exchanged_;
  watermark_ = std::max(watermark_, capacity_ - free_);
  return true;
}

void CSignalPool::Return() {
  arch::IrqMask mask;
  free_ = std::min(free_ + 1, capacity_);
}

void CSignalPool::Info() const {
  CObject::Info();
  InfoPrint("  pool = %d\n", static_cast<int>(capacity_));
  InfoPrint("  in-use = %zu, watermark = %zu\n", capacity_ - free_, watermark_);
  InfoPrint("  free = %zu\n", free_);
  InfoPrint("  exchanged = %zu\n", exchanged_);
}

Semaphore SignalAcquire() {
  const bool signalAvail = CSignalPool::instance->Acquire();
  VRM_ASSERT(signalAvail == true);
  const Semaphore signal = CSemaphorePool::instance->Acquire();
  VRM_ASSERT_TEXT(signal != 0, "semaArray[index] != (SEMA)0");
  return signal;
}

void SignalReturn(Semaphore signal) {
  CSemaphorePool::instance->Return(signal);
  CSignalPool::instance->Return();
}

}  // namespace vrm

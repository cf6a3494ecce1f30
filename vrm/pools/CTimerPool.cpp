#include "vrm/pools/CTimerPool.h"

#include <algorithm>

#include "vrm/pools/CScopedLock.h"

namespace vrm {

CTimerPool::CTimerPool(const char* name, CObject* parent, uint64_t count)
    : CObject(name, parent), slots_(count), free_(count) {
  instance = this;
}

Timer CTimerPool::Acquire() {
  CScopedLock lock(lock_);
  const Timer timer = free_ != 0 ? os::TimerAllocate() : 0;
  if (timer == 0) {
    return 0;
  }
  while (slots_[cursor_] != 0) {
    cursor_ = (cursor_ + 1) % slots_.size();
  }
  slots_[cursor_] = timer;
  --free_;
  ++exchanged_;
  watermark_ = std::max(watermark_, slots_.size() - free_);
  return timer;
}

void CTimerPool::Return(Timer timer) {
  CScopedLock lock(lock_);
  Timer* slot = std::find(slots_.begin(), slots_.end(), timer);
  if (timer != 0 && slot != slots_.end()) {
    os::TimerFree(timer);
    *slot = 0;
    ++free_;
  }
}

void CTimerPool::Info() const {
  CObject::Info();
  InfoPrint("  pool = %d\n", static_cast<int>(slots_.size()));
  InfoPrint("  in-use = %ld, watermark = %ld\n", slots_.size() - free_, watermark_);
  InfoPrint("  free = %ld\n", free_);
  InfoPrint("  exchanged = %ld\n", exchanged_);
}

}  // namespace vrm

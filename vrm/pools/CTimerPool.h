// Kernel timers, allocated on demand up to a limit. For tasks only.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CTimerPool : public CObject {
 public:
  static inline CTimerPool* instance = nullptr;

  CTimerPool(const char* name, CObject* parent, uint64_t count);
  ~CTimerPool() override { instance = nullptr; }

  /// 0 when none is left.
  Timer Acquire();
  /// Stops the timer. One that is not the pool's is ignored.
  void Return(Timer timer);
  void Info() const override;

 private:
  CPooledResource lock_;
  CHeapArray<Timer> slots_;
  uint64_t free_;
  uint64_t exchanged_ = 0;
  uint64_t watermark_ = 0;
  uint64_t cursor_ = 0;  // where the last search stopped
};

}  // namespace vrm

// The final pass's view ahead: rings of first-pass records and of scene summaries.
#pragma once

#include <cstdint>

#include "vexo/abi/multipass_stats.h"

namespace vexo {

/// Pushing onto a full ring overwrites its oldest entry.
template <int32_t kSize, typename T>
class MPQueue {
 public:
  void Clear() { count_ = head_ = 0; }
  int32_t Count() const { return count_; }

  /// Counted from the oldest entry.
  const T& At(int32_t index) const { return entries_[(head_ + index) % kSize]; }
  const T& Head() const { return At(0); }

  /// Returns the stored copy.
  T& Push(const T& entry) {
    if (count_ == kSize) {
      Pop();
    }
    return entries_[(head_ + count_++) % kSize] = entry;
  }

  void Pop() {
    head_ = (head_ + 1) % kSize;
    --count_;
  }

 private:
  T entries_[kSize] = {};
  int32_t count_ = 0;
  int32_t head_ = 0;
};

using LookAheadQueue = MPQueue<16, _S_VEXO_MultiPassStats>;
using SceneRing = MPQueue<kLookAheadRecords, sFrameSummary>;

}  // namespace vexo

// Kernel objects as members: each comes from its pool when constructed and goes back when
// destroyed. The pools are sized for the image, so an empty one stops the firmware.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace vrm {

template <typename Pool>
class CPooled {
 public:
  CPooled() : id_(Pool::instance->ObjectAcquire()) { VRM_ASSERT(id_ != 0); }
  /// `missing` is the text the firmware stops with when the pool is empty.
  explicit CPooled(const char* missing) : id_(Pool::instance->ObjectAcquire()) {
    VRM_ASSERT_TEXT(id_ != 0, missing);
  }
  ~CPooled() { Pool::instance->Return(id_); }
  CPooled(const CPooled&) = delete;
  CPooled& operator=(const CPooled&) = delete;

  long Id() const { return id_; }
  operator long() const { return id_; }

 private:
  long id_;
};

using CPooledMailbox = CPooled<CMailboxPool>;
using CPooledResource = CPooled<CResourcePool>;

class CPooledSemaphore : public CPooled<CSemaphorePool> {
 public:
  using CPooled::CPooled;

  void Signal() const { os::SemaphoreSignal(Id()); }
  bool Wait(int timeout = kForever) const { return os::SemaphoreWait(Id(), timeout); }
  void Clear() const { os::SemaphoreClear(Id()); }

  /// The argument to register with SemaphoreCallback.
  void* AsArgument() const { return reinterpret_cast<void*>(Id()); }
};

/// Signals the semaphore that is its argument: the usual listener of a channel.
inline void SemaphoreCallback(void* semaphore) {
  os::SemaphoreSignal(reinterpret_cast<Semaphore>(semaphore));
}

/// A kernel queue of `T` with its storage.
template <typename T>
class CPooledQueue : public CPooled<CQueuePool> {
 public:
  explicit CPooledQueue(size_t depth) : storage_(depth) {
    os::QueueInit(Id(), sizeof(T), depth, storage_.data());
  }

  bool Put(const T& entry, int timeout = kForever) { return os::QueuePut(Id(), &entry, timeout); }
  bool Get(T* entry, int timeout) { return os::QueueGet(Id(), entry, timeout); }
  /// Waits for an entry.
  T Take() {
    T entry;
    Get(&entry, kForever);
    return entry;
  }
  size_t Count() const { return os::QueueCount(Id()); }
  size_t Depth() const { return storage_.size(); }

 private:
  CHeapArray<T> storage_;
};

}  // namespace vrm

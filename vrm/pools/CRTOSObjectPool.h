// The pools that hand out the kernel's queues, mailboxes, resources and semaphores, so that no code
// names one by a fixed number. Safe from any task. The classes of pooled.h hold one object for the
// life of its owner.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CRTOSObjectPool : public CObject {
 public:
  /// Does not wait: 0 when the pool is empty.
  long ObjectAcquire();
  void ObjectReturn(long id);
  long Acquire() { return ObjectAcquire(); }
  void Return(long id) { ObjectReturn(id); }

  uint64_t Capacity() const { return storage_.size(); }
  uint64_t Available() const { return os::QueueCount(queue_); }
  void Info() const override;

 protected:
  /// Keeps its free ids in a queue of the queue pool's, or in `ownQueue`.
  CRTOSObjectPool(const char* name, CObject* parent, Queue ownQueue = 0);
  ~CRTOSObjectPool() override;

  /// Fills the pool with `count` ids from `first` up.
  void Start(long first, uint64_t count);
  void Stop();

 private:
  CHeapArray<long> storage_;
  Queue queue_;
  bool queueIsPooled_;
  uint32_t watermark_ = 0;
};

/// Made first: the other pools take their queues from it.
class CQueuePool : public CRTOSObjectPool {
 public:
  static inline CQueuePool* instance = nullptr;

  CQueuePool(const char* name, CObject* parent, uint64_t count);
  ~CQueuePool() override { instance = nullptr; }
};

class CMailboxPool : public CRTOSObjectPool {
 public:
  static inline CMailboxPool* instance = nullptr;

  CMailboxPool(const char* name, CObject* parent, uint64_t count);
  ~CMailboxPool() override { instance = nullptr; }
};

class CResourcePool : public CRTOSObjectPool {
 public:
  static inline CResourcePool* instance = nullptr;

  CResourcePool(const char* name, CObject* parent, uint64_t count);
  ~CResourcePool() override { instance = nullptr; }

 private:
  void PoolInit();
};

class CSemaphorePool : public CRTOSObjectPool {
 public:
  static inline CSemaphorePool* instance = nullptr;

  CSemaphorePool(const char* name, CObject* parent, uint64_t count);
  ~CSemaphorePool() override { instance = nullptr; }

  /// Drops a signal that was left set, so that the next owner does not inherit it.
  void Return(Semaphore semaphore);

  /// The state in words, and the waiting task (0: none) unless `waiter` is null.
  static const char* SemaStatus(Semaphore semaphore, Task* waiter = nullptr);
  /// Lists the semaphores that are set or waited for.
  void Status(Outputter print, const char* title, bool delimit) const;
  void Info() const override;

 private:
  void PoolInit();
};

}  // namespace vrm

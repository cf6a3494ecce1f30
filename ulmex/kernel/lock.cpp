// Thread locks. The word holds the owner's record and two flags; without contention, locking and
// unlocking are one compare-and-swap each.

#include "ulmex/kernel/lock.h"

#include <algorithm>

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/thread_internal.h"

namespace {

constexpr uintptr_t kMayHaveWaiters = 1 << 0;
constexpr uintptr_t kNoHandOff = 1 << 1;  // an unlock frees the lock; the waiter has to retake it
constexpr uintptr_t kFlags = kMayHaveWaiters | kNoHandOff;

ULX_thread* owner_of(uintptr_t word) { return reinterpret_cast<ULX_thread*>(word & ~kFlags); }

const ULX_lock* awaited_lock(const ULX_thread* waiter) {
  return static_cast<const ULX_lock*>(const_cast<const void*>(waiter->rt_wait_obj));
}

/// Takes the lock if that is possible by now; otherwise sleeps until an unlock and returns false.
bool take_or_sleep(ULX_lock* lock, ULX_thread* self) {
  ulx_sched_guard guard;
  ULX_thread* owner = owner_of(lock->word);
  if (owner == nullptr || owner == self) {
    lock->word |= reinterpret_cast<uintptr_t>(self);
    return true;
  }
  lock->word |= kMayHaveWaiters;
  ulx_thread_make_waiting(self, ULX_THRSTATE_LOCK_WAIT, lock);
  ulx_scheduler.lock_waiters.append(self);
  // The loan goes one step only, not on to whoever holds a lock that the owner waits for.
  if (!ulx_is_placeholder(owner)) {
    ulx_thread_update_priority(owner);
  }
  guard.reschedule();
  return false;
}

[[gnu::noinline]] ULX_status lock_contended(ULX_lock* lock) {
  if (!ulx_port_in_thread_context()) {
    ULX_abort("ThLock:%p", static_cast<void*>(lock));
  }
  ULX_thread* self = ulx_current_thread();
  if (ulx_is_placeholder(self)) {
    return ULX_ST_NO_THREAD;
  }
  while (!take_or_sleep(lock, self)) {
  }
  return ULX_ST_OK;
}

[[gnu::noinline]] ULX_status unlock_contended(ULX_lock* lock) {
  ulx_sched_guard guard;
  ULX_thread* self = ulx_current_thread();
  if (owner_of(lock->word) != self) {
    return ULX_ST_BUSY;
  }

  ULX_thread* best = nullptr;
  size_t waiters = 0;
  for (ULX_thread* waiter : ulx_scheduler.lock_waiters) {
    if (awaited_lock(waiter) == lock) {
      ++waiters;
      if (best == nullptr || waiter->priority > best->priority) {
        best = waiter;
      }
    }
  }

  lock->word = (lock->word & kNoHandOff) | (waiters > 1 ? kMayHaveWaiters : 0);
  if (best != nullptr) {
    if ((lock->word & kNoHandOff) == 0) {
      lock->word |= reinterpret_cast<uintptr_t>(best);
    }
    ulx_scheduler.lock_waiters.remove(best);
    guard.reschedule_if(ulx_thread_make_runnable(best));
    guard.reschedule_if(ulx_thread_update_priority(self));
  }
  return ULX_ST_OK;
}

}  // namespace

uint8_t ulx_thread_effective_priority(const ULX_thread* thread) {
  uint8_t priority = thread->base_priority;
  for (const ULX_thread* waiter : ulx_scheduler.lock_waiters) {
    if (ULX_lock_owner(awaited_lock(waiter)) == thread) {
      priority = std::max(priority, waiter->priority);
    }
  }
  return priority;
}

ULX_status ULX_lock_init(ULX_lock* lock) {
  lock->word = 0;
  return ULX_ST_OK;
}

ULX_thread* ULX_lock_owner(const ULX_lock* lock) { return owner_of(ulx_atomic_load(&lock->word)); }

ULX_status ULX_lock_try(ULX_lock* lock) {
  const uintptr_t word = ulx_atomic_load(&lock->word);
  const uintptr_t flags = word & kFlags;
  if (ulx_atomic_swap_if(&lock->word, flags, ulx_scheduler._ulx_current_threads | flags)) {
    return ULX_ST_OK;
  }
  return owner_of(word) == ulx_current_thread() ? ULX_ST_ALREADY_OWNED : ULX_ST_BUSY;
}

ULX_status ULX_lock_lock(ULX_lock* lock) {
  const ULX_status status = ULX_lock_try(lock);
  return status == ULX_ST_BUSY ? lock_contended(lock) : status;
}

ULX_status ULX_lock_unlock(ULX_lock* lock) {
  const uintptr_t kept = lock->word & kNoHandOff;
  if (ulx_atomic_swap_if(&lock->word, ulx_scheduler._ulx_current_threads | kept, kept)) {
    return ULX_ST_OK;
  }
  return unlock_contended(lock);
}

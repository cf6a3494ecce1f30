// Recursive mutexes and once flags on top of the thread lock.

#include "ulmex/kernel/thread_mutex.h"

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/thread.h"

// Both mutex calls keep a recursion count that only the holder of the thread lock touches. It
// rises with each lock, and the unlock that returns it to 0 frees the lock; a plain mutex stays at
// -1. ULX_call_once runs its function under such a mutex.
int ULX_thread_mutex_lock(ULX_thread_mutex* mtx) {
  ULX_ASSERT(mtx != NULL);
  const ULX_status status = ULX_lock_lock(&mtx->lock);
  if (ULX_ST_IS_ERROR(status)) {
    return ULX_THREAD_ERROR;
  }
  if (mtx->recursion == ULX_MUTEX_NOT_RECURSIVE) {
    return status == ULX_ST_OK ? 0 : ULX_THREAD_ERROR;
  }
  ++mtx->recursion;
  ULX_ASSERT(mtx->recursion < 1000000);
  return 0;
}

int ULX_thread_mutex_unlock(ULX_thread_mutex* mtx) {
  ULX_ASSERT(mtx != NULL);
  if (ULX_lock_owner(&mtx->lock) != _ulx_thread_get_current_thread_pointer()) {
    return ULX_THREAD_ERROR;
  }
  if (mtx->recursion == ULX_MUTEX_NOT_RECURSIVE || --mtx->recursion == 0) {
    ULX_lock_unlock(&mtx->lock);
  }
  return 0;
}

void ULX_call_once(ULX_once_flag* flag, void (*function)()) {
  ULX_ASSERT(flag != NULL);
  // This load spares later callers the mutex; the flag is set only after the function has
  // returned.
  if (!ulx_atomic_load(&flag->called) && ULX_thread_mutex_lock(&flag->mutex) == 0) {
    if (!flag->called) {  // another thread may have been first at the mutex
      function();
      ulx_atomic_store(&flag->called, true);
    }
    ULX_thread_mutex_unlock(&flag->mutex);
  }
  ULX_ASSERT(flag->called == true);
}

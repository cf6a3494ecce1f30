// The kernel's sleeping lock. A waiter lends its priority to the owner, and an unlock hands the
// lock straight to the most urgent waiter. It does not nest.

#pragma once

#include <cstdint>

#include "ulmex/kernel/status.h"

struct ULX_thread;

/// A zero-filled one is valid and free.
struct ULX_lock {
  uintptr_t word = 0;
};

ULX_status ULX_lock_init(ULX_lock* lock);

/// Blocks while another thread owns the lock; ULX_ST_ALREADY_OWNED if the caller does. For threads
/// and the boot context.
ULX_status ULX_lock_lock(ULX_lock* lock);
/// ULX_ST_OK, ULX_ST_ALREADY_OWNED or ULX_ST_BUSY. Any context.
ULX_status ULX_lock_try(ULX_lock* lock);
/// ULX_ST_BUSY if the caller is not the owner.
ULX_status ULX_lock_unlock(ULX_lock* lock);
/// Null while free.
ULX_thread* ULX_lock_owner(const ULX_lock* lock);

/// Unlocks only if `status`, from the matching lock call, says that that call took the lock.
inline void ulx_lock_unlock_if_taken(ULX_lock* lock, ULX_status status) {
  if (status == ULX_ST_OK) {
    ULX_lock_unlock(lock);
  }
}

/// Holds a lock for a scope, and leaves it held if the thread owned it before.
class ULX_lock_guard {
 public:
  explicit ULX_lock_guard(ULX_lock* lock) : lock_(lock), status_(ULX_lock_lock(lock)) {}
  ~ULX_lock_guard() { ulx_lock_unlock_if_taken(lock_, status_); }
  ULX_lock_guard(const ULX_lock_guard&) = delete;
  ULX_lock_guard& operator=(const ULX_lock_guard&) = delete;

  ULX_status status() const { return status_; }

 private:
  ULX_lock* lock_;
  ULX_status status_;
};

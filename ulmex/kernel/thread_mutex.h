// Mutexes that may be recursive, and once flags. Threads only.

#pragma once

#include <cstdint>

#include "ulmex/kernel/lock.h"

inline constexpr int32_t ULX_MUTEX_NOT_RECURSIVE = -1;

/// Recursive unless `recursion` starts as ULX_MUTEX_NOT_RECURSIVE.
struct ULX_thread_mutex {
  ULX_lock lock;
  int32_t recursion = 0;
};

/// Return 0, or ULX_THREAD_ERROR: for locking a plain mutex twice, or unlocking another's.
int ULX_thread_mutex_lock(ULX_thread_mutex* mtx);
int ULX_thread_mutex_unlock(ULX_thread_mutex* mtx);

struct ULX_once_flag {
  bool called = false;
  ULX_thread_mutex mutex;
};

/// Runs `function` if no call with this flag has yet. Nobody returns before it has finished.
void ULX_call_once(ULX_once_flag* flag, void (*function)());

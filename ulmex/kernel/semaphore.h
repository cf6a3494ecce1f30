// Binary semaphores. A signal goes to the most urgent waiter, or else stays set; it is not counted.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

struct ULX_thread;

/// A zero-filled one is valid and not signalled.
struct ULX_semaphore {
  uintptr_t word = 0;
};

ULX_status ULX_semaphore_init(ULX_semaphore* semaphore);
ULX_status ULX_semaphore_uninit(ULX_semaphore* semaphore);

/// ULX_ST_OK if a waiter got the signal, else ULX_ST_NO_WAITER. Any context.
ULX_status ULX_semaphore_signal(ULX_semaphore* semaphore);
/// Takes the signal, or returns ULX_ST_BUSY. Any context.
ULX_status ULX_semaphore_try(ULX_semaphore* semaphore);
/// ULX_ST_SIGNALED, ULX_ST_WAITER_PRESENT or ULX_ST_NO_WAITER. Any context.
ULX_status ULX_semaphore_status(const ULX_semaphore* semaphore);
/// The thread that the next signal would wake, or null. Any context.
ULX_thread* ulx_semaphore_first_waiter(const ULX_semaphore* semaphore);

// The waits are for threads. All but a lone wait without a timeout need waiter records, and fail
// with ULX_ST_NO_MEMORY if those can be neither found nor allocated.

ULX_status ULX_semaphore_wait(ULX_semaphore* semaphore);
/// ULX_ST_TIMEOUT when the time runs out; 0 only polls.
ULX_status ULX_semaphore_wait_timeout(ULX_semaphore* semaphore, int64_t microseconds);
/// Takes the first signal on a null-terminated list; `out_semaphore`, if given, tells which.
ULX_status ULX_semaphore_wait_multiple(ULX_semaphore** out_semaphore, ULX_semaphore* const list[]);

/// Makes sure that `threads` x `semaphores_each` waiter records are free.
ULX_status ULX_semaphore_preallocate(size_t threads, size_t semaphores_each);

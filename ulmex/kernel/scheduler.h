// The scheduler: strictly by priority, preemptive, with an optional time slice among equals.
//
// There is no idle thread. A thread that blocks while nothing else can run waits in place.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

inline constexpr uint32_t ULX_SCHEDULER_SKIP_STATIC_THREADS = 1u << 0;

/// Turns time slicing on, and creates the static threads unless the flags say not to.
void _ulx_scheduler_init_quantum(uint32_t flags, uint32_t quantum_us);

/// True once `main` has adopted the boot context. Any context.
bool ulx_scheduler_is_running();
/// The number of threads that are ready, the running one included. Any context.
size_t ulx_scheduler_runnable_count();

/// Sleeps. A duration of 0 or less is ULX_ST_INVALID_PARAMETER.
ULX_status ULX_scheduler_pause(int64_t microseconds);

/// Holds off preemption, but not interrupts, and returns whether it was held off already. The
/// caller must not block until it has unlocked.
bool ULX_scheduler_lock();
void ULX_scheduler_unlock(bool previous);

class ULX_scheduler_guard {
 public:
  ULX_scheduler_guard() : previous_(ULX_scheduler_lock()) {}
  ~ULX_scheduler_guard() { ULX_scheduler_unlock(previous_); }
  ULX_scheduler_guard(const ULX_scheduler_guard&) = delete;
  ULX_scheduler_guard& operator=(const ULX_scheduler_guard&) = delete;

 private:
  bool previous_;
};

/// Lets the most urgent ready thread run: now in a thread, on the way out in an IRQ handler.
///
/// A thread that gets here with IRQs masked stops the firmware ("ThIntr"), unless it has locked
/// the scheduler. So does every call that wakes a more urgent thread.
void ulx_thread_switch();

// Wait channels. Any address is a channel. A thread names it, tests its condition and then
// blocks; a wake-up in between takes the name away, so that the thread does not block.

/// Names the channel that the caller is about to block on; null takes that back.
void ulx_thread_set_wait_object(const volatile void* channel);
/// Blocks on the named channel. Returns at once if none is named (any longer).
ULX_status ulx_thread_block_current();
/// Wakes every thread that names the channel; ULX_ST_NO_WAITER if none does. Any context.
ULX_status ulx_thread_wakeup(const volatile void* channel);

/// Blocks until `done()` holds. Whoever makes it hold must then wake the channel.
template <class Predicate>
void ulx_thread_wait_until(const volatile void* channel, Predicate done) {
  for (ulx_thread_set_wait_object(channel); !done(); ulx_thread_set_wait_object(channel)) {
    ulx_thread_block_current();
  }
  ulx_thread_set_wait_object(nullptr);
}

// Run loops and the event sources that they serve. All service code runs on a run loop, one
// callback at a time; interrupts and timers only signal sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/kalp/callback.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/kernel/workloop.h"

namespace lumo {

struct RunLoop : ULX_workloop {};

struct RunLoopEventSource : ULX_workitem {
  Callback<void()> action;
  uint64_t signalTicks = 0;  // when it was last signalled
};

struct TimerEventSource : RunLoopEventSource {
  _ulx_timer_call timer;
  uint64_t interval = 0;  // µs
  bool periodic = false;
};

struct ThreadSettings {
  const char* name;
  size_t stackSize;
  unsigned priority;  // higher runs first
};

/// Starts the loop's thread. With a null stack the kernel allocates one. The first call also starts
/// the pulse watchdog, which watches the loops that are handed to it.
void RunLoop_init(RunLoop& loop, const ThreadSettings& settings, void* stack);

/// The same on the heap. A page-aligned stack is first mapped again where an overrun faults, and
/// the loop runs on it there.
RunLoop& RunLoop_create(const ThreadSettings& settings, void* stack = nullptr);

/// The loop "main": the boot passes, the host endpoints and the sensors run there.
RunLoop& RunLoop_main();
void RunLoop_setMain(RunLoop& loop);

/// The caller's loop, or "main" on a thread that is none.
RunLoop& RunLoop_current();

// Both wait for the loop's running callback, if another thread calls them.
void RunLoop_addEventSource(RunLoop& loop, RunLoopEventSource& source);
void RunLoop_removeEventSource(RunLoop& loop, RunLoopEventSource& source);

/// Initialises the source, adds it and enables it.
void RunLoop_attach(RunLoop& loop, RunLoopEventSource& source, Callback<void()> action);

/// Serves the loop until the flag is set. Whoever sets it from elsewhere calls RunLoop_wake.
void RunLoop_runUntil(RunLoop& loop, const volatile bool* flag);
void RunLoop_wake(RunLoop& loop);

/// Leave the source disabled and on no loop.
void RunLoopEventSource_initCallback(RunLoopEventSource& source, Callback<void()> action);
inline void RunLoopEventSource_init(RunLoopEventSource& source, void (*function)(void*),
                                    void* argument) {
  RunLoopEventSource_initCallback(source, {function, argument});
}

// An interrupt handler may use everything from here on.

void RunLoopEventSource_enable(RunLoopEventSource& source);
void RunLoopEventSource_disable(RunLoopEventSource& source);

/// Has an enabled source run once, however often it is signalled before then.
void RunLoopEventSource_signal(RunLoopEventSource& source);

/// The same as a plain function, for a driver that calls back with a user word.
void RunLoopEventSource_signalHook(void* source);

void TimerEventSource_init(TimerEventSource& source, Callback<void()> action);

/// Enables the source and starts its timer with the stored interval.
void TimerEventSource_arm(TimerEventSource& source);

/// Periodic if `periodicUs` is not 0, else once after `oneShotUs`.
void TimerEventSource_start(TimerEventSource& source, uint64_t oneShotUs, uint64_t periodicUs = 0);

/// Stops the timer and forgets an expiry that has not run yet.
void TimerEventSource_cancel(TimerEventSource& source);

/// Cancels and disables.
void TimerEventSource_stop(TimerEventSource& source);

}  // namespace lumo

// What the services may do in the context that calls them. Logging and tracing have to work from
// everywhere, so they ask.
#pragma once

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/scheduler.h"

/// A thread that has masked interrupts cannot give way to one that it wakes.
inline bool ulx_context_may_wake() {
  return !ULX_arch_in_thread_context() || ULX_are_interrupts_enabled() ||
         !ulx_scheduler_is_running();
}

inline bool ulx_context_may_block() {
  if (!ULX_arch_in_thread_context() || !ULX_are_interrupts_enabled() ||
      !ulx_scheduler_is_running()) {
    return false;
  }
  const bool scheduler_was_locked = ULX_scheduler_lock();
  ULX_scheduler_unlock(scheduler_was_locked);
  return !scheduler_was_locked;
}

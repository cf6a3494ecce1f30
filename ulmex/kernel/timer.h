// Software timers: caller-owned records in one list, sorted by deadline.
//
// Every call may be made from any context. Callbacks run in interrupt context; they must not
// block, but may arm and cancel timers.

#pragma once

#include <cstdint>

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/tailq.h"

/// The caller fills `callback` and `user`, and cancels the timer before its memory goes away.
struct _ulx_timer_call {
  void (*callback)(void* user) = nullptr;
  void* user = nullptr;
  uint64_t deadline = 0;  // timebase ticks
  uint64_t period = 0;    // ticks; 0 for one shot
  ulx_tailq_link<_ulx_timer_call> link = {};
};

/// Arm a timer, moving it if it is armed already. Equal deadlines fire in the order of arming.
void ULX_timer_call_after(_ulx_timer_call* timer, int64_t microseconds);
void ULX_timer_call_every(_ulx_timer_call* timer, int64_t microseconds);
/// Arms a timer for the deadline and period that the caller has filled in.
void ulx_timer_insert(_ulx_timer_call* timer);
/// Harmless if the timer is not armed.
void ULX_timer_cancel(_ulx_timer_call* timer);

inline bool ulx_timer_is_armed(const _ulx_timer_call* timer) { return timer->link.is_linked(); }

/// The earliest deadline in ticks; false if no timer is armed.
bool ulx_timer_next_deadline(uint64_t* out_deadline);
/// Programs the hardware again, after it has lost its state or the timebase has been set.
void ulx_timer_reprogram();

/// Hold off the timer list. The unlock takes what the lock returned.
ULX_status ulx_timer_lock();
void ulx_timer_unlock(ULX_status state);

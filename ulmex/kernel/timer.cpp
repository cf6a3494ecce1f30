// Software timers. The decrementer is always armed for the first of the list.

#include "ulmex/kernel/timer.h"

#include <algorithm>

#include "ulmex/kernel/timebase.h"

namespace {

/// Some thousand years: long enough for any "for ever", short enough for the tick arithmetic.
constexpr int64_t kLongestMicroseconds = int64_t{1} << 55;

constinit ULX_spin_lock timer_lock;
constinit ulx_tailq<_ulx_timer_call, &_ulx_timer_call::link> timers;
bool handler_registered = false;
bool rates_agree = false;  // the decrementer counts timebase ticks

void run_expired(void*);

uint64_t to_ticks(int64_t microseconds) {
  return ulx_timebase_us_to_ticks(std::clamp<int64_t>(microseconds, 0, kLongestMicroseconds));
}

void program_hardware() {
  ULX_device* device = &armv8_decrementer;
  const ULX_oneshot_methods& decrementer = ulx_oneshot_methods(device);
  if (timers.empty()) {
    ULX_dev_control(device, ULX_TIME_ENABLE, false);
    return;
  }
  if (!handler_registered) {
    handler_registered = true;
    decrementer.set_handler(device, run_expired, nullptr);
    rates_agree = ulx_timebase_us_to_ticks(1) == decrementer.us_to_ticks(device, 1);
  }
  const uint64_t now = ulx_timebase_get_ticks();
  const uint64_t ticks = std::max(timers.first()->deadline, now) - now;
  if (rates_agree || ticks == 0) {
    decrementer.arm(device, ticks);
  } else {
    ulx_oneshot_arm_after(device, ulx_timebase_ticks_to_us(ticks));
  }
}

void place(_ulx_timer_call* timer) {
  timers.insert_before_first(
      timer, [timer](const _ulx_timer_call* other) { return other->deadline > timer->deadline; });
}

void arm(_ulx_timer_call* timer, uint64_t ticks, uint64_t period) {
  ULX_spin_guard lock(&timer_lock);
  timer->deadline = ulx_timebase_get_ticks() + ticks;
  timer->period = period;
  ulx_timer_insert(timer);
}

/// Returns null, with the hardware set for what comes next, if no timer is due.
_ulx_timer_call* take_expired() {
  ULX_spin_guard lock(&timer_lock);
  _ulx_timer_call* timer = timers.first();
  if (timer == nullptr || ulx_timebase_get_ticks() < timer->deadline) {
    program_hardware();
    return nullptr;
  }
  timers.remove(timer);
  if (timer->period != 0) {
    timer->deadline += timer->period;  // not from now, so that a late expiry causes no drift
    place(timer);
  }
  return timer;
}

void run_expired(void*) {
  while (const _ulx_timer_call* timer = take_expired()) {
    if (timer->callback != nullptr) {
      timer->callback(timer->user);
    }
  }
}

}  // namespace

void ulx_timer_insert(_ulx_timer_call* timer) {
  ULX_spin_guard lock(&timer_lock);
  const bool was_first = timers.first() == timer;
  if (ulx_timer_is_armed(timer)) {
    timers.remove(timer);
  }
  if (timers.empty()) {
    ULX_dev_control(&armv8_decrementer, ULX_TIME_ENABLE, true);
  }
  place(timer);
  if (was_first || timers.first() == timer) {
    program_hardware();
  }
}

void ULX_timer_call_after(_ulx_timer_call* timer, int64_t microseconds) {
  arm(timer, to_ticks(microseconds), 0);
}

void ULX_timer_call_every(_ulx_timer_call* timer, int64_t microseconds) {
  const uint64_t period = to_ticks(microseconds);
  arm(timer, period, period);
}

void ULX_timer_cancel(_ulx_timer_call* timer) {
  ULX_spin_guard lock(&timer_lock);
  if (ulx_timer_is_armed(timer)) {
    const bool was_first = timers.first() == timer;
    timers.remove(timer);
    if (was_first) {
      program_hardware();
    }
  }
}

bool ulx_timer_next_deadline(uint64_t* out_deadline) {
  ULX_spin_guard lock(&timer_lock);
  if (!timers.empty()) {
    *out_deadline = timers.first()->deadline;
  }
  return !timers.empty();
}

void ulx_timer_reprogram() {
  ULX_spin_guard lock(&timer_lock);
  program_hardware();
}

ULX_status ulx_timer_lock() { return ulx_spin_lock_irq(&timer_lock); }

void ulx_timer_unlock(ULX_status state) { ulx_spin_unlock_irq_status(&timer_lock, state); }

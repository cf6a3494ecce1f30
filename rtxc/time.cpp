// The tick, the alarms behind delays and time-outs, and timers.

#include <algorithm>
#include <limits>

#include "base/bits.h"
#include "rtxc/kernel.h"

namespace rtxc {
namespace {

// Either source may be unset, in which case rtxc_logger_timestamp returns 0.
uint64_t (*taskTimestamp)();
uint64_t (*handlerTimestamp)();

void TimerExpire(void* owner) {
  auto* timer = static_cast<Timer*>(owner);
  // A period of 0 makes a one-shot timer. KS_ISRtick has already unlinked the alarm, so it may be
  // started again here.
  if (timer->period > 0) {
    StartAlarm(&timer->alarm, timer->period, TimerExpire, timer);
  }
  Signal(timer->semaphore);
}

}  // namespace

// Keeps the list sorted by deadline. Equal deadlines expire in the order they were started: at
// tick 100, 5 ticks give 105, which goes behind an existing 105 and ahead of 110. The alarm must
// not be in the list already.
void StartAlarm(Alarm* alarm, TICKS ticks, void (*expire)(void*), void* owner) {
  const uint64_t deadline = kernel.now + ticks;
  Alarm** link = &kernel.alarms;
  while (*link != nullptr && (*link)->deadline <= deadline) {
    link = &(*link)->next;
  }
  *alarm = {.next = *link, .deadline = deadline, .expire = expire, .owner = owner};
  *link = alarm;
}

// The alarm must be in the list, or the walk runs past its end; callers test expire first, as null
// marks an alarm that is not running.
void CancelAlarm(Alarm* alarm) {
  Alarm** link = &kernel.alarms;
  while (*link != alarm) {
    link = &(*link)->next;
  }
  *link = alarm->next;
  alarm->expire = nullptr;
}

}  // namespace rtxc

using namespace rtxc;

void KS_ISRtick() {
  IrqMask mask;
  ++kernel.now;
  while (kernel.alarms != nullptr && kernel.alarms->deadline <= kernel.now) {
    // A copy, because CancelAlarm clears expire, and the callback may start the same alarm again.
    const Alarm due = *kernel.alarms;
    CancelAlarm(kernel.alarms);
    due.expire(due.owner);
  }
  // Comes before Reschedule, so that an idle task made urgent by a touched guard is switched to at
  // once.
  StackGuardTick();
  Reschedule();
}

uint64_t KS_inqtime() { return kernel.now; }

TIMER KS_alloc_timer() {
  IrqMask mask;
  for (Timer& timer : kernel.timers) {
    if (!timer.allocated) {
      timer = {.allocated = true};
      return kernel.timers.IdOf(&timer);
    }
  }
  return 0;
}

void KS_free_timer(TIMER id) {
  KS_stop_timer(id);
  kernel.timers[id].allocated = false;
}

KSRC KS_start_timer(TIMER id, TICKS ticks, TICKS period, SEMA semaphore) {
  IrqMask mask;
  Timer& timer = kernel.timers[id];
  if (!timer.allocated) {
    return RC_ILLEGAL_ARGUMENT;
  }
  KS_stop_timer(id);
  timer.period = period;
  timer.semaphore = semaphore;
  // At least one tick, so that a count of 0 or less expires at the next tick.
  StartAlarm(&timer.alarm, std::max(ticks, 1), TimerExpire, &timer);
  return RC_GOOD;
}

KSRC KS_restart_timer(TIMER id, TICKS ticks, TICKS period) {
  return KS_start_timer(id, ticks, period, kernel.timers[id].semaphore);
}

KSRC KS_stop_timer(TIMER id) {
  IrqMask mask;
  Alarm& alarm = kernel.timers[id].alarm;
  if (alarm.expire == nullptr) {
    return RC_TIMER_INACTIVE;
  }
  CancelAlarm(&alarm);
  return RC_GOOD;
}

void rtxc_timer_ticks_per_second_set(uint32_t rate) { kernel.ticksPerSecond = rate; }

// Rounds up, so a wait is not cut short: at 100 ticks a second, 15 ms give 1.5 and so 2 ticks. The
// product is taken in 64 bits and the result capped at the largest TICKS.
TICKS rtxc_timer_convert_ms_to_ticks(uint32_t milliseconds) {
  const uint64_t ticks =
      base::DivideRoundingUp(uint64_t{milliseconds} * kernel.ticksPerSecond, 1000);
  return static_cast<TICKS>(std::min<uint64_t>(ticks, std::numeric_limits<TICKS>::max()));
}

void rtxc_logger_timestamp_register(uint64_t (*source)()) { taskTimestamp = source; }
void rtxc_logger_timestamp_within_isr_register(uint64_t (*source)()) { handlerTimestamp = source; }

uint64_t rtxc_logger_timestamp() {
  const auto source = isrcnt != 0 ? handlerTimestamp : taskTimestamp;
  return source != nullptr ? source() : 0;
}

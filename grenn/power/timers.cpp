// grenn_power's four one-shot timers: the controller's period, the end of an off phase, the move to
// the upper state of an alternation and the release of the power hold. Each raises its bit of
// grenn_power from the timer interrupt; `armed` tells the handler whether the bit is still wanted,
// since a cancel may come after the timer has fired.

#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timer.h"

namespace grenn {

using events::Bit;

void arm_at(PowerTimer& timer, uint64_t due) {
  const uint64_t now = grenn_host_time();
  const uint64_t ticks = due > now ? due - now : 0;
  timer.armed = 1;
  ULX_interrupt_guard masked;
  ULX_timer_call_after(&timer.call, static_cast<int64_t>(ticks / kTicksPerMicrosecond));
}

void arm(PowerTimer& timer, uint64_t microseconds) {
  timer.armed = 1;
  ULX_interrupt_guard masked;
  ULX_timer_call_after(&timer.call, static_cast<int64_t>(microseconds));
}

void disarm(PowerTimer& timer) {
  timer.armed = 0;
  ULX_timer_cancel(&timer.call);
}

void point(PowerTimer& timer, uint32_t bit) {
  timer.call.callback = grenn_timer_event;
  timer.call.user = reinterpret_cast<void*>(uintptr_t{Bit(bit)});
  timer.armed = 0;
}

void grenn_power_arm_release_timer() {
  if (hardware().sleep_integration == 0 || !grenn_power_managed() ||
      ulx_semaphore_first_waiter(&grenn_state.sleep_permission) != nullptr) {
    return;
  }
  grenn_trace(515, 0);
  uint64_t delay = uint64_t{grenn_state.config.release_delay} * 1000;
  if (hardware().emulated != 0) {
    delay *= 10;
  }
  power.release_delay_us = delay;
  arm(power.release, delay);
}

void grenn_power_arm_period(uint64_t due) {
  // Without a period from the host there is no controller to run.
  if (block().period != 0) {
    arm_at(power.period, due);
  }
}
void grenn_power_arm_alternation(uint64_t due) { arm_at(power.alternation, due); }
void grenn_power_cancel_alternation() { disarm(power.alternation); }

void grenn_power_timers_disarm() {
  for (PowerTimer* timer : {&power.period, &power.off_phase, &power.alternation, &power.release}) {
    disarm(*timer);
  }
}

}  // namespace grenn

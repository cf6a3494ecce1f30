// The thread "power". It rests at the lowest priority, so that it naps only when nothing else can
// run, and rises to the highest for each transition.

#include <bit>

#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power_object.h"

[[gnu::weak]] void ULX_platform_set_minimum_power_state(uint32_t) {}

namespace {

bool is_low_power(uint32_t state) {
  return (state >= ULX_POWER_OFF && state <= ULX_POWER_HIBERNATE_SHARED) ||
         state == ULX_POWER_SLEEP || state == ULX_POWER_NAP;
}

bool is_running(uint32_t state) { return state == ULX_POWER_QUIESCED || state == ULX_POWER_ON; }

bool has_request(const ulx_power_object* power) {
  return power->pending_clients != 0 || power->requested != power->current;
}

void raise_priority(ulx_power_object* power) {
  ulx_thread_set_priority(power->thread, ULX_THREAD_PRIORITY_URGENT);
}

void ulx_power_priority_restore(ulx_power_object* power) {
  ULX_scheduler_guard no_switch;
  ULX_interrupt_guard masked;
  if (power->pending_clients == 0) {
    ulx_thread_set_priority(power->thread, ULX_THREAD_PRIORITY_IDLE);
  }
}

// Callbacks.

void call(ulx_power_entry entry, uint32_t from, uint32_t to) {
  if (entry.callback != nullptr) {
    entry.callback(entry.user, from, to);
  }
}

void ulx_power_call_entry(ulx_power_table* table, uint32_t place, uint32_t from, uint32_t to) {
  table->calling = place;
  call(table->entries[place], from, to);
  table->calling = ULX_POWER_NO_ENTRY;
}

/// A hold that appears on the way into a nap undoes what has been done, and gives false.
bool call_downwards(ulx_power_object* power, uint32_t from, uint32_t to) {
  ulx_power_table* table = &power->callbacks;
  for (uint32_t place = table->places(); place-- > 0;) {
    ulx_power_call_entry(table, place, from, to);
    if (power->entering == ULX_POWER_NAP && ULX_power_hold_count() != 0) {
      ulx_power_call_upwards(table, to, from, place);
      return false;
    }
  }
  return true;
}

// At the bottom, with interrupts masked.

void finish_wake(uint32_t state) {
  ulx_translator_wake();
  ULX_platform_set_minimum_power_state(ULX_MINIMUM_POWER_RELEASE);
  if (ULX_power_config.request_device != nullptr) {
    ULX_dev_control(ULX_power_config.request_device, ULX_POWER_REQUEST_SET, false);
  }
  ULX_platform_resume(state);
}

void nap(const ulx_power_object* power, uint32_t state) {
  if (ulx_scheduler_runnable_count() > 1 || power->holds != 0 || has_request(power)) {
    return;
  }
  ULX_platform_hibernate(state);
  if (ULX_power_config.idle_mode == ULX_idle_mode::plain_wait) {
    ULX_platform_set_minimum_power_state(ULX_MINIMUM_POWER_PLAIN_WAIT);
    _ulx_arch_wait_for_interrupt();
  } else {
    ULX_platform_set_minimum_power_state(ULX_MINIMUM_POWER_STAY_ON);
    ulx_arch_idle_wait();
  }
  finish_wake(state);
}

/// Returns only if the core stays powered.
void power_down(uint32_t state, bool acknowledge) {
  if (ULX_power_config.before_power_down != nullptr) {
    ULX_power_config.before_power_down();
  }
  if (acknowledge) {
    ULX_platform_ack_local_power_state(state);
  }
  if (state != ULX_POWER_SLEEP || ULX_power_config.sleep_mode != ULX_sleep_mode::retention) {
    ulx_power_down();
  }
  ulx_translator_idle();
  __ulx_arch_wait_for_interrupt_retention();
  ulx_arch_cancel_hibernate();
}

void sleep(uint32_t state, bool acknowledge) {
  ULX_platform_hibernate(state);
  // Nothing is saved for the off state, from which the image starts afresh.
  if (state == ULX_POWER_OFF || _ulx_arch_hibernate(&arm_hb_context, &arm_fp_context) != 0) {
    power_down(state, acknowledge);
  }
  finish_wake(state);
}

// Transitions.

/// From the running state `from` to the bottom of `to` and back.
void round_trip(ulx_power_object* power, uint32_t from, uint32_t to, uint32_t effective,
                bool acknowledge) {
  {
    ULX_interrupt_guard masked;
    const bool fiq_was_enabled = ULX_enable_fiq(false);
    if (to == ULX_POWER_NAP) {
      nap(power, effective);
    } else {
      sleep(effective, acknowledge);
    }
    if (power->requested == to) {
      power->current = to;
      power->requested = from;
    }
    ULX_enable_fiq(fiq_was_enabled);
  }
  power->entering = from;
  if (power->idle_nesting <= 1) {
    ulx_power_call_upwards(&power->callbacks, effective, from);
  }
  power->current = from;
}

/// False if a nap was refused or undone.
bool change_state(ulx_power_object* power, uint32_t from, uint32_t to, bool acknowledge) {
  const bool naps = to == ULX_POWER_NAP;
  if (naps && ULX_power_hold_count() != 0) {
    return false;
  }
  const uint32_t effective =
      naps && ULX_power_config.idle_mode == ULX_idle_mode::sleep ? ULX_POWER_SLEEP : to;
  power->entering = to;
  power->idle_nesting += naps;

  bool proceeds = true;
  if (to > from) {
    ulx_power_call_upwards(&power->callbacks, from, effective);
  } else if (power->idle_nesting <= 1) {
    proceeds = call_downwards(power, from, effective);
  }

  if (!proceeds) {
    power->entering = from;
  } else if (is_low_power(to)) {
    round_trip(power, from, to, effective, acknowledge);
  } else {
    power->current = to;
  }
  power->idle_nesting -= naps;
  return proceeds;
}

bool ulx_power_transition(ulx_power_object* power, uint32_t from, uint32_t to, bool acknowledge) {
  raise_priority(power);
  bool done;
  {
    ULX_lock_guard locked(&power->lock);
    done = change_state(power, from, to, acknowledge);
  }
  if (done && acknowledge) {
    ULX_platform_ack_local_power_state(power->current);
  }
  ulx_power_priority_restore(power);
  return done;
}

void change_client(ulx_power_object* power, uint32_t number) {
  raise_priority(power);
  ulx_power_client* client = &power->clients[number];
  {
    ULX_lock_guard locked(&power->lock);
    const uint32_t from = client->current;
    {
      ULX_interrupt_guard masked;
      client->current = client->requested;
      ulx_power_set_pending(power, number, false);
    }
    const uint32_t to = client->current;
    call(client->own, from, to);
    ulx_power_call_upwards(&client->callbacks, from, to);
    call(client->own, to, to);
  }
  ULX_platform_ack_remote_power_state(client->current, client->reporter);
  ulx_power_priority_restore(power);
}

void follow_request(ulx_power_object* power, uint32_t requested) {
  if (is_low_power(requested) || is_running(requested)) {
    ulx_power_transition(power, power->current, requested, true);
  } else {
    // An unknown state is turned down, unless a better request has come meanwhile.
    __atomic_compare_exchange_n(&power->requested, &requested, power->current, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
  }
}

/// Stays awake for a timer that is due too soon for a nap to pay. False if there is none.
bool wait_for_close_timer(ulx_power_object* power) {
  _ulx_timer_call timer{.callback = [](void* channel) { ulx_thread_wakeup(channel); },
                        .user = power};
  const uint64_t threshold = ULX_power_config.idle_threshold_us;
  if (threshold == 0 || !ulx_timer_next_deadline(&timer.deadline) ||
      timer.deadline > ulx_timebase_get_ticks() + ulx_timebase_us_to_ticks(threshold)) {
    return false;
  }
  ulx_timer_insert(&timer);
  ulx_thread_wait_until(power, [&] { return has_request(power) || !ulx_timer_is_armed(&timer); });
  ULX_timer_cancel(&timer);
  return true;
}

}  // namespace

void ulx_power_call_upwards(ulx_power_table* table, uint32_t from, uint32_t to,
                            uint32_t first_place) {
  for (uint32_t place = first_place; place < table->places(); ++place) {
    ulx_power_call_entry(table, place, from, to);
  }
}

void ulx_power_thread(void* power_object) {
  auto* power = static_cast<ulx_power_object*>(power_object);
  for (;;) {
    ulx_thread_wait_until(power, [power] { return has_request(power) || power->holds == 0; });
    if (const uint32_t pending = power->pending_clients; pending != 0) {
      change_client(power, std::countr_zero(pending));
    } else if (const uint32_t requested = power->requested; requested != power->current) {
      follow_request(power, requested);
    } else if (!wait_for_close_timer(power)) {
      ulx_power_transition(power, power->current, ULX_POWER_NAP, false);
    }
  }
}

void ULX_power_enable(bool drop_hold) {
  if (drop_hold) {
    ULX_power_hold(false);
  }
  ulx_power_request(ULX_POWER_ON);
  if (_ulx_power.thread != nullptr) {
    return;
  }
  // It starts suspended, so that it cannot run before it knows its own handle.
  constexpr ULX_thread_attribute kTypes[] = {ULX_THRATTR_STATE, ULX_THRATTR_POLICY};
  constexpr uintptr_t kValues[] = {ULX_THRSTATE_SUSPENDED, ULX_POLICY_RUN_TO_BLOCK};
  ULX_thread* thread = ULX_thread_create_with_attributes(
      "power", ulx_power_thread, &_ulx_power, ULX_power_config.stack, ULX_power_config.stack_size,
      ULX_THREAD_PRIORITY_MAX, std::size(kTypes), kTypes, kValues);
  ULX_REQUIRE(thread != ULX_THREAD_NONE);
  _ulx_power.thread = thread;
  raise_priority(&_ulx_power);
  ULX_thread_set_attribute(thread, ULX_THRATTR_STATE, ULX_THRSTATE_RUNNABLE);
}

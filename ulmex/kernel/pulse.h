// The pulse watchdog: stops the firmware when a work loop has not run for a whole period.

#pragma once

#include <cstdint>

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/kernel/workloop.h"

/// Watches one loop: its work item is signalled every period and must have run by the next.
struct ULX_pulse_record {
  ULX_workitem item;
  bool pulsed = false;
  void* argument = nullptr;  // names the loop to the excuse callback and in the crash message
  ULX_pulse_record* next = nullptr;
};

/// Returns non-zero to forgive a missing pulse. Runs in interrupt context.
using ULX_pulse_excuse = int (*)(void* argument);

struct ULX_pulse_watchdog {
  _ulx_timer_call timer;
  int64_t period_us = 0;
  ULX_pulse_excuse excuse = nullptr;
  bool stopped = false;
  ULX_pulse_record* records = nullptr;
};
extern ULX_pulse_watchdog ulx_pulse_watchdog;

/// Starts the watchdog. Later calls do nothing.
void ULX_pulse_init(int64_t period_us, ULX_pulse_excuse excuse);
/// Watches `loop` through the caller's record, and restarts a stopped watchdog. Threads only.
ULX_status ULX_pulse_add(ULX_pulse_record* record, ULX_workloop* loop, void* argument);
/// Stops watching until the next re-arm.
void ULX_pulse_stop();

/// Reports a sign of life. Any context.
void ULX_pulse(ULX_pulse_record* record);
/// Begins a period: forgets all pulses and asks every loop for a new one.
void ulx_pulse_rearm(ULX_pulse_watchdog* watchdog);
/// Ends a period; the timer's callback.
void ulx_pulse_check(ULX_pulse_watchdog* watchdog);

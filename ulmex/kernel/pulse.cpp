// The pulse watchdog. Records are only ever appended, so the timer callback walks them unlocked.

#include "ulmex/kernel/pulse.h"

#include "ulmex/kernel/abort.h"

constinit ULX_pulse_watchdog ulx_pulse_watchdog{
    .timer = {.callback = [](void*) { ulx_pulse_check(&ulx_pulse_watchdog); }},
};

namespace {

int report_pulse(void* record) {
  ULX_pulse(static_cast<ULX_pulse_record*>(record));
  return 0;
}

}  // namespace

void ULX_pulse_init(int64_t period_us, ULX_pulse_excuse excuse) {
  if (ulx_pulse_watchdog.period_us == 0) {
    ulx_pulse_watchdog.period_us = period_us;
    ulx_pulse_watchdog.excuse = excuse;
    ulx_pulse_rearm(&ulx_pulse_watchdog);
  }
}

ULX_status ULX_pulse_add(ULX_pulse_record* record, ULX_workloop* loop, void* argument) {
  // Nobody has asked it for a pulse in the period under way.
  *record = {.pulsed = true, .argument = argument};
  ULX_workloop_item_init(&record->item, report_pulse, record);
  if (const ULX_status status = ulx_workloop_add_item(loop, &record->item);
      ULX_ST_IS_ERROR(status)) {
    return status;
  }
  {
    ULX_interrupt_guard masked;
    ULX_pulse_record** end = &ulx_pulse_watchdog.records;
    while (*end != nullptr) {
      end = &(*end)->next;
    }
    *end = record;
  }
  if (ulx_pulse_watchdog.stopped) {
    ulx_pulse_rearm(&ulx_pulse_watchdog);
  }
  return ULX_ST_OK;
}

void ULX_pulse_stop() {
  ULX_interrupt_guard masked;
  ulx_pulse_watchdog.stopped = true;
  ULX_timer_cancel(&ulx_pulse_watchdog.timer);
}

void ULX_pulse(ULX_pulse_record* record) { record->pulsed = true; }

void ulx_pulse_rearm(ULX_pulse_watchdog* watchdog) {
  if (watchdog->period_us == 0) {
    return;
  }
  // First, so that the old period cannot end between clearing a flag and asking for the pulse.
  watchdog->stopped = false;
  ULX_timer_call_after(&watchdog->timer, watchdog->period_us);
  for (ULX_pulse_record* record = watchdog->records; record != nullptr; record = record->next) {
    record->pulsed = false;
    ulx_workitem_signal(&record->item);
  }
}

void ulx_pulse_check(ULX_pulse_watchdog* watchdog) {
  const ULX_pulse_record* silent = watchdog->records;
  while (silent != nullptr && silent->pulsed) {
    silent = silent->next;
  }
  if (silent != nullptr &&
      (watchdog->excuse == nullptr || watchdog->excuse(silent->argument) == 0)) {
    ULX_abort("No pulse on %p", silent->argument);
  }
  ulx_pulse_rearm(watchdog);
}

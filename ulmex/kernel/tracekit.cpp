// Tracekit's accounting. Everything runs with IRQs masked, readers included.

#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/thread_internal.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit_internal.h"

namespace {

ulx_trace_record boot_record;  // takes what is measured before threads run; nobody reads it
ulx_trace_record supervisor_record;
ulx_trace_record interrupt_record;
ulx_trace_record sleep_record;
ulx_trace_record pause_record;

void open(ulx_trace_record* record, uint64_t now, bool activation, bool masked) {
  record->run.start = now;
  record->run.count += activation;
  record->masked.start = masked ? now : 0;
}

void close(ulx_trace_record* record, uint64_t now) {
  record->run.close(now);
  record->masked.close(now);
}

[[gnu::noinline]] void change_pause(bool paused, bool masked) {
  if (paused == ulx_tracekit.paused) {
    return;
  }
  const uint64_t now = arch::ReadCounter();
  ulx_tracekit.paused = paused;
  if (paused) {
    open(&pause_record, now, true, masked);
    return;
  }
  const uint64_t ticks = now - pause_record.run.start;
  close(&pause_record, now);
  for (ulx_trace_slot* slot : {&ulx_tracekit.record->run, &ulx_tracekit.record->masked}) {
    slot->paused += slot->start != 0 ? ticks : 0;
  }
}

[[gnu::always_inline]] inline void enter(ULX_trace_context type, bool activation, bool masked,
                                         uint64_t now) {
  ulx_trace_record* record;
  if (type == ULX_TRACE_CONTEXT_THREAD) {
    record = ulx_current_thread()->trace;
    ulx_tracekit.id = ulx_current_thread()->id;
  } else if (type == ULX_TRACE_CONTEXT_SUPERVISOR) {
    record = &supervisor_record;
    ulx_tracekit.id = ULX_TRACE_ID_SUPERVISOR;
  } else if (type == ULX_TRACE_CONTEXT_INTERRUPT) {
    record = &interrupt_record;
    ulx_tracekit.id = ULX_TRACE_ID_INTERRUPT;
  } else {
    record = &sleep_record;
    ulx_tracekit.id = ULX_TRACE_ID_SLEEP;
  }
  close(ulx_tracekit.record, now);
  open(record, now, activation, masked);
  ulx_tracekit.record = record;
  ulx_tracekit.context = type;
}

/// The whole of a transition; the caller has a short cut for the usual case.
[[gnu::noinline]] ULX_trace_context transition(ULX_trace_context type, bool activation,
                                               bool masked) {
  const ULX_trace_context previous = ulx_tracekit.context;
  if (type == ULX_TRACE_CONTEXT_NONE || type > ULX_TRACE_CONTEXT_SLEEP ||
      !ulx_scheduler_is_running()) {
    return previous;
  }
  arch::IrqMask mask;
  if (type == ULX_TRACE_CONTEXT_PAUSE || ulx_tracekit.paused) {
    change_pause(type == ULX_TRACE_CONTEXT_PAUSE, masked);
    return previous;
  }
  const uint64_t now = arch::ReadCounter();
  if (ulx_tracekit.recording) {
    ulx_tracekit_log_masking(false, now);
    ulx_tracekit_log_switch(activation, now);
  }
  enter(type, activation, masked, now);
  if (ulx_tracekit.recording && masked) {
    ulx_tracekit_log_masking(true, now);
  }
  return previous;
}

const ulx_trace_record* find_record(uint32_t id) {
  switch (id) {
    case ULX_TRACE_ID_SLEEP:
      return &sleep_record;
    case ULX_TRACE_ID_PAUSE:
      return &pause_record;
    case ULX_TRACE_ID_INTERRUPT:
      return &interrupt_record;
    case ULX_TRACE_ID_SUPERVISOR:
      return &supervisor_record;
    case ULX_TRACE_ID_PAUSED_CONTEXT:
      return ulx_tracekit.record;
    default:
      const ULX_thread* thread = ulx_thread_from_id(id);
      return thread != nullptr ? thread->trace : nullptr;
  }
}

/// A copy of the slot, with its running interval closed.
ulx_trace_slot read_slot(uint32_t id, uint32_t kind) {
  if ((kind != ULX_TRACE_KIND_RUN && kind != ULX_TRACE_KIND_MASKED) ||
      !ulx_scheduler_is_running()) {
    return {};
  }
  ULX_lock_guard lock(&_ulx_thread_list_lock);
  arch::IrqMask mask;
  const ulx_trace_record* record = find_record(id);
  if (record == nullptr) {
    return {};
  }
  ulx_trace_slot slot = kind == ULX_TRACE_KIND_RUN ? record->run : record->masked;
  slot.close(arch::ReadCounter());
  return slot;
}

}  // namespace

constinit ulx_tracekit_state ulx_tracekit{.record = &boot_record};

ulx_trace_record* _ulx_tracekit_thread_init() {
  return static_cast<ulx_trace_record*>(ulx_calloc(1, sizeof(ulx_trace_record)));
}

ULX_trace_context _ulx_tracekit_transition_context(ULX_trace_context type, bool activation,
                                                   bool masked) {
  const ULX_trace_context previous = ulx_tracekit.context;
  const bool is_switch = type >= ULX_TRACE_CONTEXT_THREAD && type <= ULX_TRACE_CONTEXT_INTERRUPT;
  if (!is_switch || previous == ULX_TRACE_CONTEXT_NONE || ulx_tracekit.paused ||
      ulx_tracekit.recording || arch::IrqsEnabled()) [[unlikely]] {
    return transition(type, activation, masked);
  }
  enter(type, activation, masked, arch::ReadCounter());
  return previous;
}

uint64_t ULX_tracekit_get_ticks(uint32_t id, uint32_t kind) {
  const ulx_trace_slot slot = read_slot(id, kind);
  return slot.total - slot.paused;
}

uint64_t ULX_tracekit_get_time(uint32_t id, uint32_t kind) {
  return ulx_timebase_ticks_to_us(ULX_tracekit_get_ticks(id, kind));
}

uint64_t ULX_tracekit_get_count(uint32_t id, uint32_t kind) { return read_slot(id, kind).count; }

// Tracekit's state, and the part of it that runs whenever interrupts are masked. Internal.

#pragma once

#include <cstdint>

#include "arch/timer.h"
#include "ulmex/kernel/tracekit.h"

/// In ticks of the raw counter, so that setting the timebase disturbs nothing.
struct ulx_trace_slot {
  uint64_t start;  // 0 while not running
  uint64_t total;
  uint64_t paused;  // the part of the total that was spent waiting
  uint64_t count;

  void close(uint64_t now) {
    if (start != 0) {
      total += now - start;
      start = 0;
    }
  }
};

struct ulx_trace_record {
  ulx_trace_slot run;
  ulx_trace_slot masked;
};

/// Changed only with interrupts masked.
struct ulx_tracekit_state {
  ulx_trace_record* record;  // of the running context
  ULX_trace_context context;
  uint32_t id;
  bool paused;
  bool recording;  // there is a ring, and it is not paused
};
extern ulx_tracekit_state ulx_tracekit;

/// Null without memory.
ulx_trace_record* _ulx_tracekit_thread_init();

// For a recording trace only.
void ulx_tracekit_log_masking(bool masked, uint64_t now);
/// Call before the state changes.
void ulx_tracekit_log_switch(bool activation, uint64_t now);

/// `flag` is that of the masking call: only the outermost pair counts.
[[gnu::always_inline]] inline void _ulx_tracekit_interrupt_timing_start(uint32_t flag) {
  if (flag != 0) {
    const uint64_t now = arch::ReadCounter();
    ulx_trace_slot& slot = ulx_tracekit.record->masked;
    slot.start = now;
    ++slot.count;
    if (ulx_tracekit.recording) [[unlikely]] {
      ulx_tracekit_log_masking(true, now);
    }
  }
}

[[gnu::always_inline]] inline void _ulx_tracekit_interrupt_timing_stop(uint32_t flag) {
  if (flag != 0) {
    const uint64_t now = arch::ReadCounter();
    if (ulx_tracekit.recording) [[unlikely]] {
      ulx_tracekit_log_masking(false, now);
    }
    ulx_tracekit.record->masked.close(now);
  }
}

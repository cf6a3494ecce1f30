// The rings that the firmware fills for the host, and the doorbell that tells it to look: the
// per-context log rings, the event ring and the trace ring. grenn_log and the trace recorder may
// be called from any thread and from exception context.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "grenn/abi/rings.h"

namespace grenn {

/// Sends the doorbell without waiting; a refused one is lost, the next covers it.
void grenn_doorbell();

/// One line for the caller's log context. A full ring drops it and counts it.
[[gnu::format(printf, 1, 2)]] void grenn_log(const char* format, ...);

/// One record into the event ring, then the doorbell. In thread context it waits while the ring
/// is full; with IRQs masked it makes one attempt at the lock and drops the record if it is held.
void grenn_event_post(const abi::EventRecord& record);

/// One record of the statistics ring: the values go to the places that the type gives, 32-bit ones
/// first. From interrupt-masked context the record is dropped when the lock is busy.
void colthStatisticsAdd(uint32_t type, std::initializer_list<uint32_t> words,
                        std::initializer_list<uint64_t> wides);

/// Trace groups: a code's group is (code >> 8) & 0x1f.
bool grenn_trace_on(uint32_t code);
/// Records one event, whatever its group. Never blocks for ever.
void colth_trace_event(uint32_t code, uint32_t value, uint64_t a = 0, uint64_t b = 0,
                       uint64_t c = 0, uint64_t d = 0);

/// Records one event when its group is on in the trace flags: the way every caller traces.
inline void grenn_trace(uint32_t code, uint32_t value, uint64_t a = 0, uint64_t b = 0,
                        uint64_t c = 0, uint64_t d = 0) {
  if (grenn_trace_on(code)) {
    colth_trace_event(code, value, a, b, c, d);
  }
}

}  // namespace grenn

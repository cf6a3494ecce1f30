// Trace points. Each belongs to a profiler and is switched by one bit of one of its mask words; the
// records reach the host through the "profile" service. All may be used in an interrupt handler.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lumo/abi/profile.h"
#include "lumo/kalp/bytes.h"

namespace lumo {

class Profiler;

/// Null for a number that has none; every call below then does nothing.
Profiler* ProfileService_getProfiler(uint32_t number);

/// `a` is by convention the number of the event.
void trace_event(Profiler* profiler, uint32_t index, uint32_t bit, uint32_t a, uint32_t b = 0,
                 uint32_t c = 0, uint32_t d = 0, uint32_t e = 0);

void trace_blob(Profiler* profiler, uint32_t index, uint32_t bit, uint32_t value, Bytes data);

inline constexpr uint32_t kTracePointLevel = 7;  // no other is recorded
inline constexpr base::Field kTracePointCategory{.shift = 20, .width = 6};
inline constexpr base::Field kTracePointBit{.shift = 14, .width = 5};

/// Keeps up to six arguments. A time of 0 means now.
void trace_point(uint32_t level, uint32_t code, uint64_t time,
                 std::initializer_list<uint32_t> arguments);

/// Notes which thread is running, too.
void profiler_record_event(Profiler* profiler, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint32_t e);

/// Counts one waking of the host.
void wake_profile_event(Profiler* profiler, uint32_t reason, uint64_t data);

}  // namespace lumo

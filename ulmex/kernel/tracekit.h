// Tracekit: the time that each thread and handler context has run, and an optional compact trace
// of context switches, interrupt masking and user events.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

struct ULX_device;

/// Contexts other than threads, which go by their own ids.
enum ULX_trace_id : uint32_t {
  ULX_TRACE_ID_SLEEP = 252,
  ULX_TRACE_ID_PAUSE = 253,
  ULX_TRACE_ID_INTERRUPT = 254,
  ULX_TRACE_ID_SUPERVISOR = 255,
  ULX_TRACE_ID_PAUSED_CONTEXT = 257,  // whichever context a pause has interrupted
};

enum ULX_trace_kind : uint32_t {
  ULX_TRACE_KIND_RUN = 2,
  ULX_TRACE_KIND_MASKED = 4,  // with IRQs masked
  ULX_TRACE_KIND_FIQ = 8,     // not measured: reads 0
};

enum ULX_trace_context : uint32_t {
  ULX_TRACE_CONTEXT_NONE = 0,
  ULX_TRACE_CONTEXT_THREAD = 1,
  ULX_TRACE_CONTEXT_SUPERVISOR = 2,
  ULX_TRACE_CONTEXT_INTERRUPT = 3,
  ULX_TRACE_CONTEXT_PAUSE = 4,  // waiting for an interrupt; not charged to anybody
  ULX_TRACE_CONTEXT_SLEEP = 5,
};

/// Totals so far, a running interval included; 0 for an unknown id or kind. Threads only.
uint64_t ULX_tracekit_get_ticks(uint32_t id, uint32_t kind);
uint64_t ULX_tracekit_get_time(uint32_t id, uint32_t kind);   // microseconds
uint64_t ULX_tracekit_get_count(uint32_t id, uint32_t kind);  // activations

/// Notes that the processor changes context, and returns the context it leaves. `activation` is
/// false for a mere return; `masked` tells whether the new context runs with IRQs masked.
ULX_trace_context _ulx_tracekit_transition_context(ULX_trace_context type, bool activation,
                                                   bool masked);

// The trace. Any context. Nothing is recorded until the image has provided a ring.

/// The control operation that tells the notification device to drain the ring.
inline constexpr uint32_t ULX_TRACE_NOTIFY_OPERATION = 12;

struct ULX_trace_buffer {
  uint32_t* words = nullptr;
  uint32_t capacity = 0;
  uint32_t notify_interval = 0;  // in words; 0 for no notifications
  ULX_device* notify_device = nullptr;
  void (*wrap)(uint32_t* words, uint32_t capacity) = nullptr;  // optional
};

enum ULX_trace_enable : uint32_t {
  ULX_TRACE_CONTEXT_SWITCHES = 0,
  ULX_TRACE_INTERRUPT_TIMING = 1,
  ULX_TRACE_USER_STRINGS = 2,
};

/// Starts over with an empty ring, or with none.
void ULX_tracekit_trace_buffer_set(const ULX_trace_buffer& buffer);
/// Takes the oldest words out of the ring and returns how many.
size_t ULX_tracekit_trace_buffer_read(uint32_t* words, size_t capacity);
ULX_status ULX_tracekit_trace_buffer_enable(uint32_t index, bool on);
void ULX_tracekit_trace_buffer_pause(bool paused);

void ULX_tracekit_trace_buffer_add_user_string(const void* data, size_t length);
/// Records an id with up to four values, in images configured for it.
ULX_status _ulx_tracekit_trace_buffer_add_user_id_event(uint32_t id, uint32_t count,
                                                        const uint32_t* values);
void _ulx_tracekit_add_trace_vector_event(uint32_t number);

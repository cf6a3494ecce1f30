// Tracekit's trace: a ring of 32-bit words that drops its oldest when full.
//
// Bit 0 marks the first word of a record, whose low bits tell its kind. What does not fit there
// follows in continuation words of 31 bits each, lowest first.

#include <algorithm>
#include <bit>
#include <span>

#include "arch/cpu.h"
#include "base/bits.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit_internal.h"

namespace {

using base::Field;

constexpr uint32_t kFirstWord = 1;

constexpr uint32_t kSwitchRecord = 1;
constexpr Field kSwitchId{.shift = 3, .width = 8};
constexpr Field kSwitchTicks{.shift = 11, .width = 21};

constexpr uint32_t kMaskRecord = 11;
constexpr uint32_t kUnmaskRecord = 3;
constexpr Field kMaskTicks{.shift = 4, .width = 28};

constexpr uint32_t kVectorRecord = 15;
constexpr Field kVectorNumber{.shift = 6, .width = 26};

constexpr uint32_t kMarkerRecord = 7 | 3 << 3;
constexpr Field kMarkerTick{.shift = 6, .width = 26};

constexpr uint32_t kStringRecord = 5;
constexpr uint32_t kUserIdRecord = 13;
constexpr Field kUserTickBits{.shift = 8, .width = 6};
constexpr Field kStringLength{.shift = 14, .width = 18};
constexpr Field kOddWords{.shift = 14, .width = 5};  // the low bits that the words cannot carry
constexpr size_t kStringBytesPerWord = 3;
constexpr uint32_t kMostUserValues = 4;

struct Trace {
  ULX_trace_buffer buffer;
  uint32_t write_index;
  uint32_t read_index;
  uint32_t count;
  bool enabled[ULX_TRACE_USER_STRINGS + 1];
  bool paused;
  bool wrapped;  // the next record gets a time marker, for a reader that has lost the earlier ones
  bool notification_due;
  bool logged_as_masked;
  uint64_t last_switch;  // the raw counter; the records' times count from here
};
constinit Trace trace{};

void update_recording() { ulx_tracekit.recording = trace.buffer.capacity != 0 && !trace.paused; }

bool is_recording(ULX_trace_enable what) { return ulx_tracekit.recording && trace.enabled[what]; }

uint32_t take_oldest() {
  const uint32_t word = trace.buffer.words[trace.read_index];
  trace.read_index = (trace.read_index + 1) % trace.buffer.capacity;
  --trace.count;
  return word;
}

void put_timed(uint32_t head, Field field, uint64_t ticks);

void ulx_tracekit_put_word(uint32_t word) {
  const ULX_trace_buffer& buffer = trace.buffer;
  if ((word & kFirstWord) != 0 && trace.wrapped) {
    trace.wrapped = false;
    put_timed(kMarkerRecord, kMarkerTick, trace.last_switch + armv8_timebase.offset);
  }
  if (trace.count == buffer.capacity) {
    take_oldest();
  }
  buffer.words[trace.write_index] = word;
  trace.write_index = (trace.write_index + 1) % buffer.capacity;
  ++trace.count;
  if (buffer.notify_interval != 0 && trace.count % buffer.notify_interval == 0) {
    trace.notification_due = true;
  }
  if (trace.write_index == buffer.capacity - 1) {
    if (buffer.wrap != nullptr) {
      buffer.wrap(buffer.words, buffer.capacity);
    }
    trace.wrapped = true;
  }
}

void put_continuation(uint64_t value) {
  for (; value != 0; value >>= 31) {
    ulx_tracekit_put_word(static_cast<uint32_t>(value << 1));
  }
}

void put_timed(uint32_t head, Field field, uint64_t ticks) {
  ulx_tracekit_put_word(head | field(ticks));
  put_continuation(ticks >> field.width);
}

void put_user_head(uint32_t head) {
  const uint64_t ticks = arch::ReadCounter() - trace.last_switch;
  ulx_tracekit_put_word(head | kUserTickBits(std::bit_width(ticks)));
  put_continuation(ticks);
}

/// Ends a record: restores the IRQ mask that it began with, and then sends a notification that has
/// become due. The scheduler's own records leave theirs to the next such record: the device may
/// wake a thread.
void ulx_tracekit_unlock(bool were_enabled) {
  const bool notify = trace.notification_due && trace.buffer.notify_device != nullptr &&
                      (were_enabled || !ULX_arch_in_thread_context());
  trace.notification_due &= !notify;
  arch::RestoreIrqs(were_enabled);
  if (notify) {
    ULX_dev_control(trace.buffer.notify_device, ULX_TRACE_NOTIFY_OPERATION);
  }
}

/// Masks IRQs for one record.
class RecordGuard {
 public:
  RecordGuard() : were_enabled_(arch::DisableIrqs()) {}
  ~RecordGuard() { ulx_tracekit_unlock(were_enabled_); }

 private:
  bool were_enabled_;
};

}  // namespace

void ulx_tracekit_log_masking(bool masked, uint64_t now) {
  if (!trace.enabled[ULX_TRACE_INTERRUPT_TIMING] || masked == trace.logged_as_masked ||
      (!masked && ulx_tracekit.record->masked.start == 0)) {
    return;
  }
  trace.logged_as_masked = masked;
  put_timed(masked ? kMaskRecord : kUnmaskRecord, kMaskTicks, now - trace.last_switch);
}

void ulx_tracekit_log_switch(bool activation, uint64_t now) {
  if (ulx_tracekit.context == ULX_TRACE_CONTEXT_INTERRUPT && !activation) {
    const uint32_t line =
        ulx_icu_methods(ulx_interrupt_controller).current(ulx_interrupt_controller);
    if (line != ULX_INTERRUPT_NONE) {
      ulx_tracekit_put_word(kVectorRecord | kVectorNumber(line));
    }
  }
  if (trace.enabled[ULX_TRACE_CONTEXT_SWITCHES]) {
    put_timed(kSwitchRecord | kSwitchId(ulx_tracekit.id), kSwitchTicks, now - trace.last_switch);
    trace.last_switch = now;
  }
}

void ULX_tracekit_trace_buffer_set(const ULX_trace_buffer& buffer) {
  arch::IrqMask mask;
  trace.buffer = buffer.words != nullptr ? buffer : ULX_trace_buffer{};
  trace.write_index = trace.read_index = trace.count = 0;
  trace.wrapped = trace.notification_due = false;
  update_recording();
}

size_t ULX_tracekit_trace_buffer_read(uint32_t* words, size_t capacity) {
  arch::IrqMask mask;
  const size_t count = std::min<size_t>(capacity, trace.count);
  std::generate_n(words, count, take_oldest);
  return count;
}

ULX_status ULX_tracekit_trace_buffer_enable(uint32_t index, bool on) {
  if (index >= std::size(trace.enabled)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  trace.enabled[index] = on;
  return ULX_ST_OK;
}

void ULX_tracekit_trace_buffer_pause(bool paused) {
  arch::IrqMask mask;
  trace.paused = paused;
  update_recording();
}

void ULX_tracekit_trace_buffer_add_user_string(const void* data, size_t length) {
  RecordGuard guard;
  if (!is_recording(ULX_TRACE_USER_STRINGS)) {
    return;
  }
  length = std::min<size_t>(length, kStringLength.Max());
  put_user_head(kStringRecord | kStringLength(length));
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t start = 0; start < length; start += kStringBytesPerWord) {
    uint32_t word = 0;
    for (size_t i = 0; i < kStringBytesPerWord && start + i < length; ++i) {
      word |= uint32_t{bytes[start + i]} << (8 * (i + 1));
    }
    ulx_tracekit_put_word(word);
  }
}

ULX_status _ulx_tracekit_trace_buffer_add_user_id_event(uint32_t id, uint32_t count,
                                                        const uint32_t* values) {
  if (!kUlmexConfig.trace_user_id_events) {
    return ULX_ST_OK;
  }
  RecordGuard guard;
  if (!is_recording(ULX_TRACE_USER_STRINGS)) {
    return ULX_ST_OK;
  }
  if (count > kMostUserValues) {
    return ULX_ST_INVALID_PARAMETER;
  }
  uint32_t words[1 + kMostUserValues] = {id};
  std::copy_n(values, count, words + 1);
  uint32_t odd_words = 0;
  for (uint32_t i = 0; i <= count; ++i) {
    odd_words |= (words[i] & 1) << i;
  }
  put_user_head(kUserIdRecord | kOddWords(odd_words));
  for (const uint32_t word : std::span(words, count + 1)) {
    ulx_tracekit_put_word(word & ~kFirstWord);
  }
  return ULX_ST_OK;
}

void _ulx_tracekit_add_trace_vector_event(uint32_t number) {
  if (ulx_tracekit.recording) {
    RecordGuard guard;
    ulx_tracekit_put_word(kVectorRecord | kVectorNumber(number));
  }
}

/*
 * Writes log lines, events, statistics and trace records into rings that the host drains, and
 * rings the doorbell to make it look. A writer fills the slot at the write index, cleans it from
 * the cache and then advances the index, so the host finds a complete record behind it. One slot
 * stays empty to tell a full ring from an empty one. The event, statistics and trace writers share
 * one lock; the log writer takes none and relies on a ring per context. On a full ring the log
 * drops, events wait, statistics reread briefly, and traces wait for a limited time and count the
 * loss.
 */
#include "grenn/core/host_rings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "arch/cpu.h"
#include "grenn/abi/messages.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/mbi/endpoint.h"

namespace grenn {
namespace {

// Masking wraps an index correctly only for powers of two, so the log and event ring sizes must
// stay powers of two.
constexpr uint32_t kLogMask = abi::kLogRingRecords - 1;
constexpr uint32_t kEventMask = abi::kEventRingRecords - 1;
constexpr uint32_t kTraceRecords = abi::kTraceRingRecords;
constexpr uint64_t kTraceWaitTicks = 72000;  // 3 ms
constexpr uint32_t kLostRecords = 0x11c;
constexpr uint32_t kNoDoorbell = 0x200;

template <typename T>
T* at(uint64_t address) {
  return reinterpret_cast<T*>(address);
}

void clean(const volatile void* address, size_t bytes) { ULX_cache_clean(address, bytes); }

/// The event-ring lock: blocking in a thread, one attempt with IRQs masked.
class RingLock {
 public:
  RingLock() {
    ULX_lock* lock = &grenn_state.event_ring_lock;
    // With IRQs masked the caller cannot block, so a busy lock leaves held() false and the caller
    // has to drop its record.
    taken_ = arch::IrqsEnabled() ? ULX_lock_lock(lock) : ULX_lock_try(lock);
  }
  ~RingLock() { ulx_lock_unlock_if_taken(&grenn_state.event_ring_lock, taken_); }
  RingLock(const RingLock&) = delete;
  RingLock& operator=(const RingLock&) = delete;

  bool held() const { return taken_ == ULX_ST_OK; }

 private:
  ULX_status taken_;
};

// Guarded by the ring lock, like the ring itself. A nonzero count means that a loss report is
// still owed to the host; doorbell_read is the read index at the last doorbell.
struct TraceLoss {
  uint32_t count;
  uint64_t since;
  uint32_t doorbell_read = kNoDoorbell;
} trace_loss;

}  // namespace

void grenn_doorbell() {
  // The ring writes must complete before the message goes out, or the host could look at a ring
  // that has not changed yet.
  arch::DataSyncBarrier();
  ULX_mbi_endpoint_send_msg(ULX_mbi_handle(ULX_MBI_HOST_ROUTE, abi::kInitEndpoint), abi::kDoorbell,
                            ULX_MBI_NO_WAIT);
}

void grenn_log(const char* format, ...) {
  const abi::RuntimeBlock* runtime = grenn_state.host.runtime;
  // Until the runtime block is set there is no ring, and the line is dropped. No lock is taken
  // below, so a writer may log while it holds the ring lock, as colthStatisticsAdd does.
  if (runtime == nullptr) {
    return;
  }
  const auto context = static_cast<uint32_t>(grenn_current_context());
  volatile auto& ring = at<abi::RingControl>(runtime->log_ring_controls)[context];
  auto* counters = const_cast<abi::RuntimeBlock*>(runtime);
  const uint32_t write = ring.write & kLogMask;
  if (((write + 1) & kLogMask) == (ring.read & kLogMask)) {
    // log_messages counts dropped lines too, while log_sequences counts stored ones. After a line
    // with counter 7 and two drops, the next stored line carries counter 10, which shows the gap.
    counters->log_messages[context] = counters->log_messages[context] + 1;
    return;
  }
  // The descriptor is indexed by ring position and the payload by sequence number; the
  // descriptor's sequence field links the two.
  auto& descriptor =
      at<abi::LogDescriptor>(runtime->log_descriptors)[context * abi::kLogRingRecords + write];
  const uint32_t sequence = counters->log_sequences[context] & kLogMask;
  descriptor.kind = abi::kLogDescriptorKind;
  descriptor.zero = 0;
  descriptor.sequence = sequence;
  counters->log_sequences[context] = counters->log_sequences[context] + 1;

  auto& payload =
      at<abi::LogPayload>(runtime->log_payloads)[context * abi::kLogRingRecords + sequence];
  payload.kind = abi::kLogPayloadKind;
  payload.counter = counters->log_messages[context];
  counters->log_messages[context] = counters->log_messages[context] + 1;
  payload.time = grenn_host_time();
  // The initializer zeroes the whole buffer, so copying all of it also overwrites the tail of an
  // older, longer line. A text that does not fit is cut and still terminated.
  char text[abi::kLogTextBytes] = "";
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  memcpy(payload.text, text, sizeof text);
  clean(&descriptor, sizeof descriptor);
  clean(&payload, sizeof payload);

  arch::DataSyncBarrier();
  ring.write = (write + 1) & kLogMask;
  arch::DataSyncBarrier();
  clean(&ring, sizeof ring);
  grenn_doorbell();
}

void grenn_event_post(const abi::EventRecord& record) {
  const abi::RuntimeBlock* runtime = grenn_state.host.runtime;
  RingLock lock;
  if (!lock.held()) {
    return;
  }
  volatile auto& ring = *at<abi::RingControl>(runtime->event_ring_control);
  const uint32_t write = ring.write & kEventMask;
  // The host advances read, so each turn drops the cached copy to see its progress. The ring lock
  // stays held meanwhile, and threads that add statistics or traces wait too.
  while (((write + 1) & kEventMask) == (ring.read & kEventMask)) {
    ULX_cache_clean_invalidate(&ring, sizeof ring);
  }
  auto& slot = at<abi::EventRecord>(runtime->event_records)[write];
  slot = record;
  clean(&slot, sizeof slot);
  arch::DataSyncBarrier();
  ring.write = (write + 1) & kEventMask;
  arch::DataSyncBarrier();
  clean(&ring, sizeof ring);
  grenn_doorbell();
}

namespace {

/// Where the values of each statistics record go.
struct StatisticsLayout {
  // The arrays hold byte offsets in the order in which the caller gives the values. Bytes 0-3 hold
  // the type, so offset 0 can mark a place without a value. Type 4 puts its four words at 12, 16,
  // 20 and 24 and its wide value at 4.
  uint32_t type;
  uint8_t words[6];
  uint8_t wides[2];
};
constexpr StatisticsLayout kStatistics[] = {
    {0, {}, {28}},
    {2, {}, {4}},
    {3, {}, {4}},
    {4, {12, 16, 20, 24}, {4}},
    {5, {24}, {}},
    {7, {20, 24}, {}},
    {9, {4, 8, 12, 16, 20, 24}, {}},
    {10, {12, 16, 20, 24}, {}},
    {11, {20, 24, 28, 32, 40, 36}, {4, 12}},
    {12, {12}, {4}},
    {13, {12, 16, 20, 24}, {}},
    {14, {8, 12, 16, 20, 24}, {}},
};
constexpr uint32_t kStatisticsMask = abi::kStatisticsRingRecords - 1;
constexpr uint32_t kNoStatisticsDoorbell = 256;
constexpr unsigned kFullRereads = 5;

uint32_t statistics_doorbell_read = kNoStatisticsDoorbell;
bool statistics_warned = false;

}  // namespace

void colthStatisticsAdd(uint32_t type, std::initializer_list<uint32_t> words,
                        std::initializer_list<uint64_t> wides) {
  const abi::RuntimeBlock* runtime = grenn_state.host.runtime;
  const StatisticsLayout* layout = nullptr;
  for (const StatisticsLayout& row : kStatistics) {
    if (row.type == type) {
      layout = &row;
    }
  }
  if (runtime == nullptr || runtime->statistics_control == 0 || layout == nullptr) {
    return;
  }
  RingLock lock;
  if (!lock.held()) {
    return;
  }
  volatile auto& ring = *at<abi::RingControl>(runtime->statistics_control);
  const uint32_t write = ring.write & kStatisticsMask;
  const auto full = [&] {
    return ((write + 1) & kStatisticsMask) == (ring.read & kStatisticsMask);
  };
  // A full ring gets a doorbell, a warning the first time, and at most five rereads of the control
  // words. If that frees nothing the record is dropped, so the caller is not held up for long.
  if (full()) {
    grenn_doorbell();
    if (!statistics_warned) {
      statistics_warned = true;
      grenn_log(
          "WARNING: Waiting for space to add statistics! Consider resizing buffer or adjust "
          "interrupt heuristics");
    }
    for (unsigned i = 0; i < kFullRereads && full(); ++i) {
      ULX_cache_clean_invalidate(&ring, sizeof ring);
    }
    if (full()) {
      return;
    }
  }
  auto* record =
      reinterpret_cast<uint8_t*>(&at<abi::StatisticsRecord>(runtime->statistics_records)[write]);
  // The slot may still hold an older record; zeroing it keeps old values out of the places this
  // type does not fill.
  memset(record, 0, sizeof(abi::StatisticsRecord));
  memcpy(record, &type, sizeof type);
  unsigned i = 0;
  for (const uint32_t word : words) {
    if (i < std::size(layout->words) && layout->words[i] != 0) {
      memcpy(record + layout->words[i], &word, sizeof word);
    }
    ++i;
  }
  i = 0;
  // Wide values sit at offsets such as 4 and 12, which are not multiples of eight, hence memcpy.
  // Values beyond the layout are ignored.
  for (const uint64_t wide : wides) {
    if (i < std::size(layout->wides) && layout->wides[i] != 0) {
      memcpy(record + layout->wides[i], &wide, sizeof wide);
    }
    ++i;
  }
  clean(record, sizeof(abi::StatisticsRecord));
  arch::DataSyncBarrier();
  const uint32_t next = (write + 1) & kStatisticsMask;
  ring.write = next;
  clean(&ring, sizeof ring);
  // The distance from the new write index to read is one more than the free slots, so below 64
  // means at most 62 are free. The doorbell rings once per read index, since until the host moves
  // on another would tell it nothing new.
  const bool nearly_full = ((ring.read - next) & kStatisticsMask) < 64;
  if (nearly_full) {
    if (ring.read != statistics_doorbell_read) {
      statistics_doorbell_read = ring.read;
      grenn_doorbell();
    }
  } else {
    statistics_doorbell_read = kNoStatisticsDoorbell;
  }
}

bool grenn_trace_on(uint32_t code) {
  // Code 0x407 tests flag bit 4, and code 1550, which is 0x60e, tests bit 6.
  return (grenn_state.trace_flags >> ((code >> 8) & 0x1f) & 1) != 0;
}

void colth_trace_event(uint32_t code, uint32_t value, uint64_t a, uint64_t b, uint64_t c,
                       uint64_t d) {
  const abi::RuntimeBlock* runtime = grenn_state.host.runtime;
  if (runtime == nullptr || runtime->trace_ring_control == 0) {
    return;
  }
  const bool masked = !arch::IrqsEnabled();
  RingLock lock;
  if (!lock.held()) {
    return;
  }
  volatile auto& ring = *at<abi::RingControl>(runtime->trace_ring_control);
  const auto free_slots = [&] { return (ring.read - (ring.write + 1)) % kTraceRecords; };
  // While losses are unreported an event needs two slots, one for itself and one for the report.
  const uint32_t needed = trace_loss.count != 0 ? 2 : 1;
  const uint64_t start = ulx_timebase_get_ticks();
  bool rang = false;
  while (free_slots() < needed) {
    if (masked) {
      return;
    }
    if (!rang) {
      grenn_doorbell();
      rang = true;
    }
    // Once a wait has timed out, later callers add to the count and leave at once, so a host that
    // stopped reading does not cost a full wait per event.
    if (trace_loss.count != 0) {
      ++trace_loss.count;
      return;
    }
    // Both sides count units of 64 ticks. The limit is 1125 units, so the wait ends once 1126
    // units, or 72064 ticks, have passed.
    if ((ulx_timebase_get_ticks() - start) / 64 > kTraceWaitTicks / 64) {
      trace_loss = {
          .count = 1, .since = ulx_timebase_get_ticks(), .doorbell_read = trace_loss.doorbell_read};
      return;
    }
    ULX_cache_clean_invalidate(&ring, sizeof ring);
  }
  // The context goes into the top byte of the code word: code 0x407 from context 2 is stored as
  // 0x02000407.
  const uint32_t context = static_cast<uint32_t>(grenn_current_context()) << 24;
  const auto append = [&](uint32_t event, uint32_t word, uint64_t first, uint64_t second) {
    auto& record = at<abi::TraceRecord>(runtime->trace_records)[ring.write % kTraceRecords];
    record.type = abi::kTraceRecordType;
    record.time = grenn_host_time();
    record.arguments[0] = first;
    record.arguments[1] = second;
    record.arguments[2] = event == code ? c : 0;
    record.arguments[3] = event == code ? d : 0;
    record.code = (event & 0xffffff) | context;
    record.value = word;
    clean(&record, sizeof record);
    arch::DataSyncBarrier();
    ring.write = (ring.write + 1) % kTraceRecords;
  };
  // The event goes in first, then the report of the gap before it: the number lost and the ticks
  // since the first loss.
  append(code, value, a, b);
  if (trace_loss.count != 0) {
    append(kLostRecords, 0, trace_loss.count, ulx_timebase_get_ticks() - trace_loss.since);
    trace_loss.count = 0;
    trace_loss.since = 0;
  }
  clean(&ring, sizeof ring);
  const bool half_full = ((ring.read - ring.write) % kTraceRecords & 0x100) == 0;
  // These two codes want the doorbell at any fill level when a is 0, but still once per read
  // index.
  const bool flush_code = (code == 0x200 || code == 0x201) && a == 0;
  if (flush_code || half_full) {
    if (ring.read != trace_loss.doorbell_read) {
      trace_loss.doorbell_read = ring.read;
      grenn_doorbell();
    }
  } else {
    trace_loss.doorbell_read = kNoDoorbell;
  }
}

}  // namespace grenn

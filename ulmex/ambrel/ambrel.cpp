// Recording. Writers claim a slot atomically and fill only that; the timestamp goes in last, so the
// host never takes a record that is half written.

#include "ulmex/ambrel/ambrel.h"

#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"

constinit ULX_ambrel_state ulx_ambrel;

namespace {

using namespace ulmex::ambrel;

constexpr uint32_t kThresholdDivisor = 10;

// The device set in the state wins; null falls back to armv8_timebase.
uint64_t now() {
  return ulx_timebase_get_ticks(ulx_ambrel.timebase != nullptr ? ulx_ambrel.timebase
                                                               : &armv8_timebase);
}

bool is_admitted(uint32_t code) {
  const uint8_t* filter = ulx_ambrel.filter;
  // The filter is a bitmap with one bit for each code it tells apart: kFilterByte picks the byte,
  // kFilterBit the bit within it.
  return filter == nullptr || (filter[kFilterByte.Get(code)] >> kFilterBit.Get(code) & 1) != 0;
}

void tell_device(uint32_t operation) {
  if (ulx_ambrel.device != nullptr) {
    ULX_dev_control(ulx_ambrel.device, operation);
  }
}

void store(Record* slot, const Record& event, uint64_t timestamp) {
  *slot = event;
  // The copy above leaves the timestamp at 0, which marks the slot as unfilled. The release order
  // keeps the other fields from becoming visible after the real timestamp.
  __atomic_store_n(&slot->timestamp, timestamp, __ATOMIC_RELEASE);
}

ULX_status record_for_host(const Record& event) {
  ULX_ambrel_state& state = ulx_ambrel;
  uint32_t slot = __atomic_load_n(&state.write_index, __ATOMIC_RELAXED);
  uint32_t next;
  uint64_t timestamp;
  do {
    timestamp = now();  // inside the loop, so that the ring is in the order of time
    // One slot stays empty, so that equal indices can only mean an empty ring. With 5 entries,
    // read_index 0 and write_index 4, next is 0 and the ring counts as full. A failed exchange
    // reloads slot, and the whole test is repeated.
    next = (slot + 1) % state.entries;
    if (next == state.read_index) {
      tell_device(ULX_DEV_NOTIFY);
      return ULX_ST_FULL;
    }
  } while (!__atomic_compare_exchange_n(&state.write_index, &slot, next, true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED));

  // Adding entries first keeps the unsigned difference from wrapping: with 11 entries, read_index
  // 3 and next 9, the result is 5. That count includes the slot that stays empty, so 1 means this
  // claim took the last usable one. The marker then replaces the event, which is lost and reported
  // as ULX_ST_FULL.
  const uint32_t free_slots = (state.read_index + state.entries - next) % state.entries;
  const bool takes_marker = free_slots == 1 && state.marker_code != 0;
  store(&state.ring[slot], takes_marker ? Record{0, state.marker_code, event.thread, {}} : event,
        timestamp);
  // Only now, since the notification may switch to the thread that sends it.
  if (free_slots <= state.threshold) {
    tell_device(ULX_DEV_NOTIFY);
  }
  return takes_marker ? ULX_ST_FULL : ULX_ST_OK;
}

void ambrel_power_callback(void*, uint32_t from, uint32_t to) {
  if (to == ULX_POWER_ON && from <= ULX_POWER_SLEEP) {
    tell_device(ULX_DEV_WAKE);
  } else if (from == ULX_POWER_ON && to <= ULX_POWER_SLEEP) {
    tell_device(ULX_DEV_IDLE);
  }
}

}  // namespace

ULX_status ULX_ambrel_init(uint32_t count, ULX_device* device) {
  // The extra entry makes up for the slot that stays empty: a count of 100 gives 101 entries and a
  // threshold of 10. Both must be set before ULX_DEV_INIT, since the device sizes its ring from
  // entries.
  ulx_ambrel.entries = count + 1;
  ulx_ambrel.threshold = count / kThresholdDivisor;
  const ULX_status status = ULX_power_add_callback(ambrel_power_callback, nullptr);
  if (ULX_ST_IS_ERROR(status) || device == nullptr) {
    return status;
  }
  ulx_ambrel.device = device;
  return ULX_dev_control(device, ULX_DEV_INIT, &ulx_ambrel);
}

ULX_status ULX_ambrel_set_time_type(uint32_t type) {
  ulx_ambrel.time_type = type;
  return ULX_ST_OK;
}

ULX_status _ulx_ambrel_record(uint32_t code, uint32_t count, uint32_t first, uint32_t second,
                              uint32_t third, uint32_t fourth) {
  ULX_ambrel_state& state = ulx_ambrel;
  if (!is_admitted(code)) {
    return ULX_AMBREL_SKIPPED;
  }
  const bool for_host = state.ring != nullptr && state.recording;
  if (!for_host && state.local_ring.empty()) {
    return state.ring != nullptr ? ULX_ST_NOT_READY : ULX_ST_NO_THREAD;
  }
  Record event{0,
               code,
               base::Low32(reinterpret_cast<uintptr_t>(_ulx_thread_get_current_thread_pointer())),
               {first, second, third, fourth}};
  for (uint32_t unused = count; unused < kMaxArguments; ++unused) {
    event.arguments[unused] = 0;
  }
  if (for_host) {
    return record_for_host(event);
  }
  // Nothing reads this ring back here, so it is never full and the oldest record is overwritten.
  // In a ring of 64, serial 130 goes to slot 2.
  const uint32_t serial = __atomic_fetch_add(&state.local_index, 1, __ATOMIC_RELAXED);
  store(&state.local_ring[serial % state.local_ring.size()], event, now());
  return ULX_ST_OK;
}

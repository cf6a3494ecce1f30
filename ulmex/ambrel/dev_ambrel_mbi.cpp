// The Ambrel trace's endpoint. The host is told of new records only when the ring runs low or when
// it has asked, and then just once until it acknowledges.

#include <algorithm>
#include <utility>

#include "ulmex/ambrel/ambrel.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/mbi/context.h"
#include "ulmex/mbi/host_memory.h"
#include "ulmex/mbi/service.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::ambrel;

// The kOwnRing message carries the ring's place shifted right by kRingPageShift, so an allocated
// buffer must begin on such a boundary.
constexpr size_t kOwnBufferAlignment = size_t{1} << kRingPageShift;

ULX_dev_ambrel_mbi* as_ambrel(void* device) { return static_cast<ULX_dev_ambrel_mbi*>(device); }

size_t ring_bytes(const ULX_dev_ambrel_mbi* device) {
  return device->state->entries * sizeof(Record);
}

void send(const ULX_dev_ambrel_mbi* device, ImageType type, uint64_t value) {
  ULX_mbi_endpoint_send_msg(device->endpoint, kType(type) | kValue(value), ULX_MBI_WAIT_FOREVER);
}

// Sends the write index, and ahead of it the time type if that has changed since the last report.
// awaiting_acknowledgement stays set until acknowledge clears it, and serve starts no other
// notification meanwhile.
void notify_host(ULX_dev_ambrel_mbi* device) {
  const ULX_ambrel_state* state = device->state;
  device->awaiting_acknowledgement = true;
  if (std::exchange(device->reported_time_type, state->time_type) != state->time_type) {
    send(device, ImageType::kTimeType, state->time_type);
  }
  // Read before the ring is released to the host, so that the index sent does not take in slots
  // claimed after the release.
  const uint32_t write_index = state->write_index;
  if (state->ring != nullptr) {
    ULX_mc_release(device->ring_cookie, true);
  }
  send(device, ImageType::kWriteIndex, write_index);
}

/// Puts the host's buffer in the place of whatever `*pointer` had.
template <typename T>
void adopt_host_buffer(ULX_host_buffer buffer, T** pointer, ULX_mc_cookie* cookie) {
  *pointer = nullptr;
  // The pointer is already null here, so a record that begins now does not go into memory that is
  // being unmapped.
  ulx_host_buffer_unmap(cookie);
  void* memory = nullptr;
  const ULX_status status = ulx_host_buffer_map(buffer, ULX_MC_SERVICE_BUFFER, &memory, cookie);
  if (ULX_ST_IS_ERROR(status)) {
    ULX_abort("!kb reg:%x", status);
  }
  // If this fails the pointer stays null. A null ring turns recording for the host off, while a
  // null filter admits every event.
  if (ULX_ST_IS_SUCCESS(ULX_mc_assume(*cookie))) {
    *pointer = static_cast<T*>(memory);
  }
}

// Empties the slots from the old read index up to the new one, then hands them back to the
// writers. With 11 entries, going from 9 to 2 clears slots 9, 10, 0 and 1. An index outside the
// ring is ignored; the loop would never reach it.
void acknowledge(ULX_dev_ambrel_mbi* device, uint64_t read_index) {
  ULX_ambrel_state* state = device->state;
  if (state->ring == nullptr || read_index >= state->entries) {
    return;
  }
  for (uint32_t slot = state->read_index; slot != read_index; slot = (slot + 1) % state->entries) {
    state->ring[slot].timestamp = 0;
  }
  device->awaiting_acknowledgement = false;
  device->notification_pending = false;
  // Published only after the timestamps are cleared. Once writers see the new index they may claim
  // those slots, and a later clear could wipe out a fresh timestamp.
  __atomic_store_n(&state->read_index, read_index, __ATOMIC_RELEASE);
  ulx_thread_wakeup(&device->awaiting_acknowledgement);
}

void reset_ring(ULX_ambrel_state* state) {
  if (state->ring == nullptr) {
    return;
  }
  // Recording is off while the slots and indices are reset, and then goes back to what it was, so
  // a reset does not start a stopped trace.
  const bool was_recording = __atomic_exchange_n(&state->recording, false, __ATOMIC_SEQ_CST);
  for (Record& record : std::span(state->ring, state->entries)) {
    record.timestamp = 0;
  }
  state->read_index = 0;
  state->write_index = 0;
  __atomic_store_n(&state->recording, was_recording, __ATOMIC_SEQ_CST);
}

void announce_buffers(const ULX_dev_ambrel_mbi* device) {
  const uint32_t entries = device->state->entries;
  // Without buffers of its own, the image only asks for a ring of this many entries. The host's
  // kRing message then brings the address.
  if (!device->own_buffers) {
    send(device, ImageType::kRingRequest, entries);
    return;
  }
  send(device, ImageType::kOwnRing,
       kRingPage(ULX_mc_get_cookie_info(device->ring_cookie) >> kRingPageShift) |
           kRingRecords(entries));
  send(device, ImageType::kOwnFilter, ULX_mc_get_cookie_info(device->filter_cookie));
}

void handle_message(ULX_dev_ambrel_mbi* device, uint64_t message) {
  ULX_ambrel_state* state = device->state;
  const uint64_t value = kValue.Get(message);
  const auto type = static_cast<HostType>(kType.Get(message));
  switch (type) {
    case HostType::kRing:
      // The message gives only the address. The length comes from the image's own entry count.
      adopt_host_buffer({value, ring_bytes(device)}, &state->ring, &device->ring_cookie);
      break;
    case HostType::kFilter:
      adopt_host_buffer({value, kFilterSize}, &state->filter, &device->filter_cookie);
      break;
    case HostType::kReadIndex:
      acknowledge(device, value);
      break;
    case HostType::kReset:
      reset_ring(state);
      break;
    case HostType::kStop:
    case HostType::kStart:
      state->recording = type == HostType::kStart;
      break;
    case HostType::kNotifyMe:
      // Only the flag is set here. Sending is left to serve, which looks at it before polling for
      // a message.
      device->notification_pending = true;
      break;
    case HostType::kAnnounceBuffers:
      announce_buffers(device);
      break;
    case HostType::kFilterChanged:
      // The filter is the same memory with new contents, so it is assumed again but not mapped
      // again.
      if (state->filter != nullptr) {
        ULX_mc_assume(device->filter_cookie);
      }
      break;
  }
}

// Sends a notification that is due, then takes at most one message. Returns 1 if it handled one
// and 0 if none was waiting.
int serve(void* user) {
  ULX_dev_ambrel_mbi* device = as_ambrel(user);
  // Waiting for a stopped endpoint would hold up the very greeting that starts it again.
  if (!device->suspended && device->notification_pending && !device->awaiting_acknowledgement &&
      ULX_mbi_endpoint_is_enabled(device->endpoint) == ULX_ST_OK) {
    notify_host(device);
  }
  uint64_t message = 0;
  if (ulx_mbi_endpoint_poll_msg(device->endpoint, &message) != ULX_ST_OK) {
    return 0;
  }
  handle_message(device, message);
  return 1;
}

void resume_after_greeting(void* user, uint32_t from, uint32_t to) {
  ULX_dev_ambrel_mbi* device = as_ambrel(user);
  // serve holds a notification back while the endpoint is not enabled, so one that is still
  // pending needs a new signal once power is back.
  if (to == ULX_POWER_ON && from != ULX_POWER_NAP && device->notification_pending) {
    ulx_workitem_signal(&device->service);
  }
}

/// Finds or allocates the memory, and shows it to the host.
ULX_status share_own_buffer(std::span<std::byte>* memory, size_t size, ULX_mc_cookie* cookie) {
  if (memory->empty()) {
    // Only an allocation is rounded up. Memory supplied by the image must already be large enough
    // and is checked below.
    size = base::AlignUp(size, kOwnBufferAlignment);
    void* allocated = ulx_aligned_alloc(kOwnBufferAlignment, size);
    if (allocated == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
    *memory = {static_cast<std::byte*>(allocated), size};
  }
  // Or-ing the address and the size tests both at once. With 64-byte lines, address 0x1000 and
  // size 0x90 give 0x1090, which is not a multiple of 64. Partial lines would let cache
  // maintenance touch neighbouring data.
  if (!base::IsAligned(reinterpret_cast<uintptr_t>(memory->data()) | memory->size(),
                       ULX_cache_get_line_size())) {
    return ULX_ST_MISALIGNED;
  }
  if (memory->size() < size) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  const ULX_status status = ulx_mc_map_range(memory->data(), memory->size(), cookie, ULX_MC_CACHED);
  return ULX_ST_IS_ERROR(status) ? status : ULX_mc_assume(*cookie);
}

ULX_status provide_buffers(ULX_dev_ambrel_mbi* device) {
  if (device->no_remote_memory) {
    return ULX_ST_NOT_SUPPORTED;
  }
  ULX_status status =
      share_own_buffer(&device->ring_memory, ring_bytes(device), &device->ring_cookie);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = share_own_buffer(&device->filter_memory, kFilterSize, &device->filter_cookie);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  // Zero timestamps mark every slot as unfilled, and a filter of all ones admits every code. Both
  // are written before the state's pointers are set, since recording starts to use the buffers
  // once it finds those.
  std::ranges::fill(device->ring_memory, std::byte{0});
  std::ranges::fill(device->filter_memory, std::byte{UINT8_MAX});
  device->state->ring = reinterpret_cast<Record*>(device->ring_memory.data());
  device->state->filter = reinterpret_cast<uint8_t*>(device->filter_memory.data());
  // Lets the host see the initial filter. The ring is released in notify_host, each time before
  // the index is sent.
  return ULX_mc_release(device->filter_cookie, true);
}

ULX_status start(ULX_dev_ambrel_mbi* device, ULX_ambrel_state* state) {
  // Must come first, since ring_bytes reads the entry count through it when provide_buffers runs.
  device->state = state;
  device->suspended = false;
  if (device->loop == nullptr) {
    device->loop = ULX_platform_endpoint_workloop();
  }
  ULX_status status = device->own_buffers ? provide_buffers(device) : ULX_ST_OK;
  if (ULX_ST_IS_SUCCESS(status)) {
    status =
        ulx_mbi_serve_endpoint(device->endpoint, device->loop, &device->service, serve, device);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ulx_workitem_signal(&device->service);
  return ULX_power_register_callback(resume_after_greeting, device);
}

ULX_status suspend(void* user) {
  ULX_dev_ambrel_mbi* device = as_ambrel(user);
  // Set before the wait, so that serve does not start another notification while this one is being
  // finished.
  device->suspended = true;
  // suspend runs as an action on the loop that also runs serve. The loop has to be let go here, or
  // the acknowledgement that ends the wait could not be handled.
  ULX_workloop_unlocked let_it_run(device->loop);
  ulx_thread_wait_until(&device->awaiting_acknowledgement,
                        [device] { return !device->awaiting_acknowledgement; });
  return ULX_ST_OK;
}

ULX_status resume(void* user) {
  as_ambrel(user)->suspended = false;
  // Gives serve a chance to send a notification that was requested during the suspension.
  return ulx_workitem_signal(&as_ambrel(user)->service);
}

ULX_status notify(ULX_dev_ambrel_mbi* device) {
  // The flag stays set from the request until the acknowledgement, so a burst of records on a low
  // ring signals only once. Where waking is not allowed the flag is left alone, and a later record
  // can try again.
  if (device->notification_pending || !ulx_context_may_wake()) {
    return ULX_AMBREL_SKIPPED;
  }
  device->notification_pending = true;
  return ulx_workitem_signal(&device->service);
}

ULX_status ambrel_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_ambrel_mbi* ambrel = as_ambrel(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(ambrel, reinterpret_cast<ULX_ambrel_state*>(argument));
    case ULX_DEV_IDLE:
      // Idle and wake run on the loop, in turn with serve. Notify is called directly, because
      // recording must not block.
      return ULX_workloop_run_action(ambrel->loop, suspend, ambrel);
    case ULX_DEV_WAKE:
      return ULX_workloop_run_action(ambrel->loop, resume, ambrel);
    case ULX_DEV_NOTIFY:
      return notify(ambrel);
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_device_methods kMethods{.control = ambrel_control};

}  // namespace

constinit ULX_dev_ambrel_mbi ULX_dev_ambrel_mbi_0{{&kMethods}};

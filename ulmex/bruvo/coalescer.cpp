// The coalescer's channels, and the work item that empties their rings.

#include <algorithm>
#include <utility>

#include "ulmex/bruvo/log.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/mbi/context.h"

namespace {

ULX_dev_log_coalescer* as_coalescer(void* device) {
  return static_cast<ULX_dev_log_coalescer*>(device);
}

std::span<ULX_log_channel*> channels_of(const ULX_dev_log_coalescer* coalescer) {
  return {coalescer->channels, coalescer->channel_count};
}

bool has_reached_threshold(const ULX_log_channel* channel) {
  const uint32_t threshold =
      channel->flush_threshold != 0 ? channel->flush_threshold : channel->ring.size() / 2;
  return channel->ring.used() >= threshold;
}

void schedule(ULX_log_channel* channel) {
  channel->pending = true;
  if (ulx_context_may_wake()) {
    ulx_workitem_signal(&channel->coalescer->service);
  }
}

/// The host's buffer may have no room for the entries, and this work loop, which its
/// acknowledgements may need, cannot wait for it: then they stay in the ring, unchanged, and go
/// once the host has read. A flush that was asked for is still owed then.
void empty_ring(ULX_log_channel* channel, bool flushes) {
  ULX_dev_log_coalescer* coalescer = channel->coalescer;
  // Asked for before the attempt, so that room freed while it fails is not missed.
  __atomic_store_n(&coalescer->buffer->room_waiter, &coalescer->service, __ATOMIC_RELEASE);
  // What writers add meanwhile lies beyond this copy's write position.
  ulx_log_ring entries = channel->ring;
  const ULX_status status = ulx_log_coalescer_write(*channel, entries);
  if (status == ULX_ST_NOT_READY || status == ULX_ST_FULL) {
    channel->waits_for_room = true;
    channel->flush_requested = channel->flush_requested || flushes;
    return;
  }
  if (ULX_ST_IS_ERROR(status)) {
    ULX_abort("!flush: %x r=%zu w=%zu (%zu/%zu)", status, size_t{entries.read},
              size_t{entries.write}, size_t{entries.used()}, size_t{entries.size()});
  }
  entries.clear(entries.read, entries.used());
  __atomic_store_n(&channel->ring.read, entries.write, __ATOMIC_RELEASE);
}

/// Once the transport has taken the waiter back, room may have been freed: the channels that
/// found none try again.
void retry_waiting(ULX_dev_log_coalescer* coalescer) {
  if (__atomic_load_n(&coalescer->buffer->room_waiter, __ATOMIC_ACQUIRE) != nullptr) {
    return;
  }
  for (ULX_log_channel* channel : channels_of(coalescer)) {
    if (std::exchange(channel->waits_for_room, false)) {
      channel->pending = true;
    }
  }
}

int serve(void* device) {
  ULX_dev_log_coalescer* coalescer = as_coalescer(device);
  retry_waiting(coalescer);
  const std::span channels = channels_of(coalescer);
  const auto next = std::ranges::find_if(channels, &ULX_log_channel::pending);
  if (next == channels.end()) {
    return 0;
  }
  ULX_log_channel* channel = *next;
  channel->pending = false;
  const bool flushes = std::exchange(channel->flush_requested, false);
  if (channel->ring.used() != 0 && (flushes || has_reached_threshold(channel))) {
    empty_ring(channel, flushes);
  }
  if (flushes) {
    ULX_dev_control(coalescer->buffer->transport, ULX_DEV_NOTIFY, coalescer->buffer);
  }
  return 1;
}

ULX_status start(ULX_dev_log_coalescer* coalescer) {
  if (coalescer->loop == nullptr || coalescer->buffer == nullptr ||
      coalescer->buffer->transport == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_workloop_item_init(&coalescer->service, serve, coalescer);
  return ulx_workloop_add_item(coalescer->loop, &coalescer->service);
}

/// Null stands for every channel.
void request_flush(ULX_dev_log_coalescer* coalescer, const ULX_log_channel* only) {
  for (ULX_log_channel* channel : channels_of(coalescer)) {
    if (only == nullptr || channel == only) {
      channel->flush_requested = true;
      schedule(channel);
    }
  }
}

ULX_status flush_and_wait(ULX_dev_log_coalescer* coalescer) {
  request_flush(coalescer, nullptr);
  {
    // With the loop's lock no run of the item is under way, so the rest can be done from here.
    ULX_workloop_guard no_service(coalescer->loop);
    while (serve(coalescer) != 0) {
    }
  }
  return ULX_dev_control(coalescer->buffer->transport, ULX_DEV_IDLE);
}

ULX_status coalescer_control(ULX_device* device, uint32_t operation, uintptr_t argument,
                             void* out) {
  ULX_dev_log_coalescer* coalescer = as_coalescer(device);
  auto* channel = reinterpret_cast<ULX_log_channel*>(argument);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(coalescer);
    case ULX_DEV_IDLE:
      return flush_and_wait(coalescer);
    case ULX_DEV_NOTIFY:
      request_flush(coalescer, channel);
      return ULX_ST_OK;
    case ULX_LOG_COALESCER_ADD_CHANNEL:
      return ulx_log_coalescer_add_channel(coalescer, channel);
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_status add_to_ring(ULX_log_channel* channel, std::span<const uint8_t> entry) {
  ULX_interrupt_guard masked;
  ulx_log_ring& ring = channel->ring;
  if (ring.room() < entry.size()) {
    return ULX_ST_FULL;
  }
  ring.copy_in(ring.write, entry.data(), entry.size());
  ring.write = ring.advance(ring.write, entry.size());
  return ULX_ST_OK;
}

}  // namespace

ULX_METHOD_TABLE ULX_device_methods ULX_dev_log_coalescer_dispatch{.control = coalescer_control};

ULX_status ulx_log_coalescer_add_channel(ULX_dev_log_coalescer* coalescer,
                                         ULX_log_channel* channel) {
  ULX_workloop_guard no_service(coalescer->loop);
  if (coalescer->channel_count == coalescer->max_channels) {
    return ULX_ST_FULL;
  }
  if (coalescer->channels == nullptr) {
    coalescer->channels =
        static_cast<ULX_log_channel**>(ulx_calloc(coalescer->max_channels, sizeof channel));
  }
  if (coalescer->channels == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  channel->coalescer = coalescer;
  coalescer->channels[coalescer->channel_count++] = channel;
  return ULX_ST_OK;
}

ULX_status ulx_log_channel_add_entry(ULX_log_channel* channel, std::span<uint8_t> entry) {
  if (channel->ring.bytes.empty()) {
    // As a ring, the entry needs one more place; that byte is never touched.
    const ulx_log_ring single{{entry.data(), entry.size() + 1}, 0, base::Low32(entry.size())};
    return channel->coalescer != nullptr ? ulx_log_coalescer_write(*channel, single)
                                         : ULX_ST_NOT_READY;
  }
  const ULX_status status = add_to_ring(channel, entry);
  if (channel->coalescer != nullptr && has_reached_threshold(channel)) {
    schedule(channel);
  }
  return status;
}

// The structured log's transport: gets its buffers from the host and tells it how far to read.
// Whoever waits for a buffer, or for room in it, sleeps on the buffer's address.

#include <algorithm>

#include "base/bytes.h"
#include "ulmex/bruvo/log.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/mbi/context.h"
#include "ulmex/mbi/host_memory.h"
#include "ulmex/mbi/service.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::bruvo;

ULX_dev_log_tx_mbi* as_transport(void* device) { return static_cast<ULX_dev_log_tx_mbi*>(device); }

std::span<ULX_log_buffer*> buffers_of(const ULX_dev_log_tx_mbi* transport) {
  return {transport->buffers, transport->buffer_count};
}

ULX_status send(const ULX_dev_log_tx_mbi* transport, Kind kind, uint64_t fields) {
  return ULX_mbi_endpoint_send_msg(transport->endpoint, kKind(kind) | fields, ULX_MBI_WAIT_FOREVER);
}

/// Waiting for a stopped endpoint would hold up the very greeting that starts it again.
bool can_send(const ULX_dev_log_tx_mbi* transport) {
  return !transport->suspended && ULX_mbi_endpoint_is_enabled(transport->endpoint) == ULX_ST_OK;
}

/// Threads that wait for room sleep on the buffer; a work item that found none is run again.
void wake_writers(ULX_log_buffer* buffer) {
  ulx_thread_wakeup(buffer);
  // The exchange takes the waiter out, so one registration gives one signal; the null left behind
  // tells the coalescer that its waiting channels may try again.
  if (ULX_workitem* item = __atomic_exchange_n(&buffer->room_waiter, nullptr, __ATOMIC_ACQ_REL)) {
    ulx_workitem_signal(item);
  }
}

void release_bytes(const ULX_log_buffer* buffer, size_t start, size_t end) {
  const size_t line = ULX_cache_get_line_size();
  // The range grows outwards to whole cache lines: with 64-byte lines, 100 to 130 becomes 64 to
  // 192.
  start = base::AlignDown(start, line);
  ULX_mc_release_range(buffer->cookie, start, base::AlignUp(end, line) - start);
}

/// False if no buffer had anything to tell.
bool announce_new_data(ULX_dev_log_tx_mbi* transport) {
  for (uint32_t index = 0; index < transport->buffer_count; ++index) {
    ULX_log_buffer* buffer = transport->buffers[index];
    // While the host is still reading up to an earlier position, new data stays marked and is
    // announced after the acknowledgement.
    if (!buffer->new_data || buffer->notified || !buffer->active) {
      continue;
    }
    uint32_t position;
    {
      // Clears the mark and takes the position as one step, so that what an interrupt handler
      // publishes is either within this position or marked anew.
      ULX_interrupt_guard masked;
      buffer->new_data = false;
      position = buffer->published;
      // Set before the host is told, so that drop_oldest_chunk() leaves alone what the host is
      // about to read.
      buffer->notified = position != buffer->ring.read;
    }
    if (buffer->notified) {
      send(transport, Kind::kPosition, kChannel(index) | position);
    } else {
      // With nothing to read no acknowledgement will come, so those who wait for `new_data` to
      // clear are woken here.
      wake_writers(buffer);
    }
    return true;
  }
  return false;
}

void accept_grant(ULX_log_buffer* buffer, uint64_t address) {
  void* memory = nullptr;
  const ULX_status status =
      ulx_host_buffer_map({address, buffer->size}, ULX_MC_SERVICE_BUFFER, &memory, &buffer->cookie);
  if (ULX_ST_IS_ERROR(status)) {
    ULX_abort("log mbi: !mc reg %x", status);
  }
  // The trailer takes the end of the buffer and the ring all that lies before it. The size check
  // in add_buffer() makes the trailer's offset a multiple of its size.
  const std::span bytes(static_cast<uint8_t*>(memory), buffer->size - sizeof(BufferTrailer));
  buffer->trailer = reinterpret_cast<BufferTrailer*>(bytes.data() + bytes.size());
  *buffer->trailer = {};
  release_bytes(buffer, bytes.size(), buffer->size);
  ULX_interrupt_guard masked;
  // A ring with bytes is how writers and ulx_log_wait_for_buffer() recognise the grant, so the
  // mapping and the trailer must be ready first.
  buffer->ring = {.bytes = bytes};
  buffer->published = 0;
  // Replaces any threshold set before the grant.
  buffer->flush_threshold = buffer->ring.size() / 2;
}

void accept_position(ULX_log_buffer* buffer, uint32_t position) {
  ULX_interrupt_guard masked;
  const ulx_log_ring& ring = buffer->ring;
  // With the position as its write position, used() gives the distance acknowledged, round the end
  // too. With size 100, read 80 and write 20, 40 bytes are in use: position 10 gives 30 and is
  // accepted, 50 gives 70 and is ignored. Before the grant the size is 0, so no position passes.
  const ulx_log_ring acknowledged{ring.bytes, ring.read, position};
  if (position < ring.size() && acknowledged.used() <= ring.used()) {
    ulx_log_consume(buffer, position);
    buffer->notified = false;
  }
}

void send_identifiers(const ULX_dev_log_tx_mbi* transport, const ULX_log_buffer* buffer) {
  for (const Identifier& identifier : buffer->identifiers) {
    for (size_t part = 0; part < sizeof identifier.uuid / sizeof(uint32_t); ++part) {
      send(transport, Kind::kIdentifier,
           kIdentifierPart(part) | kIdentifierTag1(identifier.tag1) |
               kIdentifierTag2(identifier.tag2) |
               base::LoadUnaligned<uint32_t>(&identifier.uuid[part * sizeof(uint32_t)]));
    }
  }
}

void handle_message(ULX_dev_log_tx_mbi* transport, uint64_t message) {
  // The channel number is an index into `buffers`, where only the first buffer_count places are
  // filled.
  if (kChannel.Get(message) >= transport->buffer_count) {
    return;
  }
  ULX_log_buffer* buffer = transport->buffers[kChannel.Get(message)];
  switch (static_cast<Kind>(kKind.Get(message))) {
    case Kind::kBuffer:
      // Only the first grant is mapped; a later one would replace a ring in use.
      if (buffer->ring.bytes.empty()) {
        accept_grant(buffer, kBufferPage.Get(message) << kBufferPageShift);
      }
      break;
    case Kind::kPosition:
      accept_position(buffer, kPosition.Get(message));
      break;
    case Kind::kIdentifier:
      send_identifiers(transport, buffer);
      break;
  }
  wake_writers(buffer);
}

int serve(void* device) {
  ULX_dev_log_tx_mbi* transport = as_transport(device);
  // Takes one step a run, new data before incoming messages. While sending is not possible,
  // messages are still taken.
  if (can_send(transport) && announce_new_data(transport)) {
    return 1;
  }
  uint64_t message = 0;
  if (ulx_mbi_endpoint_poll_msg(transport->endpoint, &message) != ULX_ST_OK) {
    return 0;
  }
  handle_message(transport, message);
  return 1;
}

void resume_after_greeting(void* device, uint32_t from, uint32_t to) {
  // Data marked while can_send() was false has not been announced; this run makes up for it.
  if (to == ULX_POWER_ON && from != ULX_POWER_NAP) {
    ulx_workitem_signal(&as_transport(device)->service);
  }
}

ULX_status start(ULX_dev_log_tx_mbi* transport) {
  if (transport->max_buffers > kMaxChannels) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (transport->buffers != nullptr) {
    return ULX_ST_ALREADY_INITIALIZED;
  }
  transport->buffers =
      static_cast<ULX_log_buffer**>(ulx_calloc(transport->max_buffers, sizeof(ULX_log_buffer*)));
  if (transport->buffers == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  if (transport->loop == nullptr) {
    transport->loop = ULX_platform_endpoint_workloop();
  }
  const ULX_status status = ulx_mbi_serve_endpoint(transport->endpoint, transport->loop,
                                                   &transport->service, serve, transport);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ulx_workitem_signal(&transport->service);
  // Registered last, since the callback signals the work item that was set up above.
  return ULX_power_register_callback(resume_after_greeting, transport);
}

ULX_status add_buffer(ULX_dev_log_tx_mbi* transport, ULX_log_buffer* buffer) {
  if (buffer->size <= sizeof(BufferTrailer) || buffer->size > kBufferSize.Max() ||
      !base::IsAligned(buffer->size, sizeof(BufferTrailer))) {
    return ULX_ST_INVALID_PARAMETER;
  }
  uint32_t index;
  {
    // Keeps serve() out while the table grows. The loop may be the one that start() fills in, so
    // ULX_DEV_INIT comes first.
    ULX_workloop_guard no_service(transport->loop);
    index = transport->buffer_count;
    if (index == transport->max_buffers) {
      return ULX_ST_FULL;
    }
    buffer->transport = transport;
    transport->buffers[transport->buffer_count++] = buffer;
  }
  // Sent after the loop's lock is released, as it may wait. Success means that the request went
  // out; the grant comes later, through handle_message().
  return send(transport, Kind::kBuffer, kChannel(index) | kBufferSize(buffer->size));
}

ULX_status notify(ULX_dev_log_tx_mbi* transport, ULX_log_buffer* buffer) {
  // Marked before the signal, so that the run finds it. Where waking is not allowed, the mark
  // stays for the next run.
  buffer->new_data = true;
  return ulx_context_may_wake() ? ulx_workitem_signal(&transport->service) : ULX_ST_OK;
}

void flush_and_wait(ULX_dev_log_tx_mbi* transport) {
  for (ULX_log_buffer* buffer : buffers_of(transport)) {
    // A buffer that cannot be announced is skipped, as its flags might never clear. The
    // transport's work loop must not wait here itself: serve(), which announces and takes
    // acknowledgements, runs there.
    if (can_send(transport) && buffer->active) {
      notify(transport, buffer);
      ulx_thread_wait_until(
          buffer, [buffer] { return !buffer->active || (!buffer->new_data && !buffer->notified); });
    }
  }
}

ULX_status transport_write(ULX_device*, ULX_log_buffer* buffer, const void* data, size_t* count) {
  ulx_log_ring& ring = buffer->ring;
  *count = std::min<size_t>(*count, ring.room());
  // A partial write counts as success, so the caller has to compare `*count`. The bytes are not
  // announced before ulx_log_publish().
  if (*count == 0) {
    return ULX_ST_FULL;
  }
  ring.copy_in(ring.write, data, *count);
  ring.write = ring.advance(ring.write, *count);
  return ULX_ST_OK;
}

ULX_status transport_control(ULX_device* device, uint32_t operation, uintptr_t argument,
                             void* out) {
  ULX_dev_log_tx_mbi* transport = as_transport(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(transport);
    case ULX_DEV_IDLE:
      flush_and_wait(transport);
      return ULX_ST_OK;
    case ULX_DEV_NOTIFY:
      return notify(transport, reinterpret_cast<ULX_log_buffer*>(argument));
    case ULX_LOG_TX_ADD_BUFFER:
      return add_buffer(transport, reinterpret_cast<ULX_log_buffer*>(argument));
    default:
      return ulx_dev_control_default<ULX_log_tx_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_log_tx_methods kMethods{
    .common = {.control = transport_control},
    .write = transport_write,
};

void flush_at_threshold(ULX_log_buffer* buffer) {
  // Before the grant used() and the threshold can both be 0, which would pass the comparison, and
  // the transport may still be null.
  if (!buffer->ring.bytes.empty() && buffer->ring.used() >= buffer->flush_threshold) {
    ULX_dev_control(buffer->transport, ULX_DEV_NOTIFY, buffer);
  }
}

}  // namespace

constinit ULX_dev_log_tx_mbi ULX_dev_log_coalescer_tx_mbi{{&kMethods.common}};

void ulx_log_publish(ULX_log_buffer* buffer) {
  const ulx_log_ring& ring = buffer->ring;
  if (ring.write < buffer->published) {
    // The new bytes go round the end: with a ring of 1000, published 900 and write 100, this
    // releases 900 to 1000, then 0 to 100.
    release_bytes(buffer, buffer->published, ring.size());
    release_bytes(buffer, 0, ring.write);
  } else {
    release_bytes(buffer, buffer->published, ring.write);
  }
  // Moved only after the release, because announce_new_data() sends this position to the host.
  buffer->published = ring.write;
  flush_at_threshold(buffer);
}

void ulx_log_consume(ULX_log_buffer* buffer, uint32_t position) {
  buffer->ring.read = position;
  buffer->trailer->read_position = position;
  // The trailer lies right behind the ring, so this shows the host the new read position.
  release_bytes(buffer, buffer->ring.size(), buffer->size);
}

void ulx_log_wait_for_buffer(ULX_log_buffer* buffer) {
  ulx_thread_wait_until(buffer, [buffer] { return !buffer->ring.bytes.empty(); });
}

void ulx_log_set_active(ULX_log_buffer* buffer, bool on) {
  buffer->active = on;
  if (on && buffer->transport != nullptr) {
    ULX_dev_control(buffer->transport, ULX_DEV_NOTIFY, buffer);
  }
  // Switching off ends waits too: writers try again and may drop old chunks, and flush_and_wait()
  // goes on to the next buffer.
  wake_writers(buffer);
}

void ulx_log_set_flush_threshold(ULX_log_buffer* buffer, uint32_t bytes) {
  buffer->flush_threshold = bytes;
  flush_at_threshold(buffer);
}

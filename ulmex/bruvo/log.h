// The structured log's way to the host:
//
//   ULX_BRUVO -> channel (optionally with a ring of entries) -> coalescer -> transport -> host
//
// A channel holds one source's entries. The coalescer packs them into chunks in a buffer that the
// transport has got from the host, and the transport tells the host how far it may read.
//
// To bring it up once the host has started endpoint 8, from a thread:
//
//   ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_DEV_INIT);
//   ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_LOG_TX_ADD_BUFFER, &buffer);
//   ulx_log_wait_for_buffer(&buffer);
//   ULX_dev_control(&coalescer, ULX_DEV_INIT);
//   ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &channel);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/abi/bruvo.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/mc.h"
#include "ulmex/kernel/workloop.h"
#include "ulmex/mbi/endpoint.h"

/// A ring of bytes. One byte stays unused, so that equal positions mean that it is empty.
struct ulx_log_ring {
  std::span<uint8_t> bytes = {};
  uint32_t read = 0;
  uint32_t write = 0;

  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  uint32_t used() const { return write >= read ? write - read : size() - read + write; }
  uint32_t room() const { return bytes.empty() ? 0 : size() - used() - 1; }
  uint32_t advance(uint32_t position, size_t count) const { return (position + count) % size(); }

  /// These go round the end of the ring, and move neither position.
  void copy_in(uint32_t position, const void* data, size_t count);
  void copy_out(uint32_t position, void* data, size_t count) const;
  void clear(uint32_t position, size_t count);
};

// The transport.

/// One channel of the transport: a buffer in the host's memory.
struct ULX_log_buffer {
  uint32_t size = 0;  // what to ask the host for; less than 1 MB
  std::span<const ulmex::bruvo::Identifier> identifiers = {};

  ulx_log_ring ring = {};        // empty until the grant
  uint32_t flush_threshold = 0;  // half the ring, from the grant on
  bool active = true;            // see ulx_log_set_active
  uint32_t published = 0;        // the end of the last whole chunk
  bool new_data = false;
  bool notified = false;  // the host is reading
  /// A work item that found no room, and is to run again once the host has read or the buffer has
  /// changed otherwise. Taken, and signalled, by whoever frees the room.
  ULX_workitem* room_waiter = nullptr;
  ULX_mc_cookie cookie = nullptr;
  ulmex::bruvo::BufferTrailer* trailer = nullptr;
  ULX_device* transport = nullptr;
};

/// ULX_DEV_NOTIFY also takes a ULX_log_buffer. ULX_DEV_IDLE sends all that is waiting, and blocks
/// until the host has read it.
inline constexpr uint32_t ULX_LOG_TX_ADD_BUFFER = 48;

struct ULX_log_tx_methods {
  ULX_device_methods common = {};
  ULX_unused_method unused[4] = {};
  /// Appends to the buffer, and lowers `*count` to what fitted.
  ULX_method<ULX_status(ULX_device*, ULX_log_buffer* buffer, const void* data, size_t* count)>
      write = {};
};

struct ULX_dev_log_tx_mbi : ULX_device {
  uint32_t endpoint = ULX_EP_BRUVO;
  uint32_t max_buffers = 1;      // up to ulmex::bruvo::kMaxChannels
  ULX_workloop* loop = nullptr;  // null for the endpoints' own
  bool suspended = false;        // holds back the notices of new data

  ULX_workitem service = {};
  ULX_log_buffer** buffers = nullptr;
  uint32_t buffer_count = 0;
};
extern ULX_dev_log_tx_mbi ULX_dev_log_coalescer_tx_mbi;

/// Shows the host what has been appended, and tells it if the buffer has reached its threshold.
void ulx_log_publish(ULX_log_buffer* buffer);

/// Frees the space up to `position`, which the host has read or is not to get.
void ulx_log_consume(ULX_log_buffer* buffer, uint32_t position);

/// Blocks until the host has granted the buffer.
void ulx_log_wait_for_buffer(ULX_log_buffer* buffer);

/// Switches sending on or off. While it is off nobody waits for room: the oldest chunks give way.
void ulx_log_set_active(ULX_log_buffer* buffer, bool on);

/// Also asks for a flush if the buffer holds that much already.
void ulx_log_set_flush_threshold(ULX_log_buffer* buffer, uint32_t bytes);

// The coalescer and its channels.

struct ULX_dev_log_coalescer;

struct ULX_log_channel {
  uint8_t tag1 = 0;
  uint8_t tag2 = 0;
  uint8_t minimum_level = 0;
  /// Optional. With a ring, records wait there for the coalescer's work loop, and emitting never
  /// blocks. Without, each goes straight into the host's buffer as a chunk of its own.
  ulx_log_ring ring = {};
  uint32_t flush_threshold = 0;  // 0 for half the ring

  bool flush_requested = false;
  bool pending = false;
  bool waits_for_room = false;  // its entries found the host's buffer full, and are kept
  ULX_dev_log_coalescer* coalescer = nullptr;
};

/// The argument is a ULX_log_channel, as it is for ULX_DEV_NOTIFY, which flushes that channel, or
/// with 0 every channel, all the way to the host. ULX_DEV_IDLE does so too, and waits for it.
inline constexpr uint32_t ULX_LOG_COALESCER_ADD_CHANNEL = 32;

enum class ULX_log_coalescer_mode : uint8_t {
  stream,  // with checksums, through the transport's write method
  ring,    // without, straight into the buffer
};

extern const ULX_device_methods ULX_dev_log_coalescer_dispatch;

struct ULX_dev_log_coalescer : ULX_device {
  ULX_log_buffer* buffer = nullptr;
  /// May be the transport's: then entries that find the host's buffer full wait in their ring
  /// until the host has read, since the loop cannot wait for it.
  ULX_workloop* loop = nullptr;
  uint32_t max_channels = 1;
  ULX_log_coalescer_mode mode = ULX_log_coalescer_mode::stream;
  uint32_t identifier_interval = 0;  // chunks from one identifier chunk to the next; 0 for none

  ULX_lock lock = {};
  ULX_workitem service = {};
  ULX_log_channel** channels = nullptr;
  uint32_t channel_count = 0;
  uint32_t chunks_until_identifiers = 0;
};

/// ULX_ST_FULL when the coalescer has all the channels that it can take.
ULX_status ulx_log_coalescer_add_channel(ULX_dev_log_coalescer* coalescer,
                                         ULX_log_channel* channel);

/// Puts one entry into the channel's ring, or without one straight into a chunk. Any context.
ULX_status ulx_log_channel_add_entry(ULX_log_channel* channel, std::span<uint8_t> entry);

/// Writes the entries between the ring's positions as one chunk, leaving out those below the
/// channel's level. A thread waits for room; an interrupt handler, and a thread that holds the
/// transport's work loop, get ULX_ST_FULL.
ULX_status ulx_log_coalescer_write(const ULX_log_channel& channel, const ulx_log_ring& entries);

// Packs entries into chunks in the transport's buffer.

#include <algorithm>
#include <array>

#include "ulmex/bruvo/log.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/mbi/context.h"

namespace {

using namespace ulmex::bruvo;

/// The IEEE CRC-32, four bits at a time.
class crc32 {
 public:
  void add(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
      state_ ^= byte;
      // The table has 16 entries, so the remainder is the low four bits; two steps take in one
      // byte, low half first.
      state_ = state_ >> 4 ^ kTable[state_ % kTable.size()];
      state_ = state_ >> 4 ^ kTable[state_ % kTable.size()];
    }
  }
  uint32_t value() const { return ~state_; }

 private:
  static constexpr uint32_t kPolynomial = 0xEDB88320;
  static constexpr auto kTable = [] {
    std::array<uint32_t, 16> table{};
    for (uint32_t nibble = 0; nibble < table.size(); ++nibble) {
      table[nibble] = nibble;
      for (int bit = 0; bit < 4; ++bit) {
        // Four single-bit steps for each index: 1 becomes 0xEDB88320, 0x76DC4190, 0x3B6E20C8 and
        // at last 0x1DB71064.
        table[nibble] = table[nibble] >> 1 ^ (table[nibble] % 2 != 0 ? kPolynomial : 0);
      }
    }
    return table;
  }();

  uint32_t state_ = UINT32_MAX;
};

template <typename T>
std::span<const uint8_t> bytes_of(const T* objects, size_t count = 1) {
  return {reinterpret_cast<const uint8_t*>(objects), count * sizeof(T)};
}

uint64_t entry_header_at(const ulx_log_ring& ring, uint32_t position) {
  uint64_t header = 0;
  // Copied out, because a header may go round the end of the ring.
  ring.copy_out(position, &header, kEntryHeaderSize);
  return header;
}

uint32_t entry_length(uint64_t header) { return kEntryHeaderSize + kEntryLength.Get(header); }

/// Calls `visit(position, length)` for each entry that reaches the channel's level.
template <typename Visit>
void for_each_entry(const ULX_log_channel& channel, const ulx_log_ring& entries, Visit visit) {
  uint32_t total = 0;
  for (uint32_t position = entries.read; position != entries.write;) {
    const uint64_t header = entry_header_at(entries, position);
    total += entry_length(header);
    // A ring holds at most size() - 1 bytes, so a larger sum means that the lengths have stepped
    // past the write position, which the loop might then never meet. Entries below the level count
    // too.
    if (total >= entries.size()) {
      ULX_abort("Corrupt log channel");
    }
    if (kEntryLevel.Get(header) >= channel.minimum_level) {
      visit(position, entry_length(header));
    }
    position = entries.advance(position, entry_length(header));
  }
}

class chunk_writer {
 public:
  chunk_writer(const ULX_log_channel& channel, const ulx_log_ring& entries)
      : channel_(channel),
        entries_(entries),
        coalescer_(*channel.coalescer),
        buffer_(*coalescer_.buffer),
        check_size_(coalescer_.mode == ULX_log_coalescer_mode::stream ? sizeof(uint32_t) : 0) {
    // Measures what write() will append, by the same walk and level test. With checksums, entries
    // of 24 and 40 bytes make 28 + 44 = 72; without, 64.
    for_each_entry(channel, entries, [this](uint32_t, uint32_t length) {
      ++count_;
      size_ += length + check_size_;
    });
  }

  bool is_empty() const { return count_ == 0; }

  /// With the identifier chunk, if one is due.
  size_t size() const {
    // Depends on the coalescer's countdown, which other chunks move, so it is worked out afresh at
    // each attempt.
    return size_ + header_size() +
           (identifiers_due() ? header_size() + buffer_.identifiers.size_bytes() + check_size_ : 0);
  }

  bool has_room() const { return buffer_.ring.room() >= size(); }

  /// The caller has the coalescer to itself.
  ULX_status write() {
    while (!has_room() && drop_oldest_chunk()) {
    }
    // Room for everything is settled before the first byte goes out, so a full buffer never leaves
    // part of a chunk behind.
    if (!has_room()) {
      return ULX_ST_FULL;
    }
    if (identifiers_due()) {
      write_identifiers();
    }
    write_header(count_);
    for_each_entry(channel_, entries_, [this](uint32_t position, uint32_t length) {
      // An entry that goes round the end comes in two pieces: with a ring of 100, position 90 and
      // length 24, these are 10 bytes from 90 and 14 from 0.
      const uint32_t first = std::min(length, entries_.size() - position);
      append_checked(entries_.bytes.subspan(position, first), entries_.bytes.first(length - first));
    });
    // Subtracts 0 when no identifiers are wanted, which keeps the unsigned counter from wrapping.
    // With an interval of 3 it goes 0, 3, 2, 1, 0, so identifiers come before the first chunk and
    // the fourth.
    coalescer_.chunks_until_identifiers -= coalescer_.identifier_interval != 0;
    ulx_log_publish(&buffer_);
    return ULX_ST_OK;
  }

 private:
  size_t header_size() const { return sizeof(ChunkHeader) + check_size_; }

  bool identifiers_due() const {
    return coalescer_.identifier_interval != 0 && coalescer_.chunks_until_identifiers == 0;
  }

  void ulx_log_chunk_append(std::span<const uint8_t> bytes) {
    ulx_log_ring& ring = buffer_.ring;
    if (bytes.empty()) {
      return;
    }
    if (coalescer_.mode == ULX_log_coalescer_mode::ring) {
      ring.copy_in(ring.write, bytes.data(), bytes.size());
      ring.write = ring.advance(ring.write, bytes.size());
      return;
    }
    const size_t expected_size = bytes.size();
    size_t size = expected_size;
    ulx_dev_methods<ULX_log_tx_methods>(buffer_.transport)
        .write(buffer_.transport, &buffer_, bytes.data(), &size);
    ULX_REQUIRE(size == expected_size, size, expected_size);
  }

  /// Something that may have gone round the end of a ring, and its checksum.
  void append_checked(std::span<const uint8_t> first, std::span<const uint8_t> second = {}) {
    ulx_log_chunk_append(first);
    ulx_log_chunk_append(second);
    if (check_size_ != 0) {
      crc32 crc;
      crc.add(first);
      crc.add(second);
      const uint32_t check = crc.value();
      ulx_log_chunk_append(bytes_of(&check));
    }
  }

  void write_header(uint16_t count) {
    const ChunkHeader header{channel_.tag1, channel_.tag2, count, 0};
    append_checked(bytes_of(&header));
  }

  void write_identifiers() {
    // The flag shares a field with the count, which is of identifiers here. The whole array gets
    // one checksum, as size() and drop_oldest_chunk() reckon.
    write_header(kIdentifierChunk | buffer_.identifiers.size());
    append_checked(bytes_of(buffer_.identifiers.data(), buffer_.identifiers.size()));
    coalescer_.chunks_until_identifiers = coalescer_.identifier_interval;
  }

  /// Only while sending is off, and never under the eyes of a host that is reading.
  bool drop_oldest_chunk() {
    // Keeps the test of the flags and the move of the read position one step, as accept_position()
    // changes both too.
    ULX_interrupt_guard masked;
    const ulx_log_ring& ring = buffer_.ring;
    if (buffer_.active || buffer_.notified || ring.used() == 0) {
      return false;
    }
    ChunkHeader header;
    ring.copy_out(ring.read, &header, sizeof header);
    uint32_t position = ring.advance(ring.read, header_size());
    const size_t count = header.count & ~kIdentifierChunk;
    if ((header.count & kIdentifierChunk) != 0) {
      position = ring.advance(position, count * sizeof(Identifier) + check_size_);
    } else {
      // Entries differ in length, so each header must be read to find the next one; the checksum
      // that write() put after the entry is skipped with it.
      for (size_t i = 0; i < count; ++i) {
        position =
            ring.advance(position, entry_length(entry_header_at(ring, position)) + check_size_);
      }
    }
    // Counted before the consume, whose release of the trailer then shows the host both changes.
    ++buffer_.trailer->dropped_chunks;
    ulx_log_consume(&buffer_, position);
    return true;
  }

  const ULX_log_channel& channel_;
  const ulx_log_ring& entries_;
  ULX_dev_log_coalescer& coalescer_;
  ULX_log_buffer& buffer_;
  size_t check_size_;
  uint16_t count_ = 0;
  size_t size_ = 0;
};

/// The host's acknowledgements are served on the transport's work loop, so whoever holds that up
/// cannot wait for them.
bool may_wait_for_host(const ULX_log_buffer* buffer) {
  const ULX_workloop* loop = static_cast<const ULX_dev_log_tx_mbi*>(buffer->transport)->loop;
  return ULX_lock_owner(&loop->lock) != _ulx_thread_get_current_thread_pointer();
}

ULX_status write_now(ULX_dev_log_coalescer* coalescer, chunk_writer& chunk) {
  if (ulx_context_may_block()) {
    ULX_lock_guard locked(&coalescer->lock);
    return chunk.write();
  }
  // A handler may have interrupted the lock's owner in the middle of a chunk, so an owned lock
  // counts as full here instead of letting a second writer into the ring.
  ULX_interrupt_guard masked;
  return ULX_lock_owner(&coalescer->lock) == nullptr ? chunk.write() : ULX_ST_FULL;
}

}  // namespace

ULX_status ulx_log_coalescer_write(const ULX_log_channel& channel, const ulx_log_ring& entries) {
  ULX_log_buffer* buffer = channel.coalescer->buffer;
  if (buffer->ring.bytes.empty()) {
    return ULX_ST_NOT_READY;
  }
  chunk_writer chunk(channel, entries);
  if (chunk.is_empty()) {
    return ULX_ST_OK;
  }
  // One byte of the ring stays unused. A larger chunk would never fit, and a thread would wait for
  // room without end.
  if (const size_t capacity = buffer->ring.size() - 1; chunk.size() > capacity) {
    ULX_abort("LOG: entries sz > coalescer sz (%zu > %zu)", chunk.size(), capacity);
  }
  while (write_now(channel.coalescer, chunk) == ULX_ST_FULL) {
    // Asked for even if this call then gives up, so that the host reads and a later attempt finds
    // room.
    ULX_dev_control(buffer->transport, ULX_DEV_NOTIFY, buffer);
    if (!ulx_context_may_block() || !may_wait_for_host(buffer)) {
      return ULX_ST_FULL;
    }
    ulx_thread_wait_until(buffer, [&] {
      // Also ends when nothing is left for the host to acknowledge: the loop then tries again,
      // dropping old chunks if sending is off, or notifying once more if it is on.
      return chunk.has_room() || (!buffer->notified && (!buffer->active || !buffer->new_data));
    });
  }
  return ULX_ST_OK;
}

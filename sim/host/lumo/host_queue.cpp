/*
 * Keeps a ring of entries in simulated memory: a header with the data size, the read offset and
 * the write offset, then the data. Read advances only the read offset and Write only the write
 * offset. Equal offsets mean an empty ring, so Write keeps them apart however full the ring gets.
 * An offset that reaches the data size wraps to 0.
 */
#include "sim/host/lumo/host_queue.h"

#include "base/bits.h"
#include "lumo/abi/queue.h"
#include "sim/core/error.h"

namespace sim {

uint32_t HostQueue::Unit() const { return base::AlignUp<uint32_t>(8, alignment_); }

uint32_t HostQueue::EntrySize(uint32_t length) const {
  return base::AlignUp<uint32_t>(length + sizeof(lumo::QueueEntry), alignment_);
}

uint32_t HostQueue::data_size() const { return memory_->Load<uint32_t>(address_); }
uint32_t HostQueue::read_offset() const { return memory_->Load<uint32_t>(address_ + Unit()); }
uint32_t HostQueue::write_offset() const {
  return memory_->Load<uint32_t>(address_ + Unit() + alignment_);
}

void HostQueue::SetOffsets(uint32_t data_size, uint32_t read, uint32_t write) {
  memory_->Store<uint32_t>(address_, data_size);
  memory_->Store<uint32_t>(address_ + Unit(), read);
  memory_->Store<uint32_t>(address_ + Unit() + alignment_, write);
}

std::optional<HostQueue::Entry> HostQueue::Read() {
  const uint32_t size = data_size();
  uint32_t read = read_offset();
  const uint32_t written = write_offset();
  if (read == written) {
    return std::nullopt;
  }
  if (size != size_ - Unit() - 2 * alignment_ || read >= size || written >= size) {
    Fail("a lumo queue at {:#x} has size {} and offsets {} and {}", address_, size, read, written);
  }
  if (read + sizeof(lumo::QueueEntry) > size) {
    read = 0;
  }
  auto entry = memory_->Load<lumo::QueueEntry>(Data() + read);
  // The header fitted before the end but its payload did not. The writer then leaves a copy of the
  // header here and puts the whole entry at the start.
  if (read + EntrySize(entry.length) > size) {
    read = 0;
    entry = memory_->Load<lumo::QueueEntry>(Data());
  }
  if (entry.magic != lumo::kQueueEntryMagic || entry.length == 0 ||
      read + EntrySize(entry.length) > size) {
    Fail("a lumo queue at {:#x} has a bad entry at {}", address_, read);
  }
  const std::span<const uint8_t> payload =
      memory_->Bytes(Data() + read + sizeof entry, entry.length);
  Entry result{entry.type, entry.flags, {payload.begin(), payload.end()}};
  read += EntrySize(entry.length);
  memory_->Store<uint32_t>(address_ + Unit(), read == size ? 0 : read);
  return result;
}

// A refused entry stores nothing, so the caller can try again. A header that is still all zero has
// no room for any entry.
bool HostQueue::Write(uint32_t type, uint32_t flags, std::span<const uint8_t> payload) {
  const uint32_t size = data_size();
  const uint32_t read = read_offset();
  const uint32_t written = write_offset();
  const uint32_t length = static_cast<uint32_t>(payload.size());
  const uint32_t needed = EntrySize(length);
  uint32_t start = written;
  if (written >= read) {
    // An entry that ends exactly at size wraps the write offset to 0, which would look empty to a
    // reader also at 0. With size 16192, read 0 and write 16128, a 64-byte entry is refused.
    const bool fits_here = written + needed < size || (written + needed == size && read != 0);
    if (!fits_here) {
      if (needed >= read) {
        return false;
      }
      start = 0;
    }
  } else if (written + needed >= read) {
    return false;
  }
  const lumo::QueueEntry entry{lumo::kQueueEntryMagic, length, type, flags};
  if (start != written && written + sizeof entry <= size) {
    memory_->Store(Data() + written, entry);
  }
  memory_->Store(Data() + start, entry);
  memory_->CopyIn(Data() + start + sizeof entry, payload);
  const uint32_t end = start + needed;
  // Stored last, so that the offset does not cover an entry before its bytes are there.
  memory_->Store<uint32_t>(address_ + Unit() + alignment_, end == size ? 0 : end);
  return true;
}

}  // namespace sim

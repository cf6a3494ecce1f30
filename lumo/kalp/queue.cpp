// A record is a QueueEntry, its payload and zeros up to the alignment. It is never split: one that
// does not fit before the end goes to offset 0, and a copy of its header stays where it would have
// begun, so that the reader learns its length there.

#include "lumo/kalp/queue.h"

#include <cstring>

#include "base/bits.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/queue.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/trace.h"
#include "ulmex/kernel/cache.h"

namespace lumo {
namespace {

constexpr uint32_t kEntryBytes = sizeof(QueueEntry);

uint32_t Load32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

bool IsCurrentFormat(uint32_t format) { return kQueueFormatMajor.Get(format) == 7; }

}  // namespace

void SharedQueue::setUp(SharedMemoryEndpoint* owner, void* region, uint32_t size,
                        uint32_t alignment, bool oldFormat) {
  ULX_lock_guard locked(&lock_);
  const QueueLayout layout{alignment};
  KALP_ASSERT(size > layout.data());
  owner_ = owner;
  region_ = static_cast<uint8_t*>(region);
  capacity_ = size;
  alignment_ = alignment;
  header_ = layout.data();
  ULX_dcache_invalidate(region_, header_);
  std::memset(region_, 0, size);
  Store32(region_, size - header_);
  Store32(region_ + sizeof(uint32_t), oldFormat ? kOldQueueFormat : kQueueFormat);
  readOffset_ = 0;
  ULX_cache_clean(region_, size);
}

uint32_t SharedQueue::dataSize() const { return static_cast<uint32_t>(capacity_) - header_; }

uint8_t* SharedQueue::data() const { return region_ + header_; }

void SharedQueue::abort(int line) const {
  ULX_abort("ringbuffer abort at %s:%d", "iop_ringbuffer", line);
}

SharedQueue::Offsets SharedQueue::loadOffsets(int line) const {
  const QueueLayout layout{alignment_};
  ULX_dcache_invalidate(region_, header_);
  const Offsets offsets{Load32(region_), Load32(region_ + sizeof(uint32_t)),
                        Load32(region_ + layout.readOffset()),
                        Load32(region_ + layout.writeOffset())};
  // The host may have written anything here; nothing beyond the region is ever touched.
  if (offsets.size == 0 || offsets.size > dataSize() || offsets.read >= offsets.size ||
      offsets.write >= offsets.size) {
    abort(line);
  }
  return offsets;
}

uint32_t SharedQueue::recordSize(uint32_t payload) const {
  return base::AlignUp<uint32_t>(payload + kEntryBytes, alignment_);
}

void SharedQueue::writeHeader(uint32_t at, uint32_t format, uint32_t length, uint32_t type,
                              uint32_t flags) {
  uint8_t* const entry = data() + at;
  if (IsCurrentFormat(format)) {
    const QueueEntry header{kQueueEntryMagic, length, type, flags};
    std::memcpy(entry, &header, sizeof header);
  } else {
    const OldQueueEntry header{length, type, flags, kQueueEntryMagic};
    std::memcpy(entry, &header, sizeof header);
  }
}

bool SharedQueue::write(uint32_t type, uint32_t flags, Pieces pieces) {
  if (region_ == nullptr || pieces.size() > kMaxPieces) {
    return false;
  }
  size_t payload = 0;
  for (const Bytes& piece : pieces) {
    if (piece.size() > kMaxPiece) {
      return false;
    }
    payload += piece.size();
  }

  ULX_lock_guard locked(&lock_);
  const Offsets before = loadOffsets(__LINE__);
  const uint32_t size = before.size;
  const uint32_t read = before.read;
  const uint32_t wrote = before.write;
  if (payload + kEntryBytes > size) {
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(payload);
  const uint32_t count = recordSize(length);
  uint32_t start = wrote;
  const bool wraps = wrote >= read && wrote + count > size && read != 0;
  if (wraps) {
    start = 0;
  }
  const uint32_t end = start + count;
  const bool fits =
      (end < read && end <= size) || (start >= read && (end < size || (end == size && read != 0)));
  if (!fits) {
    return false;
  }

  writeHeader(start, before.format, length, type, flags);
  uint8_t* at = data() + start + kEntryBytes;
  for (const Bytes& piece : pieces) {
    at += piece.copyTo(at, piece.size());
  }
  std::memset(at, 0, data() + end - at);
  ULX_cache_clean(data() + start, count);
  if (wraps && wrote + base::AlignUp<uint32_t>(kEntryBytes, alignment_) <= size) {
    writeHeader(wrote, before.format, length, type, flags);
    ULX_cache_clean(data() + wrote, kEntryBytes);
  }

  const uint32_t next = end == size ? 0 : end;
  const QueueLayout layout{alignment_};
  Store32(region_ + layout.writeOffset(), next);
  ULX_cache_clean(region_ + layout.writeOffset(), alignment_);
  ULX_dcache_invalidate(region_ + layout.readOffset(), alignment_);
  // The host may have read up to the old write offset while this record was being written, and
  // then found nothing more: it is told, as if the queue had been empty.
  Offsets seen = before;
  if (Load32(region_ + layout.readOffset()) == wrote) {
    seen.read = wrote;
  }
  afterWrite(seen, next, flags);
  return true;
}

void SharedQueue::afterWrite(const Offsets& before, uint32_t newWrite, uint32_t flags) {
  if ((flags & kEntryNoDoorbell) == 0 && threshold_ != -1) {
    ++sinceDoorbell_;
    const bool wasEmpty = before.write == before.read;
    if (threshold_ < 2 ? wasEmpty : (flags & kEntryUrgent) != 0 || sinceDoorbell_ >= threshold_) {
      ring(mailbox::kNewReports);
    }
  }
  if (highWater_ != 0) {
    const uint32_t used =
        newWrite >= before.read ? newWrite - before.read : before.size - (before.read - newWrite);
    const bool above = used > highWater_;
    if (above && !aboveMark_) {
      wake_profile_event(ProfileService_getProfiler(profile::kWakeProfiler), mailbox::kHighWater,
                         reinterpret_cast<uintptr_t>(owner_));
      ring(mailbox::kHighWater);
    }
    aboveMark_ = above;
  }
}

void SharedQueue::ring(uint32_t code) {
  sinceDoorbell_ = 0;
  if (owner_ != nullptr) {
    owner_->notifyPeer(code);
  }
}

void SharedQueue::setDoorbellThreshold(int16_t count) {
  flushDoorbell();
  ULX_lock_guard locked(&lock_);
  threshold_ = count;
}

void SharedQueue::flushDoorbell() {
  ULX_lock_guard locked(&lock_);
  if (sinceDoorbell_ != 0) {
    ring(mailbox::kNewReports);
  }
}

void SharedQueue::drain(Reader reader) {
  if (region_ == nullptr) {
    return;
  }
  ULX_lock_guard locked(&lock_);
  const QueueLayout layout{alignment_};
  for (;;) {
    const Offsets now = loadOffsets(__LINE__);
    const uint32_t size = now.size;
    const uint32_t written = now.write;
    const uint32_t read = readOffset_;
    if (read >= size) {
      abort(__LINE__);
    }
    if (read == written) {
      return;
    }
    uint32_t start = read + kEntryBytes > size ? 0 : read;
    ULX_dcache_invalidate(data() + start, base::AlignUp<uint32_t>(kEntryBytes, alignment_));
    const bool current = IsCurrentFormat(now.format);
    const uint32_t length = Load32(data() + start + (current ? 4 : 0));
    const uint64_t count = base::AlignUp<uint64_t>(uint64_t{length} + kEntryBytes, alignment_);
    if (length == 0 || count > size) {
      abort(__LINE__);
    }
    if (start + count > size) {
      if (written >= start) {
        abort(__LINE__);
      }
      start = 0;
    }
    if (start < written && written < start + count) {
      abort(__LINE__);
    }
    ULX_dcache_invalidate(data() + start, count);
    const uint8_t* entry = data() + start;
    const uint32_t type = Load32(entry + (current ? 8 : 4));
    const uint32_t flags = Load32(entry + (current ? 12 : 8));
    const uint32_t next = start + count == size ? 0 : static_cast<uint32_t>(start + count);
    readOffset_ = next;
    reader(type, Bytes(entry + kEntryBytes, length), flags);
    Store32(region_ + layout.readOffset(), next);
    ULX_cache_clean(region_ + layout.readOffset(), alignment_);
  }
}

}  // namespace lumo

// The ring is an arena of records linked both ways. It fills from the end of the newest record and
// starts again at 0 only once it is empty, so a record never wraps.

#include "lumo/kalp/historical.h"

#include <cstdlib>
#include <cstring>

#include "base/bits.h"
#include "lumo/abi/queue.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/dram.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

// The header in front of each payload. Records start on multiples of 4, which is too little for
// the 64-bit field, so headers are copied in and out with memcpy. 16-bit offsets are enough for an
// arena of 16384 bytes.
struct PACKED HeldRecord {
  uint64_t endpoint;
  uint16_t next;  // where the next record starts, just past this one
  uint16_t previous;
  uint16_t modeAndLength;  // mode << 14 | (payload + 12)
  uint16_t reserved;
  uint32_t type;
  uint32_t flags;
  uint32_t code;
};
ASSERT_SIZE(HeldRecord, 28);

constexpr base::Field kHeldMode{.shift = 14, .width = 2};
constexpr base::Field kHeldLength{.shift = 0, .width = 14};
constexpr uint32_t kLengthBias = 12;

constinit HistoricalReportRing ring;

}  // namespace

HistoricalReportRing& Kalp_historical_ring() { return ring; }

uint32_t HistoricalReportRing::used() const {
  if (newest_ == kEmpty) {
    return 0;
  }
  HeldRecord newest;
  std::memcpy(&newest, arena_ + newest_, sizeof newest);
  // Records lie back to back, so the span is also the sum of their sizes, headers and padding
  // included.
  return newest.next - oldest_;
}

bool HistoricalReportRing::append(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type,
                                  Pieces pieces, uint32_t flags, uint32_t code) {
  const size_t length = Kalp_iov_total_length(pieces);
  // The stored length has 14 bits, so a payload above 16383 - 12 = 16371 bytes would spill into
  // the mode.
  if (length + kLengthBias > kHeldLength.Max()) {
    return false;
  }
  // A payload of 5 bytes takes 5 + 28 = 33, rounded up to 36, which keeps the next record on a
  // multiple of 4.
  const uint32_t size = base::AlignUp<uint32_t>(length + sizeof(HeldRecord), 4);
  ULX_lock_guard locked(&lock_);
  uint32_t start = oldest_;
  if (newest_ != kEmpty) {
    HeldRecord newest;
    std::memcpy(&newest, arena_ + newest_, sizeof newest);
    start = newest.next;
  }
  // Space in front of oldest_ is not used again until the ring is empty. With the oldest at 8000
  // and the newest ending at 16000, a record of 400 bytes is refused, since 16400 is past the end.
  if ((start >= oldest_ && start + size > kBytes) || (start < oldest_ && start + size >= oldest_)) {
    return false;
  }
  const HeldRecord record{
      .endpoint = reinterpret_cast<uintptr_t>(&endpoint),
      .next = static_cast<uint16_t>(start + size),
      .previous = newest_,
      .modeAndLength = static_cast<uint16_t>(kHeldMode(mode) | kHeldLength(length + kLengthBias)),
      .type = type,
      .flags = flags,
      .code = code};
  std::memcpy(arena_ + start, &record, sizeof record);
  uint8_t* at = arena_ + start + sizeof record;
  for (const Bytes& piece : pieces) {
    at += piece.copyTo(at, piece.size());
  }
  newest_ = static_cast<uint16_t>(start);
  return true;
}

bool HistoricalReportRing::drain() {
  bool allSent = true;
  SharedMemoryEndpoint* failed = nullptr;
  ULX_lock_lock(&lock_);
  // The ring is read afresh after each send, so records appended meanwhile go out in the same
  // drain.
  while (newest_ != kEmpty) {
    HeldRecord record;
    std::memcpy(&record, arena_ + oldest_, sizeof record);
    const uint32_t length = kHeldLength.Get(record.modeAndLength) - kLengthBias;
    // The ring is free for others while the record is sent, so it goes out from a copy.
    auto* payload = static_cast<uint8_t*>(malloc(length != 0 ? length : 1));
    // At least 1 byte is asked for above, because malloc(0) may return null and an empty report
    // would then look like a failed allocation.
    if (payload != nullptr) {
      std::memcpy(payload, arena_ + oldest_ + sizeof record, length);
    }
    // The record leaves the ring before it is sent, so one that cannot be sent is lost, not
    // retried. Emptying the ring moves the start back to 0 and makes the whole arena usable again.
    if (oldest_ == newest_) {
      oldest_ = 0;
      newest_ = kEmpty;
    } else {
      oldest_ = record.next;
    }
    // Must be released here: the send can end in append, which takes the same lock.
    ULX_lock_unlock(&lock_);

    auto& endpoint =
        *reinterpret_cast<SharedMemoryEndpoint*>(static_cast<uintptr_t>(record.endpoint));
    const Bytes piece(payload, length);
    bool sent = false;
    // With kReportDirect added, SharedMemoryEndpoint::enqueueReport cannot choose kHoldAndWake
    // again, so the report does not wait for another wake-up.
    if (payload != nullptr && kHeldMode.Get(record.modeAndLength) == kHoldAndWake) {
      sent = endpoint.enqueueReport(record.type, {&piece, 1}, record.flags | kReportDirect,
                                    record.code);
    } else if (payload != nullptr) {
      sent = endpoint.historical() != nullptr &&
             endpoint.historical()->writeHistorical(record.type, {&piece, 1});
    }
    free(payload);
    if (!sent) {
      allSent = false;
      failed = &endpoint;
    }
    ULX_lock_lock(&lock_);
  }
  ULX_lock_unlock(&lock_);
  if (failed != nullptr) {
    KALP_INFO("sendToHistorical failed; ep=%p (%s)", static_cast<void*>(failed), failed->name());
  }
  return allSent;
}

void HistoricalRingClient::setUp(SharedMemoryEndpoint&, void*, uint32_t, uint32_t, bool, uint8_t) {
  Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "not supported");
}

bool HistoricalRingClient::holdReport(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type,
                                      Pieces pieces, uint32_t flags, uint32_t code) {
  return ring.append(endpoint, mode, type, pieces, flags, code);
}

// drain comes here for held records of any mode but kHoldAndWake, so an endpoint with this store
// must hold in that mode only.
bool HistoricalRingClient::writeHistorical(uint32_t, Pieces) {
  Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "not supported");
}

void SharedHistoricalQueue::setUp(SharedMemoryEndpoint& endpoint, void* region, uint32_t size,
                                  uint32_t alignment, bool oldFormat, uint8_t thresholdPercent) {
  queue_.setUp(&endpoint, region, size, alignment, oldFormat);
  // Dividing first rounds down: 16384 bytes at 50 percent give 163 * 50 = 8150.
  queue_.setHighWaterMark(queue_.dataSize() / 100 * thresholdPercent);
}

bool SharedHistoricalQueue::holdReport(SharedMemoryEndpoint& endpoint, HoldMode mode, uint32_t type,
                                       Pieces pieces, uint32_t flags, uint32_t code) {
  if (mode == kHoldShared) {
    return queue_.write(type, kEntryNoDoorbell, pieces);
  }
  if (!ring.append(endpoint, mode, type, pieces, flags, code)) {
    return false;
  }
  // The limit is 16384 / 100 * 75 = 12225 bytes, counted over all endpoints. The drain runs later
  // on "main" with DRAM held, as it may write to queues in shared memory.
  if (ring.used() >= HistoricalReportRing::kBytes / 100 * HistoricalReportRing::kDrainPercent) {
    dram_run_once({[](void*) { ring.drain(); }, nullptr}, true);
  }
  return true;
}

bool SharedHistoricalQueue::writeHistorical(uint32_t type, Pieces pieces) {
  // An endpoint whose sizes give no historical queue fails here, and drain counts that report as
  // not sent.
  return queue_.isSetUp() && queue_.write(type, kEntryNoDoorbell, pieces);
}

}  // namespace lumo

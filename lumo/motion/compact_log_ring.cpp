/*
 * Stores log records in a ring of words, arguments first and a trailer word last: reserve() hands
 * out the argument space, then end() adds the reference to the trailer.
 */
#include "lumo/motion/compact_log_ring.h"

#include <cstring>

namespace lumo::motion {

void CompactLogRing::reset(uint32_t emptyReference) {
  std::memset(ring_, 0xFF, sizeof ring_);
  emptyReference_ = kLogReference.Get(emptyReference);
  write_ = read_ = 0;
  overflow_ = dropping_ = false;
}

uint32_t* CompactLogRing::reserve(uint32_t count, uint32_t level) {
  if (count > kMaxArguments) {
    count = kMaxArguments;
  }
  // Levels 0 and 1 pass whatever level_ is; a dropped record's arguments go to scratch_, and end()
  // returns false.
  if (level > 1 && level_ < static_cast<int32_t>(level)) {
    dropping_ = true;
    return scratch_;
  }
  uint32_t start = write_;
  uint32_t end = start + count + 1;
  if (end > kWords - 1) {
    // The record does not fit before the end: fill the rest with empty records and wrap.
    if (read_ == 0 || read_ > start) {
      overflow_ = true;
    }
    for (uint32_t i = start; i < kWords; ++i) {
      ring_[i] = emptyReference_;
    }
    start = 0;
    end = count + 1;
  }
  if (start < read_ && read_ <= end) {
    overflow_ = true;
    read_ = end;
  }
  write_ = end;
  reserved_ = end - 1;
  // With start 10 and count 3, arguments take words 10 to 12, the trailer 13, and write_ is 14.
  ring_[reserved_] = kLogArguments.Set(0, count);
  return &ring_[start];
}

bool CompactLogRing::end(uint32_t reference) {
  if (dropping_) {
    dropping_ = false;
    return false;
  }
  ring_[reserved_] |= kLogReference.Get(reference);
  return true;
}

}  // namespace lumo::motion

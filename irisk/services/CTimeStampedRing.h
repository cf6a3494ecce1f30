// The history ring of the services: records indexed by a running 64-bit count, which never goes
// back but on Reset; record i lives in slot i mod capacity. Readers see only the newest `depth`
// records (capacity - guard - 1), so that a reader without a lock stays `guard` records clear of
// the slot that the one writer fills next. The writer stores the record before it publishes the
// new count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "vrm/core/CHeapArray.h"

namespace irisk {

template <typename Record>
class CTimeStampedRing {
 public:
  static constexpr uint32_t kDefaultCapacity = 1024;
  static constexpr uint32_t kDefaultGuard = 20;

  /// A capacity of 0 means 1024, a guard of 0 means 20. The guard must leave room to read.
  CTimeStampedRing(uint32_t capacity, uint32_t guard)
      : capacity_(capacity != 0 ? capacity : kDefaultCapacity),
        depth_(capacity_ - (guard != 0 ? guard : kDefaultGuard) - 1),
        records_(capacity_, "ring records") {
    VRM_ASSERT(depth_ < capacity_ && depth_ > 0);
  }

  void Append(const Record& record) {
    const uint64_t total = total_.load(std::memory_order_relaxed);
    records_[total % capacity_] = record;
    if (fill_.load(std::memory_order_relaxed) < capacity_ - 2) {
      fill_.store(fill_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    total_.store(total + 1, std::memory_order_release);
  }

  void Reset() {
    total_.store(0, std::memory_order_release);
    fill_.store(0, std::memory_order_release);
  }

  bool Empty() const { return fill_.load(std::memory_order_acquire) == 0; }
  uint32_t Fill() const { return fill_.load(std::memory_order_acquire); }
  /// The number of readable records.
  uint32_t Readable() const { return std::min(Fill(), depth_); }
  uint64_t Total() const { return total_.load(std::memory_order_acquire); }
  /// The running index of the newest record; only when not empty.
  uint64_t Newest() const { return Total() - 1; }
  uint64_t Oldest() const { return Total() - Readable(); }
  bool IsReadable(uint64_t index) const {
    const uint64_t total = Total();
    return index < total && total - index <= Readable();
  }
  /// The record of a running index; the caller has tested that it is readable.
  const Record& At(uint64_t index) const { return records_[index % capacity_]; }

  uint32_t Capacity() const { return capacity_; }
  uint32_t Depth() const { return depth_; }

 private:
  uint32_t capacity_;
  uint32_t depth_;
  vrm::CHeapArray<Record> records_;
  std::atomic<uint64_t> total_{0};
  std::atomic<uint32_t> fill_{0};
};

/// A record's time stamp; a record without a `time` field has an overload of its own.
template <typename Record>
uint64_t RecordTime(const Record& record) {
  return record.time;
}

/// The records around time `t` on a ring of records in order of time:
/// lower = upper for an exact match; the two that bracket t; or, with `beyond` set on entry and t
/// past the newest, lower = the newest, upper = 0 and `beyond` left set. A record for which
/// `usable` is false ends the search without an answer; with `singleBeyond` a lone record older
/// than t answers as the newest. t = 0 asks for the newest. 0, or -1 when there is no answer.
template <typename Record, typename Usable>
int RingIndexByTs(const CTimeStampedRing<Record>& ring, uint64_t t, uint64_t& lower,
                  uint64_t& upper, bool& beyond, bool singleBeyond, Usable usable) {
  if (ring.Empty()) {
    return -1;
  }
  const uint64_t newest = ring.Newest();
  auto exactly = [&](uint64_t index) {
    lower = upper = index;
    beyond = false;
    return 0;
  };
  auto past = [&]() {
    lower = newest;
    upper = 0;
    beyond = true;
    return 0;
  };
  if (t == 0) {
    return exactly(newest);
  }
  const uint64_t oldest = ring.Oldest();
  const Record& first = ring.At(oldest);
  if (usable(first) && RecordTime(first) == t) {
    return exactly(oldest);
  }
  if (ring.Readable() == 1) {
    return singleBeyond && beyond && t > RecordTime(first) ? past() : -1;
  }
  const Record& last = ring.At(newest);
  if (!usable(last)) {
    return -1;
  }
  if (RecordTime(last) == t) {
    return exactly(newest);
  }
  if (!usable(first) || t < RecordTime(first)) {
    return -1;
  }
  if (t > RecordTime(last)) {
    return beyond ? past() : -1;
  }
  uint64_t lo = oldest;
  uint64_t hi = newest;
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const Record& record = ring.At(mid);
    if (!usable(record)) {
      return -1;
    }
    if (RecordTime(record) == t) {
      return exactly(mid);
    }
    (RecordTime(record) < t ? lo : hi) = mid;
  }
  lower = lo;
  upper = hi;
  beyond = false;
  return 0;
}

}  // namespace irisk

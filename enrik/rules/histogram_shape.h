// A histogram's shape and slot, packed into one word.
#pragma once

#include <cstdint>

#include "base/arithmetic.h"
#include "base/bits.h"

namespace enrik {

// Counts, widths and offsets each keep a six-bit number beside a power of ten, so large ones are
// rounded. It is an aggregate, so a finished shape can also be written as its word.
struct HistogramShape {
  static constexpr base::Field kTwoCounters{.shift = 0};
  static constexpr base::Field kCount{.shift = 1, .width = 6};
  static constexpr base::Field kCountTimesTen{.shift = 7};
  static constexpr base::Field kWidth{.shift = 8, .width = 6};
  static constexpr base::Field kWidthDecade{.shift = 14, .width = 2};
  static constexpr base::Field kSubtractsOffset{.shift = 16};  // else the offset is a right shift
  static constexpr base::Field kOffset{.shift = 17, .width = 6};
  static constexpr base::Field kOffsetDecade{.shift = 23, .width = 2};
  static constexpr base::Field kSlot{.shift = 25, .width = 7};

  /// With two counters. More than 63 buckets are rounded up to tens.
  static constexpr HistogramShape Linear(uint32_t buckets, uint32_t width) {
    // 64 buckets become 7 tens, which read back as 70.
    const bool in_tens = buckets > kCount.Max();
    return {kTwoCounters(true) | kCount(in_tens ? base::DivideRoundingUp(buckets, 10) : buckets) |
            kCountTimesTen(in_tens) | Scaled(width, kWidth, kWidthDecade)};
  }
  constexpr HistogramShape From(uint32_t offset) const {
    // The offset is ORed in, as in Shifted, so its fields must still be zero: apply one of the
    // two, once.
    return {word | kSubtractsOffset(true) | Scaled(offset, kOffset, kOffsetDecade)};
  }
  constexpr HistogramShape Shifted(uint32_t shift) const { return {word | kOffset(shift)}; }
  constexpr HistogramShape InSlot(uint32_t slot) const { return {kSlot.Set(word, slot)}; }

  constexpr bool has_two_counters() const { return kTwoCounters.Get(word) != 0; }
  constexpr uint32_t slot() const { return kSlot.Get(word); }
  constexpr uint32_t buckets() const {
    return kCount.Get(word) * kDecades[kCountTimesTen.Get(word)];
  }
  constexpr uint32_t width() const { return kWidth.Get(word) * kDecades[kWidthDecade.Get(word)]; }
  constexpr uint32_t offset() const {
    return kOffset.Get(word) * kDecades[kOffsetDecade.Get(word)];
  }
  constexpr bool subtracts_offset() const { return kSubtractsOffset.Get(word) != 0; }
  constexpr uint32_t UpperBound(uint32_t bucket) const {
    // The bound is exclusive: from 100 with a width of 10, bucket 0 ends at 110, which itself
    // falls in bucket 1. A right shift is not undone here, so the bound is then in shifted units.
    return (subtracts_offset() ? offset() : 0) + (bucket + 1) * width();
  }

  uint32_t word;

 private:
  static constexpr uint32_t kDecades[] = {1, 10, 100, 1000};

  static constexpr uint32_t Scaled(uint32_t value, base::Field digits, base::Field decade) {
    uint32_t index = 0;
    // 125 exceeds 63, so it is kept as 12 tens and reads back as 120. Values must stay below
    // 64000, where the decades end.
    while (value / kDecades[index] > digits.Max()) {
      ++index;
    }
    return digits(value / kDecades[index]) | decade(index);
  }
};

/// The last bucket takes everything above it.
constexpr uint32_t enrik_histogram_bucket(HistogramShape shape, uint64_t value) {
  if (!shape.subtracts_offset()) {
    value = base::ShiftRight(value, shape.offset());
  } else {
    // Without the test, values under the offset would wrap around and land in the last bucket.
    value = value < shape.offset() ? 0 : value - shape.offset();
  }
  const uint64_t bucket = base::DivideOrZero(value, shape.width());
  return bucket < shape.buckets() ? bucket : shape.buckets() - 1;
}

}  // namespace enrik

/*
 * Packs timestamped integer samples into a bit stream, keeping each sample relative to the one
 * before. Add codes the timestamp, picks one width for all the sample's deltas and passes every
 * field through Put, which collects bits in shift_ and moves full bytes to buffer_. The previous
 * values persist between calls, so after Add returns true the caller must take the bytes and call
 * Reset before adding more.
 */
#include "lumo/motion/sensor_block_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace lumo::motion {
namespace {

constexpr unsigned kIntervalBits = 4;
constexpr unsigned kWidthIndexBits = 3;
constexpr unsigned kPaddingBits = 7;
constexpr int64_t kLargestIntervalChange = 7;

}  // namespace

void SensorBlockEncoder::Reset() {
  length_ = 0;
  shift_ = 1;
  previousTimestamp_ = 0;
  previousInterval_ = 0;
  std::fill(std::begin(previous_), std::end(previous_), 0);
}

// The leading 1 in shift_ counts the bits: it reaches bit 8 exactly when eight have been shifted
// in, and the cast to uint8_t drops it.
void SensorBlockEncoder::Put(uint64_t value, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i) {
    shift_ = shift_ << 1 | static_cast<uint32_t>(value >> i & 1);
    if (shift_ >= 0x100) {
      if (length_ < kBufferBytes) {
        buffer_[length_++] = static_cast<uint8_t>(shift_);
      }
      shift_ = 1;
    }
  }
}

bool SensorBlockEncoder::Add(uint64_t timestamp, const int32_t* values) {
  const auto interval = static_cast<int64_t>(timestamp - previousTimestamp_);
  const int64_t change = interval - previousInterval_;
  // After Reset both previous values are 0, so timestamps 1000, 1010, 1020 give changes 1000, -990
  // and 0: two escapes, then a 4-bit code.
  if (change >= -kLargestIntervalChange && change <= kLargestIntervalChange) {
    Put(static_cast<uint64_t>(change), kIntervalBits);
  } else {
    Put(static_cast<uint64_t>(kEscape), kIntervalBits);
    Put(timestamp, 64);
  }
  previousTimestamp_ = timestamp;
  previousInterval_ = interval;

  const sStreamFormat& format = *format_;
  int32_t deltas[kMaxChannels] = {};
  int64_t largest = 0;
  for (size_t c = 0; c < format.channels; ++c) {
    const int64_t delta = std::clamp<int64_t>(static_cast<int64_t>(values[c]) - previous_[c],
                                              -format.deltaLimit, format.deltaLimit);
    deltas[c] = static_cast<int32_t>(delta);
    // Advances by the clamped delta, not to the input, so it equals the sum of the coded deltas;
    // whatever the clamp cut off is carried into the next delta.
    previous_[c] = static_cast<int32_t>(previous_[c] + delta);
    largest = std::max(largest, std::abs(delta));
  }
  unsigned index = 7;
  for (unsigned i = 0; i < 7; ++i) {
    // A signed width w holds magnitudes below 2^(w-1): with 5 bits 15 fits, while 16 moves on to
    // the next width.
    if (largest < (int64_t{1} << (format.widths[i] - 1))) {
      index = i;
      break;
    }
  }
  Put(index, kWidthIndexBits);
  for (size_t c = 0; c < format.channels; ++c) {
    Put(static_cast<uint64_t>(static_cast<int64_t>(deltas[c])), format.widths[index]);
  }
  if (length_ < format.flushBytes) {
    return false;
  }
  // Seven zeros complete a partly filled byte, or add none if no bits are pending; leftover zeros
  // stay in shift_ until Reset.
  Put(0, kPaddingBits);
  return true;
}

}  // namespace lumo::motion

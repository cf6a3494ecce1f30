// The lossless packing of the sensor buffers: each sample is a timestamp and a few integer
// channels, coded as deltas in as few bits as the block's recent signal needs.
//
// Per sample: the change of the sampling interval in 4 bits (-8 escapes to the full 64-bit
// timestamp, as the first sample of every block does); a 3-bit index into the stream's widths;
// then each channel's delta from the previous sample in that width. Bits are written least
// significant first, and fill each byte from its most significant bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::motion {

struct sStreamFormat {
  uint8_t sensorCode;
  uint8_t channels;     // at most kMaxChannels
  int32_t deltaLimit;   // each delta is clamped to ± this
  uint8_t widths[8];    // bits per delta, by index
  uint16_t flushBytes;  // a block is sent once it holds this many
};

inline constexpr sStreamFormat kAccelFormat{1, 3, 0x7fffff, {5, 6, 7, 8, 9, 10, 13, 24}, 982};
inline constexpr sStreamFormat kGyroFormat{2, 4, 0x7ffff, {4, 5, 6, 7, 8, 9, 11, 20}, 981};
inline constexpr sStreamFormat kPressureFormat{5, 2, 0xffff, {4, 5, 6, 7, 8, 10, 13, 17}, 988};

class SensorBlockEncoder {
 public:
  static constexpr size_t kMaxChannels = 4;
  // Room for the largest sample beyond any flush size, and the padding after it.
  static constexpr size_t kBufferBytes = 1024;
  static constexpr int kEscape = -8;

  explicit SensorBlockEncoder(const sStreamFormat& format) : format_(&format) { Reset(); }

  /// Starts a new block: no bytes, zero previous values and a full timestamp next.
  void Reset();

  /// Codes one sample. True when the block is full and padded: send data() and then Reset().
  bool Add(uint64_t timestamp, const int32_t* values);

  const uint8_t* data() const { return buffer_; }
  size_t size() const { return length_; }
  const sStreamFormat& format() const { return *format_; }

 private:
  void Put(uint64_t value, unsigned bits);

  const sStreamFormat* format_;
  uint8_t buffer_[kBufferBytes];
  size_t length_ = 0;
  uint32_t shift_ = 1;  // the bits of the byte being filled, under a leading 1
  uint64_t previousTimestamp_ = 0;
  int64_t previousInterval_ = 0;
  int32_t previous_[kMaxChannels] = {};
};

}  // namespace lumo::motion

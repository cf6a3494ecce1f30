// The sensor buffers' packing, read back by a decoder written from the format alone.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lumo/motion/sensor_block_encoder.h"

namespace lumo::motion {
namespace {

/// Reads bits as the packer wrote them: each byte from its most significant bit, each value least
/// significant bit first.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t Read(unsigned bits) {
    uint64_t value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const size_t byte = position_ / 8;
      const unsigned bit = 7 - position_ % 8;
      value |= static_cast<uint64_t>(data_[byte] >> bit & 1) << i;
      ++position_;
    }
    return value;
  }
  int64_t ReadSigned(unsigned bits) {
    const uint64_t value = Read(bits);
    return static_cast<int64_t>(value << (64 - bits)) >> (64 - bits);
  }
  size_t bitsLeft() const { return size_ * 8 - position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

struct Decoded {
  uint64_t timestamp;
  std::vector<int64_t> values;
};

struct Decoding {
  std::vector<Decoded> samples;
  unsigned escapes = 0;
  std::vector<size_t> bits;  // per sample
};

/// Decodes `count` samples of a block.
Decoding Decode(const SensorBlockEncoder& block, size_t count) {
  const sStreamFormat& format = block.format();
  BitReader reader(block.data(), block.size());
  Decoding out;
  uint64_t previous = 0;
  int64_t interval = 0;
  std::vector<int64_t> values(format.channels, 0);
  for (size_t n = 0; n < count; ++n) {
    const size_t before = reader.bitsLeft();
    const int64_t change = reader.ReadSigned(4);
    uint64_t t;
    if (change == -8) {
      t = reader.Read(64);
      ++out.escapes;
    } else {
      t = previous + static_cast<uint64_t>(interval + change);
    }
    interval = static_cast<int64_t>(t - previous);
    previous = t;
    const unsigned width = format.widths[reader.Read(3)];
    for (auto& value : values) {
      value += reader.ReadSigned(width);
    }
    out.samples.push_back({t, values});
    out.bits.push_back(before - reader.bitsLeft());
  }
  return out;
}

TEST(SensorBlock, NoisySamplesReadBackExactlyAndTheFirstCarriesItsTime) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 40);
  SensorBlockEncoder block(kAccelFormat);
  std::vector<Decoded> written;
  uint64_t t = 123456789;
  for (int n = 0;; ++n) {
    t += 10000 + (n % 7 == 3 ? 20 : 0);  // an occasional late sample escapes
    std::vector<int32_t> v = {static_cast<int32_t>(4096 * std::sin(n * 0.05) + noise(random)),
                              static_cast<int32_t>(noise(random)),
                              static_cast<int32_t>(-4096 + noise(random))};
    written.push_back({t, {v.begin(), v.end()}});
    if (block.Add(t, v.data())) {
      break;
    }
  }
  ASSERT_GE(block.size(), kAccelFormat.flushBytes);
  ASSERT_LT(block.size(), SensorBlockEncoder::kBufferBytes);
  const Decoding decoded = Decode(block, written.size());
  for (size_t n = 0; n < written.size(); ++n) {
    EXPECT_EQ(decoded.samples[n].timestamp, written[n].timestamp) << n;
    EXPECT_EQ(decoded.samples[n].values, written[n].values) << n;
  }
}

TEST(SensorBlock, ASteadySignalCostsTheSmallestWidthPerSample) {
  for (const sStreamFormat* format : {&kAccelFormat, &kGyroFormat, &kPressureFormat}) {
    SensorBlockEncoder block(*format);
    const int32_t values[4] = {100, -200, 300, 0};
    for (int n = 0; n < 10; ++n) {
      block.Add(1000000 + 5000 * static_cast<uint64_t>(n), values);
    }
    const Decoding decoded = Decode(block, 10);
    // The first sample escapes from zero, and the second from the first's interval.
    EXPECT_EQ(decoded.escapes, 2u);
    for (size_t n = 2; n < 10; ++n) {
      EXPECT_EQ(decoded.bits[n], 4 + 3 + format->widths[0] * format->channels) << n;
    }
  }
}

TEST(SensorBlock, DeltasBeyondTheLimitAreClampedAndTheNextCatchesUp) {
  SensorBlockEncoder block(kPressureFormat);
  const int32_t start[2] = {0, 0};
  const int32_t jump[2] = {0x30000, -5};
  block.Add(1000, start);
  block.Add(2000, jump);
  block.Add(3000, jump);
  const Decoding decoded = Decode(block, 3);
  EXPECT_EQ(decoded.samples[1].values[0], 0xffff);
  EXPECT_EQ(decoded.samples[2].values[0], 0x1fffe);
  EXPECT_EQ(decoded.samples[2].values[1], -5);
}

TEST(SensorBlock, TheWidestSampleJustBelowTheFlushSizeStaysInTheBuffer) {
  // Quiet samples bring the block to one byte below the flush size, after a few wide ones that
  // choose the bit phase; then the widest sample there is: an escaped time and full-scale deltas.
  const sStreamFormat& format = kPressureFormat;
  for (int wide = 0; wide < 16; ++wide) {
    SensorBlockEncoder block(format);
    uint64_t t = 1000;
    uint64_t first = 0;
    const int32_t quiet[2] = {0, 0};
    const int32_t loud[2] = {format.deltaLimit, format.deltaLimit};
    for (int n = 0; n < wide; ++n) {
      block.Add(t += 100000 * static_cast<uint64_t>(n + 1), n % 2 == 0 ? loud : quiet);
      first = first == 0 ? t : first;
    }
    while (block.size() < format.flushBytes - 1u) {
      ASSERT_FALSE(block.Add(t += 1000, quiet));
      first = first == 0 ? t : first;
    }
    if (block.size() != format.flushBytes - 1u) {
      continue;
    }
    const int32_t widest[2] = {-format.deltaLimit, -format.deltaLimit};
    ASSERT_TRUE(block.Add(t += 5000000, widest));
    EXPECT_GT(block.size(), 1000u);
    EXPECT_LE(block.size(), SensorBlockEncoder::kBufferBytes);
    const Decoding decoded = Decode(block, 1);
    EXPECT_EQ(decoded.samples[0].timestamp, first);
    return;
  }
  FAIL() << "no phase reached one byte below the flush size";
}

}  // namespace
}  // namespace lumo::motion

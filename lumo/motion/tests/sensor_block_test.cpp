// The sensor buffers' packing, read back by the host's decoder, which is written from the format
// alone.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lumo/motion/sensor_block_encoder.h"
#include "sim/host/lumo/sensor_blocks.h"

namespace lumo::motion {
namespace {

struct Decoded {
  uint64_t timestamp;
  std::vector<int64_t> values;
};

sim::DecodedBlock Decode(const SensorBlockEncoder& block, size_t count) {
  return sim::DecodeSensorBlock({block.data(), block.size()},
                                sim::SensorBlockFormatOf(block.format().sensorCode), count);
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
  const sim::DecodedBlock decoded = Decode(block, written.size());
  ASSERT_EQ(decoded.samples.size(), written.size());
  for (size_t n = 0; n < written.size(); ++n) {
    EXPECT_EQ(decoded.samples[n].timestamp, written[n].timestamp) << n;
    EXPECT_EQ(decoded.samples[n].values, written[n].values) << n;
  }
}

TEST(SensorBlock, ASteadySignalCostsTheSmallestWidthPerSample) {
  for (const sStreamFormat* format : {&kAccelFormat, &kGyroFormat, &kPressureFormat}) {
    SensorBlockEncoder block(*format);
    const int32_t values[4] = {100, -200, 300, 0};
    // Two more than are read, so that the tenth has left the packer's partial byte.
    for (int n = 0; n < 12; ++n) {
      block.Add(1000000 + 5000 * static_cast<uint64_t>(n), values);
    }
    const sim::DecodedBlock decoded = Decode(block, 10);
    ASSERT_EQ(decoded.samples.size(), 10u);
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
  block.Add(4000, jump);
  block.Add(5000, jump);
  const sim::DecodedBlock decoded = Decode(block, 3);
  ASSERT_EQ(decoded.samples.size(), 3u);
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
    const sim::DecodedBlock decoded = Decode(block, 1);
    EXPECT_EQ(decoded.samples[0].timestamp, first);
    return;
  }
  FAIL() << "no phase reached one byte below the flush size";
}

}  // namespace
}  // namespace lumo::motion

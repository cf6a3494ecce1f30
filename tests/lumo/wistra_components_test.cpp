// The motion service's components judged from outside: the sensor buffers' recordings against the
// motion that the chips felt, the barometer's correction below freezing, and the sideband's radio
// lines.

#include <cmath>
#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/board.h"
#include "sim/host/lumo/sensor_blocks.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::motion;

struct WistraComponents : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
    host.Take(mailbox::kWistra);
  }

  uint32_t Command(std::span<const uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, kCommandOperation, record).status;
  }

  /// Runs until a whole block of the sensor has come.
  SensorBlock AwaitBlock(uint8_t sensor, Time limit) {
    std::vector<SensorBlock> blocks;
    host.RunUntil(
        "a sensor block",
        [&] {
          for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
            if (record.header.type == kRecordEvent && !record.body.empty()) {
              records_.push_back(record.body);
            }
          }
          blocks = GatherSensorBlocks(records_);
          return std::ranges::any_of(blocks, [&](const auto& b) { return b.sensor == sensor; });
        },
        limit);
    return *std::ranges::find_if(blocks, [&](const auto& b) { return b.sensor == sensor; });
  }

  std::vector<std::vector<uint8_t>> records_;
};

TEST_F(WistraComponents, TheAccelerometerBufferRecordsTheMotionAtItsRate) {
  ASSERT_EQ(Command(Pack(uint8_t{kSensorBuffers}, int32_t{25}, int32_t{0}, int32_t{0})),
            KALP_ST_OK);
  const SensorBlock block = AwaitBlock(kBufferAccel, 60 * kSecond);
  EXPECT_EQ(block.sequence, 1u);
  const DecodedBlock decoded = DecodeSensorBlock(block.data, SensorBlockFormatOf(kBufferAccel));
  ASSERT_GT(decoded.samples.size(), 100u);
  EXPECT_EQ(decoded.samples.back().timestamp, block.timestamp);
  for (size_t n = 0; n < decoded.samples.size(); ++n) {
    const SensorBlockSample& sample = decoded.samples[n];
    if (n > 0) {
      // Every fourth of the store's 100 Hz.
      EXPECT_NEAR(static_cast<double>(sample.timestamp - decoded.samples[n - 1].timestamp), 40000,
                  100);
    }
    const Motion truth = board.motion.At(static_cast<Time>(sample.timestamp) * kMicrosecond);
    for (size_t axis = 0; axis < 3; ++axis) {
      // g x 4096, as an acceleration: the negative of the specific force.
      const double want = -truth.force[axis] / kStandardGravity * 4096;
      EXPECT_NEAR(static_cast<double>(sample.values[axis]), want, 4) << n << " axis " << axis;
    }
  }
}

TEST_F(WistraComponents, TheGyroBufferRecordsTheRateOnceTheBiasIsKnown) {
  ASSERT_EQ(Command(Pack(uint8_t{kSensorBuffers}, int32_t{0}, int32_t{100}, int32_t{0})),
            KALP_ST_OK);
  const SensorBlock block = AwaitBlock(kBufferGyro, 60 * kSecond);
  const DecodedBlock decoded = DecodeSensorBlock(block.data, SensorBlockFormatOf(kBufferGyro));
  ASSERT_GT(decoded.samples.size(), 100u);
  for (size_t n = 0; n < decoded.samples.size(); ++n) {
    const SensorBlockSample& sample = decoded.samples[n];
    if (n > 0) {
      // Every second sample of the 200 Hz store.
      EXPECT_NEAR(static_cast<double>(sample.timestamp - decoded.samples[n - 1].timestamp), 10000,
                  100);
    }
    const Motion truth = board.motion.At(static_cast<Time>(sample.timestamp) * kMicrosecond);
    for (size_t axis = 0; axis < 3; ++axis) {
      // Degrees per second x 16; the learnt bias is zero here, as the chip has none.
      const double want = truth.rotation[axis] * 180 / 3.14159265358979323846 * 16;
      EXPECT_NEAR(static_cast<double>(sample.values[axis]), want, 2) << n << " axis " << axis;
    }
    EXPECT_EQ(sample.values[3], 0);
  }
}

TEST_F(WistraComponents, PressureBelowFreezingIsCorrectedWithTheHostsFit) {
  board.barometer.temperature = -10;
  // 2 Pa per degree, 30 Pa of offset, the correction capped at 100 degrees.
  ASSERT_EQ(Command(Pack(uint8_t{kPressureBiasFit}, uint8_t{0}, uint16_t{0}, 2.0f, 30.0f, 100.0f)),
            KALP_ST_OK);
  ASSERT_EQ(Command(Pack(uint8_t{kSensorBuffers}, int32_t{0}, int32_t{0}, int32_t{25})),
            KALP_ST_OK);
  const SensorBlock block = AwaitBlock(kBufferPressure, 60 * kSecond);
  const DecodedBlock decoded = DecodeSensorBlock(block.data, SensorBlockFormatOf(kBufferPressure));
  ASSERT_GT(decoded.samples.size(), 100u);
  for (size_t n = 0; n < decoded.samples.size(); ++n) {
    const SensorBlockSample& sample = decoded.samples[n];
    if (n > 0) {
      EXPECT_NEAR(static_cast<double>(sample.timestamp - decoded.samples[n - 1].timestamp), 40000,
                  100);
    }
    const double pascals =
        board.motion.At(static_cast<Time>(sample.timestamp) * kMicrosecond).pressure;
    const double corrected = pascals + 30 - 2 * -10.0;
    // A count is 1/4096 kPa; the chip resolves about 0.2 Pa.
    EXPECT_NEAR(static_cast<double>(sample.values[0]), (corrected / 1000 - 90) * 4096, 4) << n;
    EXPECT_NEAR(static_cast<double>(sample.values[1]), -10 * 409.6, 2) << n;
  }
}

TEST_F(WistraComponents, AnOverriddenMotionStateDrivesTheRadioLines) {
  const auto line = [&](uint16_t pin) { return board.peripherals.gpio[0].output(pin).IsRaised(); };
  ASSERT_EQ(Command(Pack(uint8_t{kOverrideGpio}, uint8_t{1}, uint8_t{3})), KALP_ST_OK);
  chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(line(board::kRadioLineA));
  EXPECT_TRUE(line(board::kRadioLineB));
  // State 4 has no code of its own on the lines: it shows as 1.
  ASSERT_EQ(Command(Pack(uint8_t{kOverrideGpio}, uint8_t{1}, uint8_t{4})), KALP_ST_OK);
  chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(line(board::kRadioLineA));
  EXPECT_FALSE(line(board::kRadioLineB));
  // Clearing the override goes back to the classifier's state, which is still the first.
  ASSERT_EQ(Command(Pack(uint8_t{kOverrideGpio}, uint8_t{0}, uint8_t{0})), KALP_ST_OK);
  chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(line(board::kRadioLineA));
  EXPECT_FALSE(line(board::kRadioLineB));
}

}  // namespace
}  // namespace sim

// "accel" and "gyro" on the IMU behind the SPI sequencer: a host client's rate and batch, the
// values against the motion that the chip model feels, and the chip turned off after the last one.

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>

#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "sim/devices/lumo_imu/lumo_imu.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;

// One count of the chip at its ranges: 8 g, and 2000 degrees per second. Calibrated samples carry
// a dither of up to half a count besides the count's own rounding.
constexpr double kAccelCount = 8.0 / 32768 * kQ16;
constexpr double kGyroCount = 2000.0 / 32768 * kQ16;
constexpr double kTolerance = 1.5;
constexpr double kDegreesPerRadian = 180 / 3.14159265358979323846;

struct Imu : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
  }

  uint32_t Set(uint32_t endpoint, uint32_t property, uint32_t value) {
    return host.Request(endpoint, 0, KALP_OP_SET_PROPERTY, Pack(property, value)).status;
  }

  uint32_t Get(uint32_t endpoint, uint32_t property) {
    const LumoHost::Response response = GetProperty(endpoint, property);
    EXPECT_EQ(response.status, KALP_ST_OK);
    EXPECT_EQ(response.data.size(), 4u);
    return response.data.size() == 4 ? base::LoadUnaligned<uint32_t>(response.data.data()) : 0;
  }
};

TEST_F(Imu, AccelStreamsAtTheRequestedRateAndBatchWithNoneLost) {
  host.Take(mailbox::kAccel);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kBatchInterval, 40000), KALP_ST_OK);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 5000), KALP_ST_OK);
  // The chip runs at the accelerometer's cap of 800 Hz, and its low-pass gives the client 200.
  EXPECT_EQ(Get(mailbox::kAccel, sensor::kInterval), 1250u);
  EXPECT_EQ(Get(mailbox::kAccel, sensor::kBatchInterval), 40000u);
  chip.RunFor(600 * kMillisecond);

  const auto samples = AxisSamples(mailbox::kAccel, kRecordAccel);
  // 200 Hz for 0.6 s, less the settling time and what is still in the FIFO.
  ASSERT_GE(samples.size(), 100u);
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& [t, sample] = samples[i];
    EXPECT_NEAR(static_cast<double>(t - samples[i - 1].first), 5000, 50) << i;
    // The sequence counts the chip's samples, four to each of the client's.
    EXPECT_EQ(static_cast<uint16_t>(sample.sequence - samples[i - 1].second.sequence), 4) << i;
    // Lying flat: -1 g on z, as an acceleration, once the low-pass has settled.
    if (t < samples[0].first + 100000) {
      continue;
    }
    EXPECT_NEAR(sample.x, 0, kTolerance * kAccelCount);
    EXPECT_NEAR(sample.y, 0, kTolerance * kAccelCount);
    EXPECT_NEAR(sample.z, -kQ16, kTolerance * kAccelCount);
    EXPECT_EQ(sample.isEvent, 0u);
  }
  // The chip runs at 800 Hz and rings once for 32 records, the batch's worth.
  EXPECT_EQ(board.imu.reg(lumo_imu::kMode) & lumo_imu::kRateMask, 0);
  EXPECT_EQ(board.imu.reg(lumo_imu::kFifoControl) & lumo_imu::kBurstMask, 32);
  EXPECT_EQ(board.imu.records_lost(), 0u);

  // The last client's 0 turns the chip off, and the reports stop.
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask, 0);
  EXPECT_EQ(Get(mailbox::kAccel, sensor::kInterval), 0u);
  chip.RunFor(20 * kMillisecond);
  host.Take(mailbox::kAccel);
  const uint64_t made = board.imu.records_made();
  chip.RunFor(100 * kMillisecond);
  EXPECT_TRUE(AxisSamples(mailbox::kAccel, kRecordAccel).empty());
  EXPECT_EQ(board.imu.records_made(), made);
}

// The sequencer's ring keeps two FIFO bursts until the run loop takes them. That is enough from
// the budget's load (accelerometer and gyro at 200 Hz in batches of 40 ms) to the chip's quickest
// (a burst of one record every 1.25 ms), with the compass and the barometer on as well.
TEST_F(Imu, NoBurstIsLostFromTheBudgetsLoadToTheChipsQuickest) {
  struct Load {
    uint32_t interval;
    uint32_t batch;
  };
  for (const Load load : {Load{5000, 40000}, Load{1250, 1}}) {
    SCOPED_TRACE(fmt::format("{} µs in batches of {} µs", load.interval, load.batch));
    for (const uint32_t endpoint : {mailbox::kAccel, mailbox::kGyro}) {
      host.Take(endpoint);
      ASSERT_EQ(Set(endpoint, sensor::kBatchInterval, load.batch), KALP_ST_OK);
      ASSERT_EQ(Set(endpoint, sensor::kInterval, load.interval), KALP_ST_OK);
    }
    ASSERT_EQ(Set(mailbox::kCompass, sensor::kInterval, 10000), KALP_ST_OK);
    ASSERT_EQ(Set(mailbox::kPressure, sensor::kInterval, 40000), KALP_ST_OK);
    chip.RunFor(400 * kMillisecond);

    EXPECT_EQ(board.peripherals.spi_sequencer.dropped_records(), 0u);
    EXPECT_EQ(board.imu.records_lost(), 0u);
    for (const auto& [endpoint, type] :
         {std::pair{mailbox::kAccel, kRecordAccel}, std::pair{mailbox::kGyro, kRecordGyro}}) {
      const auto samples = AxisSamples(endpoint, type);
      ASSERT_GE(samples.size(), 300000u / load.interval) << type;
      for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(samples[i].first - samples[i - 1].first), load.interval, 50)
            << type << " " << i;
      }
    }
    for (const uint32_t endpoint :
         {mailbox::kAccel, mailbox::kGyro, mailbox::kCompass, mailbox::kPressure}) {
      ASSERT_EQ(Set(endpoint, sensor::kInterval, 0), KALP_ST_OK);
    }
    chip.RunFor(20 * kMillisecond);
  }
}

// A FIFO depth asked for and taken back before the chip's next burst is never applied: the chip
// keeps its depth, and the batch that the clients were told stays true.
TEST_F(Imu, ABatchTakenBackBeforeTheNextBurstLeavesTheDepth) {
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 5000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const uint8_t depth = board.imu.reg(lumo_imu::kFifoControl) & lumo_imu::kBurstMask;
  const uint32_t period = Get(mailbox::kAccel, sensor::kBatchPeriod);
  ASSERT_EQ(period, depth * 1250u);  // records of the chip's 800 Hz
  // 20 ms would be 16 records a burst.
  ASSERT_NE(depth, 16);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kBatchInterval, 20000), KALP_ST_OK);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kBatchInterval, 0), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  EXPECT_EQ(board.imu.reg(lumo_imu::kFifoControl) & lumo_imu::kBurstMask, depth);
  EXPECT_EQ(Get(mailbox::kAccel, sensor::kBatchPeriod), period);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(Imu, GyroFollowsTheTurnWithinItsResolutionAndDither) {
  host.Take(mailbox::kGyro);
  ASSERT_EQ(Set(mailbox::kGyro, sensor::kInterval, 10000), KALP_ST_OK);
  chip.RunFor(400 * kMillisecond);
  const auto samples = AxisSamples(mailbox::kGyro, kRecordGyro);
  ASSERT_GE(samples.size(), 20u);
  for (const auto& [t, sample] : samples) {
    EXPECT_NEAR(sample.x, 0, kTolerance * kGyroCount);
    EXPECT_NEAR(sample.z, 0.25 * kDegreesPerRadian * kQ16, kTolerance * kGyroCount);
  }
  // The gyro brings the chip's second mode.
  EXPECT_EQ(board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask, lumo_imu::kModeAccelGyro);
  ASSERT_EQ(Set(mailbox::kGyro, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask, 0);
}

TEST_F(Imu, IntervalsAreQuantisedToTheChipsRates) {
  const LumoHost::Response rates = host.Request(mailbox::kAccel, 0, KALP_OP_GET_PROPERTY,
                                                Pack(uint32_t{sensor::kSupportedRates}));
  ASSERT_EQ(rates.status, KALP_ST_OK);
  EXPECT_EQ(rates.data, Pack(50u, 100u, 200u, 400u, 800u));
  // 7000 µs asks for more than 100 Hz: the gyro's chip gives 200. The accelerometer runs the chip
  // at its cap whatever a client asks.
  ASSERT_EQ(Set(mailbox::kGyro, sensor::kInterval, 7000), KALP_ST_OK);
  EXPECT_EQ(Get(mailbox::kGyro, sensor::kInterval), 5000u);
  ASSERT_EQ(Set(mailbox::kGyro, sensor::kInterval, 0), KALP_ST_OK);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  EXPECT_EQ(Get(mailbox::kAccel, sensor::kInterval), 1250u);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

// A shake of 150 Hz, which a client at 200 Hz would see folded to 50 Hz at its whole size, is
// mostly taken out by the low-pass that the accelerometer runs at 800 Hz.
TEST_F(Imu, TheAccelerometersLowPassTakesOutAShakeAboveTheClientsRate) {
  std::string csv = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";
  for (int i = 0; i <= 4000; ++i) {
    const double t = i * 0.0005;
    const double shake = std::sin(2 * 3.14159265358979323846 * 150 * t);
    csv += fmt::format("{:.4f},0,0,0,{:.6f},0,9.80665,20,0,-40,101325\n", t, shake);
  }
  std::string error;
  ASSERT_TRUE(MotionSource::FromCsv(csv, board.motion, error)) << error;
  host.Take(mailbox::kAccel);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 5000), KALP_ST_OK);
  chip.RunFor(600 * kMillisecond);
  const auto samples = AxisSamples(mailbox::kAccel, kRecordAccel);
  ASSERT_GE(samples.size(), 80u);
  double largest = 0;
  for (size_t i = 20; i < samples.size(); ++i) {
    largest = std::max(largest, std::abs(samples[i].second.x / kQ16 * 9.80665));
  }
  // Unfiltered the samples would reach 1 m/s²; the filter leaves about a tenth.
  EXPECT_LT(largest, 0.25);
  EXPECT_GT(largest, 0.02);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

using Matrix = std::array<std::array<int32_t, 3>, 3>;

Matrix Diagonal(int32_t value) {
  Matrix matrix{};
  for (size_t i = 0; i < 3; ++i) {
    matrix[i][i] = value;
  }
  return matrix;
}

struct Calibration {
  int32_t version;
  uint32_t range;
  Matrix matrix;
};

struct ImuCalibration : Imu {
  uint32_t Write(uint32_t property, const std::vector<uint8_t>& record) {
    return SetProperty(mailbox::kAccel, property, record);
  }
  Calibration Read() {
    const LumoHost::Response response = GetProperty(mailbox::kAccel, 39);
    EXPECT_EQ(response.status, KALP_ST_OK);
    EXPECT_EQ(response.data.size(), sizeof(Calibration));
    return response.data.size() == sizeof(Calibration)
               ? base::LoadUnaligned<Calibration>(response.data.data())
               : Calibration{};
  }
};

// Factory (11), then level 2 (39), then user (75, 76): a level only rises and within one only a
// newer version applies; user calibrations on top of each other multiply.
TEST_F(ImuCalibration, RecordsApplyByLevelAndVersion) {
  const Calibration start = Read();
  EXPECT_EQ(start.version, -1);
  EXPECT_EQ(start.range, 8u);
  EXPECT_EQ(start.matrix, Diagonal(16000));

  struct Step {
    const char* what;
    uint32_t property;
    std::vector<uint8_t> record;
    uint32_t status;
    Calibration after;
  };
  std::vector<uint8_t> shortFactory = Pack(Diagonal(1));
  shortFactory.pop_back();
  const uint32_t other = 0x7777;  // no service's instance: the second half of a paired record
  const Step steps[] = {
      {"short factory", 11, shortFactory, KALP_ST_BAD_ARGUMENT, {-1, 8, Diagonal(16000)}},
      {"factory", 11, Pack(Diagonal(32000)), KALP_ST_OK, {0, 8, Diagonal(32000)}},
      {"second factory", 11, Pack(Diagonal(1)), KALP_ST_OK, {0, 8, Diagonal(32000)}},
      {"level 2 short", 39, Pack(1, 8u), KALP_ST_BAD_ARGUMENT, {0, 8, Diagonal(32000)}},
      {"level 2", 39, Pack(1, 8u, Diagonal(20000)), KALP_ST_OK, {1, 8, Diagonal(20000)}},
      {"same version", 39, Pack(1, 8u, Diagonal(5)), KALP_ST_OK, {1, 8, Diagonal(20000)}},
      // Short is refused even where the version alone would have it ignored.
      {"same version, short", 39, Pack(1, 8u), KALP_ST_BAD_ARGUMENT, {1, 8, Diagonal(20000)}},
      {"paired, short",
       39,
       Pack(2, other, 8u, Diagonal(5)),
       KALP_ST_BAD_ARGUMENT,
       {1, 8, Diagonal(20000)}},
      {"unknown version",
       39,
       Pack(3, 8u, Diagonal(5)),
       KALP_ST_BAD_ARGUMENT,
       {1, 8, Diagonal(20000)}},
      // The second half of a paired record, made at 16 g: the part now runs at 16 g.
      {"paired, second half",
       39,
       Pack(2, other, 8u, Diagonal(5), 0u, 16u, Diagonal(6)),
       KALP_ST_OK,
       {2, 16, Diagonal(6)}},
      {"user short", 75, Pack(0, 8u), KALP_ST_BAD_ARGUMENT, {2, 16, Diagonal(6)}},
      {"user", 75, Pack(0, 8u, Diagonal(0x20000)), KALP_ST_OK, {0, 8, Diagonal(0x20000)}},
      {"user on user", 76, Pack(1, Diagonal(0x8000)), KALP_ST_OK, {1, 8, Diagonal(0x10000)}},
      {"older user", 76, Pack(0, Diagonal(0x8000)), KALP_ST_OK, {1, 8, Diagonal(0x10000)}},
      {"user version 2",
       76,
       Pack(2, Diagonal(0x8000)),
       KALP_ST_BAD_ARGUMENT,
       {1, 8, Diagonal(0x10000)}},
      {"level 2 after user", 39, Pack(5, 8u, Diagonal(7)), KALP_ST_OK, {1, 8, Diagonal(0x10000)}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Write(step.property, step.record), step.status);
    const Calibration now = Read();
    EXPECT_EQ(now.version, step.after.version);
    EXPECT_EQ(now.range, step.after.range);
    EXPECT_EQ(now.matrix, step.after.matrix);
    // The chip runs at the range that the calibration was made for: code 0 is 16 g, 1 is 8 g.
    EXPECT_EQ(board.imu.reg(lumo_imu::kAccelRange) & 3, step.after.range == 16 ? 0 : 1);
  }
}

// The matrix and the offset (in counts) change what the clients get.
TEST_F(ImuCalibration, MatrixAndOffsetShapeTheSamples) {
  ASSERT_EQ(Write(11, Pack(Diagonal(32000))), KALP_ST_OK);  // twice the gain
  host.Take(mailbox::kAccel);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  auto samples = AxisSamples(mailbox::kAccel, kRecordAccel);
  ASSERT_FALSE(samples.empty());
  EXPECT_NEAR(samples.back().second.z, -2 * kQ16, 2 * kTolerance * kAccelCount);

  // A paired record for other parts leaves the offset; a plain one at byte 8 takes -1 g away.
  ASSERT_EQ(Write(26, Pack(0x10011u, 0x7777u, 0, 0, 0, 0, 0x7778u, 0, 0, 0, 0)), KALP_ST_OK);
  ASSERT_EQ(Write(26, Pack(0, 0, 0, 0)), KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Write(26, Pack(0, 0, 0, 0, -4096)), KALP_ST_OK);
  const LumoHost::Response offset =
      host.Request(mailbox::kAccel, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{26}));
  EXPECT_EQ(offset.data, Pack(0, 0, -4096));
  host.Take(mailbox::kAccel);
  chip.RunFor(300 * kMillisecond);
  samples = AxisSamples(mailbox::kAccel, kRecordAccel);
  ASSERT_FALSE(samples.empty());
  EXPECT_NEAR(samples.back().second.z, 0, 2 * kTolerance * kAccelCount);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(ImuCalibration, StatisticsFollowTheSamplesThatGoOutUntilCleared) {
  struct Statistics {
    uint32_t samples;
    int32_t minX, maxX, minY, maxY, minZ, maxZ;
    uint32_t minSpacing, maxSpacing, minLatency, maxLatency, reserved, events;
  };
  const auto read = [&] {
    const LumoHost::Response response =
        host.Request(mailbox::kAccel, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{83}));
    EXPECT_EQ(response.status, KALP_ST_OK);
    EXPECT_EQ(response.data.size(), sizeof(Statistics));
    return response.data.size() == sizeof(Statistics)
               ? base::LoadUnaligned<Statistics>(response.data.data())
               : Statistics{};
  };
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  EXPECT_EQ(read().samples, 0u);  // not enabled yet

  ASSERT_EQ(Set(mailbox::kAccel, 82, 1), KALP_ST_OK);
  EXPECT_EQ(Get(mailbox::kAccel, 82), 1u);
  host.Take(mailbox::kAccel);
  chip.RunFor(300 * kMillisecond);
  const size_t delivered = AxisSamples(mailbox::kAccel, kRecordAccel).size();
  const Statistics seen = read();
  // Every sample of the chip at 800 Hz passes the low-pass, though the client takes one in 16.
  EXPECT_GE(delivered, 10u);
  EXPECT_GE(seen.samples, 12 * delivered);
  EXPECT_LE(seen.samples, 16 * delivered + 64);
  EXPECT_NEAR(seen.minZ, -kQ16, 2 * kTolerance * kAccelCount);
  EXPECT_NEAR(seen.maxZ, -kQ16, 2 * kTolerance * kAccelCount);
  EXPECT_LE(seen.minZ, seen.maxZ);
  EXPECT_NEAR(seen.minSpacing, 1250, 50);
  EXPECT_NEAR(seen.maxSpacing, 1250, 50);
  EXPECT_LE(seen.minLatency, seen.maxLatency);
  EXPECT_EQ(seen.reserved, 0u);
  EXPECT_EQ(seen.events, 0u);

  const LumoHost::Response small = host.RequestWithBuffers(
      mailbox::kAccel, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{83}), sizeof(Statistics) - 1);
  EXPECT_EQ(small.status, KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Write(83, Pack(0u)), KALP_ST_OK);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(read().samples, 0u);
}

// The stamps follow the chip's records, less an offset that the host can move.
TEST_F(ImuCalibration, TheTimestampOffsetMovesTheStamps) {
  const auto offset = [&](uint32_t endpoint) {
    const LumoHost::Response response =
        host.Request(endpoint, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{227}));
    EXPECT_EQ(response.data.size(), 8u);
    return response.data.size() == 8 ? base::LoadUnaligned<int64_t>(response.data.data()) : 0;
  };
  EXPECT_EQ(offset(mailbox::kGyro), 0);
  EXPECT_EQ(offset(mailbox::kAccel), 0);
  EXPECT_EQ(host.Request(mailbox::kAccel, 0, KALP_OP_SET_PROPERTY, Pack(uint32_t{227}, 0u)).status,
            KALP_ST_BAD_ARGUMENT);

  host.Take(mailbox::kAccel);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 20000), KALP_ST_OK);
  chip.RunFor(200 * kMillisecond);
  const auto before = AxisSamples(mailbox::kAccel, kRecordAccel);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(
      host.Request(mailbox::kAccel, 0, KALP_OP_SET_PROPERTY, Pack(uint32_t{227}, int64_t{-1000000}))
          .status,
      KALP_ST_OK);
  EXPECT_EQ(offset(mailbox::kAccel), -1000000);
  chip.RunFor(200 * kMillisecond);
  const auto after = AxisSamples(mailbox::kAccel, kRecordAccel);
  ASSERT_FALSE(after.empty());
  // A second later than the chip says, less the 200 ms that passed.
  EXPECT_GT(after.back().first, before.back().first + 1000000);
  ASSERT_EQ(Set(mailbox::kAccel, sensor::kInterval, 0), KALP_ST_OK);
}

}  // namespace
}  // namespace sim

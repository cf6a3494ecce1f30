// The VD56G0 model judged from its bus and its frames: its start-up states, taken only in their
// order, the frame rate that its fixed line and its frame length give once it streams, and what
// it shows of itself (temperature, calibration memory, frame count).

#include "sim/devices/sensor/vd56g0.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::vd56g0;
using testing::ElementsAre;

void Write(Vd56g0& sensor, uint16_t reg, std::initializer_list<uint8_t> data) {
  ASSERT_TRUE(testing_bus::WriteAt16(sensor, reg, data));
}

uint8_t Read(Vd56g0& sensor, uint16_t reg) { return testing_bus::ReadAt16(sensor, reg, 1)[0]; }

TEST(Vd56g0, ItBootsOnlyThroughItsStartUpStepsInTheirOrder) {
  Clock clock;
  Vd56g0 sensor(clock, "vd56g0");
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kIdentity, 4),
              ElementsAre(0x50, 0x60, 0x0B, 0x05));
  EXPECT_EQ(Read(sensor, reg::kPrebootLow), reg::kSensorUp) << "up, not provisioned";
  EXPECT_EQ(sensor.state(), 3u);

  // Out of order nothing moves: no start before the preboot, no certificate before the clock.
  Write(sensor, reg::kBootCommand, {reg::kBootStart});
  Write(sensor, reg::kStreamCommand, {reg::kStreamPlain});
  EXPECT_EQ(sensor.state(), 3u);
  Write(sensor, reg::kBootCommand, {reg::kBootPreboot});
  EXPECT_EQ(sensor.state(), reg::kStatePrebootDone);
  Write(sensor, reg::kBootCommand, {reg::kBootCertificateDone});
  Write(sensor, reg::kBootCommand, {reg::kBootStart});
  EXPECT_EQ(Read(sensor, reg::kBootStatus), 0u);
  EXPECT_EQ(sensor.state(), reg::kStatePrebootDone);
  EXPECT_EQ(Read(sensor, reg::kNvmReady), 0u);

  Write(sensor, reg::kBootCommand, {reg::kBootClockDone});
  EXPECT_EQ(Read(sensor, reg::kBootStatus + 1) & reg::kClockConfigured, reg::kClockConfigured);
  Write(sensor, reg::kBootCommand, {reg::kBootCertificateDone});
  EXPECT_EQ(Read(sensor, reg::kBootStatus) & (reg::kCertificateTaken >> 8),
            reg::kCertificateTaken >> 8);
  Write(sensor, reg::kBootCommand, {reg::kBootStart});
  EXPECT_EQ(sensor.state(), reg::kStateStandby);
  EXPECT_EQ(Read(sensor, reg::kNvmReady), 4u) << "the calibration memory reads once booted";

  // The status is the sensor's own; a power cycle takes it back to the start.
  Write(sensor, reg::kSystemState, {reg::kStateStreaming});
  EXPECT_EQ(sensor.state(), reg::kStateStandby);
  sensor.SetPowered(false);
  sensor.SetPowered(true);
  EXPECT_EQ(sensor.state(), 3u);
  EXPECT_EQ(Read(sensor, reg::kBootStatus + 1), 0u);
}

TEST(Vd56g0, BootedItStreamsAtTheRateOfItsFrameLengthAndFixedLine) {
  Clock clock;
  Vd56g0 sensor(clock, "vd56g0");
  FrameStarts starts;
  sensor.stream().Connect(&starts);
  for (const uint8_t command :
       {reg::kBootPreboot, reg::kBootClockDone, reg::kBootCertificateDone, reg::kBootStart}) {
    Write(sensor, reg::kBootCommand, {command});
  }
  // Mode 1: 1678 lines of 1368 clocks at 162 MHz, 70.57 frames a second.
  Write(sensor, reg::kFrameLength, {0x06, 0x8E});
  Write(sensor, reg::kStreamCommand, {reg::kStreamPlain});
  EXPECT_EQ(sensor.state(), reg::kStateStreaming);
  while (starts.times.size() < 3) {
    clock.AdvanceTo(clock.Now() + kMillisecond);
  }
  EXPECT_NEAR(1 / ToSeconds(starts.times[2] - starts.times[1]), 70.57, 0.01);
  EXPECT_EQ(sensor.stream().current().mode.width, 1104u);
  EXPECT_EQ(sensor.stream().current().mode.height, 1312u);
  EXPECT_GE(Read(sensor, reg::kFrameCount + 1), 2u);

  Write(sensor, reg::kStreamCommand, {reg::kStreamStop});
  EXPECT_EQ(sensor.state(), reg::kStateStandby);
  clock.AdvanceTo(clock.Now() + 100 * kMillisecond);
  const size_t stopped = starts.times.size();
  clock.AdvanceTo(clock.Now() + 100 * kMillisecond);
  EXPECT_EQ(starts.times.size(), stopped) << "no frame after the stop";
}

TEST(Vd56g0, ItShowsItsTemperatureInHalfDegreesAndItsCalibrationMemory) {
  Clock clock;
  Vd56g0 sensor(clock, "vd56g0");
  sensor.SetTemperature(-3.5);
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kTemperature, 2), ElementsAre(0x03, 0xF9))
      << "-7 half degrees in ten bits";
  std::vector<uint8_t> image(reg::kNvmBytes);
  image[0] = 0x12;
  image[1023] = 0x34;
  sensor.SetMemory(image);
  EXPECT_EQ(Read(sensor, reg::kNvmWindow), 0x12);
  EXPECT_EQ(Read(sensor, reg::kNvmWindow + 1023), 0x34);
  EXPECT_EQ(Vd56g0::StandInModule()[416], Vd56g0::kStandInBuild);
}

}  // namespace
}  // namespace sim

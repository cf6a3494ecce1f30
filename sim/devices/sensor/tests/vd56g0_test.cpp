// The VD56G0 model judged from its bus and its frames: its start-up states, taken only in their
// order, the frame rate that its fixed line and its frame length give once it streams, and what
// it shows of itself (temperature, calibration memory, frame count); a provisioned part's start
// as a driver runs it (the host's image, its published key, the host key it trusts), and the
// certificate or key of another refused.

#include "sim/devices/sensor/vd56g0.h"

#include <gmock/gmock.h>

#include <cstring>
#include <initializer_list>
#include <numeric>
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

Vd56g0::Identity Factory() {
  Vd56g0::Identity identity;
  std::iota(identity.unique_id.begin(), identity.unique_id.end(), 0x61);
  std::iota(identity.host_key.begin(), identity.host_key.end(), 0x20);
  std::iota(identity.sensor_key.begin(), identity.sensor_key.end(), 0x90);
  identity.key_check = {0x02, 0x11, 0x22, 0x33};
  return identity;
}

/// Writes a host's boot image entry by entry after the preboot, as a driver does, then publishes
/// the part's key and hands it `host_key`.
void BootWith(Vd56g0& sensor, const std::vector<uint8_t>& image,
              std::span<const uint8_t> host_key) {
  Write(sensor, reg::kBootCommand, {reg::kBootPreboot});
  size_t at = 32;
  for (int section = 0; section < 3; ++section) {
    uint32_t length = 0;
    std::memcpy(&length, image.data() + 4 + 4 * section, 4);
    for (uint32_t n = 0; n + 3 <= length; n += 3) {
      Write(sensor, static_cast<uint16_t>(image[at + n] << 8 | image[at + n + 1]),
            {image[at + n + 2]});
    }
    at += length;
  }
  Write(sensor, reg::kBootCommand, {reg::kBootPatchDone});
  Write(sensor, reg::kBootCommand, {reg::kBootPublishKeys});
  for (uint16_t n = 0; n < host_key.size(); ++n) {
    Write(sensor, static_cast<uint16_t>(reg::kHostKey + n), {host_key[n]});
  }
  Write(sensor, reg::kBootCommand, {reg::kBootHostKey});
}

TEST(Vd56g0, AProvisionedPartStartsWithItsCertificateAndStreamsSecurelyWithTheKeyItTrusts) {
  Clock clock;
  Vd56g0 sensor(clock, "vd56g0");
  const Vd56g0::Identity identity = Factory();
  sensor.Provision(identity);
  EXPECT_EQ(Read(sensor, reg::kPrebootLow), reg::kSensorUp | reg::kProvisioned);

  BootWith(sensor, Vd56g0::BootImage(identity.unique_id), identity.host_key);
  EXPECT_EQ(Read(sensor, reg::kKeyStatus), reg::kSensorKeysReady | reg::kHostKeysTaken);
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kSensorKey, reg::kPublicKeyBytes),
              testing::ElementsAreArray(identity.sensor_key));
  EXPECT_EQ(Read(sensor, reg::kBootStatus + 1) & reg::kEpochReady, reg::kEpochReady);
  EXPECT_EQ(Read(sensor, reg::kBootStatus) & (reg::kSharedSecret >> 8), reg::kSharedSecret >> 8);
  EXPECT_EQ(Read(sensor, reg::kNvmRevision), 0) << "no key check before the start";
  Write(sensor, reg::kBootCommand, {reg::kBootStart});
  EXPECT_EQ(sensor.state(), reg::kStateStandby);
  EXPECT_EQ(Read(sensor, reg::kNvmRevision), 0x02);
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kKeyCheck, 3), ElementsAre(0x11, 0x22, 0x33));
  // Armed, it takes the epoch at once and streams securely.
  Write(sensor, reg::kStreamCommand, {reg::kStreamEpochUpdate});
  EXPECT_EQ(Read(sensor, reg::kStreamCommand), 0);
  Write(sensor, reg::kStreamCommand, {reg::kStreamSecure});
  EXPECT_EQ(sensor.state(), reg::kStateStreaming);

  Vd56g0::Identity other = identity;
  other.unique_id[0] ^= 1;
  std::array<uint8_t, reg::kPublicKeyBytes> wrong_key = identity.host_key;
  wrong_key[55] ^= 0x80;
  // Another part's certificate stops the start; another host's key, or none, only leaves the
  // part unarmed: it starts, but neither takes an epoch nor streams securely.
  const struct {
    const char* what;
    std::vector<uint8_t> image;
    std::span<const uint8_t> key;
    bool certified;
  } refused[] = {
      {"another part's certificate", Vd56g0::BootImage(other.unique_id), identity.host_key, false},
      {"another host's key", Vd56g0::BootImage(identity.unique_id), wrong_key, true},
      {"no host key", Vd56g0::BootImage(identity.unique_id), {}, true},
  };
  for (const auto& c : refused) {
    sensor.SetPowered(false);
    sensor.SetPowered(true);
    BootWith(sensor, c.image, c.key);
    EXPECT_EQ((Read(sensor, reg::kBootStatus) & (reg::kCertificateTaken >> 8)) != 0, c.certified)
        << c.what;
    EXPECT_EQ(Read(sensor, reg::kKeyStatus) & reg::kHostKeysTaken, 0) << c.what;
    Write(sensor, reg::kBootCommand, {reg::kBootStart});
    EXPECT_EQ(sensor.state(), c.certified ? reg::kStateStandby : reg::kStatePrebootDone) << c.what;
    Write(sensor, reg::kStreamCommand, {reg::kStreamEpochUpdate});
    EXPECT_EQ(Read(sensor, reg::kStreamCommand), reg::kStreamEpochUpdate) << c.what;
    Write(sensor, reg::kStreamCommand, {reg::kStreamSecure});
    EXPECT_NE(sensor.state(), reg::kStateStreaming) << c.what;
  }
}

}  // namespace
}  // namespace sim

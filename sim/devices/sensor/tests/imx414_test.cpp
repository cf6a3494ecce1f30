// The IMX414 and IMX514 models judged from their bus and their frames: identity, the secure
// start-up as a driver drives it (the host's image, its key, the two triggers, the state word that
// the driver polls, the part's key once it runs), a refused key or certificate answered with the
// part staying dark, a part that is not provisioned streaming as it comes, the calibration memory
// through its window, the temperature, the frame timing and where each colour lies in the mosaic.

#include "sim/devices/sensor/imx414.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

#include "irisk/abi/sensor_imx614.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::imx414;
using testing::ElementsAre;
using testing::ElementsAreArray;

SecureSensorIdentity Identity() {
  SecureSensorIdentity identity;
  std::iota(identity.unique_id.begin(), identity.unique_id.end(), 0x31);
  std::iota(identity.host_key.begin(), identity.host_key.end(), 0x80);
  std::iota(identity.sensor_key.begin(), identity.sensor_key.end(), 0x01);
  return identity;
}

uint32_t Le32(const std::vector<uint8_t>& image, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, image.data() + at, 4);
  return value;
}

template <class Model>
class SecureSensorTest : public testing::Test {
 protected:
  SecureSensorTest() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }
  uint32_t State() {
    const std::vector<uint8_t> b = Read(reg::kStateB, 4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  void Wait(Time time) { clock_.AdvanceTo(clock_.Now() + time); }

  /// Writes a host's boot image entry by entry, as a driver does: the host key before the two
  /// triggers that end the second section.
  void Boot(const std::vector<uint8_t>& image, const std::array<uint8_t, 64>* key) {
    size_t at = 32;
    for (int section = 0; section < 3; ++section) {
      const uint32_t length = Le32(image, 4 + 4 * section);
      std::vector<std::array<uint8_t, 3>> entries;
      for (uint32_t n = 0; n + 3 <= length; n += 3) {
        entries.push_back({image[at + n], image[at + n + 1], image[at + n + 2]});
      }
      at += length;
      if (section == 1) {
        entries.resize(entries.size() - 2);  // the triggers, sent after the key
        if (key != nullptr) {
          for (uint16_t k = 0; k < 64; ++k) {
            entries.push_back({static_cast<uint8_t>((reg::kHostKey + k) >> 8),
                               static_cast<uint8_t>(reg::kHostKey + k), (*key)[k]});
          }
        }
        entries.push_back({reg::kBootTriggerA >> 8, reg::kBootTriggerA & 0xFF, 1});
        entries.push_back({reg::kBootTriggerB >> 8, reg::kBootTriggerB & 0xFF, 1});
      }
      for (const auto& e : entries) {
        Write(static_cast<uint16_t>(e[0] << 8 | e[1]), {e[2]});
      }
    }
  }
  void StreamAFrame() {
    Write(reg::kModeSelect, {1});
    Wait(100 * kMillisecond);
  }

  Clock clock_;
  Model sensor_{clock_, "sensor"};
  FrameStarts frames_;
};

using Imx414Test = SecureSensorTest<Imx414>;
using Imx514Test = SecureSensorTest<Imx514>;
using Imx614Test = SecureSensorTest<Imx614>;

TEST_F(Imx514Test, ItsIdentityIsTheIMX514sAndAPartNotProvisionedStreamsWithoutAStartUp) {
  EXPECT_THAT(Read(reg::kIdentity, 8), ElementsAre(0x05, 0x14, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(Read(reg::kFuseType, 1), ElementsAre(Imx514::kFuseType));
  EXPECT_THAT(Read(reg::kUniqueId, 16), ElementsAreArray(std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(State(), 0u);
  StreamAFrame();
  EXPECT_FALSE(frames_.times.empty());
  EXPECT_THAT(Read(reg::kSensorKeyA, 4), ElementsAre(0, 0, 0, 0)) << "no key to show";
}

TEST_F(Imx414Test, AProvisionedPartRunsOnlyAfterTheHostsImageWithItsPairedKey) {
  const SecureSensorIdentity identity = Identity();
  sensor_.Provision(identity);
  EXPECT_THAT(Read(reg::kIdentity, 8), ElementsAre(0x04, 0x14, 0x22, 0, 0, 0, 0, 0x01));
  EXPECT_THAT(Read(reg::kUniqueId, 16), ElementsAreArray(identity.unique_id));
  StreamAFrame();
  EXPECT_TRUE(frames_.times.empty()) << "dark before its firmware runs";
  Write(reg::kModeSelect, {0});

  Boot(Imx414Family::BootImage(identity.unique_id), &identity.host_key);
  EXPECT_EQ(State(), 0x203u) << "loading, certificate and key accepted";
  EXPECT_THAT(Read(reg::kStateA + 4, 4), ElementsAre(0, 0, 0, 0)) << "bit 49 not yet";
  Wait(Imx414Family::kBootTime);
  EXPECT_EQ(State(), uint32_t{reg::kBootedProvisioned});
  EXPECT_EQ(Read(reg::kStateA + 7, 1)[0], 0x02) << "bit 49, already booted";
  EXPECT_THAT(Read(reg::kSensorKeyA, 64),
              ElementsAreArray(identity.sensor_key.begin(), identity.sensor_key.begin() + 64));
  EXPECT_THAT(Read(reg::kSensorKeyB, 64),
              ElementsAreArray(identity.sensor_key.begin() + 64, identity.sensor_key.end()));
  StreamAFrame();
  EXPECT_FALSE(frames_.times.empty());
}

TEST_F(Imx514Test, ARefusedKeyOrCertificateLeavesThePartDarkWithItsRefusalsInTheStateWord) {
  const SecureSensorIdentity identity = Identity();
  SecureSensorIdentity other = identity;
  other.unique_id[15] ^= 1;
  std::array<uint8_t, 64> wrong_key = identity.host_key;
  wrong_key[0] ^= 0xFF;
  const struct {
    const char* what;
    std::vector<uint8_t> image;
    const std::array<uint8_t, 64>* key;
    uint32_t state;
  } cases[] = {
      {"another host's key", Imx414Family::BootImage(identity.unique_id), &wrong_key, 0x206},
      {"no host key", Imx414Family::BootImage(identity.unique_id), nullptr, 0x206},
      {"another part's certificate", Imx414Family::BootImage(other.unique_id), &identity.host_key,
       0x209},
  };
  for (const auto& c : cases) {
    sensor_.LosePower();
    sensor_.Provision(identity);
    Boot(c.image, c.key);
    Wait(10 * Imx414Family::kBootTime);
    EXPECT_EQ(State(), c.state) << c.what;
    EXPECT_THAT(Read(reg::kSensorKeyA, 2), ElementsAre(0, 0)) << c.what;
    frames_.times.clear();
    StreamAFrame();
    EXPECT_TRUE(frames_.times.empty()) << c.what;
    Write(reg::kModeSelect, {0});
  }
  // The same part then given the right image and key runs: a refusal does not stick.
  Boot(Imx414Family::BootImage(identity.unique_id), &identity.host_key);
  Wait(Imx414Family::kBootTime);
  EXPECT_EQ(State(), uint32_t{reg::kBootedProvisioned});
  // A second trigger without the first starts nothing.
  sensor_.LosePower();
  Write(reg::kBootTriggerB, {1});
  EXPECT_EQ(State(), 0u);
}

// The IMX614's sections each end in the triggers, and its certificate lies where the host key
// then goes: the part takes the certificate at the first section and the key at the second.
TEST_F(Imx614Test, ItsImageBootsWhenTheKeyFollowsTheCertificateInTheSameRegisters) {
  const SecureSensorIdentity identity = Identity();
  sensor_.Provision(identity);
  EXPECT_THAT(Read(reg::kIdentity, 8), ElementsAre(0x06, 0x14, 0, 0, 0, 0, 0, 0));
  const std::vector<uint8_t> image =
      Imx414Family::BootImage(identity.unique_id, irisk::imx614::kCertificate, true);
  Boot(image, &identity.host_key);
  EXPECT_EQ(State(), 0x203u);
  Wait(Imx414Family::kBootTime);
  EXPECT_EQ(State(), uint32_t{reg::kBootedProvisioned});
  // Without the key its certificate alone is not enough.
  sensor_.LosePower();
  Boot(image, nullptr);
  Wait(10 * Imx414Family::kBootTime);
  EXPECT_EQ(State(), 0x206u);
}

TEST_F(Imx514Test, ItsMemoryReadsThroughTheWindowAndItsTemperatureOnceStarted) {
  std::vector<uint8_t> image(Imx414Family::kMemoryBytes);
  std::iota(image.begin(), image.end(), 0);
  sensor_.SetMemory(image);
  for (const uint32_t page : {0u, 79u}) {
    Write(reg::kNvmEcc, {reg::kNvmEcc514});
    Write(reg::kNvmPage, {static_cast<uint8_t>(page)});
    Write(reg::kNvmControl, {1});
    EXPECT_EQ(Read(reg::kNvmStatus, 1)[0] & 1, 1);
    EXPECT_THAT(Read(reg::kNvmWindow, 64),
                ElementsAreArray(image.begin() + page * 64, image.begin() + page * 64 + 64));
  }
  sensor_.SetTemperature(47);
  EXPECT_THAT(Read(reg::kTemperature, 2), ElementsAre(0, 0));
  Write(reg::kTemperatureRun, {0x01, 0x01});
  const std::vector<uint8_t> code = Read(reg::kTemperature, 2);
  EXPECT_NEAR((code[0] << 8 | code[1]) * 105.0 / 2047 - 10, 47, 0.06);
}

TEST_F(Imx514Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  // Mode 0's lengths: 3608 lines of 4712 clocks at 1.02 GHz, 60 frames a second.
  Write(reg::kFrameLength, {0x00, 0x0E, 0x18});
  Write(reg::kLineLength, {0x12, 0x68});
  StreamAFrame();
  while (frames_.times.size() < 3) {
    Wait(kMillisecond);
  }
  const double period = ToSeconds(frames_.times[2] - frames_.times[1]);
  // The simulator's clock keeps a line to the nearest of its steps, some 2 ns.
  EXPECT_NEAR(1 / period, 1.02e9 / (3608.0 * 4712), 0.06);
  EXPECT_EQ(sensor_.stream().current().mode.width, 4032u);
  EXPECT_EQ(sensor_.stream().current().mode.height, 3024u);
}

/// The mean of each place of the 2 x 2 tile over a frame of a part that is not provisioned looking
/// at a field of one colour under D65, less the pedestal: top left, top right, bottom left, bottom
/// right. The frame is cut to 64 x 64 sites by its output size.
template <class Model>
std::array<double, 4> TileMeans(const Rgb& reflectance) {
  Clock clock;
  Model sensor(clock, "sensor");
  FrameStarts frames;
  sensor.stream().Connect(&frames);
  sensor.SetScene(
      std::make_shared<Scene>(64, 64, std::vector<Rgb>(64 * 64, reflectance), Illuminant::kD65));
  EXPECT_TRUE(testing_bus::WriteAt16(sensor, reg::kOutputWidth, {0, 64, 0, 64}));
  EXPECT_TRUE(testing_bus::WriteAt16(sensor, reg::kModeSelect, {1}));
  while (frames.last == nullptr) {
    clock.AdvanceTo(clock.Now() + kMillisecond);
  }
  const uint32_t width = sensor.stream().current().mode.width;
  const std::vector<uint16_t>& pixels = *frames.last;
  std::array<double, 4> sums{};
  for (size_t n = 0; n < pixels.size(); ++n) {
    sums[(n / width % 2) * 2 + n % width % 2] += pixels[n];
  }
  for (double& sum : sums) {
    sum = sum / (pixels.size() / 4.0) - Model::kPedestal;
  }
  return sums;
}

// Each part's mosaic, as its driver reports its first pixel: the IMX414 red first (R Gr / Gb B),
// the IMX514 and IMX614 blue first (B Gb / Gr R). A red field lights the red sites well above the
// rest and a blue one the blue sites; the greens of a grey field match.
TEST(Imx414FamilyMosaic, RedAndBlueLieWhereTheFirstPixelOfEachPartSays) {
  struct Case {
    const char* part;
    std::array<double, 4> (*means)(const Rgb&);
    unsigned red, blue;  // places in the tile, 0 top left to 3 bottom right
  };
  const Case cases[] = {{"IMX414", TileMeans<Imx414>, 0, 3},
                        {"IMX514", TileMeans<Imx514>, 3, 0},
                        {"IMX614", TileMeans<Imx614>, 3, 0}};
  const auto brightest = [](const std::array<double, 4>& means) {
    return static_cast<unsigned>(std::ranges::max_element(means) - means.begin());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::array<double, 4> red = c.means({0.02, 0.001, 0.001});
    EXPECT_EQ(brightest(red), c.red) << red[0] << " " << red[1] << " " << red[2] << " " << red[3];
    EXPECT_GT(red[c.red], 3 * red[c.blue]);
    const std::array<double, 4> blue = c.means({0.001, 0.001, 0.02});
    EXPECT_EQ(brightest(blue), c.blue);
    EXPECT_GT(blue[c.blue], 3 * blue[c.red]);
    const std::array<double, 4> grey = c.means({0.01, 0.01, 0.01});
    EXPECT_NEAR(grey[1] / grey[2], 1, 0.02) << "the two greens";
  }
}

}  // namespace
}  // namespace sim

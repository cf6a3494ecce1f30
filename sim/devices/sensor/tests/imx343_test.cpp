// The IMX343 model judged from its bus, its link partner and its frames: the calibration memory's
// page window, the link that trains only while the sensor sends, the auxiliary bridge that reads
// the receiver's lane status, frame timing from its three-byte frame length, and the fall-off of
// the module's lens in its pictures.

#include "sim/devices/sensor/imx343.h"

#include <gmock/gmock.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

#include "base/registers.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace reg = irisk::imx343;
using testing::ElementsAre;
using testing::ElementsAreArray;

class Frames final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { starts.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame&) override {}
  std::vector<Time> starts;
};

class Imx343Test : public testing::Test {
 protected:
  Imx343Test() {
    receiver_.Map(machine_.bus);
    sensor_.stream().Connect(&frames_);
  }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }

  /// Controller 2's logical lane 0 on PHY lane 1, powered, started and out of reset, as the
  /// receiver's driver leaves it.
  void BringUpReceiver() {
    constexpr uint64_t kRouting = 0x2'2BD5'0000, kControl2 = 0x2'2BC3'0000 + 2 * 0x3'0000;
    const auto set = [](uint64_t address, uint32_t value) {
      base::port::Store<uint32_t>(address, value);
    };
    set(kRouting + 4 * 2, 1);
    set(kRouting + 0x2C, 2 << 4);
    set(kControl2 + 0x024, 0xE);
    set(kControl2 + 0x018, 7);
    set(kControl2 + 0x018, 0);
    set(0x2'2BD5'4028, 0x20'0001);
    set(0x2'2BD5'4004, 1);
    machine_.Advance(LpdpReceiver::kPhyResetTime + LpdpReceiver::kLaneAcknowledgeTime);
  }

  /// An auxiliary read as the driver makes it: address, command, ready, status and data.
  std::vector<uint8_t> AuxRead(uint32_t address, unsigned length) {
    Write(reg::kAuxAddress,
          {static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
           static_cast<uint8_t>(address), static_cast<uint8_t>(0x80 | (length - 1))});
    EXPECT_EQ(Read(reg::kAuxReady, 1)[0], 0) << "busy until the read is done";
    machine_.Advance(LpdpSensorLink::kAuxTime);
    EXPECT_NE(Read(reg::kAuxReady, 1)[0], 0);
    std::vector<uint8_t> result = Read(reg::kAuxStatus, 3);
    for (const uint8_t byte : Read(reg::kAuxData, length)) {
      result.push_back(byte);
    }
    return result;
  }

  NativeMachine machine_;
  LpdpReceiver receiver_{machine_.clock};
  Imx343 sensor_{machine_.clock, "imx343"};
  Frames frames_;
};

TEST_F(Imx343Test, ItsMemoryIsReadAPageAtATimeThroughTheWindow) {
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x03, 0x43));
  EXPECT_EQ(Read(reg::kRevision, 1)[0] & 0x0F, Imx343::kRevision);
  std::vector<uint8_t> image(Imx343::kMemoryBytes);
  std::iota(image.begin(), image.end(), 0);
  for (size_t n = 0; n < image.size(); n += 64) {
    image[n] = static_cast<uint8_t>(n / 64);  // each page starts with its number
  }
  sensor_.SetMemory(image);

  const struct {
    uint8_t page_written;
    uint32_t page_read;
  } cases[] = {{0, 0}, {5, 5}, {63, 63}, {65, 1}};
  for (const auto& c : cases) {
    Write(reg::kNvmPage, {c.page_written});
    Write(reg::kNvmStart, {1});
    EXPECT_EQ(Read(reg::kNvmValid, 1)[0] & 1, 1) << "page " << int{c.page_written};
    EXPECT_THAT(Read(reg::kNvmWindow, 64), ElementsAreArray(image.begin() + c.page_read * 64,
                                                            image.begin() + c.page_read * 64 + 64))
        << "page " << int{c.page_written};
  }
}

TEST_F(Imx343Test, TheLinkTrainsOnlyWhileTheSensorSendsAndItsBridgeReadsTheLaneStatus) {
  EXPECT_THAT(AuxRead(0x202, 1), ElementsAre(0, 0, 0, 0)) << "nobody at the far end";

  sensor_.link().Connect(&receiver_, 2);
  BringUpReceiver();
  machine_.Advance(10 * kMillisecond);
  EXPECT_THAT(AuxRead(0x202, 2), ElementsAre(1, 0, 0, 0x00, 0x00)) << "silent: nothing locks";
  EXPECT_THAT(Read(reg::kTrainingResult, 4), ElementsAre(0, 0, 0, 0));

  Write(reg::kLinkEnableA, {1});
  machine_.Advance(10 * kMillisecond);
  EXPECT_FALSE(sensor_.link().trained()) << "one enable is not enough";
  Write(reg::kLinkEnableB, {1});
  machine_.Advance(LpdpReceiver::kClockRecoveryTime);
  EXPECT_THAT(AuxRead(0x202, 1), ElementsAre(1, 0, 0, 0x01)) << "clock recovery first";
  machine_.Advance(LpdpReceiver::kEqualisationTime);
  EXPECT_THAT(AuxRead(0x202, 1), ElementsAre(1, 0, 0, 0x07));
  EXPECT_THAT(Read(reg::kTrainingResult, 4), ElementsAre(0x4D, 0, 0, 0));

  Write(reg::kLinkEnableB, {0});
  EXPECT_THAT(AuxRead(0x202, 1), ElementsAre(1, 0, 0, 0x00)) << "a stop takes the link down";
  Write(reg::kLinkEnableB, {1});
  Write(reg::kSoftwareReset, {1});
  machine_.Advance(10 * kMillisecond);
  EXPECT_FALSE(sensor_.link().trained()) << "the reset silences it";
  EXPECT_THAT(sensor_.link().aux_reads(), ElementsAre(0x202, 0x202, 0x202, 0x202, 0x202));
}

TEST_F(Imx343Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  // The 2 x 2 binned mode: 1488 lines of 2216 timing clocks at 792 MHz, 240.19 frames a second.
  Write(reg::kFrameLength, {0x00, 0x05, 0xD0});
  Write(Imx343::kLineLengthRegister, {0x11, 0x50});
  Write(reg::kOutputWidth, {0x08, 0x40, 0x04, 0xA4});
  Write(reg::kModeSelect, {1});
  while (frames_.starts.size() < 3) {
    machine_.Advance(kMillisecond);
  }
  const double period = ToSeconds(frames_.starts[2] - frames_.starts[1]);
  EXPECT_NEAR(1 / period, 240.188, 0.02);
  EXPECT_EQ(sensor_.stream().current().mode.width, 2112u);
  EXPECT_EQ(sensor_.stream().current().mode.height, 1188u);
}

TEST(Imx343Lens, EachColourFallsOffTowardTheCornersAsTheModulesLensPasses) {
  // A grey wall filling a small output: each site's level against the centre's follows its
  // colour's transmission, red darkest at the corners and blue the least dark.
  constexpr uint32_t kW = 264, kH = 190;
  Clock clock;
  Imx343 sensor(clock, "imx343");
  const auto scene = std::make_shared<const Scene>(
      kW, kH, std::vector<Rgb>(size_t{kW} * kH, Rgb{0.5, 0.5, 0.5}), Illuminant::kD65);
  sensor.SetScene(scene);
  ASSERT_TRUE(testing_bus::WriteAt16(sensor, reg::kOutputWidth, {0x01, 0x08, 0x00, 0xBE}));
  const SensorFrame frame{
      .sensor = &sensor.stream(),
      .number = 1,
      .mode = {.width = kW, .height = kH, .pixel_clock_hz = Imx343::kPixelClockHz},
      .settings = {.frame_lines = 3198,
                   .exposure_lines = 2000,
                   .line_length = Imx343::kResetLineLength},
      .start = 0,
      .pixels = nullptr};
  const std::vector<uint16_t> pixels = sensor.Render(frame);
  // The mean of one colour's sites over a 16 x 16 block from an even site, less the pedestal.
  const auto mean = [&](uint32_t x0, uint32_t y0, unsigned colour) {
    double sum = 0;
    int count = 0;
    for (uint32_t y = y0 + (colour >> 1); y < y0 + 16; y += 2) {
      for (uint32_t x = x0 + (colour & 1); x < x0 + 16; x += 2) {
        sum += pixels[size_t{y} * kW + x] - double{Imx343::kPedestal};
        ++count;
      }
    }
    return sum / count;
  };
  const double sites_w = Imx343::kWidth, sites_h = Imx343::kHeight;
  std::array<double, 4> corner{};
  for (unsigned colour = 0; colour < 4; ++colour) {
    const double centre = mean(kW / 2 - 8, (kH / 2 - 8) & ~1u, colour);
    ASSERT_GT(centre, 200);
    ASSERT_LT(centre, 900) << "not clipped";
    // The block's own transmission, averaged as its sites are.
    double expected = 0;
    for (uint32_t y = colour >> 1; y < 16; y += 2) {
      for (uint32_t x = colour & 1; x < 16; x += 2) {
        expected +=
            Imx343::kLens.Transmission(colour, (x + 0.5) / kW, (y + 0.5) / kH, sites_w, sites_h) /
            64;
      }
    }
    corner[colour] = mean(0, 0, colour) / centre;
    EXPECT_NEAR(corner[colour], expected, 0.03) << "colour " << colour;
  }
  EXPECT_LT(corner[0], corner[1]);
  EXPECT_LT(corner[1], corner[3]);
  EXPECT_LT(corner[3], 0.8) << "the corners fall off";
}

}  // namespace
}  // namespace sim

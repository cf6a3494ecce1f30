// The OV9762 model judged from its bus and its frames: its identity and memory pages, frames at
// the rate of its frame and line lengths, and a picture whose signal follows an exposure counted
// in sixteenths of a line and a gain of code / 16.

#include "sim/devices/sensor/ov9762.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::ov9762;
using testing::ElementsAreArray;

class Ov9762Test : public testing::Test {
 protected:
  Ov9762Test() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }
  void RunFrames(size_t count) {
    while (frames_.times.size() < count) {
      clock_.AdvanceTo(clock_.Now() + kMillisecond);
    }
  }

  Clock clock_;
  Ov9762 sensor_{clock_, "ov9762"};
  FrameStarts frames_;
};

TEST_F(Ov9762Test, ItsIdentityAndMemoryPagesAnswerOnTheBus) {
  EXPECT_THAT(Read(reg::kChipId, 2), testing::ElementsAre(0x97, 0x62));
  std::vector<uint8_t> image(Ov9762::kMemoryBytes);
  std::iota(image.begin(), image.end(), 0);
  sensor_.SetMemory(image);
  for (const auto& [written, read] : {std::pair{0xC0, 0}, {0xC5, 5}, {0xFF, 63}}) {
    Write(reg::kOtpPage, {static_cast<uint8_t>(written)});
    Write(reg::kOtpLoad, {1});
    EXPECT_THAT(Read(reg::kOtpWindow, 16),
                ElementsAreArray(image.begin() + read * 16, image.begin() + read * 16 + 16))
        << written;
  }
}

TEST_F(Ov9762Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  Write(reg::kFrameLength, {0x04, 0x32});            // 1074 lines
  Write(Ov9762::kLineLengthRegister, {0x07, 0x48});  // of 1864 clocks
  Write(reg::kOutputWidth, {0x05, 0x00, 0x03, 0xC0});
  Write(reg::kModeSelect, {1});
  RunFrames(3);
  EXPECT_NEAR(1 / ToSeconds(frames_.times[2] - frames_.times[1]),
              Ov9762::kPixelClockHz / (1074.0 * 1864), 0.01);
  EXPECT_EQ(sensor_.stream().current().mode.width, 1280u);
  EXPECT_EQ(sensor_.stream().current().mode.height, 960u);
}

// Under a grey scene the sites of one colour (even rows and columns) hold the pedestal plus a
// signal that doubles with twice the lines and with code 0x20 over 0x10; a fraction of a line adds
// nothing, and a code below 0x10 still gains 1x.
TEST_F(Ov9762Test, TheSignalFollowsSixteenthsOfALineAndAGainOfCodeOverSixteen) {
  const auto site_mean = [](const std::vector<uint16_t>& pixels) {
    double sum = 0;
    size_t count = 0;
    for (uint32_t y = 0; y < Ov9762::kHeight; y += 2) {
      for (uint32_t x = 0; x < Ov9762::kWidth; x += 2) {
        sum += pixels[size_t{y} * Ov9762::kWidth + x];
        ++count;
      }
    }
    return sum / count - Ov9762::kPedestal;
  };
  const auto signal = [&](uint32_t sixteenths, uint8_t code) {
    Clock clock;
    Ov9762 sensor(clock, "ov9762");
    FrameStarts frames;
    sensor.stream().Connect(&frames);
    sensor.SetScene(std::make_shared<Scene>(
        Ov9762::kWidth, Ov9762::kHeight,
        std::vector<Rgb>(size_t{Ov9762::kWidth} * Ov9762::kHeight, Rgb{0.1, 0.1, 0.1}),
        Illuminant::kD65));
    EXPECT_TRUE(testing_bus::WriteAt16(
        sensor, reg::kExposure,
        {static_cast<uint8_t>(sixteenths >> 16), static_cast<uint8_t>(sixteenths >> 8),
         static_cast<uint8_t>(sixteenths)}));
    EXPECT_TRUE(testing_bus::WriteAt16(sensor, reg::kAnalogGain, {code}));
    EXPECT_TRUE(testing_bus::WriteAt16(sensor, reg::kModeSelect, {1}));
    while (frames.last == nullptr) {
      clock.AdvanceTo(clock.Now() + kMillisecond);
    }
    return site_mean(*frames.last);
  };
  const double base = signal(100 * 16, 0x10);
  ASSERT_GT(base, 20);
  EXPECT_NEAR(signal(200 * 16, 0x10) / base, 2, 0.02);
  EXPECT_NEAR(signal(100 * 16 + 15, 0x10) / base, 1, 0.01);
  EXPECT_NEAR(signal(100 * 16, 0x20) / base, 2, 0.02);
  EXPECT_NEAR(signal(100 * 16, 0x08) / base, 1, 0.01);
}

}  // namespace
}  // namespace sim

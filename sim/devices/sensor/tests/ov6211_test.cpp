// The OV6211 model judged from its bus and its frames: its identity, the memory loaded on 0x3D10's
// 1 then 0, frames at the rate of its frame and line lengths, and a signal that follows an exposure
// in sixteenths of a line and the measured gain of the code.

#include "sim/devices/sensor/ov6211.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::ov6211;
using testing::ElementsAre;

void Write(RegisterSensor& sensor, uint16_t address, std::initializer_list<uint8_t> data) {
  ASSERT_TRUE(testing_bus::WriteAt16(sensor, address, data));
}

// The identity answers; the memory reaches its window only when 0x3D10 goes from 1 to 0, and a
// software reset clears the window again.
TEST(Ov6211Test, ItsIdentityAnswersAndItsMemoryLoadsOnOneThenZero) {
  Clock clock;
  Ov6211 sensor(clock, "ov6211");
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kChipId, 2),
              ElementsAre(reg::kChipIdHigh, reg::kChipIdLow));
  std::vector<uint8_t> image(Ov6211::kMemoryBytes);
  std::iota(image.begin(), image.end(), 0x40);
  sensor.SetMemory(image);
  Write(sensor, reg::kOtpLoad, {0x00});
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kOtpWindow, 2), ElementsAre(0, 0));
  Write(sensor, reg::kOtpLoad, {0x01});
  Write(sensor, reg::kOtpLoad, {0x00});
  EXPECT_EQ(testing_bus::ReadAt16(sensor, reg::kOtpWindow, Ov6211::kMemoryBytes), image);
  Write(sensor, reg::kSoftwareReset, {0x01});
  EXPECT_THAT(testing_bus::ReadAt16(sensor, reg::kOtpWindow, 2), ElementsAre(0, 0));
}

TEST(Ov6211Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  Clock clock;
  Ov6211 sensor(clock, "ov6211");
  FrameStarts frames;
  sensor.stream().Connect(&frames);
  Write(sensor, reg::kFrameLength, {0x01, 0xB6});                 // 438 lines
  Write(sensor, Ov6211::kLineLengthRegister, {0x05, 0xF2});       // of 1522 clocks
  Write(sensor, Ov6211::kOutputWidth, {0x00, 0xC8, 0x00, 0xC8});  // 200 x 200
  Write(sensor, reg::kModeSelect, {0x01});
  while (frames.times.size() < 3) {
    clock.AdvanceTo(clock.Now() + kMillisecond);
  }
  EXPECT_NEAR(ToSeconds(frames.times[2] - frames.times[1]), 438.0 * 1526 / 80e6, 1e-6);
  EXPECT_EQ(sensor.stream().current().mode.width, 200u);
  Write(sensor, reg::kModeSelect, {0x00});
  clock.AdvanceTo(clock.Now() + 20 * kMillisecond);
  const size_t stopped = frames.times.size();
  clock.AdvanceTo(clock.Now() + 50 * kMillisecond);
  EXPECT_EQ(frames.times.size(), stopped);
}

// Under a grey scene the signal doubles with twice the lines and follows the measured gain: a code
// below the table's first acts as it, one between two entries as the lower.
TEST(Ov6211Test, TheSignalFollowsSixteenthsOfALineAndTheMeasuredGainOfTheCode) {
  const auto signal = [](uint32_t sixteenths, uint8_t code) {
    Clock clock;
    Ov6211 sensor(clock, "ov6211");
    FrameStarts frames;
    sensor.stream().Connect(&frames);
    sensor.SetScene(std::make_shared<Scene>(
        Ov6211::kWidth, Ov6211::kHeight,
        std::vector<Rgb>(size_t{Ov6211::kWidth} * Ov6211::kHeight, Rgb{0.1, 0.1, 0.1}),
        Illuminant::kD65));
    Write(sensor, reg::kExposure,
          {static_cast<uint8_t>(sixteenths >> 16), static_cast<uint8_t>(sixteenths >> 8),
           static_cast<uint8_t>(sixteenths)});
    Write(sensor, reg::kAnalogGain, {code});
    Write(sensor, reg::kModeSelect, {0x01});
    while (frames.last == nullptr) {
      clock.AdvanceTo(clock.Now() + kMillisecond);
    }
    double sum = 0;
    for (const uint16_t pixel : *frames.last) {
      sum += pixel;
    }
    return sum / static_cast<double>(frames.last->size()) - Ov6211::kPedestal;
  };
  const double base = signal(200 * 16, 0x10);
  ASSERT_GT(base, 20);
  EXPECT_NEAR(signal(400 * 16, 0x10) / base, 2, 0.02);
  EXPECT_NEAR(signal(200 * 16 + 15, 0x10) / base, 1, 0.01);
  EXPECT_NEAR(signal(200 * 16, 0x00) / base, 1, 0.01);
  EXPECT_NEAR(signal(100 * 16, 0x22) / base * 2, 0x230 / 256.0, 0.03);
}

}  // namespace
}  // namespace sim

// The OV7739 and OV7736 models judged from their bus and their frames: the identities and the mark
// that tells the two apart after a reset, the system control that resets, stands by and streams,
// the memory loaded on 0x3D10's 0 then 1, frames at the rate of the frame and line lengths, and a
// signal that follows an exposure in sixteenths of a line and the measured gain of the code.

#include "sim/devices/sensor/ov7739.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::ov7739;
using testing::ElementsAre;

std::vector<uint8_t> Read(RegisterSensor& sensor, uint16_t address, size_t count) {
  return testing_bus::ReadAt16(sensor, address, count);
}

void Write(RegisterSensor& sensor, uint16_t address, std::initializer_list<uint8_t> data) {
  ASSERT_TRUE(testing_bus::WriteAt16(sensor, address, data));
}

// Each part shows its identity; a software reset brings every register back, 0x3008 reading
// standby and the mark telling an OV7736 (1) from an OV7739 (0).
TEST(Ov7739Test, EachPartShowsItsIdentityAndAfterAResetItsMark) {
  Clock clock;
  Ov7739 ov7739(clock, "ov7739");
  Ov7736 ov7736(clock, "ov7736");
  for (auto [sensor, identity, mark] :
       {std::tuple<RegisterSensor*, uint8_t, uint8_t>{&ov7739, reg::kChipIdOv7739, 0},
        {&ov7736, reg::kChipIdOv7736, 1}}) {
    EXPECT_THAT(Read(*sensor, reg::kChipId, 2), ElementsAre(reg::kChipIdHigh, identity));
    Write(*sensor, Ov7739::kMarkRegister, {0x5A});
    Write(*sensor, reg::kFrameLength, {0x01, 0x00});
    Write(*sensor, reg::kSystemControl, {reg::kSoftwareReset});
    EXPECT_THAT(Read(*sensor, Ov7739::kMarkRegister, 1), ElementsAre(mark));
    EXPECT_THAT(Read(*sensor, reg::kSystemControl, 1), ElementsAre(0x42));
    EXPECT_NE(sensor->Register16(reg::kFrameLength), 0x0100);
  }
}

// 0x02 streams, 0x42 stands by after the frame under way, and a reset stops it as well.
TEST(Ov7739Test, TheSystemControlStreamsWhileItsStandbyBitIsClear) {
  Clock clock;
  Ov7739 sensor(clock, "ov7739");
  FrameStarts frames;
  sensor.stream().Connect(&frames);
  const auto frames_in = [&](Time time) {
    const size_t before = frames.times.size();
    clock.AdvanceTo(clock.Now() + time);
    return frames.times.size() - before;
  };
  Write(sensor, 0x3000, {0x23});  // the block resets stream nothing
  EXPECT_EQ(frames_in(100 * kMillisecond), 0u);
  Write(sensor, reg::kSystemControl, {0x02});
  EXPECT_GT(frames_in(100 * kMillisecond), 2u);
  Write(sensor, reg::kSystemControl, {0x42});
  frames_in(40 * kMillisecond);
  EXPECT_EQ(frames_in(100 * kMillisecond), 0u);
  Write(sensor, reg::kSystemControl, {0x02});
  EXPECT_GT(frames_in(100 * kMillisecond), 2u);
  Write(sensor, reg::kSystemControl, {reg::kSoftwareReset});
  frames_in(40 * kMillisecond);
  EXPECT_EQ(frames_in(100 * kMillisecond), 0u);
}

// The memory reaches its window only when 0x3D10 goes from 0 to 1; another 1 loads nothing new.
TEST(Ov7739Test, TheMemoryLoadsIntoItsWindowOnZeroThenOne) {
  Clock clock;
  Ov7739 sensor(clock, "ov7739");
  std::vector<uint8_t> image(reg::kOtpBytes);
  std::iota(image.begin(), image.end(), 0xA0);
  sensor.SetMemory(image);
  Write(sensor, reg::kOtpLoad, {0x00});
  Write(sensor, reg::kOtpLoad, {0x01});
  EXPECT_EQ(Read(sensor, reg::kOtpWindow, reg::kOtpBytes), image);
  Write(sensor, reg::kOtpWindow, {0x00, 0x00});
  Write(sensor, reg::kOtpLoad, {0x01});
  EXPECT_THAT(Read(sensor, reg::kOtpWindow, 3), ElementsAre(0x00, 0x00, 0xA2));
  Write(sensor, reg::kOtpLoad, {0x00});
  Write(sensor, reg::kOtpLoad, {0x01});
  EXPECT_THAT(Read(sensor, reg::kOtpWindow, 3), ElementsAre(0xA0, 0xA1, 0xA2));
}

TEST(Ov7739Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  Clock clock;
  Ov7736 sensor(clock, "ov7736");
  FrameStarts frames;
  sensor.stream().Connect(&frames);
  Write(sensor, reg::kFrameLength, {0x02, 0x13});  // 531 lines
  Write(sensor, reg::kLineLength, {0x03, 0x26});   // of 806 clocks
  Write(sensor, reg::kOutputWidth, {0x02, 0x80, 0x01, 0xE0});
  Write(sensor, reg::kSystemControl, {0x02});
  while (frames.times.size() < 3) {
    clock.AdvanceTo(clock.Now() + kMillisecond);
  }
  EXPECT_NEAR(ToSeconds(frames.times[2] - frames.times[1]), 531.0 * 806 / Ov7739::kPixelClockHz,
              1e-6);
  EXPECT_EQ(sensor.stream().current().mode.width, 640u);
  EXPECT_EQ(sensor.stream().current().mode.height, 480u);
}

// Under a grey scene the sites of one colour hold the pedestal plus a signal that doubles with
// twice the lines and follows the measured gain of the code: 0x0F gives more than 0x10, a code
// between the table's entries acts as the one below it, and one above 0x7F as 0x7F.
TEST(Ov7739Test, TheSignalFollowsSixteenthsOfALineAndTheMeasuredGainOfTheCode) {
  const auto signal = [](uint32_t sixteenths, uint8_t code) {
    Clock clock;
    Ov7739 sensor(clock, "ov7739");
    FrameStarts frames;
    sensor.stream().Connect(&frames);
    sensor.SetScene(std::make_shared<Scene>(
        Ov7739::kWidth, Ov7739::kHeight,
        std::vector<Rgb>(size_t{Ov7739::kWidth} * Ov7739::kHeight, Rgb{0.1, 0.1, 0.1}),
        Illuminant::kD65));
    Write(sensor, reg::kExposure,
          {static_cast<uint8_t>(sixteenths >> 16), static_cast<uint8_t>(sixteenths >> 8),
           static_cast<uint8_t>(sixteenths)});
    Write(sensor, reg::kAnalogGain, {code});
    Write(sensor, reg::kSystemControl, {0x02});
    while (frames.last == nullptr) {
      clock.AdvanceTo(clock.Now() + kMillisecond);
    }
    double sum = 0;
    size_t count = 0;
    for (uint32_t y = 0; y < Ov7739::kHeight; y += 2) {
      for (uint32_t x = 0; x < Ov7739::kWidth; x += 2) {
        sum += (*frames.last)[size_t{y} * Ov7739::kWidth + x];
        ++count;
      }
    }
    return sum / count - Ov7739::kPedestal;
  };
  const double base = signal(80 * 16, 0x00);
  ASSERT_GT(base, 20);
  EXPECT_NEAR(signal(160 * 16, 0x00) / base, 2, 0.02);
  EXPECT_NEAR(signal(80 * 16 + 15, 0x00) / base, 1, 0.01);
  EXPECT_NEAR(signal(80 * 16, 0x0F) / signal(80 * 16, 0x10), 0x1FB / double{0x1F6}, 0.002);
  EXPECT_NEAR(signal(40 * 16, 0x25) / base * 2, 0x3ED / 256.0, 0.03);
  EXPECT_NEAR(signal(20 * 16, 0xFF) / base * 4, 0xFFC / 256.0, 0.05);
}

}  // namespace
}  // namespace sim

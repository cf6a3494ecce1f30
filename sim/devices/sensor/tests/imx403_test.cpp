// The IMX403 model judged from its bus and its frames: its identity, the calibration memory's
// 96 pages through the window, the stand-in module until a test loads one, the two-byte
// temperature that a reading start shows, frame timing from its frame and line lengths, and the
// strobe output's pulse; its successor the IMX503's own identity, memory and first mode; and the
// IMX405 and IMX505 on the same register design.

#include "sim/devices/sensor/imx403.h"

#include <gmock/gmock.h>

#include <cmath>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "irisk/abi/sensor_imx405.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/imx503.h"
#include "sim/devices/sensor/imx505.h"

namespace sim {
namespace {

namespace reg = irisk::imx343;
namespace own = irisk::imx403;
using testing::ElementsAre;
using testing::ElementsAreArray;

class Frames final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { starts.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame&) override {}
  std::vector<Time> starts;
};

class Imx403Test : public testing::Test {
 protected:
  Imx403Test() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }
  std::vector<uint8_t> Page(uint8_t page) {
    Write(reg::kNvmPage, {page});
    Write(reg::kNvmStart, {1});
    EXPECT_EQ(Read(reg::kNvmValid, 1)[0] & 1, 1) << "page " << int{page};
    return Read(reg::kNvmWindow, 64);
  }

  Clock clock_;
  Imx403 sensor_{clock_, "imx403"};
  Frames frames_;
};

TEST_F(Imx403Test, ItsIdentityMemoryAndTemperatureAreTheIMX403s) {
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x04, 0x03));
  EXPECT_EQ(Read(reg::kRevision, 1)[0] & 0x0F, Imx403::kRevision);
  // Until a module is loaded: the older layout's header, a focusing module without calibration.
  const std::vector<uint8_t> head = Page(0);
  EXPECT_THAT(std::vector<uint8_t>(head.begin(), head.begin() + 8),
              ElementsAre(0x01, 0x19, 0x0E, 0, 0x10, 0x01, 0, 0x2A));

  std::vector<uint8_t> image(Imx403::kMemoryBytes);
  std::iota(image.begin(), image.end(), 0);
  for (size_t n = 0; n < image.size(); n += 64) {
    image[n] = static_cast<uint8_t>(n / 64);  // each page starts with its number
  }
  sensor_.SetMemory(image);
  const struct {
    uint8_t page_written;
    uint32_t page_read;
  } cases[] = {{0, 0}, {64, 64}, {95, 95}, {97, 1}};
  for (const auto& c : cases) {
    EXPECT_THAT(Page(c.page_written), ElementsAreArray(image.begin() + c.page_read * 64,
                                                       image.begin() + c.page_read * 64 + 64))
        << "page " << int{c.page_written};
  }

  // A reading shows only once started: code x 105 / 2047 - 10 is the die's temperature.
  sensor_.SetTemperature(47);
  EXPECT_THAT(Read(own::kTemperature, 2), ElementsAre(0, 0));
  Write(own::kThermalControl, {1});
  const std::vector<uint8_t> code = Read(own::kTemperature, 2);
  EXPECT_NEAR((code[0] << 8 | code[1]) * 105.0 / 2047 - 10, 47, 0.06);
}

TEST_F(Imx403Test, FramesComeAtTheRateThatTheirFrameAndLineLengthsGive) {
  // 2376 rows of the full width: 3358 lines of 2532 clocks at 1.02 GHz, 119.97 frames a second.
  Write(reg::kFrameLength, {0x00, 0x0D, 0x1E});
  Write(Imx403::kLineLengthRegister, {0x09, 0xE4});
  Write(reg::kOutputWidth, {0x10, 0x80, 0x09, 0x48});
  Write(reg::kModeSelect, {1});
  while (frames_.starts.size() < 3) {
    clock_.AdvanceTo(clock_.Now() + kMillisecond);
  }
  const double period = ToSeconds(frames_.starts[2] - frames_.starts[1]);
  // The simulator's clock keeps a line to the nearest of its steps, some 2 ns.
  EXPECT_NEAR(1 / period, 1.02e9 / (3358.0 * 2532), 0.06);
  EXPECT_EQ(sensor_.stream().current().mode.width, 4224u);
  EXPECT_EQ(sensor_.stream().current().mode.height, 2376u);
}

// A strobe fired while a frame runs pulses on the next: from its delay (signed, here 10 lines
// before) after that frame's first row begins to integrate, for its width in lines.
TEST_F(Imx403Test, TheStrobePulsesOnTheNextFrameFromItsFirstRowsIntegration) {
  Write(reg::kFrameLength, {0x00, 0x0D, 0x1E});
  Write(Imx403::kLineLengthRegister, {0x09, 0xE4});
  Write(reg::kCoarseIntegration, {0x00, 0x01, 0x00});  // 256 lines
  Write(reg::kModeSelect, {1});
  std::vector<std::pair<Time, bool>> edges;
  sensor_.strobe_output()->OnChange([&](bool level) { edges.emplace_back(clock_.Now(), level); });
  while (frames_.starts.size() < 2) {
    clock_.AdvanceTo(clock_.Now() + kMillisecond);
  }
  Write(own::kFlashWidth, {0x00, 0x01, 0x2C});  // 300 lines
  Write(own::kFlashDelay, {0x1F, 0xFF, 0xF6});  // -10
  Write(own::kFlashArm, {1});
  Write(own::kFlashEnable, {1});
  EXPECT_TRUE(edges.empty()) << "armed, not fired";
  Write(Imx403::kFlashOut, {1});
  while (frames_.starts.size() < 4) {
    clock_.AdvanceTo(clock_.Now() + kMillisecond);
  }
  ASSERT_EQ(edges.size(), 2u);
  // The line of 2532 clocks at 1.02 GHz, as the clock's steps keep it.
  const SensorMode& mode = sensor_.stream().current().mode;
  const Time line = mode.line_time;
  EXPECT_NEAR(ToSeconds(line), 2532 / 1.02e9, 1e-8);
  const Time first_row = frames_.starts[2] + (mode.embedded_lines + 1) * line;
  EXPECT_TRUE(edges[0].second);
  EXPECT_EQ(edges[0].first, first_row - 256 * line - 10 * line);
  EXPECT_FALSE(edges[1].second);
  EXPECT_EQ(edges[1].first - edges[0].first, 300 * line);
  // Switched off, it stays low.
  Write(own::kFlashEnable, {0});
  Write(Imx403::kFlashOut, {1});
  clock_.AdvanceTo(clock_.Now() + 40 * kMillisecond);
  EXPECT_EQ(edges.size(), 2u);
}

// The IMX503 is the IMX403's chip with its own identity, twice the IMX403's memory pages, and its
// first mode's line and frame lengths out of reset: 2 x 2200 half clocks of 1.02 GHz by 3864
// lines, 120 frames a second.
TEST_F(Imx403Test, TheIMX503HasItsOwnIdentityMemoryAndFirstMode) {
  Imx503 imx503{clock_, "imx503"};
  Frames frames;
  imx503.stream().Connect(&frames);
  EXPECT_THAT(testing_bus::ReadAt16(imx503, reg::kChipId, 2), ElementsAre(0x05, 0x03));
  EXPECT_EQ(imx503.strobe_output(), nullptr);
  std::vector<uint8_t> image(Imx503::kMemoryBytes);
  for (size_t n = 0; n < image.size(); n += 64) {
    image[n] = static_cast<uint8_t>(n / 64);
  }
  imx503.SetMemory(image);
  for (const auto& [written, read] : {std::pair{96, 96}, {127, 127}, {129, 1}}) {
    ASSERT_TRUE(testing_bus::WriteAt16(imx503, reg::kNvmPage, {static_cast<uint8_t>(written)}));
    ASSERT_TRUE(testing_bus::WriteAt16(imx503, reg::kNvmStart, {1}));
    EXPECT_EQ(testing_bus::ReadAt16(imx503, reg::kNvmWindow, 1)[0], read) << written;
  }
  ASSERT_TRUE(testing_bus::WriteAt16(imx503, reg::kModeSelect, {1}));
  while (frames.starts.size() < 3) {
    clock_.AdvanceTo(clock_.Now() + kMillisecond);
  }
  EXPECT_NEAR(1 / ToSeconds(frames.starts[2] - frames.starts[1]), 2.04e9 / (3864.0 * 4400), 0.06);
}

// The IMX405 and the IMX505: their identities, a blank memory of the IMX403's 96 pages, the
// temperature law (T + 9) x 2047 / 105, the mode register as their one stream register, and their
// first mode out of reset: 4712 clocks of 1.02 GHz by 3608 lines, 60 frames a second.
TEST_F(Imx403Test, TheIMX405AndIMX505KeepTheDesignWithTheirOwnIdentitiesAndFirstMode) {
  namespace imx405_reg = irisk::imx405;
  Imx405 imx405{clock_, "imx405"};
  Imx505 imx505{clock_, "imx505"};
  EXPECT_THAT(testing_bus::ReadAt16(imx405, imx405_reg::kChipId, 2), ElementsAre(0x04, 0x05));
  EXPECT_THAT(testing_bus::ReadAt16(imx505, imx405_reg::kChipId, 2), ElementsAre(0x05, 0x05));
  EXPECT_GE(testing_bus::ReadAt16(imx405, imx405_reg::kChipVersion, 1)[0] & 0x0F, 2);
  for (const auto& [written, read] : {std::pair{0, 0}, {95, 95}, {97, 1}}) {
    ASSERT_TRUE(
        testing_bus::WriteAt16(imx405, imx405_reg::kNvmPage, {static_cast<uint8_t>(written)}));
    ASSERT_TRUE(testing_bus::WriteAt16(imx405, imx405_reg::kNvmRequest, {1}));
    EXPECT_EQ(testing_bus::ReadAt16(imx405, imx405_reg::kNvmStatus, 1)[0] & 1, 1) << written;
    EXPECT_THAT(testing_bus::ReadAt16(imx405, imx405_reg::kNvmWindow, 64), testing::Each(0))
        << read;
  }
  imx505.SetTemperature(40);
  ASSERT_TRUE(testing_bus::WriteAt16(imx505, imx405_reg::kTemperatureStart, {1}));
  const std::vector<uint8_t> code = testing_bus::ReadAt16(imx505, imx405_reg::kTemperature, 2);
  EXPECT_EQ(code[0] << 8 | code[1], std::lround(49 * 2047 / 105.0));

  Frames frames;
  imx405.stream().Connect(&frames);
  ASSERT_TRUE(testing_bus::WriteAt16(imx405, reg::kStreamFirstRev, {1}));
  clock_.AdvanceTo(clock_.Now() + 40 * kMillisecond);
  EXPECT_TRUE(frames.starts.empty());
  ASSERT_TRUE(testing_bus::WriteAt16(imx405, imx405_reg::kModeSelect, {1}));
  while (frames.starts.size() < 3) {
    clock_.AdvanceTo(clock_.Now() + kMillisecond);
  }
  EXPECT_NEAR(1 / ToSeconds(frames.starts[2] - frames.starts[1]), 1.02e9 / (3608.0 * 4712), 0.06);
}

}  // namespace
}  // namespace sim

// The IMX229 model judged from its bus and its frames: its memory behind the access codes, the
// frame rates that its line and frame lengths give with and without binning, its second register
// context, and the part of the scene that its readout window shows.

#include "sim/devices/sensor/imx229.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <numeric>
#include <vector>

#include "sim/devices/buses/chip_bus.h"

namespace sim {
namespace {

namespace reg = irisk::imx229;
using testing::ElementsAre;

class Frames final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { starts.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame& frame) override { last = frame.pixels; }
  std::vector<Time> starts;
  std::shared_ptr<const std::vector<uint16_t>> last;
};

class Imx229Test : public testing::Test {
 protected:
  Imx229Test() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  void Write16(uint16_t address, uint16_t value) {
    Write(address, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }
  void Unlock() {
    for (const reg::sRegisterByte& code : reg::kAccessCodes) {
      Write(code.address, {code.value});
    }
  }
  /// A small picture, so that frames render quickly.
  void SmallOutput(uint16_t width, uint16_t height) {
    Write16(reg::kOutputWidth, width);
    Write16(reg::kOutputHeight, height);
  }
  void RunFrames(size_t count) {
    while (frames_.starts.size() < count) {
      clock_.AdvanceTo(clock_.Now() + 100 * kMicrosecond);
    }
  }
  /// Stops streaming and lets the frame under way end.
  void Stop() {
    Write(reg::kModeSelect, {0});
    clock_.AdvanceTo(clock_.Now() + 50 * kMillisecond);
  }
  /// Frame periods agree to a part in 5000: the model keeps a line to a cycle of the clock.
  static void ExpectPeriod(double ms, double expected) {
    EXPECT_NEAR(ms, expected, expected * 2e-4);
  }
  double PeriodMs(size_t frame) const {
    return ToSeconds(frames_.starts[frame] - frames_.starts[frame - 1]) * 1e3;
  }

  Clock clock_;
  Imx229 sensor_{clock_, "imx229"};
  Frames frames_;
};

TEST_F(Imx229Test, ItsMemoryOpensAfterTheAccessCodesAndShowsThePageSelected) {
  std::vector<uint8_t> image(Imx229::kMemoryBytes);
  std::iota(image.begin(), image.end(), uint8_t{7});
  sensor_.SetMemory(image);
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x02, 0x29));

  Write(reg::kNvmEnable, {1});
  EXPECT_EQ(sensor_.refused_writes(), 1u) << "a manufacturer register, still closed";
  EXPECT_THAT(Read(reg::kNvmWindow, 2), ElementsAre(0, 0));

  Unlock();
  Write(reg::kNvmEnable, {1});
  Write(reg::kNvmPage, {0});
  EXPECT_THAT(Read(reg::kNvmWindow, 4), ElementsAre(7, 8, 9, 10));
  // A new page shows at once, without another start; a read inside the page reads from it.
  Write(reg::kNvmPage, {2});
  EXPECT_THAT(Read(reg::kNvmWindow + 60, 4),
              ElementsAre(image[188], image[189], image[190], image[191]));
  Write(reg::kNvmPage, {11});
  EXPECT_EQ(Read(reg::kNvmWindow + 63, 1)[0], image[767]);
  Write(reg::kNvmPage, {12});
  EXPECT_THAT(Read(reg::kNvmWindow, 2), ElementsAre(0, 0)) << "past the memory";
  Write(reg::kSoftwareReset, {1});
  EXPECT_THAT(Read(reg::kNvmWindow, 2), ElementsAre(0, 0)) << "a reset closes it";
}

// Full: 2720 lines of 3448 clocks at 280.8 MHz, 33.40 ms. Binned 2 x 2 (mode 2's lists): 656
// pairs of output lines in a line length of 3568, the same 8.336 ms as 1312 lines of 1784, with
// the integration counted in those output lines.
TEST_F(Imx229Test, FramesComeAtTheirFrameAndLineLengthsAndBinningCountsPairsOfLines) {
  SmallOutput(64, 32);
  Write(reg::kModeSelect, {1});
  RunFrames(3);
  ExpectPeriod(PeriodMs(2), 2720 * 3448 / 280'800.0);

  Stop();
  frames_.starts.clear();
  Write(Imx229::kBinning, {3, 3});
  Write16(Imx229::kLineLengthRegister, 3568);
  Write16(reg::kFrameLength, 656);
  Write16(reg::kCoarseIntegration, 640);
  SmallOutput(1632, 924);
  Write(reg::kModeSelect, {1});
  RunFrames(3);
  ExpectPeriod(PeriodMs(2), 656 * 3568 / 280'800.0);
  EXPECT_EQ(sensor_.stream().current().mode.height, 924u);
  const SensorSettings& settings = sensor_.stream().SettingsOf(1);
  EXPECT_EQ(settings.frame_lines, 1312u);
  EXPECT_EQ(settings.line_length, 1784u);
  EXPECT_EQ(settings.exposure_lines, 640u);
}

TEST_F(Imx229Test, TheFramesTakeTheContextThatTheSelectRegisterChooses) {
  SmallOutput(64, 32);
  Write16(reg::kFrameLength + reg::kContextStride, 1000);
  Write(reg::kAnalogGain + reg::kContextStride, {128});
  Write(reg::kModeSelect, {1});
  RunFrames(3);
  ExpectPeriod(PeriodMs(2), 2720 * 3448 / 280'800.0);  // context 0's
  Write(reg::kContextSelect, {1});
  const size_t switched = frames_.starts.size();
  RunFrames(switched + 3);
  ExpectPeriod(PeriodMs(switched + 2), 1000 * 3448 / 280'800.0);  // context 1's
  EXPECT_EQ(sensor_.stream().SettingsOf(static_cast<uint32_t>(switched + 1)).gain, 512u);
}

// The scene spans the whole array, a scene site pair standing for four of the array's; a bright
// square lies on the array's sites 1000-1103 x 904-999.
TEST_F(Imx229Test, TheWindowShowsItsPartOfTheArrayAndBinningHalvesIt) {
  constexpr uint32_t kSceneWidth = Imx229::kWidth / 4, kSceneHeight = Imx229::kHeight / 4;
  std::vector<Rgb> reflectance(size_t{kSceneWidth} * kSceneHeight, Rgb{0.02, 0.02, 0.02});
  for (uint32_t y = 226; y < 250; ++y) {
    for (uint32_t x = 250; x < 276; ++x) {
      reflectance[size_t{y} * kSceneWidth + x] = {0.9, 0.9, 0.9};
    }
  }
  sensor_.SetScene(
      std::make_shared<Scene>(kSceneWidth, kSceneHeight, std::move(reflectance), Illuminant::kD65));
  Write16(reg::kCoarseIntegration, 1000);
  // Where the square lies in the picture: its bright rows and columns.
  const auto bright = [this](uint32_t width, uint32_t height) {
    std::vector<uint32_t> columns, rows;
    const std::vector<uint16_t>& pixels = *frames_.last;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        if (pixels[size_t{y} * width + x] > 300) {
          columns.push_back(x);
          rows.push_back(y);
        }
      }
    }
    EXPECT_FALSE(columns.empty());
    return std::array<uint32_t, 4>{std::ranges::min(columns), std::ranges::max(columns),
                                   std::ranges::min(rows), std::ranges::max(rows)};
  };

  Write16(Imx229::kWindowXStart, 992);
  Write16(Imx229::kWindowXEnd, 992 + 255);
  Write16(Imx229::kWindowYStart, 868);
  Write16(Imx229::kWindowYEnd, 868 + 255);
  SmallOutput(256, 256);
  Write(reg::kModeSelect, {1});
  RunFrames(2);
  EXPECT_THAT(bright(256, 256), ElementsAre(1000 - 992, 1103 - 992, 904 - 868, 999 - 868));

  Stop();
  Write16(Imx229::kWindowXEnd, 992 + 511);
  Write16(Imx229::kWindowYEnd, 868 + 511);
  Write(Imx229::kBinning, {3, 3});
  Write(reg::kModeSelect, {1});
  RunFrames(frames_.starts.size() + 2);
  // Binned, output site 2k + c reads the array's site 4k + c from the window's start.
  EXPECT_THAT(bright(256, 256), ElementsAre(4, 55, 18, 65));
}

}  // namespace
}  // namespace sim

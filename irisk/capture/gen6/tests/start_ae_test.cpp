// Start and exposure helpers of the generation-6 capture filter: the raw DMA formats, the
// sideband identifiers, the secondary readout window, the binning of a defect list, the binning
// of the streaming mode without statistics, and the fit of an exposure with its gain split.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Q = CImageCaptureQuil;

TEST(QuilStartTables, DmaFormatsAndSidebandIdentifiers) {
  constexpr int32_t kFormats[] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4, -1, -1};
  for (uint32_t index = 0; index < std::size(kFormats); ++index) {
    EXPECT_EQ(Q::DmaPixelFormatOf(index), kFormats[index]) << index;
  }
  EXPECT_EQ(Q::DmaPixelFormatOf(0xFFFFFFFF), -1);
  constexpr uint32_t kIds[] = {32, 33, 0, 0, 34, 35, 0};
  for (uint64_t channel = 0; channel < std::size(kIds); ++channel) {
    EXPECT_EQ(Q::SidebandIdOf(channel), kIds[channel]) << channel;
  }
}

TEST(QuilStartTables, SecondaryReadoutWindowByFrameRate) {
  // 1,000,000 pixel clocks a second and 100 clocks a line: 10,000 lines a second.
  EXPECT_EQ(Q::SifrReadoutLines(58 << 8, 1000000, 100), 160u) << "16.086 ms at 58 fps";
  EXPECT_EQ(Q::SifrReadoutLines((58 << 8) | 0xFF, 1000000, 100), 160u);
  EXPECT_EQ(Q::SifrReadoutLines(59 << 8, 1000000, 100), 78u) << "7.8 ms at 59 fps";
  EXPECT_EQ(Q::SifrReadoutLines(30 << 8, 1000000, 0), 0u);
}

TEST(QuilStartTables, DefectsThatBinToOnePixelKeepOneAndAreSorted) {
  auto entry = [](uint32_t x, uint32_t y) { return (y << 13) | x; };
  // (10, 40) and (11, 41) bin to (5, 20); (4, 2) bins to (2, 1); (100, 2) to (50, 1).
  std::vector<uint32_t> list = {entry(10, 40), entry(100, 2), entry(11, 41), entry(4, 2)};
  const uint32_t count = Q::BinDefects(list.data(), static_cast<uint32_t>(list.size()));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(list[0], entry(2, 1));
  EXPECT_EQ(list[1], entry(50, 1));
  EXPECT_EQ(list[2], entry(5, 20));
  EXPECT_EQ(Q::BinDefects(nullptr, 4), 0u);
}

class CStartRig : public CQuilRig {
 public:
  using CImageCaptureQuil::AdjustAEGainsHelper;
  using CImageCaptureQuil::AdjustExposure;
  using CImageCaptureQuil::SifBinParamGet;
  using CQuilRig::CQuilRig;
  void Mode(eStreamingMode mode) { streamingMode_ = mode; }
  uint32_t BinningMode() const { return binningMode_; }
  void Limits(uint16_t analog, uint32_t isp, uint32_t sensor) {
    maxAnalogGain_ = analog;
    digital1Max_ = isp;
    digital2Max_ = sensor;
  }
};

class QuilExposure : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CStartRig>(2, 60);
    filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  }
  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  std::unique_ptr<CStartRig> filter_;
};

TEST_F(QuilExposure, TheModeWithoutStatisticsDoesNotBin) {
  filter_->Mode(kStreamingSifDma);
  uint32_t h = 9;
  uint32_t v = 9;
  filter_->SifBinParamGet(&h, &v);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(filter_->BinningMode(), 3u);
}

TEST_F(QuilExposure, AnExposurePastTheFrameIsCutAndTheGainKeepsTheProduct) {
  CImageSensor* sensor = filter_->Sensor();
  const sCImageSensorConfig* mode = sensor->ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  const uint64_t line = mode->lineLength;
  const uint64_t frame = mode->frameLength;
  // What the fit must give: within the frame, on the sensor's steps, at least the shortest
  // exposure, with the gain scaled by what was cut.
  auto fitted = [&](uint64_t requested) {
    const uint64_t within = std::min(requested, frame * line);
    return std::max<uint64_t>(sensor->SensorShutterValueQuery(static_cast<uint32_t>(within)),
                              sensor->MinEITGet(0));
  };
  for (uint64_t requested : {frame * line * 2, frame * line, uint64_t{100} * line, uint64_t{1}}) {
    sAEMetaData record = {};
    record.flags = 0x0006;
    record.exposureClocks = static_cast<uint32_t>(requested);
    record.analogGain = 300;
    record.frameLengthLines = static_cast<uint32_t>(frame);
    filter_->AdjustExposure(&record, true);
    const uint64_t expected = fitted(requested);
    EXPECT_EQ(record.exposureClocks, expected) << requested;
    const uint64_t gain =
        std::clamp<uint64_t>((300 * requested + expected / 2) / expected, 256, 0xFFFF);
    EXPECT_EQ(record.analogGain, gain) << requested;
    if (requested > frame * line) {
      // The product of exposure and gain holds to within one gain step.
      const double before = 300.0 * static_cast<double>(requested);
      const double after = static_cast<double>(record.analogGain) * record.exposureClocks;
      EXPECT_NEAR(after / before, 1.0, 1.0 / 300);
      EXPECT_LE(record.exposureClocks, frame * line);
    }
  }
  // Mode 258 never rescales the gain.
  sAEMetaData record = {};
  record.exposureClocks = static_cast<uint32_t>(frame * 2 * line);
  record.analogGain = 256;
  record.frameLengthLines = static_cast<uint32_t>(frame);
  record.aeControlMode = 258;
  filter_->AdjustExposure(&record, true);
  EXPECT_EQ(record.exposureClocks, fitted(frame * 2 * line));
  EXPECT_EQ(record.analogGain, 256);
}

TEST_F(QuilExposure, GainBeyondTheAnalogStageMovesToTheDigitalOnes) {
  filter_->Limits(4 * 256, 16 * 256, 8 * 256);
  struct sCase {
    uint16_t analog;
    uint16_t isp;
    uint16_t sensor;
    uint16_t wantAnalog;
    uint32_t product;  // analog x isp x sensor / 256^2, kept
  };
  constexpr sCase kCases[] = {
      {2 * 256, 256, 256, 2 * 256, 2 * 256},
      {8 * 256, 256, 256, 4 * 256, 8 * 256},
      {100, 100, 100, 256, 256},  // every stage at least 1.0
  };
  for (const sCase& c : kCases) {
    uint16_t analog = c.analog;
    uint16_t isp = c.isp;
    uint16_t sensor = c.sensor;
    filter_->AdjustAEGainsHelper(&analog, &isp, &sensor, 0, 0);
    EXPECT_EQ(analog, c.wantAnalog) << c.analog;
    EXPECT_EQ(uint64_t{analog} * isp * sensor / (256 * 256), c.product) << c.analog;
  }
  // A limit of 2 caps the analog stage at 2.0.
  uint16_t analog = 3 * 256;
  uint16_t isp = 256;
  uint16_t sensor = 256;
  filter_->AdjustAEGainsHelper(&analog, &isp, &sensor, 0, 2);
  EXPECT_EQ(analog, 512);
  EXPECT_EQ(isp, 384);
}

}  // namespace
}  // namespace irisk

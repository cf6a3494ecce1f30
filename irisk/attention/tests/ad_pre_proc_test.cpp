// The attention crop, its normalisation and the upright turn, on the built-in configuration: the
// crop figures are worked out here from the geometry of a square 1.33 times the face around it.

#include "irisk/attention/ad_pre_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/attention/attention_config.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

struct PreProc {
  PreProc() { EXPECT_TRUE(pre.start(adPretestCfg_bin.config, 2)); }
  vrm::CNativeRig rig;
  FwDetectorMtPreProcAdSimple pre;
};

sCIspFwDetectorBoundingBox Box(float x, float y, float w, float h) { return {0, x, y, w, h}; }

uint32_t Fixed(double v) { return static_cast<uint32_t>(std::lround(v * 65536.0)); }

TEST(FwDetectorMtPreProc, CropsAFaceFromTheFullResolutionImage) {
  PreProc p;
  FwDetectorCropResizeCfg crop{};
  FwDetectorAdPreProcMmsCfg window{};
  bool full = false;
  ASSERT_TRUE(p.pre.generateCropResizeMmsCfgs(Box(500, 600, 100, 80), full, crop, window));
  // A square of 133 around (550, 640): from 483.5, 573.5, shrunk 128 / 133.
  EXPECT_TRUE(full);
  EXPECT_EQ(crop.srcX, 3868);
  EXPECT_EQ(crop.srcY, 4588);
  EXPECT_EQ(crop.stepX, Fixed(133.0 / 128));
  EXPECT_EQ(crop.stepY, Fixed(133.0 / 128));
  EXPECT_EQ(crop.scaleX, Fixed(128.0 / 133));
  EXPECT_EQ(crop.dstWidth, 128u);
  EXPECT_EQ(crop.dstHeight, 128u);
  EXPECT_EQ(crop.upscaleX, 0);
  EXPECT_EQ(window.x, 0u);
  EXPECT_EQ(window.width, 128u);
  EXPECT_EQ(window.range, 0x0FFF0000u);
}

TEST(FwDetectorMtPreProc, ALargeFaceIsCroppedFromTheDownscaledImage) {
  PreProc p;
  FwDetectorCropResizeCfg crop{};
  bool full = true;
  // Side 798 from (101, 201): a scale of 0.16, so the crop moves to the 216-wide image.
  ASSERT_TRUE(p.pre.generateCropResizeCfg(Box(200, 300, 600, 600), full, crop));
  const double ratio = 216.0 / 1104;
  EXPECT_FALSE(full);
  EXPECT_EQ(crop.srcX, std::lround(8 * 101 * ratio));
  EXPECT_EQ(crop.srcY, std::lround(8 * 201 * ratio));
  EXPECT_NEAR(crop.scaleX, 65536.0 * 128 / 798 / ratio, 2);
  ASSERT_TRUE(p.pre.generateCropResizeCfgNoAspectRatioChange(Box(200, 300, 600, 600), full, crop));
  EXPECT_FALSE(full);
  EXPECT_EQ(crop.srcX, std::lround(8 * 101 * ratio));
  EXPECT_EQ(crop.dstX, 0u);
  EXPECT_EQ(crop.dstWidth, 128u);
}

TEST(FwDetectorMtPreProc, AFaceHalfOutsideIsStretchedOrPlacedByTheGenerator) {
  PreProc p;
  FwDetectorCropResizeCfg crop{};
  bool full = false;
  // The square runs from -66.5 to 66.5 across: only its right half is in the image.
  ASSERT_TRUE(p.pre.generateCropResizeCfg(Box(-50, 600, 100, 100), full, crop));
  EXPECT_EQ(crop.srcX, 0);
  EXPECT_EQ(crop.dstX, 0u);
  EXPECT_EQ(crop.dstWidth, 128u);
  EXPECT_EQ(crop.scaleX, Fixed(128.0 / 66.5));
  EXPECT_EQ(crop.scaleY, Fixed(128.0 / 133));
  EXPECT_EQ(crop.upscaleX, 1);
  EXPECT_EQ(crop.upscaleY, 1);
  ASSERT_TRUE(p.pre.generateCropResizeCfgNoAspectRatioChange(Box(-50, 600, 100, 100), full, crop));
  EXPECT_EQ(crop.scaleX, Fixed(128.0 / 133));
  EXPECT_EQ(crop.dstX, 64u);
  EXPECT_EQ(crop.dstWidth, 64u);
  EXPECT_EQ(crop.dstY, 0u);
  EXPECT_EQ(crop.dstHeight, 128u);
  EXPECT_EQ(crop.upscaleX, 0);
}

TEST(FwDetectorMtPreProc, RefusesCropsItCannotScale) {
  PreProc p;
  FwDetectorCropResizeCfg crop{};
  FwDetectorAdPreProcMmsCfg window{};
  bool full = false;
  struct Case {
    sCIspFwDetectorBoundingBox box;
    const char* text;
  };
  for (const Case& c : {Case{Box(500, 600, 20, 20), "Scaling factor over 4!"},
                        Case{Box(2000, 600, 100, 100), "Null source ROI"}}) {
    vrm::CNativeRig::LogTake();
    EXPECT_FALSE(p.pre.generateCropResizeMmsCfgs(c.box, full, crop, window));
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    EXPECT_NE(log.find("AD: generate cropResize config failed"), std::string::npos);
  }
}

TEST(FwDetectorMtPreProc, StartRefusesABadConfigurationAndThenCropsNothing) {
  vrm::CNativeRig rig;
  FwDetectorMtPreProcConfig bad = adPretestCfg_bin.config;
  FwDetectorMtPreProcAdSimple pre;
  EXPECT_FALSE(pre.start(bad, 0));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unknown platform ID!"), std::string::npos);
  bad.inputMax = bad.inputMin;
  EXPECT_FALSE(pre.start(bad, 2));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Invalid input range"), std::string::npos);
  bad = adPretestCfg_bin.config;
  bad.params.inputCount = 0;
  EXPECT_FALSE(pre.start(bad, 2));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("at least 1 buffer"), std::string::npos);
  FwDetectorCropResizeCfg crop{};
  bool full = false;
  EXPECT_FALSE(pre.generateCropResizeCfg(Box(500, 600, 100, 80), full, crop));
  FwDetectorAdPreProcParams params{};
  ASSERT_TRUE(pre.start(adPretestCfg_bin.config, 2));
  ASSERT_TRUE(pre.getParams(params));
  EXPECT_EQ(params.inputs[0].rows, 128u);
  EXPECT_STREQ(params.landmarkOutputNames[0], "final_map/Conv2D/q");
}

TEST(FwDetectorMtPreProc, MeanAndDeviationOfFourteenBitSamplesFromTheStatistics) {
  float mean = 0;
  float deviation = 0;
  // 100, 200, 300, 400 as 12-bit values: mean 250, sample deviation sqrt(50000 / 3) ...
  FwDetectorMtPreProc::computeMeanStddev(4, 1000, 300000, mean, deviation);
  EXPECT_FLOAT_EQ(mean, 1000.0f);
  EXPECT_NEAR(deviation, 4 * std::sqrt(300000.0 / 3 - 250.0 * 250), 1e-2);
  FwDetectorMtPreProc::computeMeanStddev(1, 77, 77 * 77, mean, deviation);
  EXPECT_EQ(mean, 308.0f);
  EXPECT_EQ(deviation, 1e-7f);
  FwDetectorMtPreProc::computeMeanStddev(0, 0, 0, mean, deviation);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(deviation, 1e-7f);
}

TEST(FwDetectorMtPreProc, NormalisationMapsTheConfiguredRangeOntoTheFormat) {
  PreProc p;
  FwDetectorAdPreProcGocCfg goc{};
  p.pre.generateGocParam(1000.0f, 200.0f, kFwDetectorUnsigned8, goc);
  EXPECT_EQ(goc.base, 85);
  EXPECT_EQ(goc.offset, -1000);
  EXPECT_EQ(goc.low, 0);
  EXPECT_EQ(goc.high, 255);
  // -2.5 deviations land on 0 and +5 deviations on 255, through the fixed-point formula.
  auto normalise = [&](int32_t s) {
    const int32_t v = goc.base + (((s + goc.offset) * goc.gain + 2048) >> 12);
    return std::clamp<int32_t>(v, goc.low, goc.high);
  };
  EXPECT_EQ(normalise(500), 0);
  EXPECT_EQ(normalise(1000), 85);
  EXPECT_EQ(normalise(2000), 255);
  p.pre.generateGocParam(1000.0f, 1e-7f, kFwDetectorUnsigned8, goc);
  EXPECT_EQ(goc.gain, 65535);
  p.pre.generateGocParam(0.0f, 1000.0f, kFwDetector14In16, goc);
  EXPECT_EQ(goc.high, 0x3FFF);
  EXPECT_EQ(goc.base, 5440);  // 16320 / 3
  p.pre.generateGocParam(0.0f, 1000.0f, kFwDetectorFormat5, goc);
  EXPECT_EQ(goc.high, 0xFFFF);
}

/// A 16-bit image with padded rows.
struct Image {
  Image(uint32_t h, uint32_t w, std::vector<uint16_t> values = {}) : pixels(h * 8, 0xEEEE) {
    view.data = pixels.data();
    view.height = h;
    view.width = w;
    view.rowBytes = 16;
    view.pixelFormat = kFwDetector14In16;
    for (uint32_t i = 0; i < values.size(); ++i) {
      pixels[(i / w) * 8 + i % w] = values[i];
    }
  }
  std::vector<uint16_t> Values() const {
    std::vector<uint16_t> out;
    for (uint32_t r = 0; r < view.height; ++r) {
      for (uint32_t c = 0; c < view.width; ++c) {
        out.push_back(pixels[r * 8 + c]);
      }
    }
    return out;
  }
  std::vector<uint16_t> pixels;
  FwDetectorBuffer view;
};

TEST(FwDetectorMtPreProc, TurnsTheCropUprightAsItsOrientationSays) {
  PreProc p;
  const Image src(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    uint32_t orientation;
    uint32_t h, w;
    std::vector<uint16_t> expected;
  };
  // numpy.rot90 of [[1 2] [3 4] [5 6]]: k = -1 for 2, k = 1 for 3, k = 2 for 4.
  for (const Case& c : {Case{1, 3, 2, {1, 2, 3, 4, 5, 6}}, Case{2, 2, 3, {5, 3, 1, 6, 4, 2}},
                        Case{3, 2, 3, {2, 4, 6, 1, 3, 5}}, Case{4, 3, 2, {6, 5, 4, 3, 2, 1}}}) {
    Image dst(c.h, c.w);
    EXPECT_TRUE(p.pre.rotateUpright(src.view, c.orientation, dst.view));
    EXPECT_EQ(dst.Values(), c.expected) << c.orientation;
  }
  Image dst(3, 2, {9, 9, 9, 9, 9, 9});
  for (uint32_t orientation : {0u, 5u}) {
    EXPECT_FALSE(p.pre.rotateUpright(src.view, orientation, dst.view));
    EXPECT_EQ(dst.Values(), std::vector<uint16_t>(6, 9));
  }
  FwDetectorMtPreProcConfig copyOnly = adPretestCfg_bin.config;
  copyOnly.uprightEnable = 0;
  ASSERT_TRUE(p.pre.start(copyOnly, 2));
  EXPECT_TRUE(p.pre.rotateUpright(src.view, 2, dst.view));
  EXPECT_EQ(dst.Values(), src.Values());
}

}  // namespace
}  // namespace irisk

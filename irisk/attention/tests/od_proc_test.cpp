// Object detection around the network: the resize onto its input, and the obstruction score of
// its 32 x 32 output with the smoothing over frames. Probabilities are worked out here in double
// precision from the configured range.

#include "irisk/attention/od_proc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/attention/attention_config.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// The network's output as the filter hands it: 32 rows of 32 signed bytes, 64 bytes apart.
struct Output {
  explicit Output(int8_t q) : bytes(32 * 64, q) {
    view.data = bytes.data();
    view.height = 32;
    view.width = 32;
    view.rowBytes = 64;
    view.pixelFormat = kFwDetectorSigned8;
  }
  void SetCells(uint32_t count, int8_t q) {
    for (uint32_t i = 0; i < count; ++i) {
      bytes[(i / 32) * 64 + i % 32] = q;
    }
  }
  std::vector<int8_t> bytes;
  FwDetectorBuffer view;
};

double Probability(int8_t q) {
  const double v = q *
                   (static_cast<double>(odPostProcCfg_bin.inputMax) -
                    static_cast<double>(odPostProcCfg_bin.inputMin)) /
                   255;
  return 1 / (1 + std::exp(-v));
}

struct Post {
  explicit Post(bool single = false) { EXPECT_TRUE(post.start(odPostProcCfg_bin, single, 2)); }
  float Frame(const Output& out, uint64_t now) {
    EXPECT_TRUE(post.process(out.view, now, results));
    return results.score;
  }
  FwDetectorOdPostProc post;
  sCIspFwDetectorOdResults results{};
};

TEST(FwDetectorOdPreProc, ShrinksTheDownscaledImageOntoTheNetworkInput) {
  FwDetectorOdPreProc pre;
  ASSERT_TRUE(pre.start(odPreProcCfg_bin, 2));
  FwDetectorCropResizeCfg crop{};
  ASSERT_TRUE(pre.process(crop));
  EXPECT_EQ(crop.srcX, 0);
  EXPECT_EQ(crop.stepX, std::lround(65536.0 * 216 / 128));
  EXPECT_EQ(crop.stepY, 131072u);
  EXPECT_EQ(crop.scaleX, std::lround(65536.0 * 128 / 216));
  EXPECT_EQ(crop.scaleY, 32768u);
  EXPECT_EQ(crop.dstWidth, 128u);
  EXPECT_EQ(crop.dstHeight, 128u);
  EXPECT_EQ(crop.upscaleX, 0);
}

TEST(FwDetectorOdPreProc, RefusesScalesBeyondAQuarterAndFourAndBadRecords) {
  vrm::CNativeRig rig;
  struct Case {
    uint32_t width;
    const char* text;
  };
  for (const Case& c : {Case{1000, "Scaling factor over 4!"}, Case{40, "less than 1/4"}}) {
    FwDetectorOdPreProcConfig config = odPreProcCfg_bin;
    config.input.width = c.width;
    FwDetectorOdPreProc pre;
    ASSERT_TRUE(pre.start(config, 2));
    FwDetectorCropResizeCfg crop{};
    EXPECT_FALSE(pre.process(crop));
    EXPECT_NE(vrm::CNativeRig::LogTake().find(c.text), std::string::npos) << c.width;
  }
  FwDetectorOdPreProc pre;
  EXPECT_FALSE(pre.start(odPreProcCfg_bin, 0));
  for (uint32_t FwDetectorOdPreProcConfig::*field :
       {&FwDetectorOdPreProcConfig::imageWidth, &FwDetectorOdPreProcConfig::downsizedHeight}) {
    FwDetectorOdPreProcConfig config = odPreProcCfg_bin;
    config.*field = 0;
    EXPECT_FALSE(pre.start(config, 2));
  }
  FwDetectorOdPreProcConfig config = odPreProcCfg_bin;
  config.input.rows = 0;
  EXPECT_FALSE(pre.start(config, 2));
  const std::string log = vrm::CNativeRig::LogTake();
  for (const char* text :
       {"Unknown platform ID!", "Invalid original image width or height!",
        "Invalid downsized image width or height!", "Invalid dst image width or height!"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

TEST(FwDetectorOdPostProc, ScoresTheShareOfCoveredCells) {
  // The cell threshold 0.1875 falls between the probabilities of q = -18 and q = -17.
  ASSERT_LT(Probability(-18), 0.1875);
  ASSERT_GE(Probability(-17), 0.1875);
  struct Case {
    int8_t fill;
    uint32_t cells;
    int8_t q;
    float score;
    bool detected;
  };
  for (const Case& c :
       {Case{0, 0, 0, 1.0f, true}, Case{-128, 0, 0, 0.0f, false}, Case{-128, 256, -17, 0.25f, true},
        Case{-128, 255, 127, 255 / 1024.0f, false}, Case{-18, 512, -17, 0.5f, true}}) {
    Post p(true);
    Output out(c.fill);
    out.SetCells(c.cells, c.q);
    EXPECT_FLOAT_EQ(p.Frame(out, 1000), c.score) << int{c.fill} << " " << c.cells;
    EXPECT_EQ(p.results.detected, c.detected) << int{c.fill} << " " << c.cells;
  }
  // A float output is read as logits.
  Post p(true);
  std::vector<float> logits(32 * 32, -5.0f);
  std::fill(logits.begin(), logits.begin() + 512, -1.0f);
  FwDetectorBuffer view = fwDetectorFloatView(logits.data(), 32, 32);
  EXPECT_FLOAT_EQ(p.post.computeOdScore(view, 0.1875f), 0.5f);
}

TEST(FwDetectorOdPostProc, SmoothsOverFramesAndRestartsAfterAGap) {
  Post p;
  Output half(-128);
  half.SetCells(512, 0);
  Output all(0);
  EXPECT_FLOAT_EQ(p.Frame(half, 1000), 0.5f);
  EXPECT_EQ(p.results.odMeta.checkpoint.filterState, 0u);
  // 600000 ticks on: 0.5 x 1.0 + 0.5 x (0.5 + 0), trend 0.25.
  EXPECT_FLOAT_EQ(p.Frame(all, 601000), 0.75f);
  EXPECT_EQ(p.results.odMeta.checkpoint.lastTime, 1000u);
  EXPECT_EQ(p.results.odMeta.checkpoint.filterState, 1u);
  // Running: 0.5 x 1.0 + 0.5 x (0.75 + 0.25) = 1.0, trend 0.5 x 0.25 + 0.5 x 0.25.
  EXPECT_FLOAT_EQ(p.Frame(all, 1201000), 1.0f);
  EXPECT_FLOAT_EQ(p.post.filter.trend, 0.25f);
  EXPECT_EQ(p.results.odMeta.checkpoint.elapsed, 600000u);
  // A missing output changes nothing.
  FwDetectorBuffer none = half.view;
  none.data = nullptr;
  ASSERT_TRUE(p.post.process(none, 1300000, p.results));
  EXPECT_EQ(p.results.score, -1.0f);
  EXPECT_EQ(p.results.detected, 0);
  EXPECT_EQ(p.results.odMeta.hasInput, 0);
  EXPECT_EQ(p.post.lastTime, 1201000u);
  EXPECT_EQ(p.post.filter.state, 2u);
  // 600001 ticks on: the raw score again.
  EXPECT_FLOAT_EQ(p.Frame(half, 1801001), 0.5f);
  EXPECT_EQ(p.post.filter.state, 1u);
  EXPECT_EQ(p.post.elapsed, 0u);
  EXPECT_STREQ(p.results.procName, "3.0");
  EXPECT_EQ(std::memcmp(p.results.libVersion, "c353d3a", 8), 0);
  EXPECT_EQ(p.results.odMeta.hasInput, 1);
  EXPECT_EQ(p.results.odMeta.param0, 0.1875f);
}

TEST(FwDetectorOdPostProc, SingleFrameModeReportsRawScoresAndKeepsNoTime) {
  Post p(true);
  Output half(-128);
  half.SetCells(512, 0);
  Output all(0);
  EXPECT_FLOAT_EQ(p.Frame(half, 1000), 0.5f);
  EXPECT_FLOAT_EQ(p.Frame(all, 2000), 1.0f);
  EXPECT_EQ(p.post.lastTime, 0u);
  EXPECT_EQ(p.results.odMeta.state, 1);
}

TEST(FwDetectorOdPostProc, StartRefusesBadRecordsAndOutputsBeyondItsGrid) {
  vrm::CNativeRig rig;
  FwDetectorOdPostProc post;
  EXPECT_FALSE(post.start(odPostProcCfg_bin, false, 0));
  FwDetectorOdPostProcConfig config = odPostProcCfg_bin;
  config.imageHeight = 0;
  EXPECT_FALSE(post.start(config, false, 2));
  config = odPostProcCfg_bin;
  config.inputMax = config.inputMin;
  EXPECT_FALSE(post.start(config, false, 2));
  config = odPostProcCfg_bin;
  config.output.width = 33;
  EXPECT_FALSE(post.start(config, false, 2));
  const std::string log = vrm::CNativeRig::LogTake();
  for (const char* text : {"Unknown platform ID!", "Invalid original image width or height!",
                           "Invalid FwDetectorOdPostProc input range!", "is not supported"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace irisk

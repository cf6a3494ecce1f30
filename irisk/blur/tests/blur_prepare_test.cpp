#include <gtest/gtest.h>

#include <string>

#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_context_rig.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ContextFor;
using testing::sFrameSetup;

// Reads a level's description out of the packed context.
sBlurMLevelDesc Level(const BlurM::Context& ctx, uint32_t k) {
  sBlurMLevelDesc d;
  std::memcpy(&d, reinterpret_cast<const uint8_t*>(&ctx.regions) + k * sizeof d, sizeof d);
  return d;
}

// The largest level whose area is 0.3 of the reference area or more is measured.
TEST(BlurMPrepare, TheLevelFollowsTheFrameSize) {
  struct Case {
    uint32_t width, height;
    uint8_t level;
  };
  for (const Case& c : {Case{1920, 1080, 0}, Case{4032, 3024, 2}, Case{3264, 1836, 1}}) {
    SCOPED_TRACE(c.width);
    auto ctx = ContextFor({.width = c.width, .height = c.height});
    BlurM::Prepare(ctx.get());
    EXPECT_EQ(ctx->regions.usedLevel, c.level);
    EXPECT_EQ(ctx->version, 1u);
    EXPECT_EQ(ctx->version2, 1u);
    EXPECT_EQ(ctx->result, -1);
  }
}

// A 4032 x 3024 frame's level 2 is 504 wide: its default region runs from 113 to 391 and is cut
// into five sub-windows of 54, each measured by a 64-wide tile centred on it.
TEST(BlurMPrepare, TheDefaultRegionOfA504WideLevel) {
  vrm::CNativeRig rig;
  auto ctx = ContextFor({.width = 4032, .height = 3024});
  BlurM::Prepare(ctx.get());
  const sBlurMLevelDesc d = Level(*ctx, 2);
  EXPECT_EQ(d.x0[0], 113.0);
  EXPECT_EQ(d.x1[0], 391.0);
  EXPECT_EQ(d.width[0], 277.0);
  EXPECT_EQ(d.subWinWidth[0], 54.0);
  EXPECT_EQ(d.tileWidth[0], 64.0);
  ASSERT_EQ(d.tilesX[0], 5);
  const double edges[] = {108, 162, 216, 270, 324};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d.tileStart[0].x[i], edges[i]) << i;
  }
  EXPECT_EQ(d.tilesY[0], 3);
  EXPECT_EQ(d.maxTilesX[1], 4.0);
  // Without a face or a touch grid only the default region is measured, at every level.
  for (uint32_t k = 0; k < 3; ++k) {
    const sBlurMLevelDesc l = Level(*ctx, k);
    EXPECT_EQ(l.enabled[0], 1);
    EXPECT_EQ(l.enabled[1] + l.enabled[2] + l.enabled[3], 0);
  }
  // The frame fields travel with the regions.
  EXPECT_EQ(ctx->regions.frameNumber, 7u);
  EXPECT_EQ(ctx->regions.lensPosition, 150);
  EXPECT_EQ(ctx->regions.lux, 100);
}

// Dark scenes and the small regions get the fixed thresholds of channels 0 and 1; other channels
// keep the lux line.
TEST(BlurMPrepare, ThresholdsOfTheChannels) {
  struct Case {
    uint16_t channel, lux;
    float defaultThreshold, smallThreshold;
  };
  const Case cases[] = {
      {1, 20, 0.15f, 0.15f},
      {0, 3, 0.4f, 0.4f},
      {1, 400, 0.0f, 0.2f},  // 0: the scaled line, worked out below
      {0, 400, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channel << " " << c.lux);
    auto ctx = ContextFor({.channel = c.channel, .lux = c.lux, .isFace = 1, .isTouch = 1});
    BlurM::Prepare(ctx.get());
    const sBlurMLevelDesc d = Level(*ctx, 0);
    ASSERT_EQ(d.enabled[1], 1);
    ASSERT_EQ(d.enabled[2], 1);
    if (c.defaultThreshold != 0.0f) {
      EXPECT_FLOAT_EQ(d.blurThreshold[0], c.defaultThreshold);
    } else {
      // The line at this lux, scaled by the sub-window's share of the default region.
      const float slope = c.channel == 1 ? 0.9573675f : 1.052176f;
      const float intercept = c.channel == 1 ? -1.9355838f : 5.326196f;
      const double share = d.subWinWidth[0] * d.subWinHeight[0] / (d.width[0] * d.height[0]);
      EXPECT_NEAR(d.blurThreshold[0], (intercept + slope * c.lux) * share, 1e-3);
    }
    EXPECT_FLOAT_EQ(d.blurThreshold[1], c.smallThreshold);
    EXPECT_FLOAT_EQ(d.blurThreshold[2], c.smallThreshold);
  }
  // Another channel keeps the scaled line even in the dark.
  auto other = ContextFor({.channel = 4, .lux = 3});
  BlurM::Prepare(other.get());
  const sBlurMLevelDesc d = Level(*other, 0);
  const double share = d.subWinWidth[0] * d.subWinHeight[0] / (d.width[0] * d.height[0]);
  EXPECT_NEAR(d.blurThreshold[0], (5.326196 + 1.052176 * 3) * share, 1e-4);
}

// A face whose quarter sub-window passes 65,536 pixels is left out at that level only.
TEST(BlurMPrepare, ALargeFaceIsLeftOutAtTheLargeLevelOnly) {
  auto ctx =
      ContextFor({.width = 4032, .height = 3024, .isFace = 1, .window0 = {100, 100, 600, 600}});
  BlurM::Prepare(ctx.get());
  const sBlurMLevelDesc l0 = Level(*ctx, 0);
  const sBlurMLevelDesc l1 = Level(*ctx, 1);
  EXPECT_EQ(l0.enabled[1], 0);
  EXPECT_EQ(l0.x0[1] + l0.x1[1] + l0.width[1] + l0.subWinWidth[1], 0.0);
  EXPECT_EQ(l1.enabled[1], 1);
  EXPECT_EQ(l1.x0[1], 100.0);  // 1008 x 100 / 1000
  EXPECT_EQ(l1.x1[1], 705.0);
}

// A grid that reaches the right edge has its last tiles moved in, to end at the edge.
TEST(BlurMPrepare, TilesPastTheRightEdgeEndAtIt) {
  auto ctx =
      ContextFor({.isTouch = 1, .window0 = {700, 100, 75, 75}, .window15 = {925, 325, 75, 75}});
  BlurM::Prepare(ctx.get());
  const sBlurMLevelDesc d = Level(*ctx, 0);
  ASSERT_EQ(d.enabled[2], 1);
  ASSERT_GT(d.tilesX[2], 0);
  const double last = d.tileStart[2].x[d.tilesX[2] - 1];
  EXPECT_EQ(last + d.tileWidth[2], 960.0);
  for (int i = 0; i < d.tilesX[2]; ++i) {
    EXPECT_LE(d.tileStart[2].x[i] + d.tileWidth[2], 960.0);
  }
}

// A tile that the working arrays cannot hold (256 x 256), or that is wider than its level (a grid
// of windows reaching past the frame), is not measured: the region is disabled with a log line.
TEST(BlurMPrepare, TilesTheContextCannotHoldDisableTheirRegion) {
  vrm::CNativeRig rig;
  vrm::CNativeRig::LogTake();
  auto whole =
      ContextFor({.isTouch = 1, .window0 = {0, 0, 100, 100}, .window15 = {900, 900, 100, 100}});
  BlurM::Prepare(whole.get());
  const sBlurMLevelDesc l0 = Level(*whole, 0);
  EXPECT_EQ(l0.tileWidth[2] * l0.tileHeight[2], 65536.0);
  EXPECT_EQ(l0.enabled[2], 0);
  EXPECT_EQ(Level(*whole, 1).enabled[2], 1);  // 128 x 128 there
  EXPECT_NE(vrm::CNativeRig::LogTake().find("TTF disabled: tile 256x256 on 960x540"),
            std::string::npos);

  // A small frame, measured at level 0 (240 x 135), whose touch grid reaches past its right edge.
  auto beyond = ContextFor({.width = 480,
                            .height = 270,
                            .isTouch = 1,
                            .window0 = {0, 0, 100, 100},
                            .window15 = {2000, 900, 1000, 100}});
  BlurM::Prepare(beyond.get());
  ASSERT_EQ(beyond->regions.usedLevel, 0);
  const sBlurMLevelDesc small = Level(*beyond, 0);
  EXPECT_GT(small.tileWidth[2], 240.0);
  EXPECT_EQ(small.enabled[2], 0);
}

}  // namespace
}  // namespace irisk

// The crop-and-resize job on the worked example of a 1280 x 960 reference over a three-level
// pyramid, and its refusals.

#include "irisk/scene/nodes/crop_resize.h"

#include <gtest/gtest.h>

#include "irisk/scene/nodes/scene_records.h"

namespace irisk {
namespace {

AcInputPyramidInfo Pyramid(uint32_t levels = 3, uint32_t format = 0) {
  AcInputPyramidInfo pyramid{};
  pyramid.format = format;
  pyramid.numLevels = levels;
  for (uint32_t l = 0; l < kAcPyramidLevels; ++l) {
    pyramid.width[l] = 640 >> l;
    pyramid.height[l] = 480 >> l;
    pyramid.stride[l].lumaStride = 704 >> l;
    pyramid.stride[l].chromaStride = 768 >> l;
  }
  return pyramid;
}

AcInputPyramidInfo Uniform(uint32_t levels) {
  AcInputPyramidInfo pyramid = Pyramid(levels);
  for (uint32_t l = 0; l < kAcPyramidLevels; ++l) {
    pyramid.width[l] = 640;
    pyramid.height[l] = 480;
  }
  return pyramid;
}

uint32_t Generate(const AcInputPyramidInfo& pyramid, float x, float y, float w, float h,
                  AcCropResizeCfg* config, uint32_t options = kAcCropResizeCrop) {
  *config = {};
  config->enable = 7;
  return acCropResizeGenerateConfig(1280, 960, pyramid, 128, 128, x, y, w, h, options, config);
}

TEST(CropResize, WorkedExample) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 300, 200, 220, 220, &config), 1u);
  EXPECT_EQ(config.enable, 1);
  EXPECT_EQ(config.pyrLevel, 0);
  EXPECT_EQ(config.dstWidth, 128);
  EXPECT_EQ(config.lumaStepX, 14080);
  EXPECT_EQ(config.lumaStepY, 14080);
  EXPECT_EQ(config.chromaStepX, 7040);
  EXPECT_EQ(config.lumaX0, 176);
  EXPECT_EQ(config.lumaY0, 0);
  EXPECT_EQ(config.chromaX0, 88);
  EXPECT_EQ(config.chromaY0, 0);
  EXPECT_EQ(config.srcWidth, 173u);
  EXPECT_EQ(config.srcHeight, 111u);
  // Row 100, column 128.
  EXPECT_EQ(config.srcOffsetLuma, 704u * 100 + 128);
  EXPECT_EQ(config.srcOffsetChroma, 768u * 50 + 128);
}

TEST(CropResize, TenBitSamplesDoubleOnlyTheColumnPart) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(3, 1), 300, 200, 220, 220, &config), 1u);
  EXPECT_EQ(config.srcOffsetLuma, 704u * 100 + 256);
  EXPECT_EQ(config.srcOffsetChroma, 768u * 50 + 256);
}

TEST(CropResize, WithoutCropTheWholeLevelIsTheSource) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 300, 200, 220, 220, &config, 0), 1u);
  EXPECT_EQ(config.enable, 0);
  EXPECT_EQ(config.srcWidth, 640u);
  EXPECT_EQ(config.srcHeight, 480u);
  EXPECT_EQ(config.srcOffsetLuma, 0u);
  EXPECT_EQ(config.lumaX0, 1200);  // not cut: the start stays in the level
}

TEST(CropResize, OddStartLosesItsLastEighthInChroma) {
  // 0.5 x 301.125 x 8 = 1204.5, rounded away from zero: 1205; less the 128-pixel cut, 181.
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 301.125f, 200, 220, 220, &config), 1u);
  EXPECT_EQ(config.lumaX0, 181);
  EXPECT_EQ(config.chromaX0, 90);
}

TEST(CropResize, PicksTheFirstLevelWithinHalf) {
  // A 900-pixel box needs 450 level-0 pixels for 128 (r 0.28), 225 at level 1 (r 0.57).
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 100, 100, 900, 900, &config), 1u);
  EXPECT_EQ(config.pyrLevel, 1);
  EXPECT_EQ(config.lumaStepX, 28800);  // 16384 / (128 / 225)
}

TEST(CropResize, Refusals) {
  struct Case {
    const char* what;
    AcInputPyramidInfo pyramid;
    float x, y, w, h;
  };
  const Case cases[] = {
      {"left edge before the frame", Pyramid(), -0.5f, 10, 100, 100},
      {"top beyond the frame", Pyramid(), 10, 961, 100, 100},
      // 8 x 8 at s = 0.5 needs r = 32: refused at level 0, without trying the smaller ones.
      {"enlarged more than fourfold", Pyramid(), 10, 10, 8, 8},
      // The whole frame is 0.2 of itself at level 0 and 0.4 at level 1.
      {"shrunk more than twice at every level", Pyramid(2), 0, 0, 1280, 960},
      // Four levels of one size that never fit: the fifth and sixth are not looked for.
      {"more levels than four", Uniform(6), 0, 0, 1280, 960},
      {"no level", Pyramid(0), 10, 10, 100, 100},
      {"unknown sample format", Pyramid(3, 2), 10, 10, 100, 100},
      {"start past the level's last column", Pyramid(), 1279.5f, 10, 100, 100},
  };
  for (const Case& c : cases) {
    AcCropResizeCfg config;
    EXPECT_EQ(Generate(c.pyramid, c.x, c.y, c.w, c.h, &config), 0u) << c.what;
    EXPECT_EQ(config.enable, 0) << c.what;
  }
  AcCropResizeCfg config;
  EXPECT_EQ(Generate(Pyramid(), 0, 0, 200, 200, &config), 1u) << "a left edge at 0 passes";
}

}  // namespace
}  // namespace irisk

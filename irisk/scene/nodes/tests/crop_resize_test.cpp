// The crop-and-resize job on the worked example of a 1280 x 960 reference over a three-level
// pyramid, and its refusals.

#include "irisk/scene/nodes/crop_resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "irisk/scene/nodes/scene_records.h"

namespace irisk {
namespace {

// Level 0 is half the 1280 x 960 reference in each direction, so the scale s is 0.5 there, 0.25 at
// level 1 and 0.125 at level 2. Size entries are filled for the whole array whatever numLevels
// says, so a job that read beyond numLevels would meet plausible sizes.
AcInputPyramidInfo Pyramid(uint32_t levels = 3, uint32_t format = 0) {
  AcInputPyramidInfo pyramid{};
  pyramid.format = format;
  pyramid.numLevels = levels;
  for (uint32_t l = 0; l < kAcPyramidLevels; ++l) {
    pyramid.width[l] = 640 >> l;
    pyramid.height[l] = 480 >> l;
    // The two strides differ from each other and from the width, so an offset computed with the
    // wrong one gives a different number.
    pyramid.stride[l].lumaStride = 704 >> l;
    pyramid.stride[l].chromaStride = 768 >> l;
  }
  return pyramid;
}

// Since no level is smaller than the one before, a box that shrinks too much at level 0 shrinks
// too much at the others as well.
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
  // Neither 0 nor 1, so a check of enable passes only if the call has written the field, on
  // refusal as well as on success.
  config->enable = 7;
  return acCropResizeGenerateConfig(1280, 960, pyramid, 128, 128, x, y, w, h, options, config);
}

TEST(CropResize, WorkedExample) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 300, 200, 220, 220, &config), 1u);
  EXPECT_EQ(config.enable, 1);
  EXPECT_EQ(config.pyrLevel, 0);
  EXPECT_EQ(config.dstWidth, 128);
  // The 220-pixel box covers 110 level-0 pixels, so r = 128 / 110 and the step is 16384 / r = 110
  // x 128 = 14080.
  EXPECT_EQ(config.lumaStepX, 14080);
  EXPECT_EQ(config.lumaStepY, 14080);
  EXPECT_EQ(config.chromaStepX, 7040);
  // Starts count in eighths of a pixel: 0.5 x 300 x 8 = 1200, or column 150. The source begins at
  // column 128, the multiple of 64 below it, which leaves 1200 - 1024 = 176.
  EXPECT_EQ(config.lumaX0, 176);
  EXPECT_EQ(config.lumaY0, 0);
  EXPECT_EQ(config.chromaX0, 88);
  EXPECT_EQ(config.chromaY0, 0);
  // 110 columns plus 63 for the start moved left to a multiple of 64; the height needs just one
  // row more than its 110.
  EXPECT_EQ(config.srcWidth, 173u);
  EXPECT_EQ(config.srcHeight, 111u);
  // Row 100, column 128.
  EXPECT_EQ(config.srcOffsetLuma, 704u * 100 + 128);
  EXPECT_EQ(config.srcOffsetChroma, 768u * 50 + 128);
}

TEST(CropResize, TenBitSamplesDoubleOnlyTheColumnPart) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(3, 1), 300, 200, 220, 220, &config), 1u);
  // The stride already counts bytes, so the row part stays as it is, while 128 columns of two-byte
  // samples take 256 bytes.
  EXPECT_EQ(config.srcOffsetLuma, 704u * 100 + 256);
  EXPECT_EQ(config.srcOffsetChroma, 768u * 50 + 256);
}

TEST(CropResize, WithoutCropTheWholeLevelIsTheSource) {
  AcCropResizeCfg config;
  ASSERT_EQ(Generate(Pyramid(), 300, 200, 220, 220, &config, 0), 1u);
  // The call succeeds with enable at 0, so success has to be read from the return value and not
  // from this field.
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
    // Generate preset this to 7, so a refusal has to clear it.
    EXPECT_EQ(config.enable, 0) << c.what;
  }
  AcCropResizeCfg config;
  EXPECT_EQ(Generate(Pyramid(), 0, 0, 200, 200, &config), 1u) << "a left edge at 0 passes";
}

// A second, plain reading of the job's rules, kept apart from the code under test: it shares no
// helper with it and says each step in the order of the rules.
struct Expected {
  // The defaults describe a refusal, result 0 and enable 0, so each early return below needs to
  // set nothing.
  uint32_t result = 0;
  AcCropResizeCfg config{};
};

// For v of 0 or more only, which holds because negative edges are refused first. Comparing the
// fraction avoids adding 0.5, which in float can lift a value just under one half to the next
// whole number.
uint32_t HalfAway(float v) {
  const float whole = std::floor(v);
  return static_cast<uint32_t>(v - whole >= 0.5f ? whole + 1.0f : whole);
}

Expected Reference(uint32_t refW, uint32_t refH, const AcInputPyramidInfo& p, uint32_t outW,
                   uint32_t outH, float x, float y, float w, float h, uint32_t options) {
  Expected e;
  AcCropResizeCfg& c = e.config;
  // An edge equal to the reference size passes here. It is the later check against the last column
  // or row that stops it: x = 1280 on a 640-wide level gives 640 > 639.
  if (x < 0 || y < 0 || static_cast<float>(refW) < x || static_cast<float>(refH) < y)
    return e;
  if (p.format > 1 || p.numLevels == 0)
    return e;
  int chosen = -1;
  float s = 0;
  float r = 0;
  for (uint32_t l = 0; l < 4 && l < p.numLevels; ++l) {
    const float sw = static_cast<float>(p.width[l]) / static_cast<float>(refW);
    const float sh = static_cast<float>(p.height[l]) / static_cast<float>(refH);
    s = sw < sh ? sw : sh;
    // A window under one level pixel counts as one, which bounds the ratio. A 0.5-pixel width can
    // still be accepted, because the smaller of the two ratios decides.
    const float ws = w * s < 1.0f ? 1.0f : w * s;
    const float hs = h * s < 1.0f ? 1.0f : h * s;
    const float rw = static_cast<float>(outW) / ws;
    const float rh = static_cast<float>(outH) / hs;
    r = rw < rh ? rw : rh;
    // Smaller levels would only need more enlargement, so this ends the search instead of moving
    // on.
    if (r > 4.0f)
      return e;
    if (r >= 0.5f) {
      chosen = static_cast<int>(l);
      break;
    }
  }
  if (chosen < 0)
    return e;
  const uint32_t l = static_cast<uint32_t>(chosen);
  if (s * x > static_cast<float>(p.width[l]) - 1 || s * y > static_cast<float>(p.height[l]) - 1) {
    return e;
  }
  const uint32_t X = HalfAway(s * x * 8);
  const uint32_t Y = HalfAway(s * y * 8);
  // r lies between 0.5 and 4 here, so the step stays within 4096 to 32768 and fits 16 bits.
  const uint32_t T = HalfAway(16384 / r);
  c.pyrLevel = static_cast<uint8_t>(l);
  c.dstWidth = static_cast<uint16_t>(outW);
  c.dstHeight = static_cast<uint16_t>(outH);
  c.lumaStepX = c.lumaStepY = static_cast<uint16_t>(T);
  c.chromaStepX = c.chromaStepY = static_cast<uint16_t>(T >> 1);
  e.result = 1;
  if ((options & 1) == 0) {
    c.lumaX0 = static_cast<uint16_t>(X);
    c.chromaX0 = static_cast<uint16_t>(X >> 1);
    c.lumaY0 = static_cast<uint16_t>(Y);
    c.chromaY0 = static_cast<uint16_t>(Y >> 1);
    c.srcWidth = p.width[l];
    c.srcHeight = p.height[l];
    return e;
  }
  // The row is made even so that row / 2 is a whole chroma row. An odd start such as 151 becomes
  // 150, and the lost row returns as 8 eighths in lumaY0.
  const uint32_t row = (Y >> 3) & 0x1FFE;
  const uint32_t col = ((X >> 3) / 64 * 64) & 0x1FC0;
  c.srcOffsetLuma = p.stride[l].lumaStride * row + col;
  c.srcOffsetChroma = p.stride[l].chromaStride * (row / 2) + col;
  if (p.format == 1) {
    c.srcOffsetLuma += col;
    c.srcOffsetChroma += col;
  }
  c.lumaX0 = static_cast<uint16_t>(X - col * 8);
  c.lumaY0 = static_cast<uint16_t>(Y - row * 8);
  c.chromaX0 = static_cast<uint16_t>((c.lumaX0 / 2) & 0x7FFF);
  c.chromaY0 = static_cast<uint16_t>((c.lumaY0 / 2) & 0x7FFF);
  const uint32_t wantW = static_cast<uint32_t>(s * w) + 63;
  const uint32_t wantH = static_cast<uint32_t>(s * h) + 1;
  // The subtraction cannot wrap: the start was checked against the last column, and col is never
  // to the right of it.
  c.srcWidth = p.width[l] - col < wantW ? p.width[l] - col : wantW;
  c.srcHeight = p.height[l] - row < wantH ? p.height[l] - row : wantH;
  c.enable = 1;
  return e;
}

// Generated rectangles over generated pyramids (both sample formats, one to five levels, both
// option settings), including edges on and just past the frame and tiny and frame-sized windows.
TEST(CropResize, AgreesWithASecondReadingOnGeneratedRectangles) {
  // A fixed seed repeats the same sequence, so a failing trial number can be run again.
  std::mt19937 random(60);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  uint32_t accepted = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const uint32_t refW = 320 + 16 * (random() % 240);
    const uint32_t refH = 240 + 16 * (random() % 180);
    AcInputPyramidInfo p{};
    p.format = random() % 5 == 0 ? 1 : 0;
    if (trial % 997 == 0)
      p.format = 2;
    // Up to five levels, one more than the search may look at.
    p.numLevels = 1 + random() % 5;
    uint32_t lw = (refW + 1) / 2;
    uint32_t lh = (refH + 1) / 2;
    for (uint32_t l = 0; l < kAcPyramidLevels; ++l) {
      p.width[l] = lw;
      p.height[l] = lh;
      p.stride[l].lumaStride = (lw * (p.format + 1) + 63) / 64 * 64 + 64 * (random() % 3);
      p.stride[l].chromaStride = p.stride[l].lumaStride + 64 * (random() % 2);
      lw = (lw + 1) / 2;
      lh = (lh + 1) / 2;
    }
    const uint32_t outW = 16 + random() % 240;
    const uint32_t outH = 16 + random() % 240;
    // From 2 % before the frame to 3 % beyond it, so both frame checks are met.
    float x = unit(random) * refW * 1.05f - refW * 0.02f;
    float y = unit(random) * refH * 1.05f - refH * 0.02f;
    switch (trial % 7) {
      case 0:
        x = 0;
        break;
      case 1:
        y = static_cast<float>(refH);
        break;
      case 2:
        x = -0.5f;
        break;
      default:
        break;
    }
    const float w = trial % 11 == 0 ? 0.5f : 1.0f + unit(random) * refW;
    const float h = trial % 13 == 0 ? static_cast<float>(refH) : 1.0f + unit(random) * refH;
    const uint32_t options = trial % 5 == 0 ? 0 : kAcCropResizeCrop;
    const Expected want = Reference(refW, refH, p, outW, outH, x, y, w, h, options);
    AcCropResizeCfg got{};
    got.enable = 9;
    const uint32_t result =
        acCropResizeGenerateConfig(refW, refH, p, outW, outH, x, y, w, h, options, &got);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << x << "," << y << " " << w
                                      << "x" << h << " in " << refW << "x" << refH);
    ASSERT_EQ(result, want.result);
    ASSERT_EQ(got.enable, want.config.enable);
    // After a refusal only the result and enable are compared; the other fields are left unjudged.
    if (result == 0)
      continue;
    ++accepted;
    const AcCropResizeCfg& c = want.config;
    ASSERT_EQ(got.pyrLevel, c.pyrLevel);
    ASSERT_EQ(got.dstWidth, c.dstWidth);
    ASSERT_EQ(got.dstHeight, c.dstHeight);
    ASSERT_EQ(got.lumaX0, c.lumaX0);
    ASSERT_EQ(got.chromaX0, c.chromaX0);
    ASSERT_EQ(got.lumaY0, c.lumaY0);
    ASSERT_EQ(got.chromaY0, c.chromaY0);
    ASSERT_EQ(got.lumaStepX, c.lumaStepX);
    ASSERT_EQ(got.lumaStepY, c.lumaStepY);
    ASSERT_EQ(got.chromaStepX, c.chromaStepX);
    ASSERT_EQ(got.chromaStepY, c.chromaStepY);
    ASSERT_EQ(got.srcWidth, c.srcWidth);
    ASSERT_EQ(got.srcHeight, c.srcHeight);
    ASSERT_EQ(got.srcOffsetLuma, c.srcOffsetLuma);
    ASSERT_EQ(got.srcOffsetChroma, c.srcOffsetChroma);
    ASSERT_GE(c.lumaStepX, 4096);
    ASSERT_LE(c.lumaStepX, 32768);
  }
  // The generator must reach the accepting paths often enough to judge them.
  EXPECT_GT(accepted, 4000u);
}

}  // namespace
}  // namespace irisk

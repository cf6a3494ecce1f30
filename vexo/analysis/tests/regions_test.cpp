#include "vexo/analysis/regions.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

sRect Region(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t base) {
  sRect region{};
  region.iBase = base;
  region.iX = x;
  region.iY = y;
  region.iWidth = width;
  region.iHeight = height;
  region.iConfidence = 7;
  return region;
}

void ExpectBlocks(const sJOLVEKRect_blk& blocks, const sJOLVEKRect_blk& expected) {
  EXPECT_EQ(blocks.iWidth, expected.iWidth);
  EXPECT_EQ(blocks.iHeight, expected.iHeight);
  EXPECT_EQ(blocks.iX0, expected.iX0);
  EXPECT_EQ(blocks.iY0, expected.iY0);
  EXPECT_EQ(blocks.iX1, expected.iX1);
  EXPECT_EQ(blocks.iY1, expected.iY1);
}

TEST(Regions, CoordinatesOfThePictureWidthKeepTheirXAndScaleTheirYToTheHeight) {
  // 100 / 1920 x 1080 = 56.25 and 300 / 1920 x 1080 = 168.75, each rounded.
  const sRect scaled = ScaleRegion(Region(100, 100, 200, 300, 1920), 1920, 1080);
  EXPECT_EQ(scaled.iX, 100);
  EXPECT_EQ(scaled.iY, 56);
  EXPECT_EQ(scaled.iWidth, 200);
  EXPECT_EQ(scaled.iHeight, 169);
  EXPECT_EQ(scaled.iConfidence, 700);
  ExpectBlocks(RegionBlocks(scaled),
               {.iWidth = 13, .iHeight = 12, .iX0 = 6, .iY0 = 3, .iX1 = 18, .iY1 = 14});
}

TEST(Regions, ALeftEdgeOutsideThePictureRoundsTowardZeroAndKeepsItsSign) {
  // -40 + 0.5 is cut to -39, which lies in the block before the picture's first; the height of 16
  // becomes 9 lines.
  const sRect scaled = ScaleRegion(Region(-40, 0, 64, 16, 1920), 1920, 1080);
  EXPECT_EQ(scaled.iX, -39);
  ExpectBlocks(RegionBlocks(scaled),
               {.iWidth = 5, .iHeight = 1, .iX0 = -3, .iY0 = 0, .iX1 = 1, .iY1 = 0});
}

TEST(Regions, WideningAddsAFifthOnEachSideAndStopsAtThePictureEdges) {
  sJOLVEKRect_blk inside = {.iWidth = 13, .iHeight = 12, .iX0 = 6, .iY0 = 3, .iX1 = 18, .iY1 = 14};
  WidenRegion(&inside, 1920, 1080);
  ExpectBlocks(inside, {.iWidth = 17, .iHeight = 16, .iX0 = 4, .iY0 = 1, .iX1 = 20, .iY1 = 16});

  // A fifth of 118 is 23 blocks: the left side has 1 of them, the right side 2 before column 120.
  sJOLVEKRect_blk edges = {.iWidth = 118, .iHeight = 67, .iX0 = 1, .iY0 = 0, .iX1 = 118, .iY1 = 66};
  WidenRegion(&edges, 1920, 1080);
  ExpectBlocks(edges, {.iWidth = 121, .iHeight = 68, .iX0 = 0, .iY0 = 0, .iX1 = 120, .iY1 = 67});
}

}  // namespace
}  // namespace vexo

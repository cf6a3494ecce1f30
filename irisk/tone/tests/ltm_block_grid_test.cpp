// The block grid of local tone mapping for image sizes whose layout is worked out by hand.

#include <gtest/gtest.h>

#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {
namespace {

TEST(LtmBlockGrid, TwelveMegapixelImageIsCentred) {
  // Quotients are cut to whole numbers before the multiplication by 8: 59 x 8 = 472 and 58 x 8 =
  // 464.
  const sLtmBlockGrid g = CLTMComputeLTM52::GetLTMBlockSize(4032, 3024, 0, 0);
  // 4032 / 8.5 / 8 = 59.29 and 3024 / 6.5 / 8 = 58.15.
  EXPECT_EQ(g.blockWidth, 472u);
  EXPECT_EQ(g.blockHeight, 464u);
  // Eight blocks span 8 x 472 = 3776, which leaves 256 columns, half on each side.
  EXPECT_EQ(g.gridStartX, 128);
  EXPECT_EQ(g.gridStartY, 120);
  EXPECT_EQ(g.gridEndX, 3904);
  EXPECT_EQ(g.gridEndY, 2904);
  EXPECT_EQ(g.gridWidth, 3776);
  EXPECT_EQ(g.gridHeight, 2784);
  // A statistics step is a quarter block, so 8 x 6 blocks hold 32 x 24 of them.
  EXPECT_EQ(g.statStepX, 118u);
  EXPECT_EQ(g.statStepY, 116u);
  EXPECT_EQ(g.statBlocksX, 32);
  EXPECT_EQ(g.statBlocksY, 24);
  EXPECT_EQ(g.gridColumns, 8);
  EXPECT_EQ(g.gridRows, 6);
  EXPECT_EQ(g.copyStartX, g.gridStartX);
  EXPECT_EQ(g.copyHeight, g.gridHeight);
  // The 8.5 x 6.5 window: (4032 - 4012) / 2 = 10 and (3024 - 3016) / 2 = 4.
  EXPECT_EQ(g.outerStartX, 10);
  EXPECT_EQ(g.outerStartY, 4);
  EXPECT_EQ(g.outerWidth, 4012);
  EXPECT_EQ(g.outerHeight, 3016);
  EXPECT_EQ(g.outerEndX, 4022);
  // One and a half blocks: 1.5 x 472 = 708 and 1.5 x 464 = 696.
  EXPECT_EQ(g.overlapWidth, 708);
  EXPECT_EQ(g.overlapHeight, 696);
  EXPECT_EQ(g.blockWidth16, 472);
  // 708 x 696 = 492768, halved twice to 123192.
  EXPECT_EQ(g.areaShift, 2);
  // -0.5 - 128/472 blocks in 16.16: 65536 x 128 / 472 = 17772.47, 65536 x 120 / 464 = 16948.97.
  EXPECT_EQ(g.startPhaseX, -32768 - 17772);
  // The fraction is truncated before it is subtracted; rounding 16948.97 would give 16949 and fail
  // here.
  EXPECT_EQ(g.startPhaseY, -32768 - 16948);
}

TEST(LtmBlockGrid, OddOriginIsRoundedDownToEven) {
  struct Case {
    int offset;
    uint16_t start;
  };
  // 1000 gives blocks of 112 and (1000 - 896) / 2 = 52.
  for (const Case c : {Case{0, 52}, Case{3, 54}, Case{4, 56}, Case{-1, 50}}) {
    // Offset 3 moves the origin to 55, stored as 54; offset -1 gives 51, stored as 50.
    const sLtmBlockGrid g = CLTMComputeLTM52::GetLTMBlockSize(1000, 1000, c.offset, 0);
    EXPECT_EQ(g.blockWidth, 112u);
    EXPECT_EQ(g.gridStartX, c.start) << c.offset;
  }
}

TEST(LtmBlockGrid, LargeImagesStopAtTheLargestBlock) {
  // Exact fit: 4352 / 8.5 and 3328 / 6.5 are both 512.
  EXPECT_EQ(CLTMComputeLTM52::GetLTMBlockSize(4352, 3328, 0, 0).blockWidth, 512u);
  EXPECT_EQ(CLTMComputeLTM52::GetLTMBlockSize(4352, 3328, 0, 0).blockHeight, 512u);
  EXPECT_EQ(CLTMComputeLTM52::GetLTMBlockSize(8000, 8000, 0, 0).blockWidth, 512u);
  // One pixel less gives 4351 / 68 = 63.99, cut to 63 x 8 = 504.
  EXPECT_EQ(CLTMComputeLTM52::GetLTMBlockSize(4351, 3327, 0, 0).blockWidth, 504u);
}

TEST(LtmBlockGrid, ImageTooSmallForBlocksHasNoSteps) {
  // One pixel short of a block of 8 each way, which needs 68 x 52.
  const sLtmBlockGrid g = CLTMComputeLTM52::GetLTMBlockSize(67, 51, 0, 0);
  EXPECT_EQ(g.blockWidth, 0u);
  EXPECT_EQ(g.blockHeight, 0u);
  EXPECT_EQ(g.statStepX, 0u);
  EXPECT_EQ(g.statBlocksX, 0);
  EXPECT_EQ(g.statBlocksY, 0);
  // The origin of a grid without blocks is the half-block phase alone.
  EXPECT_EQ(g.startPhaseX, -32768);
  EXPECT_EQ(g.startPhaseY, -32768);
  EXPECT_EQ(g.areaShift, 0);
}

TEST(LtmBlockGrid, NegativeOriginGivesTheHalfBlockPhase) {
  const sLtmBlockGrid g = CLTMComputeLTM52::GetLTMBlockSize(1000, 1000, -60, 0);
  // 52 - 60 = -8; the cast recovers the sign from the unsigned field.
  EXPECT_EQ(static_cast<int16_t>(g.gridStartX), -8);
  // A negative origin adds nothing to the phase; -8/112 of a block would otherwise shift it by
  // about 4681.
  EXPECT_EQ(g.startPhaseX, -32768);
}

}  // namespace
}  // namespace irisk

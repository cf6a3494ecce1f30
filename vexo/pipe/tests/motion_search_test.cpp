#include "vexo/pipe/motion_search.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

TEST(MotionSearch, ARunTakesTheRestOfThePictureWhenFewerThanSixRowsWouldBeLeftOver) {
  struct Case {
    uint32_t pictureRows, contextRows, firstRow, rows;
  };
  for (const Case c : {
           Case{68, 68, 0, 68},  // the whole picture
           Case{68, 68, 64, 4},  // its last four rows
           Case{70, 8, 60, 12},  // 10 rows left, rounded up to a group of four
           Case{34, 20, 10, 24},
           Case{45, 20, 10, 20},  // 15 would be left over
           Case{200, 3, 0, 4},
       }) {
    sCommonParams params{};
    params.pic_height_in_mbs = c.pictureRows;
    params.context_height_in_mb = c.contextRows;
    params.encode_row_init = c.firstRow;
    EXPECT_EQ(RoundedRows(params, c.firstRow), c.rows)
        << c.pictureRows << " " << c.contextRows << " " << c.firstRow;
  }
}

TEST(MotionSearch, TheQuantiserStepOfLambdasHoldsBelowTwelveAndEndsAt91) {
  EXPECT_EQ(16 * MotionLambda(0), 16u);
  EXPECT_EQ(16 * MotionLambda(12), 16u);
  EXPECT_EQ(16 * MotionLambda(30), 16u * 8);
  EXPECT_EQ(16 * MotionLambda(51), 1456u);
}

TEST(MotionSearch, TheInverseOfAWeightScalesBackToUnity) {
  struct Case {
    int32_t weight, offset;
    uint32_t log2Denominator;
    uint32_t word;
    int32_t satdScale;
  };
  for (const Case c : {
           Case{0, 0, 0, 0x400, 0x100},         // no weight: unity
           Case{64, 0, 6, 0x400, 0x100},        // 64 / 2^6 is unity too
           Case{32, 5, 6, 0xFB0800, 0x80},      // half the light: twice the scale, less the offset
           Case{-64, -3, 6, 0x033C00, -0x100},  // 14-bit scale of -0x400
       }) {
    const sInverseWeight inverse(c.weight, c.offset, c.log2Denominator);
    EXPECT_EQ(inverse.word, c.word) << c.weight << " " << c.offset;
    EXPECT_EQ(inverse.satdScale, c.satdScale) << c.weight << " " << c.offset;
  }
}

}  // namespace
}  // namespace vexo

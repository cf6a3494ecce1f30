/*
 * Checks the register word, the scan orders, the built-in matrices and the choice by mode. The
 * scans are compared with written-out tables because the default matrices are built through them.
 */
#include "vexo/codec/scaling_matrices.h"

#include <gtest/gtest.h>

namespace vexo::scaling {
namespace {

TEST(ScalingMatrices, EntryWordCarriesReciprocalAndEntry) {
  EXPECT_EQ(EntryWord(16), 0x10000010u);
  EXPECT_EQ(EntryWord(8), 0x20000008u);
  // The division truncates: 65536 / 6 is 10922, or 0x2AAA, and 65536 / 115 is 569, or 0x239.
  EXPECT_EQ(EntryWord(6), 0x2AAA0006u);
  EXPECT_EQ(EntryWord(115), 0x02390073u);
  EXPECT_EQ(EntryWord(0), 0u);
}

// The frame zig-zag of the H.264 standard's Figure 8-9 and Table 8-13, written out.
TEST(ScalingMatrices, ScansAreTheStandardsOwn) {
  constexpr uint8_t kZigZag4Table[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
  constexpr uint8_t kZigZag8Head[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
  constexpr uint8_t kDiagonal4Table[16] = {0, 4, 1, 8, 5, 2, 12, 9, 6, 3, 13, 10, 7, 14, 11, 15};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(kZigZag4.raster[i], kZigZag4Table[i]) << i;
    EXPECT_EQ(kZigZag8.raster[i], kZigZag8Head[i]) << i;
    EXPECT_EQ(kDiagonal4.raster[i], kDiagonal4Table[i]) << i;
  }
  EXPECT_EQ(kZigZag8.raster[63], 63);
  // Seven shorter diagonals hold 28 entries, so the longest takes positions 28 to 35. It is an odd
  // one and ends at the lower left, x 0 and y 7.
  EXPECT_EQ(kZigZag8.raster[35], 56);  // the last of the longest diagonal
}

TEST(ScalingMatrices, DefaultMatricesAreSymmetricInRasterOrder) {
  EXPECT_EQ(kMatrices.DI8[63], 115);
  EXPECT_EQ(kMatrices.DP8[63], 91);
  for (const Matrix8* m : {&kMatrices.DI8, &kMatrices.DP8, &kMatrices.AP8, &kMatrices.NI8}) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ((*m)[x + 8 * y], (*m)[y + 8 * x]);
      }
    }
  }
  // Rows taken from a default matrix keep their place.
  EXPECT_EQ(kMatrices.AP8[8 * 3 + 7], kMatrices.DP8[8 * 3 + 7]);
  // Row 4 is the first that AP8 replaces and the first that BCr8 leaves alone, so both edges of
  // the replacement are covered.
  EXPECT_EQ(kMatrices.AP8[8 * 4], 17);
  EXPECT_EQ(kMatrices.BCr8[8 * 4], kMatrices.DI8[8 * 4]);
}

// Addresses are compared, not contents, so a different matrix with equal entries would not pass.
TEST(ScalingMatrices, ModesChooseTheirMatrices) {
  sFrameMatrices m{};
  ASSERT_TRUE(FrameMatrices(9, true, &m));
  EXPECT_EQ(m.luma4[0], &kMatrices.NI4);
  EXPECT_EQ(m.chroma8[3], &kMatrices.AP8);
  EXPECT_TRUE(m.strongChromaDc);
  ASSERT_TRUE(FrameMatrices(8, true, &m));
  EXPECT_EQ(m.luma4[1], &kMatrices.AI4);
  EXPECT_EQ(m.chroma4[1], &kMatrices.BCr4);
  // `m` still has the flag set from mode 8, so this also shows that mode 0 clears it despite the
  // hint.
  ASSERT_TRUE(FrameMatrices(0, true, &m));
  EXPECT_FALSE(m.strongChromaDc);
  for (uint32_t mode : {3u, 5u, 7u, 10u}) {
    EXPECT_FALSE(FrameMatrices(mode, false, &m)) << mode;
  }
}

}  // namespace
}  // namespace vexo::scaling

// The QP look-up tables of the H.264 input micro-CPU: the activity steps of each row of the
// tables, scaled by the frame's activity in 1/1024.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {
namespace {

// The using-declaration makes generateQpLut a public member here, so that the tests can call it.
// It is called without an object.
struct Tables : CVEXOCommonController {
  using CVEXOCommonController::generateQpLut;
};

// Rows 0 to 8 of the steps at which the QP falls (ending at the first -1) and rises.
const std::vector<int32_t> kFalling[] = {{882, 651, 471, 328, 216, 115, 35},
                                         {882, 651, 471, 328, 216, 115, 35},
                                         {802, 592, 428, 298, 196, 105, 32},
                                         {802, 592, 428, 298, 196, 105, 32},
                                         {651, 471, 328, 216, 115, 35},
                                         {651, 471, 328, 216, 115, 35},
                                         {471, 328, 216, 115, 35},
                                         {471, 328, 216, 115, 35},
                                         {328, 216, 115, 35}};
// Every row fills all eight entries, so unlike the falling steps these need no end mark at full
// count. Neighbouring rows share their steps from row 1 on: 1 and 2, 3 and 4, 5 and 6, 7 and 8.
constexpr int32_t kRising[9][8] = {{1136, 1402, 1741, 2187, 2798, 3684, 5082, 7606},
                                   {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915},
                                   {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915},
                                   {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082},
                                   {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082},
                                   {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684},
                                   {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684},
                                   {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798},
                                   {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798}};

// The room matches the largest counts the tests ask for, sixteen falling and eight rising entries.
struct Lut {
  std::array<int32_t, 16> falling;
  std::array<int32_t, 8> rising;
};

// Both lists are filled with 0x5A5A first, a value that no test expects, so an entry that the
// generator fails to write shows up as a mismatch.
Lut Generate(int32_t scale, uint32_t row, uint32_t count16, uint32_t count8) {
  Lut lut;
  lut.falling.fill(0x5A5A);
  lut.rising.fill(0x5A5A);
  Tables::generateQpLut(scale, lut.falling.data(), lut.rising.data(), row, count16, count8);
  return lut;
}

// A scale of 1024 is one in 1/1024 units, so the steps must come out unchanged.
TEST(QpTables, AtAScaleOfOneEachRowIsItsSteps) {
  for (uint32_t row = 0; row < 9; ++row) {
    const Lut lut = Generate(1024, row, 16, 8);
    for (uint32_t i = 0; i < 16; ++i) {
      // Past the end of a row's steps every remaining entry up to the count must be -1, not just
      // the first. Row 8 has four steps, so its entries 4 to 15 are checked for the mark.
      EXPECT_EQ(lut.falling[i], i < kFalling[row].size() ? kFalling[row][i] : -1)
          << "row " << row << " entry " << i;
    }
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(lut.rising[i], kRising[row][i]) << "row " << row << " entry " << i;
    }
  }
}

TEST(QpTables, TheStepsScaleWithTheActivityRoundedToTheNearest) {
  // 300/1024 of 882 is 258.4 and of 1136 is 332.8; 3000/1024 of 35 is 102.5, rounded up.
  const Lut low = Generate(300, 0, 16, 8);
  EXPECT_EQ(low.falling[0], 258);
  EXPECT_EQ(low.rising[0], 333);
  // Entry 3 is the 35 that ends row 8.
  EXPECT_EQ(Generate(3000, 8, 16, 8).falling[3], 103);
  // A zero scale gives a step of 0, which stays distinct from the end mark -1.
  EXPECT_EQ(Generate(0, 4, 16, 8).falling[0], 0);
}

// The two counts limit their lists independently.
TEST(QpTables, CountsCutTheListsAndRowsBeyondTheLastAreTheLast) {
  const Lut none = Generate(1024, 0, 0, 8);
  for (const int32_t entry : none.falling) {
    EXPECT_EQ(entry, -1);
  }
  EXPECT_EQ(none.rising[7], 7606);  // all eight, and no end mark
  // Three falling and two rising steps of row 2 are kept. The rest is padded, but with different
  // marks: -1 in the falling list and 0xFFFF in the rising one.
  const Lut cut = Generate(1024, 2, 3, 2);
  EXPECT_EQ(cut.falling[2], 428);
  EXPECT_EQ(cut.falling[3], -1);
  EXPECT_EQ(cut.rising[1], 1275);
  EXPECT_EQ(cut.rising[2], 0xFFFF);
  EXPECT_EQ(cut.rising[7], 0xFFFF);
  // Row 12 must give what row 8 gives. The scale is not 1024, so the scaled values are compared
  // and not just the plain steps.
  const Lut twelve = Generate(700, 12, 16, 8);
  const Lut eight = Generate(700, 8, 16, 8);
  EXPECT_EQ(twelve.falling, eight.falling);
  EXPECT_EQ(twelve.rising, eight.rising);
}

}  // namespace
}  // namespace vexo

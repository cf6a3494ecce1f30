// Integer resampling as the arm64 divider does it, and the SBM weight-mix table built on it.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/coefficients/linear_interpolate.h"

namespace irisk {
namespace {

TEST(LinearInterpolate, TruncatesTowardZeroAndExtendsTheEndSegments) {
  const int xs[3] = {0, 10, 20};
  const int ys[3] = {0, -7, 100};
  const int qs[6] = {-5, 0, 3, 10, 17, 40};
  int out[6];
  LinearInterpolate(3, xs, ys, 6, qs, out);
  // -5: 0 + (-5)(-7)/10 = 3 (3.5 truncated); 3: -21/10 = -2; 17: (-7*3 + 100*7)/10 = 67;
  // 40: -7 + 30*107/10 = 314.
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{3, 0, -2, -7, 67, 314}));

  const unsigned big[2] = {4000000000u, 4000000010u};
  const int two[2] = {0, 10};
  const int q[2] = {5, 10};
  unsigned outBig[2];
  LinearInterpolate(2, two, big, 2, q, outBig);
  EXPECT_EQ(outBig[0], 4000000005u);
  EXPECT_EQ(outBig[1], 4000000010u);
}

TEST(LinearInterpolate, ZeroWidthSegmentGivesZeroAndAMinusOneWidthNegates) {
  const int xs[2] = {5, 5};
  const int ys[2] = {10, 20};
  const int qs[2] = {5, 6};
  int out[2] = {-1, -1};
  LinearInterpolate(2, xs, ys, 2, qs, out);
  EXPECT_EQ(out[0], 0);   // inside: (10 * 0 + 20 * 0) / 0
  EXPECT_EQ(out[1], 10);  // beyond: 10 + (1 * 10) / 0

  const int falling[2] = {5, 4};
  const int q[1] = {5};
  int negated[1];
  LinearInterpolate(2, falling, ys, 1, q, negated);
  EXPECT_EQ(negated[0], 10);  // 10 + 0 * 10 / -1
}

TEST(LinearInterpolate, UniformGridWritesEachQueryAndNothingForAnEmptyOrStuckRange) {
  const int ys[5] = {0, 100, 200, 300, 1000};  // at 0, 10, ..., 40
  int out[9];
  LinearInterpolate(0, 10, 40, ys, -10, 5, 30, out);
  EXPECT_EQ(std::vector<int>(out, out + 9),
            (std::vector<int>{-100, -50, 0, 50, 100, 150, 200, 250, 300}));

  int untouched[4] = {7, 7, 7, 7};
  LinearInterpolate(0, 10, 40, ys, 30, 5, 20, untouched);  // qLast < q0
  LinearInterpolate(0, 10, 40, ys, 0, 0, 20, untouched);   // a query step of 0 never advances
  LinearInterpolate(0, 0, 40, ys, 0, 5, 20, untouched);    // nor does a grid step of 0
  EXPECT_EQ(std::vector<int>(untouched, untouched + 4), std::vector<int>(4, 7));

  LinearInterpolate(0, 10, 40, ys, 40, 5, 50, out);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[2], 1000 + 700);  // the last segment, extended
}

TEST(SbmMixLut, MatchesTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kSbmMix) {
    SCOPED_TRACE(c.name);
    const uint32_t* remapA = c.remapA.empty() ? nullptr : c.remapA.data();
    const uint32_t* remapB = c.remapB.empty() ? nullptr : c.remapB.data();
    EXPECT_EQ(calculator.CalcSBMwMixLut(remapA, remapB, c.curve.data(), c.target.data(), nullptr),
              c.points);
    std::vector<uint16_t> out(257);
    calculator.CalcSBMwMixLut(remapA, remapB, c.curve.data(), c.target.data(), out.data());
    EXPECT_EQ(out, c.out);
  }
}

TEST(SbmMixLut, ConstantCurveHasOnePointAndStillFillsTheTable) {
  AlgoMiscWexa calculator;
  const std::vector<uint16_t> curve(33, 20000);
  std::vector<uint16_t> target(257);
  for (int k = 0; k < 257; ++k) {
    target[k] = static_cast<uint16_t>(100 * k);
  }
  std::vector<uint16_t> out(257, 0xFFFF);
  EXPECT_EQ(calculator.CalcSBMwMixLut(nullptr, nullptr, curve.data(), target.data(), out.data()),
            1);
  for (uint16_t v : out) {
    EXPECT_LE(v, 32768);
  }
}

}  // namespace
}  // namespace irisk

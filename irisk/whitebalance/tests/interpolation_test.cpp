// Bilinear interpolation on its corner cases: corners, truncation, empty sides and points outside.

#include <gtest/gtest.h>

#include "irisk/whitebalance/CInterpolation.h"

namespace irisk {
namespace {

TEST(BilinearInterpolate, CornersMidpointsAndEmptySides) {
  const CInterpolation in;
  const _BIDataPointsCoord box{0, 0, 10, 20};
  // (xA, yB) = 300, (xA, yA) = 100, (xB, yB) = 400, (xB, yA) = 200.
  const _BIDataPoints p{300, 100, 400, 200};
  const struct {
    int x, y;
    int64_t expected;
  } cases[] = {
      {0, 0, 100}, {10, 20, 400}, {10, 0, 200}, {0, 20, 300}, {5, 10, 250}, {5, 0, 150},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(in.BilinearInterpolate(&p, &box, k.x, k.y), k.expected) << k.x << "," << k.y;
  }
  const _BIDataPointsCoord thin{4, 0, 4, 20};
  EXPECT_EQ(in.BilinearInterpolate(&p, &thin, 4, 5), 0);
  const _BIDataPointsCoord flat{0, 7, 10, 7};
  EXPECT_EQ(in.BilinearInterpolate(&p, &flat, 3, 7), 0);
}

TEST(BilinearInterpolate, TruncatesTowardZeroAndWeighsOutsidePointsByDistance) {
  const CInterpolation in;
  const _BIDataPointsCoord box{0, 0, 2, 2};
  const _BIDataPoints ones{0, 0, 1, 1};
  EXPECT_EQ(in.BilinearInterpolate(&ones, &box, 1, 0), 0);
  const _BIDataPoints negative{0, 0, -1, -1};
  EXPECT_EQ(in.BilinearInterpolate(&negative, &box, 1, 0), 0);
  // Beyond xB at x = 12 of (0, 10): the xA corners weigh 2, the xB corners 12.
  const _BIDataPointsCoord wide{0, 0, 10, 10};
  const _BIDataPoints p{0, 0, 140, 140};
  EXPECT_EQ(in.BilinearInterpolate(&p, &wide, 12, 0), 140 * 12 / 14);
}

}  // namespace
}  // namespace irisk

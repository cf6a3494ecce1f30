// Focus-pixel lattices: crops, binning, snapping, bilinear resampling and the normalised
// rectangles, against worked examples and against a double-precision resampler.

#include "irisk/records/pdaf_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace irisk::PDAF {
namespace {

bool Same(const Grid& a, const Grid& b) {
  return a.x == b.x && a.y == b.y && a.countX == b.countX && a.countY == b.countY &&
         a.stepX == b.stepX && a.stepY == b.stepY;
}

TEST(PdafGrid, CropKeepsThePointsInsideTheWindowRelativeToItsCorner) {
  const Grid g{18, 19, 262, 374, 16, 8};
  struct Case {
    int x0, y0, x1, y1;
    Grid expected;
  } cases[] = {
      // The whole sensor: the grid as it stands.
      {0, 0, 4224, 3024, {18, 19, 262, 374, 16, 8}},
      // A window starting between two points: the origin is the distance to the next point.
      {20, 20, 100, 60, {14, 7, 5, 5, 16, 8}},
      // Entirely to the right of the grid: no columns.
      {5000, 0, 6000, 3024, {10, 19, 0, 374, 16, 8}},
      // A window that ends one past a point still holds it.
      {18, 19, 35, 28, {0, 0, 2, 2, 16, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(Grid::Crop(g, c.x0, c.y0, c.x1, c.y1), c.expected))
        << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
}

TEST(PdafGrid, BinKeepsTheColourParityAndDividesTheCellIndex) {
  EXPECT_TRUE(Same(Grid::Bin({18, 19, 10, 10, 8, 8}, 2, 1), {8, 19, 10, 10, 4, 8}));
  EXPECT_TRUE(Same(Grid::Bin({19, 19, 10, 10, 8, 8}, 2, 2), {9, 9, 10, 10, 4, 4}));
  EXPECT_TRUE(Same(Grid::Bin({19, 23, 10, 10, 8, 16}, 1, 1), {19, 23, 10, 10, 8, 16}));
}

TEST(PdafGrid, SnapRectShrinksToWholeCells) {
  const Grid g{10, 20, 5, 4, 8, 16};  // points x 10 ... 42, y 20 ... 68
  int x0 = 0, y0 = 0, x1 = 1000, y1 = 1000;
  EXPECT_FALSE(Grid::SnapRect(g, x0, y0, x1, y1));
  EXPECT_EQ(x0, 10);  // the first point
  EXPECT_EQ(x1, 42);  // exactly the last point
  EXPECT_EQ(y0, 20);
  EXPECT_EQ(y1, 68);

  x0 = 11, y0 = 20, x1 = 25, y1 = 68;  // narrower than one cell once snapped to 18
  EXPECT_TRUE(Grid::SnapRect(g, x0, y0, x1, y1));

  x0 = 12, y0 = 21, x1 = 35, y1 = 53;
  EXPECT_FALSE(Grid::SnapRect(g, x0, y0, x1, y1));
  EXPECT_EQ(x0, 18);
  EXPECT_EQ(x1, 34);
  EXPECT_EQ(y0, 36);
  EXPECT_EQ(y1, 52);
}

// The same interpolation in real numbers, each division truncated toward zero in its place.
int Reference(const Grid& s, const std::vector<int16_t>& v, int x, int y) {
  auto bracket = [](int c, int origin, int count, int step, int& i, int& f) {
    const int r = std::max(c - origin, 0);
    i = r / step;
    f = r % step;
    if (i > count - 2) {
      i = count - 2;
      f = step;
    }
  };
  int ix, fx, iy, fy;
  bracket(x, s.x, s.countX, s.stepX, ix, fx);
  bracket(y, s.y, s.countY, s.stepY, iy, fy);
  auto at = [&](int r, int c) { return static_cast<double>(v[r * s.countX + c]); };
  const double top = std::trunc(((s.stepX - fx) * at(iy, ix) + fx * at(iy, ix + 1)) / s.stepX);
  const double bot =
      std::trunc(((s.stepX - fx) * at(iy + 1, ix) + fx * at(iy + 1, ix + 1)) / s.stepX);
  return static_cast<int>(std::trunc((top * (s.stepY - fy) + bot * fy) / s.stepY));
}

TEST(PdafGrid, Interp2DMatchesTheTruncatingReference) {
  const Grid src{8, 4, 4, 3, 10, 7};
  std::vector<int16_t> v = {-100, 37, 250, -3, 999, -999, 4, 77, -5, 6, -32000, 32000};
  const Grid dst{0, 0, 9, 6, 5, 4};  // before, on, between and beyond the source points
  std::vector<int16_t> out(dst.countX * dst.countY, 0x5555);
  Grid::Interp2D(src, dst, v.data(), out.data());
  for (int j = 0; j < dst.countY; ++j) {
    for (int i = 0; i < dst.countX; ++i) {
      EXPECT_EQ(out[j * dst.countX + i], Reference(src, v, dst.x + i * dst.stepX, j * dst.stepY))
          << i << "," << j;
    }
  }
  // On a source point, the point's value; beyond the last, the last value exactly.
  int16_t one;
  Grid::Interp2D(src, {18, 11, 1, 1, 1, 1}, v.data(), &one);
  EXPECT_EQ(one, -999);
  Grid::Interp2D(src, {500, 500, 1, 1, 1, 1}, v.data(), &one);
  EXPECT_EQ(one, 32000);
  // Negative intermediate values truncate toward zero: halfway between -3 and 0 is -1, not -2.
  const Grid pair{0, 0, 2, 2, 2, 2};
  const int16_t p[] = {-3, 0, -3, 0};
  Grid::Interp2D(pair, {1, 0, 1, 1, 1, 1}, p, &one);
  EXPECT_EQ(one, -1);
  // No destination rows: nothing written.
  one = 7;
  Grid::Interp2D(src, {0, 0, 3, 0, 1, 1}, v.data(), &one);
  EXPECT_EQ(one, 7);
}

FocusLayout Layout0() {
  FocusLayout l{};
  l.count = 4;
  l.entries[0] = {H0, {18, 19, 262, 374, 16, 8}};
  l.entries[1] = {H1, {26, 19, 262, 374, 16, 8}};
  l.entries[2] = {V0, {22, 23, 524, 187, 8, 16}};
  l.entries[3] = {V1, {22, 31, 524, 187, 8, 16}};
  return l;
}

TEST(PdafFocusLayout, SortCropAndCombinedCount) {
  FocusLayout l{};
  l.count = 3;
  l.entries[0] = {V0, {22, 31, 1, 1, 8, 8}};
  l.entries[1] = {H1, {26, 19, 1, 1, 8, 8}};
  l.entries[2] = {H0, {18, 19, 1, 1, 8, 8}};
  FocusLayout::Sort(l);
  EXPECT_EQ(l.entries[0].type, H0);
  EXPECT_EQ(l.entries[1].type, H1);
  EXPECT_EQ(l.entries[2].type, V0);

  int cx, cy;
  FocusLayout::GetCombinedCount(Layout0(), cx, cy);
  EXPECT_EQ(cx, 524);
  EXPECT_EQ(cy, 748);
  FocusLayout::GetCombinedCount(FocusLayout{}, cx, cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);

  // A window that holds the V lattices' first rows but ends before any H0 point's column ... and
  // one that misses H0 and H1 altogether: those are dropped, the others keep their order.
  FocusLayout cropped;
  FocusLayout::Crop(Layout0(), 22, 23, 26, 40, cropped);
  ASSERT_EQ(cropped.count, 2);
  EXPECT_EQ(cropped.entries[0].type, V0);
  EXPECT_EQ(cropped.entries[1].type, V1);
  EXPECT_TRUE(Same(cropped.entries[1].grid, {0, 8, 1, 1, 8, 16}));
  EXPECT_EQ(cropped.entries[2].type, 0);
}

TEST(PdafSensor, NormalisedRectanglesAreClippedToTheWindow) {
  Sensor s{};
  s.window = {100, 200, 4000, 3000};
  struct Case {
    Rect in;
    Rect expected;
  } cases[] = {
      {{0, 0, 1000, 1000}, {100, 200, 4000, 3000}},
      {{250, 500, 250, 100}, {1100, 1700, 1000, 300}},
      {{900, 900, 500, 500}, {3700, 2900, 400, 300}},  // over the right and bottom edges
      {{1200, 0, 100, 100}, {4900, 200, 0, 0}},        // wholly outside
      {{-100, -100, 200, 200}, {100, 200, 401, 301}},  // before the corner: clamped origin
      // Far beyond any sensor: no overflow, nothing left.
      {{2000000000, 0, 2000000000, 1000}, {INT32_MAX, 200, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rect r = s.normalizedConfigToAbsoluteSensor(c.in, 1000);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

}  // namespace
}  // namespace irisk::PDAF

// Focus-pixel lattices: cropping, binning, snapping and bilinear resampling, all in truncating
// 32-bit integer arithmetic.

#include "irisk/records/pdaf_geometry.h"

#include <algorithm>
#include <cstdint>

#include "base/arithmetic.h"

namespace irisk::PDAF {
namespace {

using base::DivideOrZero;

// ceil(a / s) for a >= 0.
int CeilDiv(int a, int s) { return DivideOrZero(a + s - 1, s); }

// The first point of an axis at or after `from`.
int FirstPointFrom(int origin, int step, int from) {
  return origin + CeilDiv(std::max(from - origin, 0), step) * step;
}

struct Axis {
  int first;
  int count;
};

Axis CropAxis(int origin, int count, int step, int from, int to) {
  const int first = FirstPointFrom(origin, step, from);
  const int end = std::min(origin + (count - 1) * step + 1, to);
  return {first - from, CeilDiv(std::max(end - first, 0), step)};
}

// Snaps [lo, hi) to whole cells of an axis; hi <= lo afterwards means nothing is left.
void SnapAxis(int origin, int count, int step, int& lo, int& hi) {
  const int first = FirstPointFrom(origin, step, lo);
  const int limit = std::min(hi - step + 1, origin + step * (count - 2) + 1);
  const int cells = CeilDiv(std::max(limit - first, 0), step);
  lo = first;
  hi = first + cells * step;
}

// Where a destination coordinate falls between two source points: the lower point's index and the
// distance past it, clamped to the last pair of points.
void Bracket(int coordinate, int origin, int count, int step, int& index, int& fraction) {
  const int r = std::max(coordinate - origin, 0);
  index = DivideOrZero(r, step);
  fraction = r - index * step;
  if (index > count - 2) {
    index = count - 2;
    fraction = step;
  }
}

}  // namespace

const char* FocusPixelTypeName(int32_t type) {
  static constexpr const char* kNames[kFocusPixelTypes] = {"H0", "H1", "V0", "V1"};
  return type >= 0 && type < kFocusPixelTypes ? kNames[type] : "??";
}

Grid Grid::Crop(const Grid& g, int x0, int y0, int x1, int y1) {
  const Axis ax = CropAxis(g.x, g.countX, g.stepX, x0, x1);
  const Axis ay = CropAxis(g.y, g.countY, g.stepY, y0, y1);
  return {ax.first, ay.first, ax.count, ay.count, g.stepX, g.stepY};
}

Grid Grid::Bin(const Grid& g, int binX, int binY) {
  Grid b = g;
  // The parity inside the 2 x 2 colour cell stays; the cell index shrinks by the factor.
  if (binX >= 2) {
    b.x = base::RemainderOrSelf(g.x, 2) + 2 * DivideOrZero(g.x, 2 * binX);
    b.stepX = DivideOrZero(g.stepX, binX);
  }
  if (binY >= 2) {
    b.y = base::RemainderOrSelf(g.y, 2) + 2 * DivideOrZero(g.y, 2 * binY);
    b.stepY = DivideOrZero(g.stepY, binY);
  }
  return b;
}

bool Grid::SnapRect(const Grid& g, int& x0, int& y0, int& x1, int& y1) {
  SnapAxis(g.x, g.countX, g.stepX, x0, x1);
  SnapAxis(g.y, g.countY, g.stepY, y0, y1);
  return x1 <= x0 || y1 <= y0;
}

void Grid::Interp2D(const Grid& src, const Grid& dst, const int16_t* values, int16_t* out) {
  if (dst.countX <= 0 || dst.countY <= 0) {
    return;
  }
  for (int j = 0; j < dst.countY; ++j) {
    int iy;
    int fy;
    Bracket(dst.y + j * dst.stepY, src.y, src.countY, src.stepY, iy, fy);
    const int16_t* row0 = values + iy * src.countX;
    const int16_t* row1 = row0 + src.countX;
    for (int i = 0; i < dst.countX; ++i) {
      int ix;
      int fx;
      Bracket(dst.x + i * dst.stepX, src.x, src.countX, src.stepX, ix, fx);
      const int top = DivideOrZero((src.stepX - fx) * row0[ix] + fx * row0[ix + 1], src.stepX);
      const int bottom = DivideOrZero((src.stepX - fx) * row1[ix] + fx * row1[ix + 1], src.stepX);
      *out++ = static_cast<int16_t>(DivideOrZero(top * (src.stepY - fy) + bottom * fy, src.stepY));
    }
  }
}

void FocusLayout::Sort(FocusLayout& l) {
  if (l.count <= 0) {
    return;
  }
  // Stable, so that entries at the same place keep their order on every C library.
  std::stable_sort(l.entries, l.entries + std::min(l.count, kCapacity),
                   [](const Entry& a, const Entry& b) {
                     return a.grid.y != b.grid.y ? a.grid.y < b.grid.y : a.grid.x < b.grid.x;
                   });
}

void FocusLayout::Crop(const FocusLayout& src, int x0, int y0, int x1, int y1, FocusLayout& dst) {
  dst = {};
  for (int e = 0; e < std::min(src.count, kCapacity); ++e) {
    const Grid g = Grid::Crop(src.entries[e].grid, x0, y0, x1, y1);
    if (g.countX == 0 || g.countY == 0) {
      continue;
    }
    dst.entries[dst.count++] = {src.entries[e].type, g};
  }
}

void FocusLayout::GetCombinedCount(const FocusLayout& layout, int& countX, int& countY) {
  countX = 0;
  countY = 0;
  FocusLayout l = layout;
  Sort(l);
  const int n = std::min(l.count, kCapacity);
  for (int e = 0; e < n; ++e) {
    const bool rowStart = e == 0 || l.entries[e].grid.y != l.entries[e - 1].grid.y;
    if (rowStart) {
      countY += l.entries[e].grid.countY;
    }
    if (l.entries[e].grid.y == l.entries[0].grid.y) {
      countX += l.entries[e].grid.countX;
    }
  }
}

Rect Sensor::normalizedConfigToAbsoluteSensor(const Rect& r, int scale) const {
  // The rectangle comes from the host or a detector: the products are formed in 64 bits, so that
  // no value of theirs can overflow, and the results are cut to the window.
  const int64_t half = scale / 2;
  auto part = [&](int32_t v, int32_t extent) {
    return base::DivideOrZero<int64_t>(int64_t{v} * extent + half, scale);
  };
  const int64_t x = part(r.x, window.width);
  const int64_t y = part(r.y, window.height);
  const int64_t w = part(r.width, window.width);
  const int64_t h = part(r.height, window.height);
  const int64_t left = x > 0 ? window.x + x : window.x;
  const int64_t top = y > 0 ? window.y + y : window.y;
  const int64_t right = std::min<int64_t>(window.x + x + w, int64_t{window.x} + window.width);
  const int64_t bottom = std::min<int64_t>(window.y + y + h, int64_t{window.y} + window.height);
  // left and top lie at or after the window's corner; beyond its far side they are kept as the
  // arithmetic gives them, with no width, cut to 32 bits only when far outside any sensor.
  const auto narrow = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  if (right - left > 0 && bottom - top > 0) {
    return {narrow(left), narrow(top), narrow(right - left), narrow(bottom - top)};
  }
  return {narrow(left), narrow(top), 0, 0};
}

}  // namespace irisk::PDAF

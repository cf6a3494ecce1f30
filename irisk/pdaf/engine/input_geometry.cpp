/*
 * Turns a crop of the sensor into the two geometry records that place it on the input planes.
 * ChunkWindows first cuts the crop into one window per AFE plane; each non-empty window is then
 * converted from sensor pixels to grid cells counted from its plane's corner. For input types with
 * FPC planes, FpcPlacement adds the byte offset and line strides, which it derives from the focus
 * layout's entries. Nothing is kept between calls, and a record whose window is empty stays all
 * zero.
 */
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/update_setup.h"

namespace irisk::PDAF {
namespace {

using base::DivideOrZero;

bool Absent(const Rect& r) { return r.width < 1 || r.height < 1; }
bool Empty(const Rect& r) { return r.width == 0 || r.height == 0; }

Rect Span(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{x0, y0, 0, 0};
}

// Splits the crop between the two planes at the grid column before the middle of their gap.
void ChunkWindows(const SensorDescr& d, const Rect& crop, const Rect* a, Rect w[2]) {
  w[0] = w[1] = Rect{};
  if (Absent(a[1])) {
    w[0] = Intersect(crop, a[0]);
    return;
  }
  if (Absent(a[0])) {
    w[1] = Intersect(crop, a[1]);
    return;
  }
  const int32_t gx = d.focusGrid.x;
  const int32_t sx = d.focusGrid.stepX;
  // With a grid start of 0, a step of 16, a left plane ending at 1000 and a right one starting at
  // 1040, the middle is 1020 and the split falls on 63 x 16 = 1008.
  const int32_t middle = (a[0].x + a[0].width + a[1].x) / 2;
  const int32_t split = gx + DivideOrZero(middle - gx, sx) * sx;
  w[0] =
      Span(std::max(crop.x, a[0].x), std::max(crop.y, a[0].y), std::min(crop.x + crop.width, split),
           std::min(crop.y + crop.height, a[0].y + a[0].height));
  // The first window already holds the whole crop, so the second one stays empty.
  if (a[0].x <= crop.x && a[0].y <= crop.y && w[0].width == crop.width &&
      w[0].height == crop.height) {
    return;
  }
  if (!Empty(w[0])) {
    const int32_t x = w[0].x + w[0].width;
    w[1] = Rect{x, crop.y, crop.x + crop.width - x, crop.height};
  } else {
    w[1] = crop;
  }
  // The second window is kept inside its plane: a crop that starts in the gap between the two
  // planes would otherwise place the chunk before the plane's first column.
  w[1] = Intersect(w[1], a[1]);
}

// The order of the entries decides the result, so callers sort the layout first. -1 means that
// neither type occurs in it.
int32_t FirstKind(const FocusLayout& l, int32_t first, int32_t second) {
  for (int e = 0; e < std::min(l.count, FocusLayout::kCapacity); ++e) {
    if (l.entries[e].type == first || l.entries[e].type == second) {
      return l.entries[e].type;
    }
  }
  return -1;
}

// The offset of the chunk's first site in an FPC plane, and the alternating line strides.
void FpcPlacement(const SensorDescr& d, const Rect& window, const Rect& f,
                  PixelEngine::GeometryAFE& g) {
  FocusLayout l;
  FocusLayout::Crop(d.focusLayout, f.x, f.y, f.x + f.width, f.y + f.height, l);
  FocusLayout::Sort(l);
  // Each line holds two 16-bit values per site; the layouts alternate at most two line widths.
  uint32_t widths[2] = {};
  int n = 0;
  const int entries = std::min(l.count, FocusLayout::kCapacity);
  // Entries with the same y form one line and their counts add up, which relies on the sort. A
  // line as wide as the last recorded one is not recorded again, so n stays 1 when all lines are
  // equal.
  for (int e = 0; e < entries;) {
    uint32_t width = 0;
    const int32_t y = l.entries[e].grid.y;
    for (; e < entries && l.entries[e].grid.y == y; ++e) {
      width += 2 * static_cast<uint32_t>(l.entries[e].grid.countX);
    }
    if (n > 0 && widths[n - 1] == width) {
      continue;
    }
    if (n < 2) {
      widths[n++] = width;
    }
  }
  const int32_t dx = window.x - f.x;
  const int32_t dy = window.y - f.y;
  FocusLayout above, left;
  FocusLayout::Crop(l, 0, 0, f.width, dy, above);
  FocusLayout::Crop(l, 0, dy, dx, dy + window.height, left);
  int unusedX, rows, columns, unusedY;
  FocusLayout::GetCombinedCount(above, unusedX, rows);
  FocusLayout::GetCombinedCount(left, columns, unusedY);
  // Counted in 16-bit samples: the sites to the left, then the full lines above. With widths {8,
  // 4}, 3 rows above and 2 columns to the left this is 4 + 8 + 4 + 8 = 24 samples, stored as 48
  // bytes.
  uint64_t offset = 2ull * std::max(columns, 0);
  for (int i = 0; i < rows && n > 0; ++i) {
    offset += widths[i % n];
  }
  g.fpcOffset = static_cast<uint32_t>(2 * offset);
  if (n > 0) {
    // The strides start with the width of the window's own first line: after 3 rows of {8, 4} that
    // is 4, giving strides of 8 and 16 bytes. With a single width both strides are equal.
    const int r = rows % n;
    const uint32_t a = widths[r];
    const uint32_t b = n < 2 ? 0 : widths[(r + 1) % n];
    g.fpcStrideA = 2 * a;
    g.fpcStrideB = b == 0 ? 2 * a : 2 * b;
  }
}

}  // namespace

void GetPixelEngineInputGeometryForCrop(const SensorDescr& d, unsigned inputType,
                                        unsigned afeParameter, const Rect& crop,
                                        const Rect* afeWindows, const Rect* fpcWindows,
                                        PixelEngine::Geometry::AFE* out) {
  std::memset(out, 0, 2 * sizeof *out);
  Rect w[2];
  ChunkWindows(d, crop, afeWindows, w);
  const uint32_t sx = static_cast<uint32_t>(d.focusGrid.stepX);
  const uint32_t sy = static_cast<uint32_t>(d.focusGrid.stepY);
  for (int k = 0; k < 2; ++k) {
    if (Empty(w[k])) {
      continue;
    }
    const Rect& a = afeWindows[k];
    FocusLayout l;
    FocusLayout::Crop(d.focusLayout, w[k].x, w[k].y, w[k].x + w[k].width, w[k].y + w[k].height, l);
    FocusLayout::Sort(l);
    PixelEngine::GeometryAFE& g = out[k];
    g.phaseUpper = FirstKind(l, H0, H1);
    g.phaseLower = FirstKind(l, V0, V1);
    g.frameValue = afeParameter;
    // Rounds down to whole cells; a negative distance or a step of 0 gives 0.
    const auto cells = [](int64_t pixels, uint32_t step) {
      return DivideOrZero(static_cast<uint32_t>(std::max<int64_t>(pixels, 0)), step);
    };
    g.width = cells(a.width, sx);
    g.height = cells(a.height, sy);
    g.x0 = cells(int64_t{w[k].x} - a.x, sx);
    g.y0 = cells(int64_t{w[k].y} - a.y, sy);
    // The end is converted from its own pixel position, not from x0 plus a width, so windows that
    // meet in pixels also meet in cells. An offset of 64 and a width of 128 at step 16 give cells
    // 4 to 12, end excluded.
    g.x1 = cells(int64_t{w[k].x} - a.x + w[k].width, sx);
    g.y1 = cells(int64_t{w[k].y} - a.y + w[k].height, sy);
    if (inputType <= PixelEngine::kInputFpcAfeDual) {
      FpcPlacement(d, w[k], fpcWindows[k], g);
    }
  }
}

}  // namespace irisk::PDAF

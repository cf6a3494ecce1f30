// The window rules of the statistics filter.

#include "irisk/stats/fe_stat_windows.h"

#include <algorithm>
#include <bit>

#include "base/arithmetic.h"

namespace irisk {
namespace {

// Turns rectangles in input-frame pixels into window starts and sizes in statistics pixels, with
// separate rules for AF, AE, AWB and face windows. Each placement first moves the rectangle into
// the pre-ISP crop, if there is one, and then scales each direction; all but the plain AWB
// placement also fit the result to the scaled frame. StatisticsToInput goes the other way. Nothing
// is stored between calls, so FaceSizeFlag takes its earlier result from the caller.
constexpr uint32_t kAlign4 = 0xFFFC;
constexpr uint32_t kSizeMask = 0x1FFFC;  // a size rounded up to 4 pixels, below 128 K
constexpr uint32_t kAFLeft = 12;
constexpr uint32_t kAFTop = 4;
constexpr uint32_t kAFRightRoom = 24;  // the start's own 12 and 12 more
constexpr uint32_t kAFBottomRoom = 8;
constexpr uint32_t kAFRight = 12;
constexpr uint32_t kAFBottom = 58;
constexpr uint32_t kAEEdge = 4;

/// a - b, or 0 when b is larger: a window never reaches past a small frame by wrapping round.
uint32_t Less(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }
// Subtracts in two steps, each stopping at 0, so b + c is never formed and cannot wrap: 20, 0, 24
// gives 0.
uint32_t Less(uint32_t a, uint32_t b, uint32_t c) { return Less(Less(a, b), c); }

// Rounds up, so 13 becomes 16 while 16 and 0 stay as they are.
uint32_t RoundedSize(uint32_t scaled) { return (scaled + 3) & kSizeMask; }

}  // namespace

bool HasPreISPCrop(const sFEStatGeometry& g) {
  if (g.crop.width == 0 || g.crop.height == 0) {
    return false;
  }
  // One differing dimension is enough. A crop of exactly the input's size counts as none, even if
  // its origin is not 0.
  return g.crop.width != g.input.width || g.crop.height != g.input.height;
}

sRectSize StatisticsFrame(const sFEStatGeometry& g) {
  if (HasPreISPCrop(g)) {
    return {g.crop.width, g.crop.height};
  }
  return {g.input.width, g.input.height};
}

sBTRect CropAdjusted(const sBTRect& rect, const sFEStatGeometry& g) {
  // The check also keeps crops of zero width or height away from the adjustment, which needs a
  // real size.
  return HasPreISPCrop(g) ? AdjustWindowForPreISPCrop(rect, g.crop) : rect;
}

sFEStatWindow AFWindowPlace(const sBTRect& rect, const sFEStatGeometry& g) {
  const sBTRect r = CropAdjusted(rect, g);
  const sRectSize frame = StatisticsFrame(g);
  const uint32_t x0 = StatisticsScale(r.x, g.horizontal) & kAlign4;
  uint32_t xs = std::max(x0, kAFLeft);
  const uint32_t fs = StatisticsScale(frame.width, g.horizontal);
  // The room is counted from x0, not from the raised xs: with fs 2000 and x0 0 the size is at most
  // 1976, so a window starting at 12 still ends at 1988.
  const uint32_t ws =
      std::min(Less(fs, x0, kAFRightRoom), RoundedSize(StatisticsScale(r.width, g.horizontal)));
  const uint32_t y0 = StatisticsScale(r.y, g.vertical) & kAlign4;
  uint32_t ys = y0 == 0 ? kAFTop : y0;
  const uint32_t gs = StatisticsScale(frame.height, g.vertical);
  const uint32_t hs =
      std::min(Less(gs, y0, kAFBottomRoom), RoundedSize(StatisticsScale(r.height, g.vertical)));
  // Pulled back to keep the margins on the right and below; a margin that the frame cannot give
  // leaves the start where it is (the size already keeps the window inside the frame).
  if (frame.width != 0 && frame.height != 0) {
    if (fs >= ws + kAFRight) {
      xs = std::min(xs, (fs - ws - kAFRight) & ~3u);
    }
    if (gs >= hs + kAFBottom) {
      // With gs 1000, y0 900 and a height of 200, hs is cut to 92 and the start moves up from 900
      // to 848, so the window ends at row 940.
      ys = std::min(ys, (gs - hs - kAFBottom) & ~3u);
    }
  }
  return {xs & 0xFFFF, ys & 0xFFFF, ws & 0xFFFF, hs & 0xFFFF};
}

sFEStatWindow AEWindowPlace(const sBTRect& rect, const sFEStatGeometry& g) {
  const sBTRect r = CropAdjusted(rect, g);
  const sRectSize frame = StatisticsFrame(g);
  const auto axis = [](uint32_t origin, uint32_t size, uint32_t extent, const sFEStatAxis& a) {
    const uint32_t limit = StatisticsScale(extent, a) & kAlign4;
    // A start past the frame is held 4 pixels before the limit: limit 1000, origin 998 and size 50
    // give start 996 and length 4.
    const uint32_t start = std::min(Less(limit, kAEEdge), StatisticsScale(origin, a));
    uint32_t length = StatisticsScale(size, a);
    if (start + length > limit) {
      length = Less(limit, start);
    }
    return std::pair{start, length};
  };
  const auto [xs, ws] = axis(r.x, r.width, frame.width, g.horizontal);
  const auto [ys, hs] = axis(r.y, r.height, frame.height, g.vertical);
  return {xs, ys, ws, hs};
}

sFEStatWindow AWBWindowPlace(const sBTRect& rect, const sFEStatGeometry& g) {
  const sBTRect r = CropAdjusted(rect, g);
  // Nothing is aligned or clipped here, so without a crop a rectangle outside the frame stays
  // outside.
  return {StatisticsScale(r.x, g.horizontal), StatisticsScale(r.y, g.vertical),
          StatisticsScale(r.width, g.horizontal), StatisticsScale(r.height, g.vertical)};
}

sFEStatWindow FaceAWBWindowPlace(const sBTRect& rect, const sFEStatGeometry& g) {
  const sBTRect r = CropAdjusted(rect, g);
  const sRectSize frame = StatisticsFrame(g);
  const uint32_t fs = StatisticsScale(frame.width, g.horizontal);
  const uint32_t gs = StatisticsScale(frame.height, g.vertical);
  uint32_t x0 = StatisticsScale(r.x, g.horizontal) & kAlign4;
  const uint32_t ws = std::min(Less(fs, x0), RoundedSize(StatisticsScale(r.width, g.horizontal)));
  if (ws == 0) {
    return {};
  }
  // The face's lower part is left out: at most nine tenths of the crop's height are measured.
  const uint32_t tallest = static_cast<uint32_t>(uint64_t{9} * g.crop.height / 10);
  uint32_t y0 = StatisticsScale(r.y, g.vertical) & kAlign4;
  const uint32_t hs =
      std::min(Less(gs, y0), RoundedSize(StatisticsScale(std::min(r.height, tallest), g.vertical)));
  // A crop height of 0 makes the tallest height 0, so such a geometry ends here with an empty
  // window.
  if (hs == 0) {
    return {};
  }
  if (frame.width != 0 && frame.height != 0) {
    x0 = std::min(x0, Less(fs, ws) & ~3u);
    y0 = std::min(y0, Less(gs, hs) & ~3u);
  }
  return {x0, y0, ws, hs};
}

sBTRect StatisticsToInput(const sBTRect& w, const sFEStatGeometry& g) {
  const uint64_t sx = base::ShiftRight(g.horizontal.scale, g.horizontal.shift);
  const uint64_t sy = base::ShiftRight(g.vertical.scale, g.vertical.shift);
  const auto back = [](uint64_t value, uint64_t scale) {
    // Undoes the 16.16 scale and drops the fraction: at scale 0x8000 and shift 1 the factor is
    // 0x4000, so 75 gives 300, to which a start adds the crop's origin.
    return static_cast<uint32_t>(base::DivideOrZero(value << 16, scale));
  };
  const bool crop = HasPreISPCrop(g);
  return {(crop ? g.crop.x : 0) + back(w.x, sx), (crop ? g.crop.y : 0) + back(w.y, sy),
          back(w.width, sx), back(w.height, sy)};
}

uint16_t FloatingWindowIndex(uint16_t mask) {
  // Mask 0 needs its own case because countr_zero would return 16 for it; 0b1100 gives 2.
  return mask == 0 ? 0xFFFF : static_cast<uint16_t>(std::countr_zero(mask));
}

bool FaceSizeFlag(bool previous, float diagonal, uint32_t mode) {
  struct sBounds {
    float clear;
    float set;
  };
  sBounds bounds;
  if (mode == 1 || mode == 2) {
    bounds = {582.0f, 614.0f};
  } else if (mode == 0) {
    bounds = {164.0f, 189.0f};
  } else {
    return previous;
  }
  if (diagonal <= bounds.clear) {
    return false;
  }
  if (diagonal >= bounds.set) {
    return true;
  }
  // Between the bounds the old value holds, so a diagonal hovering near one bound does not toggle
  // the flag: in mode 0, 170 changes nothing, 164 clears and 189 sets.
  return previous;
}

}  // namespace irisk

// The overlay's registered maps and tables, laid out in rows of boxes below the text, and the
// tone-mapping plots: tile histograms, the global histogram and the tone curves.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/overlay_layout.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kStaleMicroseconds = 5'001'000;
constexpr uint32_t kFreshMilliseconds = 150;
constexpr _eColor kStaleLabel = 44;
// Label colours by element type, fresh.
constexpr _eColor kMapLabel[] = {6, 7, 9, 6, 7, 9, 9, 13, 9};
// The lists are indexed by genType, and TableInUse and MapInUse set the highest type that reaches
// the lookups. A new element type needs a colour here as well as a case in Element.
constexpr _eColor kTableLabel[] = {24, 25, 27, 22, 23, 25, 25, 29};

int32_t Trunc(double v) { return base::SaturatingCast<int32_t>(v); }
int32_t EvenUp(int32_t v) { return v + (v & 1); }

/// Element i of producer data of the given type, as a float.
float Element(const void* data, eDebugOverlay_genType type, uint64_t i) {
  // i counts elements, not bytes, and for RGB data it counts single floats, so the caller
  // multiplies by 3. A type without a case reads as 0. Large 32-bit integers lose their low digits
  // in a float: 16777217 comes back as 16777216.
  switch (type) {
    case DEBUG_OVERLAY_GEN_U8:
      return static_cast<const uint8_t*>(data)[i];
    case DEBUG_OVERLAY_GEN_U16:
      return static_cast<const uint16_t*>(data)[i];
    case DEBUG_OVERLAY_GEN_U32:
      return static_cast<float>(static_cast<const uint32_t*>(data)[i]);
    case DEBUG_OVERLAY_GEN_S8:
      return static_cast<const int8_t*>(data)[i];
    case DEBUG_OVERLAY_GEN_S16:
      return static_cast<const int16_t*>(data)[i];
    case DEBUG_OVERLAY_GEN_S32:
      return static_cast<float>(static_cast<const int32_t*>(data)[i]);
    case DEBUG_OVERLAY_GEN_F32:
    case DEBUG_OVERLAY_GEN_RGB_F32:
      return static_cast<const float*>(data)[i];
    case DEBUG_OVERLAY_GEN_F64:
      return static_cast<float>(static_cast<const double*>(data)[i]);
  }
  return 0;
}

uint32_t Clamp255(double v) { return static_cast<uint32_t>(std::clamp(Trunc(v), 0, 255)); }

// An estimate for the layout, 14 pixels a letter and 14 to spare: a name of three letters takes
// 56. A null name still gets the 14.
int32_t NameWidth(const char* name) {
  return 14 * static_cast<int32_t>(name != nullptr ? std::strlen(name) : 0) + 14;
}

/// How old a slot is, in milliseconds, and whether it is past keeping. Without a configurator
/// there is no clock to age by, and the conversion gives every age as 0.
struct sAge {
  uint32_t ms;
  bool stale;
};
sAge AgeOf(uint64_t timeStamp, uint64_t now) {
  // A producer on another task may stamp its slot after the drawing took `now`: that slot is the
  // freshest of all, not one whose difference wrapped round to a very old age.
  if (timeStamp >= now) {
    return {0, false};
  }
  const uint32_t us = ClockToMicroSecondConvert(OverlayTicks(now - timeStamp));
  return {us / 1000, us > kStaleMicroseconds};
}

void DrawName(const sOverlayLayout& l, const char* name, int32_t x, int32_t baseline,
              _eColor colour, int32_t scale) {
  if (name == nullptr || x < 0 || x >= l.W || baseline < 0 || baseline >= l.H) {
    return;
  }
  int32_t pen = x;
  for (const char* p = name; *p != '\0'; ++p) {
    // drawChar moves the pen on, and a result other than 0 ends the name at that letter.
    if (drawChar(*p, &pen, baseline, l.frame, OverlayColour(colour), true, scale) != 0) {
      break;
    }
  }
}

void Polyline(const sOverlayLayout& l, const int32_t* xs, const int32_t* ys, int32_t n,
              _eColor colour) {
  const sOverlayYUV yuv = OverlayColour(colour);
  for (int32_t i = 1; i < n; ++i) {
    drawLine(xs[i - 1], ys[i - 1], xs[i], ys[i], l.frame, yuv, true);
  }
}

struct sBoxes {
  int32_t c;    // the cell unit
  int32_t top;  // of the first row
  int32_t left, right;
};

// Every use of a map goes through this test, because the box width and the cell size divide by the
// height. A width of zero is let through and leaves just the name.
bool MapInUse(const sDebugOverlay_mapSlot& m) {
  return m.data != nullptr && m.height != 0 && m.genType <= DEBUG_OVERLAY_GEN_RGB_F32;
}
bool TableInUse(const sDebugOverlay_lutSlot& t) {
  return t.data != nullptr && t.length != 0 && t.genType <= DEBUG_OVERLAY_GEN_F64;
}
// The picture plus two cells of margin, or the name if that is wider. With h = 120, a map of 9
// rows and 16 columns has cells of 13 and needs 13 * 18 = 234. When there are more rows than h the
// cell is 0 and the name alone sets the width.
int32_t MapBoxWidth(const sDebugOverlay_mapSlot& m, int32_t h) {
  return std::max(h / m.height * (m.width + 2), NameWidth(m.name));
}
// Entries keep at least one pixel, so a long table grows wider than h: 256 entries at h = 120 take
// 258.
int32_t TableBoxWidth(const sDebugOverlay_lutSlot& t, int32_t h) {
  return std::max(std::max(1, h / t.length) * (t.length + 2), NameWidth(t.name));
}

// The two automatic modes use the offset and scale that DrawMap works out from the data; the
// others take the value as it stands, cut to 0 to 255. A quarter gamma map turns 400 into index
// 100, and an inverted map turns 300 into 0.
sOverlayYUV MapColour(const sDebugOverlay_mapSlot& m, float v, float offset, float scale) {
  switch (m.mapMode) {
    case DEBUG_OVERLAY_MAP_AUTO_GREY:
      return OverlayLinearGrey(Clamp255(scale * (v - offset)));
    case DEBUG_OVERLAY_MAP_AUTO_COLOUR:
      return OverlayJet(Clamp255(scale * (v - offset)));
    case DEBUG_OVERLAY_MAP_INVERTED_GREY:
      return OverlayLinearGrey(255 - Clamp255(v));
    case DEBUG_OVERLAY_MAP_GAMMA_QUARTER:
      return OverlayGammaGrey(Clamp255(v * 0.25));
    case DEBUG_OVERLAY_MAP_COLOUR:
      return OverlayJet(Clamp255(v));
    default:
      return OverlayLinearGrey(Clamp255(v));
  }
}

void DrawMap(const sOverlayLayout& l, const sDebugOverlay_mapSlot& m, int32_t x, int32_t y,
             int32_t h, int32_t c, _eColor label) {
  // Whole pixels, so the picture may end a little above the box: h = 120 over 9 rows gives cells
  // of 13 and a picture of 117.
  const int32_t cell = h / m.height;
  float offset = 0, scale = 1;
  if (m.genType != DEBUG_OVERLAY_GEN_RGB_F32 &&
      (m.mapMode == DEBUG_OVERLAY_MAP_AUTO_GREY || m.mapMode == DEBUG_OVERLAY_MAP_AUTO_COLOUR)) {
    float lo = 0, hi = 0;
    bool first = true;
    for (uint32_t row = 0; row < m.height; ++row) {
      for (uint32_t col = 0; col < m.width; ++col) {
        const float v = Element(m.data, m.genType, uint64_t{row} * m.stride + col);
        lo = first ? v : std::min(lo, v);
        hi = first ? v : std::max(hi, v);
        first = false;
      }
    }
    // Data with negative values gets a range symmetrical about zero, so that zero lands mid-scale.
    // From -2 to 6 the span is 6 and the scale 21.25: -2 gives 85, 0 gives 127 and 6 gives 255.
    // Without negatives zero stays at index 0 and the largest value gets 255; a map of zeros keeps
    // the scale at 1 to avoid dividing by zero.
    if (lo < 0) {
      const float span = std::max(std::fabs(lo), std::fabs(hi));
      offset = -span;
      scale = span != 0 ? 255 / (2 * span) : 1;
    } else {
      scale = hi > 0 ? 255 / hi : 1;
    }
  }
  for (uint32_t row = 0; row < m.height; ++row) {
    for (uint32_t col = 0; col < m.width; ++col) {
      const uint64_t at = uint64_t{row} * m.stride;
      sOverlayYUV yuv;
      if (m.genType == DEBUG_OVERLAY_GEN_RGB_F32) {
        const double r = std::clamp(Element(m.data, m.genType, at + 3 * col), 0.0f, 255.0f);
        const double g = std::clamp(Element(m.data, m.genType, at + 3 * col + 1), 0.0f, 255.0f);
        const double b = std::clamp(Element(m.data, m.genType, at + 3 * col + 2), 0.0f, 255.0f);
        // Converts to video-range YUV: black becomes 16, 128, 128 and full white a luma of 235.
        // The inputs were cut to 0 to 255 first, so odd producer values cannot push the sums far
        // out.
        yuv = {static_cast<uint8_t>(Clamp255(0.257 * r + 0.504 * g + 0.098 * b + 16)),
               static_cast<uint8_t>(Clamp255(-0.148 * r - 0.291 * g + 0.439 * b + 128)),
               static_cast<uint8_t>(Clamp255(0.439 * r - 0.368 * g - 0.071 * b + 128))};
      } else {
        yuv = MapColour(m, Element(m.data, m.genType, at + col), offset, scale);
      }
      fillRect(x + static_cast<int32_t>(col) * cell, y + static_cast<int32_t>(row) * cell, cell,
               cell, l.frame, yuv, true);
    }
  }
  // The baseline hangs from the nominal h and not from the picture's real end, so the names in a
  // row line up whatever each map's cell size. The 8 * c matches the space that the row pitch adds
  // for names.
  DrawName(l, m.name, x, y + h + 8 * c, label, c);
}

void DrawTable(const sOverlayLayout& l, sDebugOverlay_lutSlot& t, int32_t x, int32_t y, int32_t h,
               int32_t c, _eColor label) {
  const int32_t n = t.length;
  const int32_t w = std::max(1, h / n);
  float top = Element(t.data, t.genType, 0);
  for (int32_t i = 1; i < n; ++i) {
    top = std::max(top, Element(t.data, t.genType, i));
  }
  // The peak is kept in the slot from frame to frame and never falls while drawing. The history
  // plot scales by it, so its height does not jump when a high value drops out of the table.
  t.peak = std::max(t.peak, top);
  fillRect(x, y, w * n, h, l.frame, OverlayColour(42), true);
  auto value = [&](int32_t i) { return Element(t.data, t.genType, i); };
  const sOverlayYUV ink = OverlayColour(45);
  switch (t.lutMode) {
    case DEBUG_OVERLAY_LUT_LINE:
      // Scaled so that the largest entry reaches the top: with h = 100 and top = 50, a value of 25
      // is drawn 50 pixels up. A table without positive values has no scale, and a single entry
      // makes no line.
      if (top > 0 && n >= 2) {
        for (int32_t i = 1; i < n; ++i) {
          drawLine(x + (i - 1) * w, y + h - Trunc(h / top * value(i - 1) + 0.5), x + i * w,
                   y + h - Trunc(h / top * value(i) + 0.5), l.frame, ink, true);
        }
      }
      break;
    case DEBUG_OVERLAY_LUT_BARS:
      for (int32_t i = 0; top > 0 && i < n; ++i) {
        if (value(i) != 0) {
          const int32_t bar = Trunc(0.5 + h / top * value(i));
          fillRect(x + i * w, y + h - bar, w, bar, l.frame, ink, true);
        }
      }
      break;
    case DEBUG_OVERLAY_LUT_HISTORY: {
      char text[128];
      OverlayFormat(text, "max:%d cur:%u", Trunc(t.peak),
                    static_cast<uint32_t>(Trunc(value(t.cursor % n))));
      // Picks the letter size that fits the table's width at 6 pixels a letter, but at least 2: a
      // table 240 wide with a text of 13 letters gets 240 / 78 = 3.
      const int32_t scale =
          std::max<int32_t>(2, w * n / (6 * static_cast<int32_t>(std::strlen(text))));
      DrawName(l, text, x, y + 8 * c, 44, scale);
      // The cursor counts on past the length, and the table is read as a ring backwards from it,
      // newest at the right. With 100 entries and a cursor of 130 the line starts at entry 30 and
      // goes on to 29. Limiting the points to the cursor keeps cursor - j from going negative
      // before the table has filled once.
      const int32_t points = std::min<int32_t>(n, t.cursor);
      for (int32_t k = 1; t.peak > 0 && k < points; ++k) {
        auto yOf = [&](int32_t j) {
          return y + h - Trunc(0.5 + h / t.peak * value((t.cursor - j) % n));
        };
        drawLine(x + w * (n - (k - 1)), yOf(k - 1), x + w * (n - k), yOf(k), l.frame, ink, true);
      }
      break;
    }
    default:
      // Bars on a logarithmic scale: with top = 1000 and h = 90, a value of 10 is 30 high. The top
      // must be above 1, since log(1) is 0 and would be the divisor, and entries of zero or less
      // have no logarithm.
      for (int32_t i = 0; top > 1 && i < n; ++i) {
        if (value(i) > 0) {
          const int32_t bar = Trunc(0.5 + h / std::log(top) * std::log(value(i)));
          fillRect(x + i * w, y + h - bar, w, bar, l.frame, ink, true);
        }
      }
      break;
  }
  // In a history table the cursor is the write position, so no marker is drawn for it. In the
  // other modes a cursor outside the table, such as -1, also means no marker.
  if (t.lutMode != DEBUG_OVERLAY_LUT_HISTORY && t.cursor >= 0 && t.cursor < n) {
    const int32_t cx = x + w * t.cursor;
    drawLine(cx, y, cx, y + h, l.frame, OverlayColour(label), false);
  }
  DrawName(l, t.name, x, y + h + 8 * c, label, c);
}

}  // namespace

// Works in three steps: free the stale slots, find a common box height h by trial, then place and
// draw the maps followed by the tables. It writes to the live record, both when freeing slots and
// when DrawTable raises a peak.
void COverlayService::DrawMapsAndTables(sOverlayLayout& l, sDebugOverlay_camera& camera,
                                        uint64_t now) {
  // Slots that their producers stopped updating are freed first.
  for (sDebugOverlay_mapSlot& m : camera.maps) {
    // Clearing the data pointer is what frees a slot, as the in-use tests look at it first. The
    // count is held at 0, so that it cannot go below zero if it disagrees with the slots.
    if (m.data != nullptr && AgeOf(m.timeStamp, now).stale) {
      m.data = nullptr;
      camera.registrations = camera.registrations > 0 ? camera.registrations - 1 : 0;
    }
  }
  for (sDebugOverlay_lutSlot& t : camera.luts) {
    if (t.data != nullptr && AgeOf(t.timeStamp, now).stale) {
      t.data = nullptr;
      camera.registrations = camera.registrations > 0 ? camera.registrations - 1 : 0;
    }
  }
  // A history table whose cursor is negative would read before its data.
  auto drawable = [](const sDebugOverlay_lutSlot& t) {
    return TableInUse(t) && !(t.lutMode == DEBUG_OVERLAY_LUT_HISTORY && t.cursor < 0);
  };

  // The name unit, which sets both the letter size and the 8 * c of space under each box: a region
  // of 1080 lines gives 33 and so the limit of 4, or 32 pixels.
  const int32_t c = std::clamp(l.Hr / 32, 1, 4);
  const int32_t top = EvenUp(std::max(l.Y0 + l.Hr / 10, l.y));
  // A first guess at the height from the space left. For 1080 lines at Y0 = 0, top 200 and 3
  // registrations, (972 - 200) / 2 = 386 is cut to a quarter of the region, 270, and less 32 for
  // the name h starts at 238.
  const int32_t rowsHint = camera.registrations < 8 ? 2 : camera.registrations / 4 + 1;
  const int32_t h0 =
      std::min(l.Hr / 4, std::max(l.Hr / 12, (l.Y0 + 9 * l.Hr / 10 - top) / rowsHint));
  int32_t h = std::min(256, EvenUp(h0) - 8 * c);
  const int32_t left = l.X0 + l.Wr / 10;
  const int32_t right = l.X0 + 9 * l.Wr / 10;

  // Grow the boxes two pixels at a time while every box still fits above the region's bottom.
  for (;;) {
    // Reached in a very small region: with 20 lines h0 is at most 5, rounded up to 6, and the 8
    // for the name leaves -2. Nothing could be drawn at that size.
    if (h <= 0) {
      return;
    }
    const int32_t p = h + 8 * c;
    int32_t rows = 0;
    bool overflow = false;
    for (const sDebugOverlay_mapSlot& m : camera.maps) {
      if (overflow || !MapInUse(m)) {
        continue;
      }
      rows += left + MapBoxWidth(m, h) > right;
      const int32_t y = top + rows * p;
      if (y + h / m.height * m.height >= l.Hr) {
        vrm::CLogger::Print(
            "DbgOverlay::%s:%d:2D: y overflow for y=%d + genmap_height=%d > "
            "display_height=%d\n",
            "DisplayAll", __LINE__, y, h, l.Hr);
        overflow = true;
      }
    }
    for (const sDebugOverlay_lutSlot& t : camera.luts) {
      if (overflow || !drawable(t)) {
        continue;
      }
      rows += left + TableBoxWidth(t, h) > right;
      const int32_t y = top + rows * p;
      if (y + h >= l.Hr) {
        vrm::CLogger::Print(
            "DbgOverlay::%s:%d:1D: y overflow for y=%d + genmap_height=%d > "
            "display_height=%d\n",
            "DisplayAll", __LINE__, y, h, l.Hr);
        overflow = true;
      }
    }
    // Goes back one step, to the height of the previous trial. If the very first trial overflows,
    // h is likewise lowered by 2 and drawn without another trial.
    if (overflow) {
      h -= 2;
      break;
    }
    // Growth ends about here: a trial that fits at 254 is drawn at 256.
    if (h >= 254) {
      h += 2;
      break;
    }
    h += 2;
  }
  if (h <= 0) {
    return;
  }

  const int32_t p = h + 8 * c;
  int32_t x = left, y = top;
  // Gives the box its x and moves on to the next row when it would cross the right edge. A box at
  // the start of a row is never moved, so one wider than the row still gets drawn. It may change
  // y, so callers store its result before they pass y on.
  auto place = [&](int32_t boxWidth) {
    if (x != left && x + boxWidth > right) {
      x = left;
      y += p;
    }
    const int32_t at = x;
    x += boxWidth;
    return at;
  };
  for (const sDebugOverlay_mapSlot& m : camera.maps) {
    if (!MapInUse(m)) {
      continue;
    }
    const sAge age = AgeOf(m.timeStamp, now);
    const int32_t at = place(MapBoxWidth(m, h));
    DrawMap(l, m, at, y, h, c, age.ms < kFreshMilliseconds ? kMapLabel[m.genType] : kStaleLabel);
  }
  for (sDebugOverlay_lutSlot& t : camera.luts) {
    if (!drawable(t)) {
      continue;
    }
    const sAge age = AgeOf(t.timeStamp, now);
    const int32_t at = place(TableBoxWidth(t, h));
    DrawTable(l, t, at, y, h, c,
              age.ms < kFreshMilliseconds ? kTableLabel[t.genType] : kStaleLabel);
  }
}

namespace {

// Filled once by DrawToneMapping and shared by all its plots. Columns and rows must not be zero,
// since the pitches and TileCentre divide by them.
struct sToneGrid {
  int32_t columns, rows;
  int32_t pw, ph;  // tile pitch
  int32_t cw, ch;  // plot box
};

/// The centre of tile (c, r)'s plot box.
void TileCentre(const sOverlayLayout& l, const sToneGrid& g, int32_t c, int32_t r, int32_t* cx,
                int32_t* cy) {
  // Multiplies before dividing, so the rounding does not add up across the tiles: with Wr = 1000
  // and 7 columns, tile 6 starts at 857, where six pitches of 142 would give 852.
  const int32_t xl = l.X0 + g.pw / 2 - g.cw / 2 + c * l.Wr / g.columns;
  const int32_t yb = l.Y0 + g.ph / 2 + g.ch / 2 + r * l.Hr / g.rows;
  *cx = xl + g.cw / 2;
  *cy = yb - g.ch / 2;
}

void Histogram(const sOverlayLayout& l, const float* bins, int32_t count, int32_t xl, int32_t yb,
               int32_t cw, int32_t ch, _eColor colour) {
  float top = bins[0];
  for (int32_t k = 1; k < count; ++k) {
    top = std::max(top, bins[k]);
  }
  const sOverlayYUV yuv = OverlayColour(colour);
  // A histogram without a positive bin has nothing to scale by and is drawn as a flat baseline,
  // which still shows that the data is there.
  if (!(top > 0)) {
    drawLine(xl, yb, xl + cw, yb, l.frame, yuv, true);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    // Both edges are rounded from the bin number, so neighbouring bars share an edge without gaps:
    // 64 bins over 100 pixels run from 0 to 2, then 2 to 3. An empty bin keeps one pixel of height
    // to mark the baseline.
    const int32_t x0 = xl + Trunc(0.5 + static_cast<double>(k) * cw / count);
    const int32_t x1 = xl + Trunc(0.5 + static_cast<double>(k + 1) * cw / count);
    const int32_t h = bins[k] > 0 ? Trunc(0.5 + ch * bins[k] / top) : 1;
    fillRect(x0, yb - h, x1 - x0, h, l.frame, yuv, true);
  }
}

void Curve(const sOverlayLayout& l, const uint16_t* curve, int32_t points, int32_t left,
           int32_t baseline, int32_t cw, int32_t ch, _eColor colour) {
  // Sized for the longest curve, so `points` must not exceed kLtmCurvePoints. Values are 16-bit
  // fractions of the box height: 65535 reaches the top, and 32768 in a box of 144 sits at 72.
  int32_t xs[kLtmCurvePoints], ys[kLtmCurvePoints];
  for (int32_t i = 0; i < points; ++i) {
    xs[i] = left + Trunc(0.5 + static_cast<double>(cw) * i / points);
    ys[i] = baseline - Trunc(0.5 + ch * (curve[i] / 65535.0));
  }
  Polyline(l, xs, ys, points, colour);
}

void Label(const sOverlayLayout& l, const char* text, int32_t x, int32_t baseline, _eColor colour) {
  int32_t pen = x;
  for (const char* p = text; *p != '\0'; ++p) {
    drawChar(*p, &pen, baseline, l.frame, OverlayColour(colour), true, l.s);
  }
}

}  // namespace

void COverlayService::DrawToneMapping(sOverlayLayout& l, const sDebugOverlay_camera& camera) {
  const sLTMMetaDataBuffer* ltm = camera.ltm;
  sToneGrid g;
  // Falls back to an 8 by 6 grid without metadata or with a count of zero, which lets the
  // histograms be drawn before any metadata has come in and keeps the divisions below valid.
  g.columns = ltm != nullptr && ltm->gridColumns != 0 ? ltm->gridColumns : 8;
  g.rows = ltm != nullptr && ltm->gridRows != 0 ? ltm->gridRows : 6;
  g.pw = l.Wr / g.columns;
  g.ph = l.Hr / g.rows;
  // Plots take 80% of their tile, so neighbours stay apart: a pitch of 240 gives 192. On small
  // frames the minimum of 32 may exceed the tile, and the plots then overlap.
  g.cw = std::max(32, 8 * g.pw / 10);
  g.ch = std::max(32, 8 * g.ph / 10);
  int32_t cx = 0, cy = 0;
  if ((l.flags & OVERLAY_FLAG_LTM_HISTOGRAMS) && camera.localHistograms != nullptr) {
    for (int32_t r = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        TileCentre(l, g, c, r, &cx, &cy);
        // Tiles are stored row by row with 64 bins each: with 8 columns, tile (2, 1) is number 10
        // and starts at bin 640.
        Histogram(l, camera.localHistograms + (r * g.columns + c) * 64, 64, cx - g.cw / 2,
                  cy + g.ch / 2, g.cw, g.ch, 30);
      }
    }
  }
  if ((l.flags & OVERLAY_FLAG_LTM_HISTOGRAMS) && camera.globalHistogram != nullptr) {
    TileCentre(l, g, g.columns / 2, g.rows / 2, &cx, &cy);
    // Moved half a box to the left and half a box down, so the plot's top right corner lies at the
    // tile's centre and not its middle.
    Histogram(l, camera.globalHistogram, 256, cx - 2 * (g.cw / 2), cy + 2 * (g.ch / 2), g.cw, g.ch,
              34);
  }
  if (ltm == nullptr) {
    return;
  }
  if (l.flags & OVERLAY_FLAG_TONE_CURVES) {
    struct sPlot {
      const char* label;
      const uint16_t* curve;
      _eColor colour;
      int32_t column;
      int32_t labelDrop;  // below the tile's centre
      bool average;
    };
    const sPlot plots[] = {
        {"GTC", ltm->globalCurveAddress, 45, g.columns / 2 - 1, g.ph / 2, false},
        {"RGBTC", ltm->globalCurveEncodedAddress, 29, g.columns / 2, g.cw / 2, false},
        {"AVG LTC", ltm->meanCurveAddress, 34, g.columns / 2 - 2, g.cw / 2, true},
    };
    for (const sPlot& plot : plots) {
      TileCentre(l, g, plot.column, g.rows / 2, &cx, &cy);
      // The name is drawn before the curve is looked at, so a curve that is absent shows up as a
      // name without a plot.
      Label(l, plot.label, cx, cy + plot.labelDrop, plot.colour);
      if (plot.curve == nullptr) {
        continue;
      }
      // The average shares its tile with one of the local curves. When both are on it moves a
      // sixth of the box right and down, 32 pixels across for a box of 192, so the two can be told
      // apart.
      const int32_t shift =
          plot.average && (l.flags & OVERLAY_FLAG_LOCAL_TONE_CURVES) ? g.cw / 6 : 0;
      Curve(l, plot.curve, plot.average ? kLtmMeanCurvePoints : kLtmCurvePoints,
            cx - g.cw / 2 + shift, cy + g.ch / 2 + shift, g.cw, g.ch, plot.colour);
    }
  }
  if ((l.flags & OVERLAY_FLAG_LOCAL_TONE_CURVES) && ltm->localTableAddress != nullptr) {
    const uint32_t tilePitch = ltm->spatialCcmPresent ? 184 : 130;
    const auto* base = reinterpret_cast<const uint8_t*>(ltm->localTableAddress);
    const bool inBuffer = ltm->localTableAddress == ltm->localTable;
    for (int32_t r = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        // A byte offset from the row pitch and the tile pitch: with 1040 bytes a row and tiles of
        // 130, tile (2, 1) is at 1040 + 260 = 1300. Working in 64 bits keeps a large pitch from
        // wrapping and slipping under the size test below.
        const uint64_t at = uint64_t{ltm->rowPitchBytes} * r + uint64_t{tilePitch} * c;
        // The tone-mapping filter's own table bounds what its grid may say.
        if (inBuffer && at + kLtmMeanCurvePoints * 2 > sizeof(ltm->localTable)) {
          continue;
        }
        TileCentre(l, g, c, r, &cx, &cy);
        Curve(l, reinterpret_cast<const uint16_t*>(base + at), kLtmMeanCurvePoints, cx - g.cw / 2,
              cy + g.ch / 2, g.cw, g.ch, 37);
      }
    }
  }
}

// The overlay's constant ramps, each entry worked out from its formula where it is drawn.

sOverlayYUV OverlayLinearGrey(uint32_t index) {
  // Maps 0 to 255 onto the video range 16 to 235 with neutral chroma: 0 gives 16 and 128 gives
  // 126. Index 256 is allowed and would give 236, so the result is cut to 235.
  const uint32_t v = std::min<uint32_t>(index, 256);
  return {static_cast<uint8_t>(std::min<uint32_t>(235, 16 + (220 * v + 128) / 256)), 128, 128};
}

sOverlayYUV OverlayGammaGrey(uint32_t index) {
  // The low end as the hardware's tuning documents it; above it, 16 + 219 (v / 255)^(1/2.2).
  static constexpr uint8_t kLow[] = {16, 33, 40, 44, 49, 52, 56, 58, 61, 63};
  const uint32_t v = std::min<uint32_t>(index, 256);
  if (v < std::size(kLow)) {
    return {kLow[v], 128, 128};
  }
  // Index 256 counts as 255, so the base of the power never exceeds 1. Halfway, at 128, the luma
  // is already 176, which spreads the dark values apart.
  const double y = 16 + 219 * std::pow(std::min(v, 255u) / 255.0, 1 / 2.2);
  return {static_cast<uint8_t>(std::min(235, Trunc(y))), 128, 128};
}

sOverlayYUV OverlayJet(uint32_t index) {
  // Limited before the conversion to a byte, because 256 would otherwise wrap to 0 and take the
  // colour of the lowest value.
  return MapByteColour(static_cast<uint8_t>(std::min<uint32_t>(index, 255)));
}

}  // namespace irisk

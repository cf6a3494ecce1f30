/*
 * Rasterises shapes and text by writing bytes in place in the frame's planes. The small writers at
 * the top check no bounds, so each shape must clip its coordinates, or test them with Inside,
 * before it calls them. Strings pass one running pen through drawChar, glyph by glyph, while
 * window outlines are turned into pixel edges once and then handed to a packed or a planar
 * routine. Nothing is blended, so the order of calls decides what shows: boxes and shadows go down
 * before the text on them.
 */
#include "irisk/services/overlay_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"

namespace irisk {
namespace {

// Clearing the low bit rounds towards minus infinity, so -3 becomes -4, while EvenUp takes -3 to
// -2.
int32_t EvenDown(int32_t v) { return v & ~1; }
int32_t EvenUp(int32_t v) { return v + (v & 1); }

bool Inside(const sOverlayFrame& frame, int32_t c, int32_t r) {
  return c >= 0 && c < frame.width && r >= 0 && r < frame.height;
}

// The row is widened before the multiplication because the product of row and stride could wrap in
// 32 bits. A negative row would become a huge offset, hence the callers' clipping.
uint8_t* LumaAt(const sOverlayFrame& frame, int32_t c, int32_t r) {
  return frame.luma + static_cast<uint64_t>(r) * frame.stride + c;
}

void PutLuma(const sOverlayFrame& frame, int32_t c, int32_t r, sOverlayYUV colour) {
  *LumaAt(frame, c, r) = colour.y;
}

// Column 7 of row 5 lands on bytes 6 and 7 of chroma row 2; the other three pixels of that block
// write the same two bytes.
void PutPair(const sOverlayFrame& frame, int32_t c, int32_t r, sOverlayYUV colour) {
  uint8_t* pair = frame.chroma + static_cast<uint64_t>(r / 2) * frame.stride + EvenDown(c);
  pair[0] = colour.u;
  pair[1] = colour.v;
}

void PutPixel(const sOverlayFrame& frame, int32_t c, int32_t r, sOverlayYUV colour,
              bool withChroma) {
  PutLuma(frame, c, r, colour);
  if (withChroma) {
    PutPair(frame, c, r, colour);
  }
}

int32_t Rounded255(double value) {
  return std::min(255, base::SaturatingCast<int32_t>(value + 0.5));
}

}  // namespace

sOverlayYUV OverlayColour(_eColor colour) {
  const uint32_t yuv = getColorMapping2YUV(colour);
  return {static_cast<uint8_t>(yuv), static_cast<uint8_t>(yuv >> 8),
          static_cast<uint8_t>(yuv >> 16)};
}

// Adding 120 rounds rows / 240 to the nearest whole number: 360 rows give 2 and 1080 give 5. Below
// 120 rows the division would give 0, which the fixed 1 prevents.
int32_t OverlayDefaultScale(int32_t height) {
  return height < 360 ? 1 : static_cast<int32_t>((static_cast<uint32_t>(height) + 120) / 240);
}

sOverlaySample getYUVRGB(int32_t x, int32_t y, int32_t w, int32_t h, const sOverlayFrame& frame,
                         bool chroma) {
  sOverlaySample sample = {};
  // Only a planar frame with its chroma gives a colour; the others give the zero sample.
  if (w < 1 || h < 1 || !chroma || frame.chroma == nullptr || frame.packed) {
    return sample;
  }
  const int32_t left = x + static_cast<int32_t>(frame.xOffset);
  const int32_t top = y + static_cast<int32_t>(frame.yOffset);
  uint64_t sumY = 0, sumU = 0, sumV = 0, count = 0;
  // Only the part of the window inside the frame is summed. Each pixel adds its block's pair, so a
  // block cut by the window's edge weighs by the pixels it has inside.
  for (int32_t r = std::max(top, 0); r < std::min(top + h, frame.height); ++r) {
    for (int32_t c = std::max(left, 0); c < std::min(left + w, frame.width); ++c) {
      const uint8_t* pair = frame.chroma + static_cast<uint64_t>(r / 2) * frame.stride + (c & ~1);
      sumY += *LumaAt(frame, c, r);
      sumU += pair[0];
      sumV += pair[1];
      ++count;
    }
  }
  // A window wholly outside the frame has no pixels, and the means below would divide by zero.
  if (count == 0) {
    return sample;
  }
  const double meanY = static_cast<double>(sumY) / count;
  const double meanU = static_cast<double>(sumU) / count;
  const double meanV = static_cast<double>(sumV) / count;
  sample.y = Rounded255(meanY);
  sample.u = Rounded255(meanU);
  sample.v = Rounded255(meanV);
  // Video-range conversion from the unrounded means, so rounding errors are not magnified. A mean
  // of Y 235 with U and V at 128 gives 1.164 x 219 = 254.9, thus 255 in all three channels.
  const double luma = 1.164 * (meanY - 16);
  sample.r = Rounded255(luma + 1.596 * (meanV - 128));
  sample.g = Rounded255(luma - 0.813 * (meanV - 128) - 0.391 * (meanU - 128));
  sample.b = Rounded255(luma + 2.018 * (meanU - 128));
  return sample;
}

void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, const sOverlayFrame& frame,
              sOverlayYUV colour, bool chroma) {
  int32_t c0 = std::max(0, x + static_cast<int32_t>(frame.xOffset));
  int32_t c1 = std::min(frame.width, x + static_cast<int32_t>(frame.xOffset) + w);
  int32_t r0 = std::max(0, y + static_cast<int32_t>(frame.yOffset));
  const int32_t r1 = std::min(frame.height, y + static_cast<int32_t>(frame.yOffset) + h);
  // Chroma covers whole blocks, so the rectangle grows to even columns: x = 3 with w = 4 spans 3
  // to 6 and is widened to 2 to 7. The top row moves up likewise, but the bottom row stays.
  if (chroma) {
    c0 = EvenDown(c0);
    r0 = EvenDown(r0);
    c1 = std::min(EvenUp(c1), frame.width);
  }
  // An empty span must leave here, since a negative length would reach memset as an enormous size.
  if (c0 >= c1 || r0 >= r1) {
    return;
  }
  const bool planar = !frame.packed && chroma && frame.chroma != nullptr;
  if (!frame.packed && !planar) {
    return;  // a planar fill always carries its chroma
  }
  for (int32_t r = r0; r < r1; ++r) {
    std::memset(LumaAt(frame, c0, r), colour.y, c1 - c0);
    if (planar) {
      // Both rows of a block write the same pair, so a block whose second row lies below the
      // rectangle still gets its colour.
      for (int32_t c = EvenDown(c0); c < c1; c += 2) {
        PutPair(frame, c, r, colour);
      }
    }
  }
}

void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const sOverlayFrame& frame,
              sOverlayYUV colour, bool chroma) {
  x0 = EvenUp(x0 + static_cast<int32_t>(frame.xOffset));
  x1 = EvenUp(x1 + static_cast<int32_t>(frame.xOffset));
  y0 = EvenUp(y0 + static_cast<int32_t>(frame.yOffset));
  y1 = EvenUp(y1 + static_cast<int32_t>(frame.yOffset));
  // Chroma only where there is a plane for it: a frame without one gets luma alone.
  const bool withChroma = chroma && frame.chroma != nullptr;
  // Vertical lines are handled apart. Once they have returned, x0 and x1 differ, so the longer
  // axis has a length above zero and the slope's division is defined.
  if (x0 == x1) {
    if (x0 < 0 || x0 >= frame.width) {
      return;
    }
    for (int32_t r = std::max(std::min(y0, y1), 1); r <= std::max(y0, y1) && r < frame.height;
         ++r) {
      PutLuma(frame, x0, r, colour);
      if (withChroma) {
        // The second column is written one row lower than the first, so it needs its own bounds
        // test: on the frame's last row it would fall outside.
        if (Inside(frame, x0 + 1, r + 1)) {
          PutLuma(frame, x0 + 1, r + 1, colour);
        }
        PutPair(frame, x0, r, colour);
      }
    }
    return;
  }
  // Stepping along the longer axis gives one pixel per step and leaves no gaps; a tie steps along
  // y.
  const bool alongX = std::abs(x1 - x0) > std::abs(y1 - y0);
  int32_t major0 = alongX ? x0 : y0, major1 = alongX ? x1 : y1;
  int32_t minor = alongX ? y0 : x0, minorEnd = alongX ? y1 : x1;
  // The loop only counts upwards, so both coordinates of the endpoints are swapped together to
  // keep each pair intact.
  if (major1 < major0) {
    std::swap(major0, major1);
    std::swap(minor, minorEnd);
  }
  const int32_t step = minorEnd >= minor ? 1 : -1;
  const float slope =
      std::fabs(static_cast<float>(minorEnd - minor) / static_cast<float>(major1 - major0));
  float err = 0;
  for (int32_t major = major0; major <= major1; ++major) {
    if (major != major0) {
      // The error holds the distance from the ideal line to the current minor coordinate. From (0,
      // 0) to (8, 2) the slope is 0.25, so the error reaches 0.5 at x = 2 and x = 6, and y steps
      // there to end on 2.
      err += slope;
      if (err >= 0.5f) {
        minor += step;
        err -= 1;
      }
    }
    const int32_t c = alongX ? major : minor;
    const int32_t r = alongX ? minor : major;
    // Clipping comes after the error update, so a line that starts outside the frame enters it at
    // the right place.
    if (Inside(frame, c, r)) {
      PutPixel(frame, c, r, colour, withChroma);
    }
  }
}

namespace {

void PackedQuad(const sOverlayFrame& frame, int32_t byte, int32_t row, sOverlayYUV colour) {
  uint8_t* quad = frame.luma + static_cast<uint64_t>(row) * frame.stride + byte;
  quad[0] = colour.y;
  quad[1] = colour.u;
  quad[2] = colour.y;
  quad[3] = colour.v;
}

void PackedOutline(const sOverlayFrame& frame, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, sOverlayYUV colour) {
  // A pixel takes two bytes and a quad four, so the offset is doubled and aligned down: column 5
  // gives byte 10, then 8, the quad of pixels 4 and 5. Without the alignment Y would land on U or
  // V.
  const int32_t first = (2 * left) & ~3;
  const int32_t last = (2 * right) & ~3;
  for (int32_t edge : {top, bottom}) {
    for (int32_t row = edge; row < edge + 3 && row < frame.height; ++row) {
      for (int32_t byte = first; byte < last; byte += 4) {
        PackedQuad(frame, byte, row, colour);
      }
    }
  }
  // The caller keeps `right` at least two pixels inside the frame, so the quad at `last` still
  // ends within the row.
  for (int32_t row = top; row <= bottom; ++row) {
    PackedQuad(frame, first, row, colour);
    PackedQuad(frame, last, row, colour);
  }
}

void PlanarOutline(const sOverlayFrame& frame, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, sOverlayYUV colour) {
  // Even edges put each two-pixel side on exactly one chroma column, so its colour does not bleed
  // into the neighbouring pixels.
  left = EvenDown(left);
  right = EvenDown(right);
  const bool withChroma = frame.chroma != nullptr;
  for (int32_t edge : {top, bottom}) {
    for (int32_t row = EvenDown(edge); row < EvenDown(edge) + 2; ++row) {
      std::memset(LumaAt(frame, left, row), colour.y, right - left);
    }
    for (int32_t c = left; withChroma && c <= right - 2; c += 2) {
      PutPair(frame, c, edge, colour);
    }
  }
  for (int32_t row = EvenDown(top); row < EvenDown(bottom); ++row) {
    for (int32_t c : {left, left + 1, right, right + 1}) {
      PutLuma(frame, c, row, colour);
    }
  }
  // Counts chroma rows, and doubles them because PutPair halves its row again. The bottom edge's
  // pairs were written by the first loop.
  for (int32_t pairRow = top / 2; withChroma && pairRow < bottom / 2; ++pairRow) {
    PutPair(frame, left, 2 * pairRow, colour);
    PutPair(frame, right, 2 * pairRow, colour);
  }
}

}  // namespace

void drawWholeRect(const _sWindowtem& window, const sOverlayFrame& frame, sOverlayYUV colour,
                   bool /*chroma: an outline always carries its colour*/) {
  // Written as a negated conjunction so that a NaN size is refused too; the test on x and y below
  // does the same.
  if (!(window.width > 0 && window.width < 1 && window.height > 0 && window.height < 1)) {
    return;
  }
  // A negative origin moves to 0 but the size is kept, so the window shifts rather than being
  // cropped.
  const float x = std::max(window.x, 0.0f);
  const float y = std::max(window.y, 0.0f);
  if (!(x < 1 && y < 1)) {
    return;
  }
  const int32_t left = static_cast<int32_t>(frame.xOffset) +
                       base::SaturatingCast<int32_t>(x * static_cast<float>(frame.width));
  const int32_t top = static_cast<int32_t>(frame.yOffset) +
                      base::SaturatingCast<int32_t>(y * static_cast<float>(frame.height));
  const int32_t w = base::SaturatingCast<int32_t>(window.width * static_cast<float>(frame.width));
  const int32_t h = base::SaturatingCast<int32_t>(window.height * static_cast<float>(frame.height));
  if (left < 0 || top < 0 || left >= frame.width - 4 || top >= frame.height - 4) {
    return;
  }
  // Two pixels are held back for the outline's thickness: in a frame 640 wide, left = 600 and w =
  // 100 give right = 638, whose side fills columns 638 and 639. The margin of 4 tested above keeps
  // this width positive.
  const int32_t right = left + std::min(w, frame.width - left - 2);
  const int32_t bottom = top + std::min(h, frame.height - top - 2);
  if (frame.packed) {
    PackedOutline(frame, left, top, right, bottom, colour);
  } else {
    PlanarOutline(frame, left, top, right, bottom, colour);
  }
}

void drawWholeRect(const _sWindowtem& window, const sOverlayFrame& frame, _eColor colour,
                   bool chroma) {
  drawWholeRect(window, frame, OverlayColour(colour), chroma);
}

// The pen excludes the frame's horizontal offset, which is added only when pixels are placed, so a
// caller can carry one pen through a whole string.
int drawChar(char c, int32_t* penX, int32_t baseline, const sOverlayFrame& frame,
             sOverlayYUV colour, bool chroma, int32_t scale) {
  if (frame.height <= 0) {
    return -1;
  }
  if (scale <= 0) {
    scale = OverlayDefaultScale(frame.height);
  }
  const sOverlayGlyph& glyph = OverlayGlyph(c);
  if (*penX + glyph.width >= frame.width) {
    return -1;
  }
  const bool withChroma = !frame.packed && chroma && frame.chroma != nullptr;
  const int32_t foot = EvenDown(baseline + static_cast<int32_t>(frame.yOffset));
  for (int32_t i = 0; i < glyph.height; ++i) {
    // Rows are counted up from the foot: with height 7, scale 2 and foot 100, row 0 starts at 86
    // and row 6 fills 98 and 99. A row that does not fit is skipped whole, and the pen still
    // advances.
    const int32_t top = foot + scale * (i - glyph.height);
    if (top < 0 || top + scale >= frame.height) {
      continue;
    }
    for (int32_t j = 0; j < glyph.width; ++j) {
      if (glyph.bitmap[i * glyph.width + j] != '#') {
        continue;
      }
      const int32_t left = static_cast<int32_t>(frame.xOffset) + *penX + scale * j;
      // Columns are clipped singly, because the scale and the offset can carry part of a glyph
      // past either side of the frame.
      for (int32_t col = std::max(left, 0); col < std::min(left + scale, frame.width); ++col) {
        for (int32_t row = top; row < top + scale; ++row) {
          PutPixel(frame, col, row, colour, withChroma);
        }
      }
    }
  }
  *penX += scale * (glyph.width + 1);
  return 0;
}

void drawString(const char* text, int32_t x, int32_t baseline, const sOverlayFrame& frame,
                sOverlayYUV colour, bool chroma, int32_t scale, int32_t background) {
  if (scale <= 0) {
    scale = OverlayDefaultScale(frame.height);
  }
  if (x + static_cast<int32_t>(frame.xOffset) > frame.width ||
      baseline + static_cast<int32_t>(frame.yOffset) > frame.height) {
    return;
  }
  // The text is measured first because its box has to be filled before any glyph is drawn over it.
  if (background >= 0) {
    int32_t textWidth = 0;
    int32_t tallest = 0;
    for (const char* p = text; *p != '\0'; ++p) {
      const sOverlayGlyph& glyph = OverlayGlyph(*p);
      textWidth += scale * (glyph.width + 1);
      tallest = std::max<int32_t>(tallest, glyph.height);
    }
    const sOverlayYUV box = {static_cast<uint8_t>(background % 256), colour.u, colour.v};
    // The box leaves two pixels at each side and one scaled row above and below: baseline 100,
    // scale 2 and tallest 7 fill rows 84 to 101 around text on 86 to 99, before any widening to
    // even.
    fillRect(x - 2, baseline - scale * (tallest + 1), textWidth + 4, scale * (tallest + 2), frame,
             box, chroma);
  }
  int32_t pen = x;
  for (const char* p = text; *p != '\0'; ++p) {
    // Stopping at the first refusal matters, as the pen has not moved and a narrower later
    // character could otherwise take the missing one's place.
    if (drawChar(*p, &pen, baseline, frame, colour, chroma, scale) != 0) {
      break;
    }
  }
}

void drawStringWithShadow(const char* text, int32_t x, int32_t baseline, const sOverlayFrame& frame,
                          _eColor colour, bool chroma, int32_t scale) {
  // The scale is settled here because it is also the shadow's displacement; a 0 passed on would
  // put the shadow exactly beneath the text.
  if (scale <= 0) {
    scale = OverlayDefaultScale(frame.height);
  }
  const sOverlayYUV ink = OverlayColour(colour);
  // Flipping the top bit moves luma by 128 without overflow: 235 becomes 107 and 16 becomes 144.
  const sOverlayYUV shadow = {static_cast<uint8_t>(ink.y ^ 0x80), ink.u, ink.v};
  // drawString leaves out a pass whose start lies past the frame.
  drawString(text, x + scale, baseline + scale, frame, shadow, chroma, scale, -1);
  drawString(text, x, baseline, frame, ink, chroma, scale, -1);
}

sOverlayYUV MapByteColour(uint8_t value) {
  const int32_t v = value;
  // Each channel is a ramp of slope 4, clamped to 0 and 255, whose centre is shifted along the
  // byte range. Byte 0 gives only blue at 128, byte 128 gives full green with red and blue at 128,
  // and byte 255 gives only red at 132.
  auto c4 = [](int32_t t) { return t < 0 ? 0 : std::min(4 * t, 255); };
  const int32_t r = c4(v < 192 ? v - 96 : 288 - v);
  const int32_t g = c4(v < 128 ? v - 32 : 224 - v);
  const int32_t b = c4(v < 64 ? v + 32 : 160 - v);
  return {static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

void drawMap(const sOverlayFrame& frame, int64_t x, int64_t y, const uint8_t* map,
             uint64_t mapStride, uint64_t mapWidth, uint64_t mapHeight, uint64_t cellSize) {
  // Even cells on an even origin keep each 2 x 2 block within one cell, so no chroma pair is
  // shared by two map values. A size of 1 becomes 0 and is refused, which also protects the
  // divisions below.
  cellSize &= ~uint64_t{1};
  if (cellSize < 2 || frame.chroma == nullptr || map == nullptr) {
    return;
  }
  const int64_t left = x & ~int64_t{1};
  const int64_t top = y & ~int64_t{1};
  const auto cell = static_cast<int64_t>(cellSize);
  // Clipped to the frame: the map's place comes from settings that nothing bounds.
  for (int64_t row = std::max<int64_t>(top, 0);
       row < std::min<int64_t>(top + cell * static_cast<int64_t>(mapHeight), frame.height);
       row += 2) {
    // Indexing from the unclipped origin keeps the map in place when it starts off the frame: with
    // top = -16 and cells of 8, frame row 0 reads map row 2.
    const uint8_t* cells = map + static_cast<uint64_t>((row - top) / cell) * mapStride;
    for (int64_t col = std::max<int64_t>(left, 0);
         col < std::min<int64_t>(left + cell * static_cast<int64_t>(mapWidth), frame.width);
         col += 2) {
      const sOverlayYUV colour = MapByteColour(cells[(col - left) / cell]);
      const auto c = static_cast<int32_t>(col);
      const auto r = static_cast<int32_t>(row);
      PutPixel(frame, c, r, colour, true);
      for (int32_t dr = 0; dr < 2; ++dr) {
        for (int32_t dc = 0; dc < 2; ++dc) {
          // PutPixel has set the block's pair and first luma; the rest are tested because a block
          // at an odd last row or column is cut by the frame.
          if (Inside(frame, c + dc, r + dr)) {
            PutLuma(frame, c + dc, r + dr, colour);
          }
        }
      }
    }
  }
}

}  // namespace irisk

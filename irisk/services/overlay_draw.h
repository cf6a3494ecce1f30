// Drawing straight into a 4:2:0 frame: text, lines, outlined and filled rectangles, false-colour
// maps, and the mean colour of a window. No state but the font, no allocation, no blending.
//
// Pixel (c, r) has its luma at luma[r x stride + c] and shares the chroma pair at
// chroma[(r / 2) x stride + (c & ~1)] (U, then V) with its 2 x 2 block; so whatever writes chroma
// keeps to even coordinates. A packed frame is one plane of Y, U, Y, V quads: outlines write
// quads there, everything else writes single luma bytes. Every coordinate gets the frame's
// offsets before it is drawn and clipped.
//
// Reentrant once the font table has been built (on first use of the text functions).
#pragma once

#include <cstdint>

#include "irisk/services/overlay_colours.h"

namespace irisk {

struct sOverlayFrame {
  uint8_t* luma = nullptr;    // or the whole Y,U,Y,V image of a packed frame
  uint8_t* chroma = nullptr;  // interleaved U,V at half resolution; may be null
  int32_t width = 0;          // pixels, even
  int32_t height = 0;
  uint32_t stride = 0;  // bytes per row of either plane
  bool packed = false;
  uint32_t xOffset = 0;
  uint32_t yOffset = 0;
};

struct sOverlayYUV {
  uint8_t y;
  uint8_t u;
  uint8_t v;
};

/// The colour of an overlay colour number; a number past the last draws as colour 0.
sOverlayYUV OverlayColour(_eColor colour);

/// A window given as fractions of the frame.
struct _sWindowtem {
  float x;
  float y;
  float width;
  float height;
};

/// The mean colour of a window and its RGB, each rounded and capped at 255 (RGB may be negative).
struct sOverlaySample {
  int32_t y, u, v;
  int32_t r, g, b;
};

/// The scale that text takes when it is given none: 1 below 360 rows, else (rows + 120) / 240.
int32_t OverlayDefaultScale(int32_t height);

/// All zero unless the chroma flag is set and the frame has a chroma plane and is not packed.
sOverlaySample getYUVRGB(int32_t x, int32_t y, int32_t w, int32_t h, const sOverlayFrame& frame,
                         bool chroma);
void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, const sOverlayFrame& frame,
              sOverlayYUV colour, bool chroma);
/// One pixel wide, two where a vertical line writes chroma. Endpoints are rounded up to even.
void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const sOverlayFrame& frame,
              sOverlayYUV colour, bool chroma);
/// The outline of a window, two pixels thick (three rows at the top and bottom of a packed
/// frame); nothing unless the window's width and height lie strictly between 0 and 1.
void drawWholeRect(const _sWindowtem& window, const sOverlayFrame& frame, sOverlayYUV colour,
                   bool chroma);
void drawWholeRect(const _sWindowtem& window, const sOverlayFrame& frame, _eColor colour,
                   bool chroma);
/// Draws one character standing on `baseline` and moves the pen past it. -1, pen unmoved, when
/// the frame has no rows or the glyph would reach the right edge. A scale of 0 or less is the
/// default one.
int drawChar(char c, int32_t* penX, int32_t baseline, const sOverlayFrame& frame,
             sOverlayYUV colour, bool chroma, int32_t scale);
/// Text up to the first character that does not fit; with a background of 0 or more, over a box
/// of that luma (mod 256) and the text's chroma.
void drawString(const char* text, int32_t x, int32_t baseline, const sOverlayFrame& frame,
                sOverlayYUV colour, bool chroma, int32_t scale, int32_t background);
/// Text over a shadow one scaled pixel down and right, whose luma is the text's moved by half the
/// range.
void drawStringWithShadow(const char* text, int32_t x, int32_t baseline, const sOverlayFrame& frame,
                          _eColor colour, bool chroma, int32_t scale);
/// A byte map in the jet scale, each cell `cellSize` (rounded down to even, at least 2) pixels
/// square, from (x, y) rounded down to even; the frame's offsets are not applied, and what falls
/// outside the frame is left out. Needs the chroma plane.
void drawMap(const sOverlayFrame& frame, int64_t x, int64_t y, const uint8_t* map,
             uint64_t mapStride, uint64_t mapWidth, uint64_t mapHeight, uint64_t cellSize);
/// The jet colour of a map byte.
sOverlayYUV MapByteColour(uint8_t value);

/// Glyphs of the overlay's font; characters without one are a blank three pixels wide.
struct sOverlayGlyph {
  char code;
  uint8_t width;
  uint8_t height;
  const char* bitmap;  // width x height characters, top row first, '#' on
};
const sOverlayGlyph& OverlayGlyph(char c);

}  // namespace irisk

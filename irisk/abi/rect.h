// Rectangles as the host's commands and the pipeline's records carry them.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// A rectangle in pixels.
struct sCIspRect {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};
ASSERT_OFFSET(sCIspRect, width, 8);
ASSERT_SIZE(sCIspRect, 16);

/// The same four words, under the name that the calls between filters use.
using sBTRect = sCIspRect;

/// A region by its corners: x0 and y0 inclusive, x1 and y1 exclusive, in pixels.
struct sBTRegion {
  uint32_t x0;
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
};
ASSERT_OFFSET(sBTRegion, x1, 8);
ASSERT_SIZE(sBTRegion, 16);

/// A rectangle in thousandths of the image: (0, 0, 1000, 1000) is all of it.
struct sCIspRectNormalized {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
};
ASSERT_OFFSET(sCIspRectNormalized, width, 4);
ASSERT_SIZE(sCIspRectNormalized, 8);

/// A rectangle in fractions of an image: (0, 0, 1, 1) is all of it.
struct sFloatRect {
  float x;
  float y;
  float width;
  float height;
};
ASSERT_SIZE(sFloatRect, 16);

/// The extent of an image or of a scaler's output, in pixels.
struct sRectSize {
  uint32_t width;
  uint32_t height;
};
ASSERT_SIZE(sRectSize, 8);

}  // namespace irisk

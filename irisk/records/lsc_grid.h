// The lens-shading grid that the shading filter hands the statistics filter with each frame: the
// grid's geometry in input pixels, the Bayer phase of its first pixel, and the gain table behind
// it. The layout is ours; the table follows the header in the same buffer.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sLSCGridBuffer {
  uint32_t intervalX;  // pixels between grid points
  uint32_t intervalY;
  uint32_t originX;  // the first grid point
  uint32_t originY;
  uint32_t spacingX;  // grid points across and down
  uint32_t spacingY;
  uint32_t firstPixel;  // eFEFirstPixelType
  uint32_t tableBytes;  // of the table that follows
};
ASSERT_OFFSET(sLSCGridBuffer, firstPixel, 24);
ASSERT_SIZE(sLSCGridBuffer, 32);

}  // namespace irisk

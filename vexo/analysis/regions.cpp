/*
 * Maps regions given relative to their own base onto the picture, then onto 16 x 16 blocks, and
 * can widen them there. The steps chain in that order: ScaleRegion, RegionBlocks, WidenRegion.
 */
#include "vexo/analysis/regions.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace vexo {
namespace {

int32_t Scale(int32_t value, uint32_t from, uint32_t to) {
  const float scaled =
      static_cast<float>(value) / static_cast<float>(from) * static_cast<float>(to);
  return base::SaturatingCast<int32_t>(scaled + 0.5);
}

// Grows both ends by a fifth of the length, cut off at 0 and `limit`; lengths below 5 gain
// nothing. The length is worked out first because it needs the old ends: 1 to 10 with limit 40 has
// margin 2, giving 11 + 2 = 13 for 0 to 12.
void WidenAxis(int32_t* first, int32_t* last, int32_t* length, int32_t limit) {
  const int32_t margin = *length / 5;
  *length = (*first >= margin ? *length + margin : *last + 1) + std::min(margin, limit - *last);
  *first = std::max(*first - margin, 0);
  *last = std::min(*last + margin, limit);
}

}  // namespace

sRect ScaleRegion(const sRect& region, uint32_t width, uint32_t height) {
  sRect scaled = region;
  scaled.iX = Scale(region.iX, region.iBase, width);
  scaled.iY = Scale(region.iY, region.iBase, height);
  scaled.iWidth = Scale(region.iWidth, region.iBase, width);
  scaled.iHeight = Scale(region.iHeight, region.iBase, height);
  scaled.iConfidence = base::WrappingMultiply(region.iConfidence, 100);
  return scaled;
}

sJOLVEKRect_blk RegionBlocks(const sRect& scaled) {
  const int32_t x0 = scaled.iX >> 4;
  const int32_t y0 = scaled.iY >> 4;
  const int32_t x1 = base::WrappingAdd(scaled.iX, scaled.iWidth) >> 4;
  const int32_t y1 = base::WrappingAdd(scaled.iY, scaled.iHeight) >> 4;
  return {x1 - x0 + 1, y1 - y0 + 1, x0, y0, x1, y1};
}

void WidenRegion(sJOLVEKRect_blk* blocks, uint32_t width, uint32_t height) {
  WidenAxis(&blocks->iX0, &blocks->iX1, &blocks->iWidth, width >> 4);
  WidenAxis(&blocks->iY0, &blocks->iY1, &blocks->iHeight, height >> 4);
}

}  // namespace vexo

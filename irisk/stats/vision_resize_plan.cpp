#include "irisk/stats/vision_resize_plan.h"

#include <algorithm>
#include <iterator>

#include "base/arithmetic.h"

namespace irisk {
namespace {

constexpr uint32_t kWideInput = 4096;
constexpr uint32_t kFixedWidth = 1104;
constexpr uint32_t kFixedHeights[] = {1315, 1312};
constexpr uint32_t kFixedPixelType = 1;
// The fixed setting: 276 x 328 to 216 x 256, steps of 1.28125 and their inverses in 16.16.
constexpr uint32_t kFixedSource[2] = {276, 328};
constexpr uint32_t kFixedValues[8] = {0, 0, 83968, 83968, 51150, 51150, 216, 256};
constexpr uint8_t kPixelTypeVision = 2;
constexpr uint8_t kFixedDownSize = 2;

struct sLevels {
  uint8_t level;
  uint8_t alternative;
};

// The halvings for a crop-to-output ratio. Above 128 the subsampler cannot follow, and the
// resizer alone takes it.
sLevels LevelsOf(uint32_t ratio) {
  if (ratio > 128) {
    return {0, 1};
  }
  if (ratio >= 64) {
    return {4, 4};
  }
  if (ratio >= 32) {
    return {3, 3};
  }
  if (ratio >= 4) {
    return {2, 2};
  }
  if (ratio >= 2) {
    return {1, 1};
  }
  return {0, 1};
}

uint32_t Ratio(uint32_t crop, uint32_t output) {
  return crop < output ? 1 : base::DivideOrZero(crop, output);
}

uint8_t FactorOf(uint8_t level) { return level > 0 ? static_cast<uint8_t>(level - 1) : 0; }

}  // namespace

sVisionResizePlan VisionResizePlan(const sVisionResizeInput& in) {
  sVisionResizePlan plan{};
  if (in.pixelTypeWord == kFixedPixelType && in.width == kFixedWidth &&
      std::ranges::find(kFixedHeights, in.height) != std::end(kFixedHeights)) {
    plan.fixed = true;
    plan.pixelType = kFixedDownSize;
    plan.subsampling = kFixedDownSize;
    plan.factorX = plan.factorY = 2;
    plan.srcWidth = kFixedSource[0];
    plan.srcHeight = kFixedSource[1];
    std::ranges::copy(kFixedValues, plan.fixedValues);
    return plan;
  }
  const bool wide = in.width > kWideInput;
  uint32_t rx = Ratio(in.crop.width, in.outputWidth);
  const uint32_t ry = Ratio(in.crop.height, in.outputHeight);
  if (wide) {
    rx >>= 1;
  }
  const bool alternative = in.altSubsample && in.pixelTypeWord == 0;
  const sLevels lx = LevelsOf(rx);
  const sLevels ly = LevelsOf(ry);
  uint8_t levelX = alternative ? lx.alternative : lx.level;
  uint8_t levelY = alternative ? ly.alternative : ly.level;
  uint8_t factorX = FactorOf(levelX);
  uint8_t factorY = FactorOf(levelY);
  plan.pixelType = in.pixelTypeWord != 0 ? kPixelTypeVision : 0;
  plan.subsampling = levelX != 0 || levelY != 0 ? 1 : 0;
  if (plan.subsampling != 0 && factorY != 0 && factorX == 0) {
    // The subsampler cannot halve more often vertically than horizontally: either the vertical
    // level comes down to one, or the horizontal goes up. The quotient is taken with the output
    // width, as the block's tuning does.
    if (levelY == 2 && base::DivideOrZero(in.crop.height >> 2, uint32_t{in.outputWidth}) < 4) {
      levelY = 1;
      factorX = factorY = 0;
    } else {
      ++levelX;
      factorX = 1;
    }
  }
  plan.levelX = levelX;
  plan.levelY = levelY;
  plan.factorX = factorX;
  plan.factorY = factorY;
  plan.wide = wide;
  uint32_t x = in.crop.x >> levelX;
  uint32_t w = in.crop.width >> levelX;
  const uint32_t y = in.crop.y >> levelY;
  const uint32_t h = in.crop.height >> levelY;
  uint32_t srcWidth = in.width >> levelX;
  if (wide) {
    x >>= 1;
    w >>= 1;
    srcWidth >>= 1;
  }
  plan.srcWidth = srcWidth;
  plan.srcHeight = in.height >> levelY;
  plan.x = static_cast<float>(x);
  plan.y = static_cast<float>(y);
  plan.w = static_cast<float>(w);
  plan.h = static_cast<float>(h);
  plan.enlargeX = w < in.outputWidth;
  plan.enlargeY = h < in.outputHeight;
  return plan;
}

}  // namespace irisk

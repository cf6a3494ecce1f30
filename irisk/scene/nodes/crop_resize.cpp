#include "irisk/scene/nodes/crop_resize.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The resize may shrink at most twice and enlarge at most four times.
inline constexpr float kLeastRatio = 0.5f;
inline constexpr float kGreatestRatio = 4.0f;

inline constexpr uint32_t kRowMask = 0x1FFE;     // an even row, 13 bits
inline constexpr uint32_t kColumnMask = 0x1FC0;  // a column on 64 pixels, 13 bits
inline constexpr uint32_t kEighthsMask = 0x7FFF;

// To the nearest integer, halves away from zero.
uint32_t Nearest(float value) { return base::SaturatingCast<uint32_t>(std::round(value)); }

struct Level {
  uint32_t index;
  float scale;  // level pixels per reference pixel
  float ratio;  // output pixels per level pixel
};

// The first level at which the output is at most twice smaller than the window; none when the
// window would have to grow more than fourfold first, or no level of the first four fits.
bool ChooseLevel(uint32_t referenceWidth, uint32_t referenceHeight,
                 const AcInputPyramidInfo& pyramid, uint32_t outputWidth, uint32_t outputHeight,
                 float w, float h, Level* level) {
  const uint32_t levels = std::min<uint32_t>(pyramid.numLevels, kAcPyramidLevels);
  for (uint32_t l = 0; l < levels; ++l) {
    const float s =
        std::min(static_cast<float>(pyramid.width[l]) / static_cast<float>(referenceWidth),
                 static_cast<float>(pyramid.height[l]) / static_cast<float>(referenceHeight));
    const float r = std::min(static_cast<float>(outputWidth) / std::max(w * s, 1.0f),
                             static_cast<float>(outputHeight) / std::max(h * s, 1.0f));
    if (r > kGreatestRatio) {
      return false;
    }
    if (r >= kLeastRatio) {
      *level = {l, s, r};
      return true;
    }
  }
  return false;
}

// Cuts the window out of the level: its first row even and first column on 64 pixels, so that the
// start positions stay small, and as many columns and rows as the resize reads.
void CutWindow(const AcInputPyramidInfo& pyramid, const Level& level, float w, float h,
               AcCropResizeCfg* config) {
  const uint32_t l = level.index;
  const uint32_t row = (config->lumaY0 >> 3) & kRowMask;
  const uint32_t column = (config->lumaX0 >> 3) & kColumnMask;
  // Samples of 10 bits take two bytes: the column part of the offsets doubles, the row part not.
  const uint32_t columnBytes = pyramid.format == 1 ? 2 * column : column;
  config->srcOffsetLuma = pyramid.stride[l].lumaStride * row + columnBytes;
  config->srcOffsetChroma = pyramid.stride[l].chromaStride * (row / 2) + columnBytes;
  config->lumaX0 = static_cast<uint16_t>(config->lumaX0 - column * 8);
  config->lumaY0 = static_cast<uint16_t>(config->lumaY0 - row * 8);
  config->chromaX0 = static_cast<uint16_t>((config->lumaX0 >> 1) & kEighthsMask);
  config->chromaY0 = static_cast<uint16_t>((config->lumaY0 >> 1) & kEighthsMask);
  config->srcWidth =
      std::min(pyramid.width[l] - column, base::SaturatingCast<uint32_t>(level.scale * w) + 63);
  config->srcHeight =
      std::min(pyramid.height[l] - row, base::SaturatingCast<uint32_t>(level.scale * h) + 1);
  config->enable = 1;
}

}  // namespace

uint32_t acCropResizeGenerateConfig(uint32_t referenceWidth, uint32_t referenceHeight,
                                    const AcInputPyramidInfo& pyramid, uint32_t outputWidth,
                                    uint32_t outputHeight, float x, float y, float w, float h,
                                    uint32_t options, AcCropResizeCfg* config) {
  config->enable = 0;
  if (x < 0 || y < 0 || static_cast<float>(referenceWidth) < x ||
      static_cast<float>(referenceHeight) < y) {
    return 0;
  }
  if (pyramid.format > 1) {
    VRM_LOG_ERROR("Unexpected srcPyrInfo.format!\n");
    return 0;
  }
  if (pyramid.numLevels == 0) {
    return 0;
  }
  Level level;
  if (!ChooseLevel(referenceWidth, referenceHeight, pyramid, outputWidth, outputHeight, w, h,
                   &level)) {
    return 0;
  }
  const uint32_t l = level.index;
  if (level.scale * x > static_cast<float>(pyramid.width[l]) - 1 ||
      level.scale * y > static_cast<float>(pyramid.height[l]) - 1) {
    return 0;
  }
  const uint32_t startX = Nearest(level.scale * x * 8);
  const uint32_t startY = Nearest(level.scale * y * 8);
  const uint32_t step = Nearest(16384 / level.ratio);  // 4096 to 32768
  config->pyrLevel = static_cast<uint8_t>(l);
  config->dstWidth = static_cast<uint16_t>(outputWidth);
  config->dstHeight = static_cast<uint16_t>(outputHeight);
  config->lumaX0 = static_cast<uint16_t>(startX);
  config->chromaX0 = static_cast<uint16_t>(startX >> 1);
  config->lumaY0 = static_cast<uint16_t>(startY);
  config->chromaY0 = static_cast<uint16_t>(startY >> 1);
  config->lumaStepX = config->lumaStepY = static_cast<uint16_t>(step);
  config->chromaStepX = config->chromaStepY = static_cast<uint16_t>(step >> 1);
  if ((options & kAcCropResizeCrop) == 0) {
    config->srcWidth = pyramid.width[l];
    config->srcHeight = pyramid.height[l];
    config->srcOffsetLuma = config->srcOffsetChroma = 0;
    return 1;
  }
  CutWindow(pyramid, level, w, h, config);
  return 1;
}

}  // namespace irisk

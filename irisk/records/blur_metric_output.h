// The blur metric's result for one frame, `sBlurMOutput`: the payload of a buffer of the
// blur-metric filter's output pool, which the contrast-focus filter reads. It is a copy of two
// blocks of the blur metric's context (its tile results, then its region descriptions), so its
// layout is fixed. 5472 bytes, no pointers.
//
// A "slot" of the focus engine is one pyramid level's description; an "object" is one of its four
// regions, in the order default, face, touch, other (the last is never enabled).
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kBlurMTiles = 16;
inline constexpr unsigned kBlurMRegions = 4;
inline constexpr unsigned kBlurMLevels = 3;
inline constexpr unsigned kBlurMMetrics = 4;  // sharpness L1, sharpness L2, confidence, extent

/// The four measures of one tile, each indexed by region.
struct sBlurMTileResult {
  float sharpnessL1[kBlurMRegions];
  float sharpnessL2[kBlurMRegions];
  float blurConf[kBlurMRegions];
  float blurExtent[kBlurMRegions];
};
ASSERT_SIZE(sBlurMTileResult, 64);

/// How one pyramid level lays its regions out; each array has one entry per region.
struct sBlurMLevelDesc {
  double x0[kBlurMRegions];
  double y0[kBlurMRegions];
  double x1[kBlurMRegions];
  double y1[kBlurMRegions];
  double width[kBlurMRegions];
  double height[kBlurMRegions];
  double subWinWidth[kBlurMRegions];
  double subWinHeight[kBlurMRegions];
  double maxTilesX[kBlurMRegions];  // the region's tile grid: their product is its tile count
  double maxTilesY[kBlurMRegions];
  int32_t tilesX[kBlurMRegions];
  int32_t tilesY[kBlurMRegions];
  double tileWidth[kBlurMRegions];
  double tileHeight[kBlurMRegions];
  struct sTileStarts {
    double x[kBlurMTiles];
    double y[kBlurMTiles];
  } tileStart[kBlurMRegions];
  int32_t enabled[kBlurMRegions];  // 1: the region was measured at this level
  float blurThreshold[kBlurMRegions];
};
ASSERT_OFFSET(sBlurMLevelDesc, maxTilesX, 256);
ASSERT_OFFSET(sBlurMLevelDesc, maxTilesY, 288);
ASSERT_OFFSET(sBlurMLevelDesc, tilesX, 320);
ASSERT_OFFSET(sBlurMLevelDesc, tileWidth, 352);
ASSERT_OFFSET(sBlurMLevelDesc, tileStart, 416);
ASSERT_OFFSET(sBlurMLevelDesc, enabled, 1440);
ASSERT_OFFSET(sBlurMLevelDesc, blurThreshold, 1456);
ASSERT_SIZE(sBlurMLevelDesc, 1472);

struct sBlurMOutput {
  sBlurMTileResult tile[kBlurMTiles];
  sBlurMLevelDesc level[kBlurMLevels];
  uint8_t usedLevel;  // 0 to 2: the level, and so the slot, whose results these are
  uint8_t reserved0[3];
  float thresholdSlope;  // blur threshold per lux
  float thresholdIntercept;
  uint16_t channel;
  uint16_t reserved1;
  uint32_t frameNumber;
  uint16_t lensPosition;  // where the lens stood when the frame was taken
  uint16_t lensUpdatePending;
  uint16_t lux;
  uint16_t isDefault;  // the regions in use: default, face, touch grid
  uint16_t isFace;
  uint16_t isTouch;
};
ASSERT_OFFSET(sBlurMOutput, level, 1024);
ASSERT_OFFSET(sBlurMOutput, usedLevel, 5440);
ASSERT_OFFSET(sBlurMOutput, thresholdSlope, 5444);
ASSERT_OFFSET(sBlurMOutput, channel, 5452);
ASSERT_OFFSET(sBlurMOutput, frameNumber, 5456);
ASSERT_OFFSET(sBlurMOutput, lensPosition, 5460);
ASSERT_OFFSET(sBlurMOutput, lux, 5464);
ASSERT_OFFSET(sBlurMOutput, isDefault, 5466);
ASSERT_OFFSET(sBlurMOutput, isFace, 5468);
ASSERT_OFFSET(sBlurMOutput, isTouch, 5470);
ASSERT_SIZE(sBlurMOutput, 5472);

}  // namespace irisk

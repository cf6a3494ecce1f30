// The records of the local tone-mapping computation: its per-frame switches, the statistics and
// frame parameters it reads, the curves and matrices it writes, and the block grid that lays the
// colour block's local-tone-mapping window over an image.
//
// The grid is 8 columns by 6 rows of blocks, block b = row x 8 + column. Local curves and models
// have 65 nodes at i/64, global curves 257 nodes at i/256; values are 0-1 unless a field says
// otherwise. The three compute records stay inside the image (driver and engine); the grid is read
// by the algorithm controls and the command controllers when they configure the window.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kLtmGridColumns = 8;
inline constexpr unsigned kLtmGridRows = 6;
inline constexpr unsigned kLtmBlocks = kLtmGridColumns * kLtmGridRows;
inline constexpr unsigned kLtmLocalNodes = 65;
inline constexpr unsigned kLtmGlobalNodes = 257;
inline constexpr unsigned kLtmLocalBins = 64;
inline constexpr unsigned kLtmGlobalBins = 256;
inline constexpr unsigned kLtmGlobalChannels = 4;
inline constexpr unsigned kLtmCcmEntries = 27;  // a 3 x 3 matrix, each coefficient three times

/// The computation's switches for one frame, set by the driver.
struct sLtmComputeMeta {
  uint8_t bypass;  // identity curves, no analysis
  uint8_t spatialCcmEnable;
  uint8_t referenceLevelEnable;
  uint8_t hlgEncoding;
  uint8_t hdrMode;
  uint8_t neutralTableEnable;
  int32_t levelSmoothPasses;  // passes of the grid smoothing of the block curves
  float levelSmoothWeight;    // centre weight of that smoothing
};

/// Statistics and frame parameters of one frame, as the driver derives them.
struct sLtmComputeInput {
  float localHistograms[kLtmBlocks][kLtmLocalBins];            // each sums to 1
  float globalHistograms[kLtmGlobalChannels][kLtmGlobalBins];  // each sums to 1
  float blockPeakLevel[kLtmBlocks];                            // thumbnail peak, 0-1
  float blockPeakLuma[kLtmBlocks];                             // luma of that sample, 0-1
  float thumbnailHistogram[kLtmLocalBins];                     // over the sample count
  float thumbnailHistogramScaled[kLtmLocalBins];               // luma times the ratio
  float thumbnailBinSum[kLtmLocalBins];  // luma sum per bin, 1/65535 units, over the count
  float reserved;
  float sceneLevel;  // at least 1
  float darkBinRatio;
  float clippedFraction;
  float exposureRatio;  // exposureRatio x gainB x gainC is the frame's total gain
  float gainB;
  float gainC;
  float halfExposureLevel;
  float gainRamp;
  float flareWeight;
  float whitePointGainR;
  float whitePointGainB;
  uint16_t gamutBoundaryRatio;  // 0-9
  float colourMatrix[9];        // row-major
  float spatialCcmWeights[kLtmBlocks];
  float spatialCcmStrength;
  uint64_t exposureIndex;  // passed through to the output
  float exposureLevel;     // exposure in seconds times the linear gain
};

/// The bits of `sLtmComputeOutput::validFlags`.
inline constexpr uint8_t kLtmValidNeutralTable = 0x01;
inline constexpr uint8_t kLtmValidSpatialCcm = 0x02;
inline constexpr uint8_t kLtmValidLocalCurves = 0x04;
inline constexpr uint8_t kLtmValidGlobalCurves = 0x08;
inline constexpr uint8_t kLtmValidGains = 0x10;
inline constexpr uint8_t kLtmValidAll = 0x1F;

/// What the computation writes for one frame; the driver clears it before each frame.
struct sLtmComputeOutput {
  float localCurves[kLtmBlocks][kLtmLocalNodes];
  float meanLocalCurve[kLtmLocalNodes];
  float globalCurve[kLtmGlobalNodes];
  float globalCurveEncoded[kLtmGlobalNodes];  // after the output transfer function
  float spatialCcm[kLtmBlocks][kLtmCcmEntries];
  float neutralTable[kLtmGlobalNodes];
  float referenceLevel;
  uint64_t exposureIndex;
  float curveGain;  // the share of the total gain that the curves carry
  float residualGain;
  uint8_t validFlags;
};

/// The layout of the 8 x 6 block grid over an image, from `CLTMComputeLTM52::GetLTMBlockSize`.
struct sLtmBlockGrid {
  uint32_t blockWidth;
  uint32_t blockHeight;
  int32_t startPhaseX;  // grid origin in blocks, negative 16.16
  int32_t startPhaseY;
  uint16_t gridStartX;
  uint16_t gridStartY;
  uint16_t gridEndX;
  uint16_t gridEndY;
  uint16_t gridWidth;
  uint16_t gridHeight;
  uint16_t gridColumns;  // 8
  uint16_t gridRows;     // 6
  uint16_t copyStartX;   // the same window again
  uint16_t copyStartY;
  uint16_t copyEndX;
  uint16_t copyEndY;
  uint16_t copyWidth;
  uint16_t copyHeight;
  uint16_t statBlocksX;
  uint16_t statBlocksY;
  uint32_t statStepX;  // a quarter block
  uint32_t statStepY;
  uint16_t outerStartX;  // the window of 8.5 by 6.5 blocks
  uint16_t outerStartY;
  uint16_t outerEndX;
  uint16_t outerEndY;
  uint16_t outerWidth;
  uint16_t outerHeight;
  uint16_t overlapWidth;  // one and a half blocks
  uint16_t overlapHeight;
  uint16_t blockWidth16;
  uint16_t blockHeight16;
  uint8_t areaShift;  // brings the overlap's area below 131072
};
ASSERT_OFFSET(sLtmBlockGrid, startPhaseX, 8);
ASSERT_OFFSET(sLtmBlockGrid, gridStartX, 16);
ASSERT_OFFSET(sLtmBlockGrid, gridColumns, 28);
ASSERT_OFFSET(sLtmBlockGrid, copyStartX, 32);
ASSERT_OFFSET(sLtmBlockGrid, statBlocksX, 44);
ASSERT_OFFSET(sLtmBlockGrid, statStepX, 48);
ASSERT_OFFSET(sLtmBlockGrid, outerStartX, 56);
ASSERT_OFFSET(sLtmBlockGrid, overlapWidth, 68);
ASSERT_OFFSET(sLtmBlockGrid, areaShift, 76);
ASSERT_SIZE(sLtmBlockGrid, 80);

/// The bits of `sLtmDriverMetaData::flags`.
inline constexpr uint8_t kLtmFlagHdrRatioValid = 0x01;
inline constexpr uint8_t kLtmFlagSpatialCcm = 0x02;
inline constexpr unsigned kLtmFlagCameraShift = 2;  // three bits
inline constexpr uint8_t kLtmFlagCameraMask = 0x1C;
inline constexpr uint8_t kLtmFlagReferenceLevel = 0x20;
inline constexpr uint8_t kLtmFlagUniformCurves = 0x40;

/// The facts of a frame that travel with the driver's result.
struct sLtmDriverMetaData {
  uint32_t frameNumber;
  uint8_t flags;
  float hdrRatio;
  float exposureGain;
  float brightnessValue;
  uint8_t flags2;  // pass-through bits for the output buffer's frame tag
};
ASSERT_OFFSET(sLtmDriverMetaData, hdrRatio, 8);
ASSERT_OFFSET(sLtmDriverMetaData, flags2, 20);
ASSERT_SIZE(sLtmDriverMetaData, 24);

}  // namespace irisk

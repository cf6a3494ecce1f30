// The records that a camera module's tuning object hands to the blocks that it tunes. A table's
// layout belongs to the block that reads it; where no block reads one yet, the record is only its
// size, and reserved.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/awb_engine.h"

namespace irisk {

/// Lens-shading modulation against the scene's brightness index: `count` (1-4) breakpoints,
/// descending, with their weights (1/256 of the full fall-off correction).
struct sLSCModulationTable {
  uint32_t count;
  uint32_t temporalStrength;  // 1/256 of the new index taken each frame
  uint32_t breakpoint[4];
  int32_t weight[4];
};
ASSERT_SIZE(sLSCModulationTable, 40);

/// Lens-shading modulation against the scene's lux: `points` pairs of lux and factor.
struct sLSCLuxModulationTable {
  uint32_t points;
  float lux[4];
  float factor[4];
};
ASSERT_SIZE(sLSCLuxModulationTable, 36);

/// Five records of tone-curve adaptation to lux.
struct sToneCurveLuxAdaptationTable {
  uint8_t reserved[5][34];
};
ASSERT_SIZE(sToneCurveLuxAdaptationTable, 170);

struct sToneCurveLuxAdaptationBias {
  uint8_t reserved[5][8];
};
ASSERT_SIZE(sToneCurveLuxAdaptationBias, 40);

/// The white-balance defaults of a sensor: four thresholds (the colour-correction desaturation
/// takes the first three, the pre-flash mix the third and fourth), four switches, the skin
/// desaturation's switch and value (1/256), and two tuning curves: the low-light white-point
/// blending and the colour-correction strength. A null curve leaves the filter's own.
struct sAWBParameters {
  uint16_t threshold[4];
  uint8_t fdAWBEnable;
  uint8_t spatialCCMEnable;
  uint8_t flickerAWBEnable;
  uint8_t unlockWPEnable;
  uint8_t skinDesatEnable;
  uint8_t reserved0;
  uint16_t skinDesatValue;
  const sTuningCurvePoint* lowLightWPBlending;
  const sTuningCurvePoint* ccmStrength;
  uint8_t reserved[8];
};
ASSERT_OFFSET(sAWBParameters, lowLightWPBlending, 16);
ASSERT_SIZE(sAWBParameters, 40);

struct sSNFSettings {
  uint8_t reserved[512];
};

struct sDPCSettings {
  uint8_t reserved[260];
};

struct sDemosaicParam {
  uint8_t reserved[136];
};

struct sLuxAdaptationTable {
  uint8_t reserved[180];
};

struct sTNRCoreParam {
  uint8_t reserved[68];
};

/// The tables whose size belongs to a block that does not read them yet: 64 bytes, our choice.
struct sTuningTable {
  uint8_t reserved[64];
};

/// The temporal filter's motion parameters t0..t28: gain points t0-t4 with factors t6-t10, points
/// of the second input t12-t14 with factors t15-t17, the five curves' spreads t18-t22 and
/// amplitudes t23-t27, and their common scale t28. t5 and t11 are not read.
struct sCTFTuningParam {
  float t[29];
};
ASSERT_SIZE(sCTFTuningParam, 116);

struct sHRDConfig {
  uint8_t enable[2];
  uint16_t values[14];
};
ASSERT_SIZE(sHRDConfig, 30);

struct sRVFConfig {
  uint8_t enable;
  uint8_t reserved;
  uint16_t values[8];
};
ASSERT_SIZE(sRVFConfig, 18);

/// Four 5 x 5 kernels of signed coefficients, row by row.
struct sBCFPurpleFringeCoeff {
  int8_t kernel[4][5][5];
};
ASSERT_SIZE(sBCFPurpleFringeCoeff, 100);

struct sFocusPeakTrackingSpeedTable {
  uint32_t pairs[11][2];
};
ASSERT_SIZE(sFocusPeakTrackingSpeedTable, 88);

/// Five polynomial coefficients and the shading centre as fractions of the image.
struct sLSCPolynomialCoeff {
  double coefficient[5];
  double centreX;
  double centreY;
};
ASSERT_SIZE(sLSCPolynomialCoeff, 56);

/// One band of a band-pass table of the focus statistics: the gains it serves and its taps. The
/// bands of the first table also carry, band n for the statistics' configuration n, the contrast
/// search's step and the lens model it is spaced in (the focus filter's new-statistics search).
struct sAfBandPassBand {
  uint32_t lowerGain;  // 8.8, inclusive
  uint32_t upperGain;
  int16_t horizontal[8];
  int16_t vertical[3];
  uint8_t reserved[6];
  int16_t searchStepBase;  // micrometres of focus distance between search positions
  uint8_t reserved2[6];
  uint32_t searchKnee;    // the model's knee, in its own units
  float searchSlope;      // below the knee; 0 or less selects the hyperbolic model
  float searchStepScale;  // a factor on the step
};
ASSERT_OFFSET(sAfBandPassBand, vertical, 24);
ASSERT_OFFSET(sAfBandPassBand, searchStepBase, 36);
ASSERT_OFFSET(sAfBandPassBand, searchKnee, 44);
ASSERT_OFFSET(sAfBandPassBand, searchSlope, 48);
ASSERT_OFFSET(sAfBandPassBand, searchStepScale, 52);
ASSERT_SIZE(sAfBandPassBand, 56);

/// One band of an IIR table of the focus statistics.
struct sAfIirBand {
  uint32_t lowerGain;  // 8.8, inclusive
  uint32_t upperGain;
  int16_t coefficient[6];
  uint8_t reserved[24];
};
ASSERT_SIZE(sAfIirBand, 44);

inline constexpr unsigned kAfBands = 8;
inline constexpr unsigned kAfLutEntries = 257;

/// The focus statistics' configuration, as a sensor's tuning gives it. The bit words are the
/// statistics block's switches, which the statistics filter hands on bit by bit.
struct sAfStatsConfig {
  uint32_t sumModeBits;
  uint32_t thresholdModeBits;
  uint32_t filterEnableBits;
  uint32_t iirBoundaryBits;
  uint32_t bandPassBits;
  int16_t bayer2Y[3];  // R, G, B in 1/16384
  uint16_t reserved0;
  struct sClip {
    uint16_t value;
    uint16_t reserved;
  } clipThreshold[3];  // the horizontal, camera-luma and Bayer-luma filters' clips
  uint32_t camYOutputBits;
  uint32_t bayerYOutputBits;
  uint32_t lut[kAfLutEntries];
  // The focus filter's tensor search: its quality threshold, its scan-level limit, and the
  // default position handed to the matrix search when the frame gives no estimate.
  float tensorStepScale;
  uint16_t tensorWeight;
  uint16_t defaultMatrixPosition;
  uint32_t gainRange[2];
  int16_t horizontal[4];  // the taps of each horizontal filter
  uint8_t reserved2[96];
  sAfBandPassBand bandPass[2][kAfBands];
  sAfIirBand iir[2][kAfBands];
};
ASSERT_OFFSET(sAfStatsConfig, thresholdModeBits, 4);
ASSERT_OFFSET(sAfStatsConfig, bandPassBits, 16);
ASSERT_OFFSET(sAfStatsConfig, bayer2Y, 20);
ASSERT_OFFSET(sAfStatsConfig, clipThreshold, 28);
ASSERT_OFFSET(sAfStatsConfig, camYOutputBits, 40);
ASSERT_OFFSET(sAfStatsConfig, lut, 48);
ASSERT_OFFSET(sAfStatsConfig, tensorStepScale, 1076);
ASSERT_OFFSET(sAfStatsConfig, tensorWeight, 1080);
ASSERT_OFFSET(sAfStatsConfig, defaultMatrixPosition, 1082);
ASSERT_OFFSET(sAfStatsConfig, gainRange, 1084);
ASSERT_OFFSET(sAfStatsConfig, horizontal, 1092);
ASSERT_OFFSET(sAfStatsConfig, bandPass, 1196);
ASSERT_OFFSET(sAfStatsConfig, bandPass[1], 1644);
ASSERT_OFFSET(sAfStatsConfig, iir, 2092);
ASSERT_OFFSET(sAfStatsConfig, iir[1], 2444);
ASSERT_SIZE(sAfStatsConfig, 2796);

/// A default black-level curve: up to three points of gain ratio and offset.
struct sBLCTuningCurvePoint {
  uint16_t count;
  uint16_t x[3];
  int16_t y[3];
};
ASSERT_OFFSET(sBLCTuningCurvePoint, x, 2);
ASSERT_OFFSET(sBLCTuningCurvePoint, y, 8);

/// The colour noise filter's strengths.
struct sCLRProcNFConfig {
  uint8_t mode;
  uint32_t strength[4];  // the first two scale with the gain
  uint8_t enable;
  uint16_t lumaStrength;
  uint32_t scale;
  uint8_t level;  // 0 to 2 by the gain
  uint8_t strong;
};

struct sCLRProcNFConfigUlve {
  uint32_t strength[6];
  uint16_t scale;
};

/// One tuned quantity of the noise and sharpening record: its value, and whether the tuning gives
/// one. The caller fills every slot with its default (value 128, not valid) before asking.
struct sIspNrTuningValue {
  uint8_t value;
  uint8_t valid;
};
ASSERT_SIZE(sIspNrTuningValue, 2);

/// The noise-reduction and sharpening tuning of a frame's conditions; the layout is ours.
struct sIspNrSharpeningTuning {
  sIspNrTuningValue rnfLevel;
  sIspNrTuningValue rnfStrength;
  sIspNrTuningValue mbnrLevel[10];
  sIspNrTuningValue mbnrStrength;
  sIspNrTuningValue ctfStrength;
  sIspNrTuningValue yshLevel;
  sIspNrTuningValue lceStrength;
};
ASSERT_SIZE(sIspNrSharpeningTuning, 32);

}  // namespace irisk

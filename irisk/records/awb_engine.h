// The white-balance engine's shared records: its schemes and colour spaces, the per-run parameter
// record that the engine hands its white-point core, the tuning curve of its weights, the
// calibration gains by colour temperature, the host's tuning-table entries as the commands carry
// them, and the sensor configuration that each channel of the filter keeps for matching another
// camera to it.
//
// Units: white points are chroma-histogram coordinates (bins; Q8 where stored as integers), gains
// Q12 (4096 = 1.0), calibration gains Q14 (16384 = 1.0), colour temperatures kelvin.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// How the engine finds its white point.
enum eAWBScheme : uint32_t {
  kAWBSchemeAuto = 1,
  kAWBSchemeGrayWorld = 2,
  kAWBSchemeTapToWB = 3,
  kAWBSchemeManual = 4,
};

/// The RGB colour space of the engine's colour-correction matrix.
enum eAWBColorspace : uint32_t {
  kAWBColorspaceSRGB = 0,
  kAWBColorspaceP3D65 = 1,
  kAWBColorspaceBT2020 = 2,
};

/// What a colour handed to the chroma mapping already is; the mapping enters at that step.
enum eAWBStatState : uint32_t {
  kAWBStatGains = 0,      // white-balance gains R, G, B
  kAWBStatLinearRGB = 1,  // linear R, G, B
  kAWBStatLinearRYB = 2,  // linear R, luma, B
  kAWBStatLogRYB = 3,     // through the log table
  kAWBStatRotated = 4,    // (unused, u, v)
};

/// The flicker detector's verdict as the exposure filter hands it on.
enum eAWBFlickerDetectionStatus : uint32_t {};

inline constexpr unsigned kAWBTuningCurvePoints = 8;

/// A small piecewise-linear tuning curve: x ascending, y Q8 (256 = 1.0).
struct sTuningCurvePoint {
  uint32_t count;  // 2 to 8
  uint32_t x[kAWBTuningCurvePoints];
  uint32_t y[kAWBTuningCurvePoints];
};
ASSERT_OFFSET(sTuningCurvePoint, x, 4);
ASSERT_OFFSET(sTuningCurvePoint, y, 36);
ASSERT_SIZE(sTuningCurvePoint, 68);

/// The parameters of one run of the white-point core. The engine keeps one for its filtered
/// search; a one-frame result runs on a fresh copy with `useCurrentOnly` set.
struct sAWBInternalParams {
  uint16_t lux;             // the ambient lux of the run
  uint8_t externalWP;       // a run had enough statistics, or another camera's point was adopted
  uint8_t lowStatsDecided;  // the low-light or low-statistics path set the point this run
  uint8_t useCurrentOnly;   // the prior pull takes this frame alone
  uint8_t reserved0[3];
  float masterDetection;  // the master camera's photometer detection weight, when adopted
  float mixScore;         // filtered mixed-lighting score
  float tint;             // filtered tint, bins of x
  float reportValue;      // the face pull's weight, reported x 256
  float priorX;           // the prior pull's last centroid
  float priorY;
  float histWPX;  // the histogram's own white point of the run, reported x 4096
  float histWPY;
  uint8_t reserved1[12];
  uint32_t gainWord;      // the frame's two sensor gains multiplied, 8.8
  uint32_t exposureWord;  // where the low-light blending curve is read
  float externalWPX;      // the run's result, or the adopted point
  float externalWPY;
};
ASSERT_OFFSET(sAWBInternalParams, masterDetection, 8);
ASSERT_OFFSET(sAWBInternalParams, histWPX, 32);
ASSERT_OFFSET(sAWBInternalParams, gainWord, 52);
ASSERT_OFFSET(sAWBInternalParams, externalWPX, 60);
ASSERT_SIZE(sAWBInternalParams, 68);

/// Colour-calibration gains of a module (Q14): R and B at 2500 K, then at 5000 K.
struct sCSensorCalGain {
  uint16_t r2500;
  uint16_t b2500;
  uint16_t r5000;
  uint16_t b5000;
};
ASSERT_SIZE(sCSensorCalGain, 8);

// The host's tuning entries, as the white-balance commands carry them (little-endian, packed).

inline constexpr unsigned kAWBChromaBinCount = 1024;  // 32 x 32, index y * 32 + x
inline constexpr unsigned kAWBLuxZones = 6;
inline constexpr unsigned kAWBZoneVertices = 5;
inline constexpr unsigned kAWBProjectionPoints = kAWBLuxZones * kAWBZoneVertices;
inline constexpr unsigned kAWBXToCCTEntries = 8;
inline constexpr unsigned kAWBSkinToWhiteEntries = 106;

/// The histogram weights of one lux zone.
struct PACKED sCIspCmdOrvakChAWBHistogramWeightEntry {
  int16_t lux;  // the zone's lower lux threshold
  uint8_t weight[kAWBChromaBinCount];
};
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramWeightEntry, 1026);

/// One vertex of a zone's white locus, Q8 bins.
struct sCIspCmdOrvakChAWBProjectionPointEntry {
  int16_t x;
  int16_t y;
};
ASSERT_SIZE(sCIspCmdOrvakChAWBProjectionPointEntry, 4);

/// One point of the white-point-x-to-temperature table: x descending, kelvin ascending.
struct sCIspCmdOrvakChAWBHistogramXToCCTLutEntry {
  uint16_t x;  // Q8 bins
  uint16_t y;  // Q8 bins
  uint16_t kelvin;
};
ASSERT_SIZE(sCIspCmdOrvakChAWBHistogramXToCCTLutEntry, 6);

/// The tint after the white point, per lux zone: tint = (offset - x * slope) / 256 bins.
struct sCIspCmdOrvakChAWBPostTintParamEntry {
  int16_t offset;
  int16_t slope;
  uint8_t reserved[4];
};
ASSERT_SIZE(sCIspCmdOrvakChAWBPostTintParamEntry, 8);

/// Where a skin colour lies for a white, Q8 bins.
struct sCIspCmdOrvakChAWBSkinToWhiteLUTEntry {
  uint16_t whiteX;
  uint16_t whiteY;
  uint16_t skinX;
  uint16_t skinY;
};
ASSERT_SIZE(sCIspCmdOrvakChAWBSkinToWhiteLUTEntry, 8);

/// The colour configuration of a camera that another camera's engine needs to render the
/// master's white point in it: its chroma mapping and its colour tuning.
struct sSlaveCameraColorConfig {
  int16_t cscMatrix1[9];  // elements 3-5 are the luma weights
  int16_t cscMatrix2[9];  // elements 3 and 6 are the log-chroma rotation
  uint16_t chromaOffset[2];
  uint32_t xScale;  // unsigned 16.16
  uint32_t yScale;
  uint16_t ccmLuxClip;
  int16_t ccm2DCoef[6][9];
  sCIspCmdOrvakChAWBHistogramXToCCTLutEntry xToCCTLut[kAWBXToCCTEntries];
  sCIspCmdOrvakChAWBProjectionPointEntry projectionPoint[kAWBProjectionPoints];
};
ASSERT_OFFSET(sSlaveCameraColorConfig, xScale, 40);
ASSERT_OFFSET(sSlaveCameraColorConfig, ccmLuxClip, 48);
ASSERT_OFFSET(sSlaveCameraColorConfig, xToCCTLut, 158);
ASSERT_OFFSET(sSlaveCameraColorConfig, projectionPoint, 206);
ASSERT_SIZE(sSlaveCameraColorConfig, 328);

/// The tail of each white-balance channel's state: what its commands told it about its sensor.
struct SensorConfigAWBParams {
  uint16_t idealCalibration[4];     // command 75
  uint16_t absoluteCalibration[4];  // command 73
  uint16_t calibrationBias[4];      // command 30; 0x4000 each by default
  uint16_t calibrationGain[4];      // derived; 0x4000 each by default
  uint32_t setFileVersion[2];       // command 69
  sSlaveCameraColorConfig colorConfig;
};
ASSERT_OFFSET(SensorConfigAWBParams, setFileVersion, 32);
ASSERT_OFFSET(SensorConfigAWBParams, colorConfig, 40);
ASSERT_SIZE(SensorConfigAWBParams, 368);

}  // namespace irisk

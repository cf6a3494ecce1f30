// The records that the lens calibrations return to the host, and that the host may hand back so
// that a later run continues from them. The host command layer copies them field by field into
// its replies; lengths are x 256 where a field says so.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr uint32_t kLensModuleSerialBytes = 18;

/// The field end-stop calibration of the focus lens, with the running fit of its gravity sag.
struct sLCApsFieldCalibration {
  uint16_t version;  // 2
  int16_t e;         // raw APS signals at the end stop
  int16_t w;
  int16_t drive;              // drive value at the end stop
  int16_t sensorTemperature;  // x 256
  uint8_t reserved[2];
  int32_t oisX;  // the stabiliser position used for the position computations
  int32_t oisY;
  int32_t reserved2;
  int32_t endStopBefore;      // with the calibration in force before the run
  int32_t endStopCalibrated;  // the focus device's, from the module calibration
  int32_t endStopNew;         // with the new raw offsets
  int32_t reserved3;
  uint8_t serial[kLensModuleSerialBytes];
  uint8_t reserved4[2];
  uint32_t flags;
  int32_t gravityZ;  // x 65536
  float fitMatrix[4];
  float fitRhs[2];
  uint32_t fitCount;
  float sag;     // fitted full gravity sag 2y x 256
  float offset;  // fitted offset x x 256
  float offsetFromNeutral;
  int32_t endStopStored;  // with the driver's stored recalibration values
  float commonModeHalf;
  float sagDifference;  // 2y x 256 less the calibrated sag x 256
};
ASSERT_OFFSET(sLCApsFieldCalibration, oisX, 12);
ASSERT_OFFSET(sLCApsFieldCalibration, endStopBefore, 24);
ASSERT_OFFSET(sLCApsFieldCalibration, serial, 40);
ASSERT_OFFSET(sLCApsFieldCalibration, flags, 60);
ASSERT_OFFSET(sLCApsFieldCalibration, fitMatrix, 68);
ASSERT_OFFSET(sLCApsFieldCalibration, fitCount, 92);
ASSERT_OFFSET(sLCApsFieldCalibration, endStopStored, 108);
ASSERT_SIZE(sLCApsFieldCalibration, 120);

/// The focus actuator's identified resonance and its gel model.
struct sLCAfIdentCalibration {
  uint16_t gelIdentified;
  uint8_t reserved[2];
  float fr;  // Hz x 256
  float q;   // x 256
  float gainRatio;
  float frDeviation;  // (nominal - identified) x 256
  float qDeviation;
  float gelResidues[2];  // of the smaller and the larger zero
  float gelZeros[2];
  uint8_t serial[kLensModuleSerialBytes];
  uint8_t reserved2[2];
  uint32_t flags;
};
ASSERT_OFFSET(sLCAfIdentCalibration, fr, 4);
ASSERT_OFFSET(sLCAfIdentCalibration, serial, 40);
ASSERT_OFFSET(sLCAfIdentCalibration, flags, 60);
ASSERT_SIZE(sLCAfIdentCalibration, 64);

/// The parameters of the APS start-up checks as the host sets and reads them.
struct sLCApsOffsetEstCal {
  uint32_t scheme;  // eLCAPSOffsetCorrScheme
  uint8_t forcedBackup;
  uint8_t endStopSearchRequested;
  uint8_t reserved[2];
  uint32_t window;          // samples
  int32_t offsetThreshold;  // x 256 when set, whole units when read
  int32_t upperMargin;
  int32_t lowerMargin;
  uint32_t searchLimit;  // samples
  uint32_t firstCommandSample;
  uint32_t firstCommandWait;  // samples
  uint32_t stepSize;
  uint32_t varianceThreshold;  // x 256 when set, whole units when read
};
ASSERT_OFFSET(sLCApsOffsetEstCal, window, 8);
ASSERT_OFFSET(sLCApsOffsetEstCal, varianceThreshold, 40);
ASSERT_SIZE(sLCApsOffsetEstCal, 44);

/// What the APS start-up checks found. The host reads the fields by their widths; the order of
/// the values within them is ours.
struct sLCApsStartupCalStats {
  uint16_t runMode;
  uint8_t hardSaturation;
  uint8_t reserved;
  uint32_t status;
  uint8_t endStopFound;
  uint8_t reserved2[3];
  float offsetEstimate[4];  // the device's estimate twice, then its two other values
  float accelerationVariance;
  float largestAcceleration;  // g
  float gravityZRange;
  float rotationVariance;
  uint32_t amplitude[3];  // sensor codes: E, W and the larger
  uint32_t reserved3;
};
ASSERT_OFFSET(sLCApsStartupCalStats, status, 4);
ASSERT_OFFSET(sLCApsStartupCalStats, endStopFound, 8);
ASSERT_OFFSET(sLCApsStartupCalStats, offsetEstimate, 12);
ASSERT_OFFSET(sLCApsStartupCalStats, rotationVariance, 40);
ASSERT_OFFSET(sLCApsStartupCalStats, amplitude, 44);
ASSERT_SIZE(sLCApsStartupCalStats, 60);

/// The stabiliser's identified resonance per axis.
struct sLCZulpIdentCalibration {
  uint16_t reserved;
  uint8_t reserved2[2];
  float frX;  // Hz x 256
  float qX;
  float gainX;
  float frY;
  float qY;
  float gainY;
  float frXDeviation;  // (nominal - identified) x 256
  float qXDeviation;
  float frYDeviation;
  float qYDeviation;
  uint8_t serial[kLensModuleSerialBytes];
  uint8_t reserved3[2];
  uint32_t flags;
};
ASSERT_OFFSET(sLCZulpIdentCalibration, serial, 44);
ASSERT_OFFSET(sLCZulpIdentCalibration, flags, 64);
ASSERT_SIZE(sLCZulpIdentCalibration, 68);

/// How the stabiliser's position moves the focus reading, z = c0 + c1 x + c2 x² + c3 y + c4 xy +
/// c5 y², at two reference focus positions.
struct sLCApsZulpIntrCalibration {
  uint16_t reserved;
  uint8_t reserved2[2];
  float coefficients[2][5];   // c1 .. c5
  float constantPosition[2];  // x 256
  float spread[2];            // x 256
  uint8_t serial[kLensModuleSerialBytes];
  uint8_t reserved3[2];
  uint32_t flags;
};
ASSERT_OFFSET(sLCApsZulpIntrCalibration, constantPosition, 44);
ASSERT_OFFSET(sLCApsZulpIntrCalibration, serial, 60);
ASSERT_OFFSET(sLCApsZulpIntrCalibration, flags, 80);
ASSERT_SIZE(sLCApsZulpIntrCalibration, 84);

/// The stabiliser's measured end stops and their distance from the module's.
struct sLCZulpEndStopCalibration {
  uint16_t reserved;
  uint8_t reserved2[2];
  int32_t measured[4];    // x+, x-, y+, y-
  int32_t difference[4];  // module's less measured, in the same order
  uint8_t serial[kLensModuleSerialBytes];
  uint8_t reserved3[2];
  uint32_t flags;
};
ASSERT_OFFSET(sLCZulpEndStopCalibration, difference, 20);
ASSERT_OFFSET(sLCZulpEndStopCalibration, serial, 36);
ASSERT_OFFSET(sLCZulpEndStopCalibration, flags, 56);
ASSERT_SIZE(sLCZulpEndStopCalibration, 60);

}  // namespace irisk

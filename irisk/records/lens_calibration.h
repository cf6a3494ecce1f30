// A camera module's lens calibration as its calibration memory gives it: the optical-stabiliser
// record `sOisCalData` here, and the focus records of aps_calibration.h. The sensor drivers and
// the calibration parsers fill them from the module's memory, each writing only its own fields;
// the actuator drivers, the lens models and the lens controller copy them whole and read them by
// name, so every user shares this one layout.
//
// The field names are the section parsers'. Where the whole-image parsers or the lens controller
// call a field otherwise, the comment says "also: ..." with their names.
//
// Little-endian. "Q24.8" and "Q16.16" are signed 32-bit values with 8 and 16 fraction bits;
// lengths are micrometres.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/aps_calibration.h"

namespace irisk {

/// One axis of the stabiliser's visco-elastic model.
struct sOisViscoElastic {
  float tau1, tau2;  // s
  float rho1, rho2;
  float resFreqHz, resFreqQ;
  float temp;  // the calibration temperature, °C
};
ASSERT_SIZE(sOisViscoElastic, 28);

/// The optical-stabiliser calibration of one module: 356 bytes. Pairs are X then Y.
struct sOisCalData {
  /// Bits 0 and 1: the stabilisation section's layout (bit 1 chooses the quadratic model); bit 3:
  /// the new calculation (also set by the sensor drivers to pick their second formula); bit 4:
  /// Hall axes swapped; bit 5: contact hard stops valid; bits 6 and 7 (0b01): the project's model
  /// was computed; bit 6 also enables electrostatic detection and bit 7 its buffer in the lens
  /// controller. Also: calFlags, flags.
  uint8_t oisFlags;
  uint8_t reserved0[3];
  int32_t hToMicrons[2];  // Hall counts to micrometres, Q16.16; also: hToMicronsX, hToMicronsY
  // The coil drive's coupling into the Hall reading: Q16.16 from the calibration parsers, 8
  // fraction bits from the IMX303 and IMX343 loaders. Also: emCouplingX, emCouplingY.
  int32_t emCoupling[2];
  int32_t neutralHallPosition[2];  // Q24.8; also: neutralHallPositionX, neutralHallPositionY
  int16_t micronsToB[2];           // coil drive per micrometre, Q8.8; also: micronsToBX, ...Y
  float radiansFromXtoH[2];        // from the X axis to each Hall axis
  float radiansFromXtoB[2];        // from the X axis to each coil axis
  float hToBScaling[2];            // also: hToBXScaling, hToBYScaling
  float emCorrection[2];           // also: emXCorrection, emYCorrection
  // Mechanical and contact hard stops, Q24.8 µm.
  union {
    struct {
      int32_t hardStopPX, hardStopNX, hardStopPY, hardStopNY;
    };
    int32_t hardStops[4];
  };
  union {
    struct {
      int32_t contactHardStopPX, contactHardStopNX, contactHardStopPY, contactHardStopNY;
    };
    int32_t contactHardStops[4];
  };
  uint16_t hallOffsetTrim[2];
  float zulp_BzH_emCoupling_n[2];  // the focus coil's coupling into the Hall readings
  float zulp_BzH_emCoupling_p[2];
  uint8_t autofocusDampingGel;  // non-zero: present
  uint8_t torviDampingGel;
  uint8_t reserved1[2];
  float hallScale;  // a per-module Hall scale that only the device drivers read
  float vcmSensitivity;
  uint16_t vcmStartStepDAC;
  uint8_t vcmStartStepValid;
  uint8_t reserved2;
  // Hall and coil quadratic terms, each (first order, second order).
  float zulp_H0_quad_y[2], zulp_H1_quad_x[2], zulp_B1_quad_y[2], zulp_B2_quad_x[2];
  float zulp_H1_quad_y[2], zulp_H0_quad_x[2];
  // The stabiliser's resonance: also the lens controller's Torvi resonance frequency and Q;
  // apsInteractionCoef.
  float zulpCoefA[2];  // Hz
  float zulpCoefB[2];  // Q
  // The focus sensor's resonance seen on X and Y.
  float apsXResFreq, apsYResFreq;
  float apsXResQFactor, apsYResQFactor;
  sOisViscoElastic viscoElasticX, viscoElasticY;
  int32_t veModelVersion;  // the number of visco-elastic terms (0-2); also: viscoElasticTermCount
  uint8_t veValid;         // also: viscoElasticSecondTerm
  uint8_t reserved3[3];
  float calFudgeFactor;            // divides the measured sensitivities
  int32_t oisControllerVersion;    // also: controllerVersion
  int32_t oisControllerVersionIL;  // with the actuator's inner loop; also: controllerVersionIL
  uint8_t focusActuatorId;         // from the build information
  uint8_t zulp_Hall_Spin_Mode;
  uint8_t reserved4[2];
  int32_t signHx[2];     // Hall polarity, +1 or -1
  int32_t oisLoopParam;  // also: contactHardStopMargin
  uint8_t oisModeFlag;
  uint8_t reserved5[3];
  int32_t neutralHallPositionCopy[2];  // Q24.8
  float contactLimits[8];
  float zulpControlParam;
  uint8_t oisProjectFlag;  // 1 unless the camera project is 0x49
  uint8_t reserved6[3];
};
ASSERT_OFFSET(sOisCalData, hToMicrons, 4);
ASSERT_OFFSET(sOisCalData, emCoupling, 12);
ASSERT_OFFSET(sOisCalData, neutralHallPosition, 20);
ASSERT_OFFSET(sOisCalData, micronsToB, 28);
ASSERT_OFFSET(sOisCalData, radiansFromXtoH, 32);
ASSERT_OFFSET(sOisCalData, emCorrection, 56);
ASSERT_OFFSET(sOisCalData, hardStopPX, 64);
ASSERT_OFFSET(sOisCalData, hardStopNY, 76);
ASSERT_OFFSET(sOisCalData, contactHardStopPX, 80);
ASSERT_OFFSET(sOisCalData, hallOffsetTrim, 96);
ASSERT_OFFSET(sOisCalData, zulp_BzH_emCoupling_n, 100);
ASSERT_OFFSET(sOisCalData, autofocusDampingGel, 116);
ASSERT_OFFSET(sOisCalData, hallScale, 120);
ASSERT_OFFSET(sOisCalData, vcmStartStepDAC, 128);
ASSERT_OFFSET(sOisCalData, zulp_H0_quad_y, 132);
ASSERT_OFFSET(sOisCalData, zulp_H0_quad_x, 172);
ASSERT_OFFSET(sOisCalData, zulpCoefA, 180);
ASSERT_OFFSET(sOisCalData, zulpCoefB, 188);
ASSERT_OFFSET(sOisCalData, apsXResFreq, 196);
ASSERT_OFFSET(sOisCalData, viscoElasticX, 212);
ASSERT_OFFSET(sOisCalData, viscoElasticY, 240);
ASSERT_OFFSET(sOisCalData, veModelVersion, 268);
ASSERT_OFFSET(sOisCalData, calFudgeFactor, 276);
ASSERT_OFFSET(sOisCalData, oisControllerVersion, 280);
ASSERT_OFFSET(sOisCalData, focusActuatorId, 288);
ASSERT_OFFSET(sOisCalData, signHx, 292);
ASSERT_OFFSET(sOisCalData, oisLoopParam, 300);
ASSERT_OFFSET(sOisCalData, oisModeFlag, 304);
ASSERT_OFFSET(sOisCalData, neutralHallPositionCopy, 308);
ASSERT_OFFSET(sOisCalData, contactLimits, 316);
ASSERT_OFFSET(sOisCalData, zulpControlParam, 348);
ASSERT_OFFSET(sOisCalData, oisProjectFlag, 352);
ASSERT_SIZE(sOisCalData, 356);

/// Bit 3 of `sOisCalData::oisFlags`: the record was decoded with the second formula.
inline constexpr uint8_t kOisCalSecondFormula = 1u << 3;

}  // namespace irisk

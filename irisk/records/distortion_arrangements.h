// The older arrangements of the distortion and extrinsic records, as the whole-image calibration
// parsers write them. `sDistortionCalDataC303` is `sDistortionCalData` under the layout versions
// 0xC303 to 0xC305, with its five focus charts (`sDistortionChartC3`); `sExtBaseCalDataFlat` is
// `sExtBaseCalData` under the versions 0x9010 and 0x9020, one double per value. Each has the size
// of the record it arranges and is copied into it whole; the distortion driver tells the
// arrangements apart by the first word.
//
// Little-endian, packed: the doubles follow a 32-bit version word, at offsets of 4 modulo 8.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/distortion_records.h"

namespace irisk {

/// The distortion record under versions 0xC303 (whole-image layout 1), 0xC304 (2) and 0xC305
/// (3): 1768 bytes. Each coefficient array holds the orders 2, 4, ..., 14 in its elements 0 to 6
/// (`base_approx_order_2` is `base_approx[0]`); element 7 is never written.
struct PACKED sDistortionCalDataC303 {
  uint32_t calDataVersion;
  double errReprojectionMean;  // pixels
  double errReprojectionMax;
  double efl;     // effective focal length, mm
  double radius;  // the largest valid radius
  double oc_X;    // optical centre
  double oc_Y;
  double dis_oc_x;  // distortion centre
  double dis_oc_y;
  uint8_t reserved0[224];  // the coefficient groups of the 0xC302 arrangement
  double base_approx_inverse[8];
  double dynamic_approx_inverse[8];
  double base_approx[8];
  double dynamic_approx[8];
  sDistortionChartC3 Chart400;
  sDistortionChartC3 Chart700;
  sDistortionChartC3 Chart1000;
  sDistortionChartC3 Chart1500;
  sDistortionChartC3 Chart2000;
  double apsModelLinearM;  // the position sensor's linear model
  double apsModelLinearB;
  // The lens-temperature model, from layout 3 on.
  double apsOpticalOffset;
  double lensTempEFLTempCo_um_degC;
  double lensTempEFLTempCo_mA_ohm;
  double lensTempEFLTempCo_um_ohm;
  double lensTempT1EFLmm;
  double lensTempT1Bz_mA;
  double lensTempT1AFRESohm;
  double lensTempT1ze_um;
  double lensTempT1degC;
  double lensTempChangeEFLmm;
  double lensTempChangeBz_mA;
  double lensTempChangeAFRESohm;
  double lensTempChangeze_um;
  double lensTempChangedegC;
  double pixSize_um;
  double temperature;  // the sensor temperature of the 1000-mm chart at focus position 3
  uint8_t reserved1[8];
  uint8_t calibrationPosture;  // from the dual-camera block; 1 makes the driver correct for it
  uint8_t reserved2;
  uint16_t outputWidth[3];
  uint16_t outputHeight4x3[3];
  uint16_t outputHeight16x9[3];
  double pixSize_nm;
};
ASSERT_OFFSET(sDistortionCalDataC303, dis_oc_y, 0x3C);
ASSERT_OFFSET(sDistortionCalDataC303, base_approx_inverse, 0x124);
ASSERT_OFFSET(sDistortionCalDataC303, dynamic_approx_inverse, 0x164);
ASSERT_OFFSET(sDistortionCalDataC303, base_approx, 0x1A4);
ASSERT_OFFSET(sDistortionCalDataC303, dynamic_approx, 0x1E4);
ASSERT_OFFSET(sDistortionCalDataC303, Chart400, 0x224);
ASSERT_OFFSET(sDistortionCalDataC303, apsModelLinearM, 0x634);
ASSERT_OFFSET(sDistortionCalDataC303, apsOpticalOffset, 0x644);
ASSERT_OFFSET(sDistortionCalDataC303, pixSize_um, 0x6B4);
ASSERT_OFFSET(sDistortionCalDataC303, temperature, 0x6BC);
ASSERT_OFFSET(sDistortionCalDataC303, calibrationPosture, 0x6CC);
ASSERT_OFFSET(sDistortionCalDataC303, outputWidth, 0x6CE);
ASSERT_OFFSET(sDistortionCalDataC303, pixSize_nm, 0x6E0);
static_assert(sizeof(sDistortionCalDataC303) == sizeof(sDistortionCalData));

inline constexpr uint32_t kDistCalVersionV1 = 0xC303;
inline constexpr uint32_t kDistCalVersionV2 = 0xC304;
inline constexpr uint32_t kDistCalVersionV3 = 0xC305;

/// The extrinsic record under versions 0x9010 and 0x9020: one lens's pose against the other's, the
/// chart distances, the residuals and the thermal models of both lenses. 384 bytes. Lengths in
/// mm, angles in radians.
struct PACKED sExtBaseCalDataFlat {
  uint32_t extVersion;
  double transX, transY, transZ;
  double rotX, rotY, rotZ;
  double disChart400, disChart700, disChart1000, disChart1500, disChart2000;
  double errEuclideanMean, errParallelMean, errPerpendicularMean;
  double errEuclideanMax, errParallelMax, errPerpendicularMax;
  double wideThermCoefOrder0, wideThermCoefOrder1, wideThermCoefOrder2, wideThermCoefOrder3,
      wideThermCoefOrder4;
  double teleThermCoefOrder0, teleThermCoefOrder1, teleThermCoefOrder2, teleThermCoefOrder3;
  double teleDEFLdt, teleTempCorrectedEFL, teleTempCorrectedTemp;
  double wideDEFLdt, wideTempCorrectedEFL, wideTempCorrectedTemp;
  double refTemp;
  double wideAPSEFL, wideAPSOffset;
  double teleAPSEFL, teleAPSOffset;
  uint8_t reserved[84];
};
ASSERT_OFFSET(sExtBaseCalDataFlat, transX, 4);
ASSERT_OFFSET(sExtBaseCalDataFlat, disChart400, 52);
ASSERT_OFFSET(sExtBaseCalDataFlat, wideThermCoefOrder0, 140);
ASSERT_OFFSET(sExtBaseCalDataFlat, teleDEFLdt, 212);
ASSERT_OFFSET(sExtBaseCalDataFlat, refTemp, 260);
ASSERT_OFFSET(sExtBaseCalDataFlat, teleAPSOffset, 292);
static_assert(sizeof(sExtBaseCalDataFlat) == sizeof(sExtBaseCalData));

inline constexpr uint32_t kExtCalVersionV1 = 0x9010;
inline constexpr uint32_t kExtCalVersionFlat = 0x9020;

}  // namespace irisk

// The lens-distortion records: a camera module's distortion calibration `sDistortionCalData` with
// its focus charts `sDistortionChartC3`, and extrinsic calibration `sExtBaseCalData`, as its
// calibration memory gives them, and the static distortion `sDistStatic` that the distortion
// drivers derive from a calibration and hand to algorithm control and the capture wrappers.
//
// The calibration records are versioned by their first word, and the version decides where each
// value lies; the distortion drivers read them through one table of positions per version family.
// The body of the newest family (49926) is also laid out here by name, because algorithm control
// takes its GDC polynomials from it directly. Its doubles sit at offsets of 4 modulo 8, so that
// view is packed.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/gdc_config.h"

namespace irisk {

/// The calibration versions that carry a distortion model the drivers accept.
inline constexpr uint32_t kDistCalVersionFirst = 49921;   // 0xC301
inline constexpr uint32_t kDistCalVersionC306 = 49926;    // 0xC306
inline constexpr uint32_t kDistCalVersionSingle = 50177;  // 0xC401, single-precision values

/// One focus chart of a distortion calibration, as the older layouts embed five of them (the
/// charts at 400, 700, 1000, 1500 and 2000 mm): 208 bytes.
struct sDistortionChartC3 {
  double mag_oc_x, mag_oc_y;  // the chart's magnification centre
  double focus1_pfl, focus2_pfl, focus3_pfl, focus4_pfl, focus5_pfl;  // PFL at five focus positions
  double focus1DAC, focus2DAC, focus3DAC, focus4DAC, focus5DAC;       // the focus drive there
  double focus1_pfl_zestimate, focus2_pfl_zestimate, focus3_pfl_zestimate, focus4_pfl_zestimate,
      focus5_pfl_zestimate;
  double focus1_sensor_temp, focus2_sensor_temp, focus3_sensor_temp, focus4_sensor_temp,
      focus5_sensor_temp;
  double reserved[2];
  double chartDistanceA, chartDistanceB;  // two signed 16-bit calibration values of the chart
};
ASSERT_OFFSET(sDistortionChartC3, focus1_pfl, 16);
ASSERT_OFFSET(sDistortionChartC3, focus1DAC, 56);
ASSERT_OFFSET(sDistortionChartC3, focus1_pfl_zestimate, 96);
ASSERT_OFFSET(sDistortionChartC3, focus1_sensor_temp, 136);
ASSERT_OFFSET(sDistortionChartC3, chartDistanceA, 192);
ASSERT_SIZE(sDistortionChartC3, 208);

/// A module's distortion calibration: 1768 bytes, byte for byte as the host's distortion reply
/// carries it. Lengths in mm unless marked.
struct sDistortionCalData {
  uint32_t version;
  union {
    uint8_t body[1764];
    // Version 49926 (0xC306), the arrangement of the section parsers.
    struct PACKED {
      double efl;     // effective focal length
      double radius;  // the largest valid radius
      double oc_X;    // optical centre from the sensor centre
      double oc_Y;
      double dis_oc_x;  // the distortion centre
      double dis_oc_y;
      // Radial polynomials, inverse and forward, of the static base part and the focus-dependent
      // part; each coefficient's order is in the matching order array.
      double baseInverseCoef[kGdcPolynomialTerms];
      double dynInverseCoef[kGdcPolynomialTerms];
      double baseCoef[kGdcPolynomialTerms];
      double dynCoef[kGdcPolynomialTerms];
      uint8_t basePolynomialOrder[kGdcPolynomialTerms];
      uint8_t dynPolynomialOrder[kGdcPolynomialTerms];
      double apsChartValues[8];  // 0 to 3 feed the focus record; 6 is also the temperature
      double apsModelLinearM;    // the lens position's linear model of the distortion
      double apsModelLinearB;
      double apsOpticalOffset;
      double focusPFLChartMin, focusPFLChartMax;  // the focus chart range
      double pixSize_um;
      double auxLensValue;  // the output scale of the distortion engine
      uint8_t reserved0[0x6BC - 0x1BC];
      // Both arrangements end alike.
      double temperature;
      uint8_t reserved1[8];
      uint8_t calibrationPosture;  // 1: calibrated in the other posture (position ours)
      uint8_t reserved2;
      uint16_t outputWidth[3];       // corrected output sizes: primary, secondary, unused
      uint16_t outputHeight4x3[3];   // for aspect ratios up to 1.4
      uint16_t outputHeight16x9[3];  // for wider ones
      double pixSize_nm;
    };
  };
};
ASSERT_SIZE(sDistortionCalData, 1768);
ASSERT_OFFSET(sDistortionCalData, efl, 0x004);
ASSERT_OFFSET(sDistortionCalData, oc_X, 0x014);
ASSERT_OFFSET(sDistortionCalData, dis_oc_x, 0x024);
ASSERT_OFFSET(sDistortionCalData, baseInverseCoef, 0x034);
ASSERT_OFFSET(sDistortionCalData, dynCoef, 0x0F4);
ASSERT_OFFSET(sDistortionCalData, basePolynomialOrder, 0x134);
ASSERT_OFFSET(sDistortionCalData, apsChartValues, 0x144);
ASSERT_OFFSET(sDistortionCalData, apsModelLinearM, 0x184);
ASSERT_OFFSET(sDistortionCalData, focusPFLChartMin, 0x19C);
ASSERT_OFFSET(sDistortionCalData, pixSize_um, 0x1AC);
ASSERT_OFFSET(sDistortionCalData, auxLensValue, 0x1B4);
ASSERT_OFFSET(sDistortionCalData, temperature, 0x6BC);
ASSERT_OFFSET(sDistortionCalData, calibrationPosture, 0x6CC);
ASSERT_OFFSET(sDistortionCalData, outputWidth, 0x6CE);
ASSERT_OFFSET(sDistortionCalData, outputHeight4x3, 0x6D4);
ASSERT_OFFSET(sDistortionCalData, outputHeight16x9, 0x6DA);
ASSERT_OFFSET(sDistortionCalData, pixSize_nm, 0x6E0);

/// The camera pairs of the per-pair extrinsic arrangement.
inline constexpr uint32_t kExtCalPairs = 3;  // "TELE_WIDE", "WIDE_SWIDE", a third
inline constexpr uint32_t kExtCalVersionPairs = 0x9030;

/// A module's extrinsic calibration: the pose of one lens against another, 384 bytes. Its layout
/// depends on the version word; the distortion driver reads it by position.
struct sExtBaseCalData {
  uint32_t version;
  union {
    uint8_t body[380];
    // Version 0x9030, the section parsers' arrangement: each value once per camera pair, in mm
    // and degrees.
    struct PACKED {
      double transX[kExtCalPairs], transY[kExtCalPairs], transZ[kExtCalPairs];
      double rotX[kExtCalPairs], rotY[kExtCalPairs], rotZ[kExtCalPairs];
      uint8_t pairValid[kExtCalPairs];
      uint8_t reserved0;
      double DEFLdt;  // the focal length's change with temperature
      double tempCorrectedEFL;
      double tempCorrectedTemp;
      double refTemp;
      uint8_t convertedModel;  // the coordinate model the values follow: 3 once converted
    };
  };
};
ASSERT_SIZE(sExtBaseCalData, 384);
ASSERT_OFFSET(sExtBaseCalData, transX, 0x04);
ASSERT_OFFSET(sExtBaseCalData, rotZ, 0x7C);
ASSERT_OFFSET(sExtBaseCalData, pairValid, 0x94);
ASSERT_OFFSET(sExtBaseCalData, DEFLdt, 0x98);
ASSERT_OFFSET(sExtBaseCalData, refTemp, 0xB0);
ASSERT_OFFSET(sExtBaseCalData, convertedModel, 0xB8);

/// A lens's static distortion: 1880 bytes.
struct sDistStatic {
  float pixelSizeMm;
  uint8_t valid;           // the extrinsic matrix is set
  double extrinsic[3][4];  // [R | R t]; identity with zero translation by default
  float focalPx;           // focal length / pixel size
  sDistortionCalData cal;  // the calibration it came from
};
ASSERT_OFFSET(sDistStatic, extrinsic, 8);
ASSERT_OFFSET(sDistStatic, focalPx, 104);
ASSERT_OFFSET(sDistStatic, cal, 108);
ASSERT_SIZE(sDistStatic, 1880);

}  // namespace irisk

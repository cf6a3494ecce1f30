// The white point of a frame lit by the camera's two-LED flash. The flash's own white can only lie
// in a small ellipse of CIE xy chromaticity whose centre, axes and rotation follow the mix ratio
// of the two LEDs. The projector moves the measured white point onto that ellipse and blends the
// white-balance gains, and optionally the colour-correction matrix, toward the projected point by
// a weight that grows as the ambient light's share of the scene falls.
//
// One per white-balance engine, used from its task only.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/flash_metadata.h"

namespace irisk {

/// A curve of three (x, y) knots.
struct sThreeKnotCurve {
  float knot[3][2];
};

/// Where one flash's white can lie, and how strongly a frame is pulled toward it.
struct sDualLEDsWhitePointProjectionConfig {
  float camToXYZ[9];         // row-major; times (R/G, 1, B/G) gives (X, Y, Z)
  float xyzToCam[9];         // row-major; times (X, Y, Z) gives camera (R, G, B)
  float flashCCMCoef[6][5];  // k0 + k1/x + k2 x + k3/y + k4 y for [0][0], [0][1], [1][0], [1][2],
                             // [2][1], [2][2]
  float ellipsePoly[6][6];   // centre x, centre y, axis A, axis B, cos, sin; t^5 first
  sThreeKnotCurve ambientWeightCurve;    // ambient fraction to weight
  sThreeKnotCurve distanceWeightCurve;   // squared xy distance to weight
  sThreeKnotCurve ambientExponentCurve;  // ambient fraction to exponent
  sThreeKnotCurve mixRatioCurve;         // kept with the configuration; nothing reads it
  uint8_t useAllLevels;
  uint8_t blendCCM;
};

extern const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigClassic;
extern const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigDeepRed;
extern const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigWq43DualFlash;
extern const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigDisplay;
extern const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigWq216;

/// The host's flash-projection configuration, as its command carries it.
struct sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry {
  int32_t matrices[48];  // Q16: camToXYZ, xyzToCam, flashCCMCoef
  int32_t ellipse[36];   // Q16: by power, t^5 of the six polynomials first, constants last
  struct sCurve {
    uint8_t count;
    uint8_t reserved;
    int16_t x[6];  // Q14
    int16_t y[6];  // Q14
  } curve[4];      // ambient weight, distance weight, ambient exponent, mix ratio
  uint8_t useAllLevels;
  uint8_t blendCCM;
  uint8_t reserved[2];
};
ASSERT_OFFSET(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, ellipse, 192);
ASSERT_OFFSET(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, curve, 336);
ASSERT_OFFSET(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, useAllLevels, 440);
ASSERT_OFFSET(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, blendCCM, 441);
static_assert(offsetof(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, curve[1]) == 362);
static_assert(offsetof(sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry, curve[3]) == 414);

/// Takes the host's configuration into `config`: every matrix and polynomial, the first
/// min(count, 3) knots of each curve (a count of 0 leaves that curve alone) and the two flags.
void ConvertFlashProjectionConfig(const sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry& entry,
                                  sDualLEDsWhitePointProjectionConfig* config);

class CDualLEDsWhitePointProjector {
 public:
  CDualLEDsWhitePointProjector() = default;
  virtual ~CDualLEDsWhitePointProjector() = default;

  /// Chooses the configuration by `type` (types 9-11 take `hostConfig`, unknown types keep the
  /// previous one) and computes this flash's ellipse.
  void ParamInit(float strength, float mixRatio, eFlashLEDType type,
                 const sPerModuleLEDCalibData* calib,
                 const sDualLEDsWhitePointProjectionConfig* hostConfig);

  /// Projects the white point of the gains G/R, G/B onto the ellipse and blends toward it. The
  /// reference levels are the ambient ones recorded before the flash, the current ones this
  /// frame's. A gain pair that names no chromaticity changes nothing and gets weight 0.
  void WhitePointProject(uint32_t refLevel0, uint32_t refLevel1, uint32_t refLevel2,
                         uint32_t curLevel0, uint32_t curLevel1, uint32_t curLevel2, float* gainR,
                         float* gainB, float* projGainR, float* projGainB, float* ccm,
                         float* weight) const;

  const sDualLEDsWhitePointProjectionConfig* config = &ledWhitePointProjectionConfigDeepRed;
  float centerX = 0.0f;
  float centerY = 0.0f;
  float axisA = 0.0f;  // full axis lengths
  float axisB = 0.0f;
  float rotCos = 0.0f;
  float rotSin = 0.0f;
  float mixRatio = 0.0f;  // as given, not limited
  float strength = 0.0f;
};

}  // namespace irisk

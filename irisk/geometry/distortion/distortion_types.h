// The names and records of the lens-distortion model: the lens pairs and cameras it knows, a
// lens's dynamic distortion `sDistortion`, the parameters handed to callers, and the small
// geometry records of the crop and homography computations. None reaches the host or the
// hardware; sDistortionParams travels to the host inside the capture wrappers' own record.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"

namespace irisk {

/// The pairs of lenses whose geometry one distortion driver models.
enum eLensPair : uint32_t {
  kLensPairTeleWide = 0,
  kLensPairWideOnly = 1,
  kLensPairWideSWideFrgb = 2,
  kLensPairCount = 3,
};

/// Lens 0 is the source of a pair, lens 1 the destination; 2 is taken as 1 where said.
enum eDistLens : uint32_t {
  kDistLens0 = 0,
  kDistLens1 = 1,
  kDistLens2 = 2,
};

/// The cameras of the distortion system.
enum eDistMultiDrvCam : uint32_t {
  kDistCamWide = 0,
  kDistCamTele = 1,
  kDistCamSWide = 2,
  kDistCamDepth = 3,
  kDistCamNone = 4,
  kDistCamRgbSWide = 5,
  kDistCamFrontPrimary = 6,  // lens 0 of the front pair; it has no calibration slot
};

/// "No pair", "no camera" and "no lens" in the registry's answers.
inline constexpr uint32_t kDistNone = 0x7FFFFFFF;

inline constexpr uint32_t kDistortionVersion = 261;

struct sFloatPair {
  float x;
  float y;
};

/// A lens's dynamic distortion: its centres as calibrated and as adjusted for binning, posture
/// and the host's correction, and its current crop.
struct sDistortion {
  uint32_t version;
  char name[12];
  uint32_t sensorWidth;
  uint32_t sensorHeight;
  float scale;        // lens-1 sensor width / lens-1 image width
  float focusDistPx;  // focus image distance in pixels, set by the crop computation
  float pixelSizeMm;
  sFloatPair centre;      // optical centre, pixels
  sFloatPair centre2;     // second calibrated centre
  sFloatPair centreCorr;  // with the host's correction
  sFloatPair centreAdj;   // adjusted for binning and posture
  sFloatPair centre2Adj;
  sFloatPair secCentre;  // from the secondary calibration
  sFloatPair secCentre2;
  sFloatPair secCentreCorr;
  sFloatPair secCentreAdj;
  sFloatPair secCentre2Adj;
  uint8_t hasSecondary;
  sFloatPair postureShift;  // pixels
  float gravity[3];
  uint32_t crop[4];  // x, y, width, height
  int16_t cropOffset[2];
  sFloatPair principalOffset;
  float pflScale;
  float maxRadiusMm;
  int32_t imageDistScaled;
  uint16_t frameValue;
  float focalPx;  // static focal length in pixels x pflScale
};

/// What the registry hands to callers of a lens: copied from its sDistortion. 60 bytes.
struct sDistortionParams {
  uint32_t version;
  uint32_t sensorWidth;
  uint32_t sensorHeight;
  uint32_t reserved;
  float scale;
  sFloatPair centre;
  sFloatPair centre2;
  sFloatPair centreCorr;
  sFloatPair centre2Adj;
  float focusDistPx;
  int32_t imageDistScaled;
};
ASSERT_OFFSET(sDistortionParams, scale, 16);
ASSERT_OFFSET(sDistortionParams, focusDistPx, 52);
ASSERT_SIZE(sDistortionParams, 60);

/// The extrinsic calibration as the driver keeps it.
struct sDistExtCalData {
  uint32_t version;
  double params[6];  // translation x, y, z in mm; rotation about x, y, z in degrees
  uint32_t orientationFlag;
};

/// The correction of a lens's optical centre, µm, with the sensor temperature of the frame that
/// it was taken for.
struct sCenterCorrection {
  float x;
  float y;
  float temperature;
};

struct sHomographyParams {
  int32_t focalPx;
  const sFloatPair* centre;
  const float (*rotation)[3];
  const float* translation;
};

struct sROIParams {
  int32_t planeDistanceMm[2];
  uint32_t cropWidth;
  uint32_t cropHeight;
  uint32_t outWidth;
  uint32_t outHeight;
};

}  // namespace irisk

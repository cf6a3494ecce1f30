// The depth projector's calibration, as the host delivers it in a data file of exactly 13,128
// bytes and reads it back: three camera blocks (intrinsics and two radial tables of 256 radii),
// the poses of the depth camera and of two relay cameras, a reference plane, the margins of the
// reference view and a colour correction of the depth camera's focal length. Little-endian;
// lengths in the calibration's own unit, radii and focal lengths in its sensor units. Reserved
// bytes travel unchanged with every copy.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kDrusaRadii = 256;

/// One camera's intrinsics and radial distortion. `distortedRadius` runs uniformly from 0 to its
/// last entry, the largest radius; `idealRadius[i]` is the undistorted radius at
/// `distortedRadius[i]`.
struct sDrusaCameraBlock {
  double pixelSize;  // calibration units per native pixel
  double focalLength;
  double principalX;
  double principalY;
  double idealRadius[kDrusaRadii];
  double distortedRadius[kDrusaRadii];
};
ASSERT_SIZE(sDrusaCameraBlock, 4128);

/// The size of the image a camera block was calibrated on.
struct sDrusaNativeSize {
  uint16_t nativeWidth;
  uint16_t nativeHeight;
};

struct sCIspCmdChDrusaCalibration {
  uint32_t version;  // records made for the rear cameras carry 5
  int16_t hwType;    // the projector's hardware type
  uint8_t reserved0[2];
  uint8_t uuid[16];
  sDrusaCameraBlock blockP;  // the reference view in the normal mode
  uint8_t reserved1[136];
  sDrusaCameraBlock blockIR;  // the depth camera; its focal length follows the colour reading
  uint8_t reserved2[128];
  sDrusaNativeSize irNative;
  uint8_t reserved3[4];
  double irRotation[9];  // depth camera to the reference frame, row-major
  double irTranslation[3];
  double secondRelayPosition[3];
  double planeDist;
  double planeNormal[3];
  int16_t marginLeft;  // pixels; the low byte is the reference view's left margin
  int16_t marginRight;
  uint8_t reserved4[12];
  double colourRef;    // the colour reading at which colourBase holds
  double colourBase;   // block IR's focal length at colourRef
  double colourSlope;  // its change per colour unit
  sDrusaCameraBlock blockC;
  uint8_t reserved5[128];
  sDrusaNativeSize cNative;
  uint8_t reserved6[4];
  double relayRotation[9];  // the first relay camera, row-major
  double relayPosition[3];
  uint8_t reserved7[24];
};
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, hwType, 4);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, uuid, 8);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockP, 24);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockP.idealRadius, 56);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockP.distortedRadius, 2104);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, reserved1, 4152);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockIR, 4288);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockIR.idealRadius, 4320);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockIR.distortedRadius, 6368);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, irNative.nativeWidth, 8544);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, irNative.nativeHeight, 8546);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, irRotation, 8552);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, irTranslation, 8624);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, secondRelayPosition, 8648);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, planeDist, 8672);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, planeNormal, 8680);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, marginLeft, 8704);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, marginRight, 8706);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, colourRef, 8720);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, colourBase, 8728);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, colourSlope, 8736);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockC, 8744);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockC.idealRadius, 8776);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, blockC.distortedRadius, 10824);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, cNative.nativeWidth, 13000);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, cNative.nativeHeight, 13002);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, relayRotation, 13008);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, relayPosition, 13080);
ASSERT_OFFSET(sCIspCmdChDrusaCalibration, reserved7, 13104);
ASSERT_SIZE(sCIspCmdChDrusaCalibration, 13128);

}  // namespace irisk

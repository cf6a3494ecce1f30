// What the host sees of the depth filter besides the calibration and configuration records: the
// depth output configuration, the calibration query's reply, the calibration-fitting request that
// the host answers in place, and the structured-light section of the host metadata. All
// little-endian; offsets as asserted.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/depth_calibration.h"
#include "irisk/abi/depth_config.h"

namespace irisk {

/// The depth output configuration as the host sends it.
struct sPDEOutputConfig {
  uint32_t kind;  // 0 to 5
  uint16_t width;
  uint16_t height;
  uint32_t flags;  // bit 1 half-float depth; bit 2, for kinds 0 and 1: take width, height, flags
};
ASSERT_SIZE(sPDEOutputConfig, 12);
inline constexpr uint32_t kPDEOutputHalfFloat = 1u << 1;
inline constexpr uint32_t kPDEOutputTakeSize = 1u << 2;

#pragma pack(push, 4)

/// The reply to the depth calibration query, from the start of the host's message. With
/// `valid` 0 nothing after it is written.
struct sCIspCmdChDrusaCalibrationGet {
  uint8_t header[12];
  uint8_t valid;
  uint8_t reserved0;
  int16_t searchShiftX;  // of the driver's current depth configuration
  int16_t searchShiftY;
  uint8_t reserved1[2];
  sCIspCmdChDrusaCalibration calibration;
  uint8_t shiftParams[28];  // the driver's shift parameters
  PCEDepthConfig depthConfig;
};
ASSERT_OFFSET(sCIspCmdChDrusaCalibrationGet, valid, 12);
ASSERT_OFFSET(sCIspCmdChDrusaCalibrationGet, searchShiftX, 14);
ASSERT_OFFSET(sCIspCmdChDrusaCalibrationGet, calibration, 20);
ASSERT_OFFSET(sCIspCmdChDrusaCalibrationGet, shiftParams, 13148);
ASSERT_OFFSET(sCIspCmdChDrusaCalibrationGet, depthConfig, 13176);
ASSERT_SIZE(sCIspCmdChDrusaCalibrationGet, 13556);

/// The host's answer inside a fitting request; the offsets of the request record's own fields
/// are those of its enclosing record.
struct sPDECalibFitResult {
  uint8_t reserved0[40];
  double resultValue;  // reported in the metadata as an integer
  uint8_t reserved1[200];
  uint8_t resultDetail[24];
  uint8_t reserved2[56];
  double resultLengthA;  // reported over block P's pixel size
  uint8_t reserved3[24];
  double resultLengthB;
  uint8_t reserved4[8];
  double controllerStatus;  // 0.0 success, a negative code otherwise
  uint8_t reserved5[208];
};
ASSERT_SIZE(sPDECalibFitResult, 592);

/// The calibration-fitting request record, version 4, shared with the host after the
/// calibration copy of the filter's shared block.
struct sPDECalibFitRequest {
  uint32_t version;
  uint32_t subMode;  // the projector sub-mode of the reference selection
  PCEDepthConfig depthConfig;
  uint8_t faceValid;  // found, and not from the colour camera
  uint8_t reserved0[3];
  uint32_t faceX;
  uint32_t faceY;
  uint32_t faceWidth;
  uint32_t faceHeight;
  uint32_t runKind;   // 0 projector fitting, 1 requested run
  uint32_t scanStep;  // kind 0 only
  uint8_t shiftParams[28];
  sPDECalibFitResult result;
};
ASSERT_OFFSET(sPDECalibFitRequest, depthConfig, 8);
ASSERT_OFFSET(sPDECalibFitRequest, faceValid, 388);
ASSERT_OFFSET(sPDECalibFitRequest, faceX, 392);
ASSERT_OFFSET(sPDECalibFitRequest, runKind, 408);
ASSERT_OFFSET(sPDECalibFitRequest, scanStep, 412);
ASSERT_OFFSET(sPDECalibFitRequest, shiftParams, 416);
ASSERT_OFFSET(sPDECalibFitRequest, result, 444);
ASSERT_OFFSET(sPDECalibFitRequest, result.resultValue, 484);
ASSERT_OFFSET(sPDECalibFitRequest, result.resultDetail, 692);
ASSERT_OFFSET(sPDECalibFitRequest, result.resultLengthA, 772);
ASSERT_OFFSET(sPDECalibFitRequest, result.resultLengthB, 804);
ASSERT_OFFSET(sPDECalibFitRequest, result.controllerStatus, 820);
ASSERT_SIZE(sPDECalibFitRequest, 1036);
inline constexpr double kPDEFitCannotStart = -102.0;
inline constexpr double kPDEFitRemoteFailed = -100.0;

/// The structured-light section of the host metadata, written at every frame. Its doubles lie on
/// 4-byte boundaries, and the section wherever the host puts it: write it by byte copies.
struct sPDEDrusaMetaSection {
  uint32_t tag;                 // 0x11007
  uint16_t referenceSelection;  // lock setting * 1000 + selected reference (signed 8-bit)
  uint8_t reserved0[2];
  uint32_t referenceType;  // the data-file type of the selected reference
  uint16_t regsType;       // currRegsType + cfgVariant * 1000
  uint16_t rgWidth;
  uint16_t rgHeight;
  uint8_t reserved1[2];
  float depthScale;  // of the engine's depth configuration
  uint32_t psbBin0;  // 0 on the short path
  int16_t fitOutcome;
  int16_t fitResult;
  uint8_t fitDetail[24];
  double fitLengthA;
  double fitLengthB;
  int16_t fitControllerStatus;
  int16_t fitHostStatus;
  int16_t nearObject;  // 0 or 1
  uint16_t probeRan;
  uint16_t probePassed;
  uint16_t probeStatus;
  uint16_t faceValid;
  uint8_t reserved2[2];
  uint32_t faceX;
  uint32_t faceY;
  uint32_t faceWidth;
  uint32_t faceHeight;
  uint32_t faceValue;  // 1,000,000,000 for a face of the colour camera
  double cFocalLength;
  double cPrincipalX;  // over block C's pixel size
  double cPrincipalY;
  double irFocalLength;
  double irPrincipalX;  // over block IR's pixel size
  double irPrincipalY;
  double irRotation[9];
  double irTranslation[3];
  double relayRotation[9];
  double relayPosition[3];
  double dxToDisparity[2];  // offset and gain
  uint32_t zero;
  uint8_t reserved3[80];
  uint8_t complete;  // 1 when the full section was written
  uint8_t reserved4[3];
};
ASSERT_OFFSET(sPDEDrusaMetaSection, referenceSelection, 4);
ASSERT_OFFSET(sPDEDrusaMetaSection, referenceType, 8);
ASSERT_OFFSET(sPDEDrusaMetaSection, regsType, 12);
ASSERT_OFFSET(sPDEDrusaMetaSection, depthScale, 20);
ASSERT_OFFSET(sPDEDrusaMetaSection, fitOutcome, 28);
ASSERT_OFFSET(sPDEDrusaMetaSection, fitDetail, 32);
ASSERT_OFFSET(sPDEDrusaMetaSection, fitLengthA, 56);
ASSERT_OFFSET(sPDEDrusaMetaSection, fitControllerStatus, 72);
ASSERT_OFFSET(sPDEDrusaMetaSection, nearObject, 76);
ASSERT_OFFSET(sPDEDrusaMetaSection, probeStatus, 82);
ASSERT_OFFSET(sPDEDrusaMetaSection, faceValid, 84);
ASSERT_OFFSET(sPDEDrusaMetaSection, faceX, 88);
ASSERT_OFFSET(sPDEDrusaMetaSection, faceValue, 104);
ASSERT_OFFSET(sPDEDrusaMetaSection, cFocalLength, 108);
ASSERT_OFFSET(sPDEDrusaMetaSection, irFocalLength, 132);
ASSERT_OFFSET(sPDEDrusaMetaSection, irRotation, 156);
ASSERT_OFFSET(sPDEDrusaMetaSection, irTranslation, 228);
ASSERT_OFFSET(sPDEDrusaMetaSection, relayRotation, 252);
ASSERT_OFFSET(sPDEDrusaMetaSection, relayPosition, 324);
ASSERT_OFFSET(sPDEDrusaMetaSection, dxToDisparity, 348);
ASSERT_OFFSET(sPDEDrusaMetaSection, zero, 364);
ASSERT_OFFSET(sPDEDrusaMetaSection, complete, 448);
ASSERT_SIZE(sPDEDrusaMetaSection, 452);
inline constexpr uint32_t kPDEDrusaSectionTag = 0x11007;

#pragma pack(pop)

}  // namespace irisk

// The depth configuration from which a depth-engine register image is built, and the numbers of
// its 32 built-in presets. The host reads the engine's current configuration in the depth
// calibration reply and in the calibration-fitting request, so its 380 bytes have a fixed layout:
// the fields in their order at the offsets asserted below, with reserved bytes where nothing is
// defined. The probing-pattern detector reads the working scale at 0xB0 and its two pattern shifts
// at 0x110 and 0x112.
//
// Lengths are in the calibration's length unit, sizes in pixels. Flags are 0 or 1.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

enum DepthCfgPreset : uint8_t {
  kDepthPresetProjector = 0,        // 552 by 656 at scale 1
  kDepthPresetProjectorScaled = 1,  // at scale 0.8; the driver's first configuration
  kDepthPresetProjectorNarrow = 2,
  kDepthPresetSmall = 3,
  kDepthPresetSmallScaled = 4,
  kDepthPresetTiny = 5,
  kDepthPresetTinyScaled = 6,
  kDepthPresetPortrait = 7,
  kDepthPresetPortraitScaled = 8,
  kDepthPresetSwapped = 9,
  kDepthPresetSwappedScaled = 10,
  kDepthPresetCrop = 11,
  kDepthPresetCropFit = 12,
  kDepthPresetCropFitUnpredicted = 13,
  kDepthPresetRearPortrait = 14,
  kDepthPresetRearPortraitWide = 15,
  kDepthPresetProjectorSide = 16,
  kDepthPresetProjectorSideScaled = 17,
  kDepthPresetProjectorLevels = 18,
  kDepthPresetProjectorLevelsScaled = 19,
  kDepthPresetSplitPd = 20,
  kDepthPresetStereoFirstPass = 21,
  kDepthPresetStereo = 22,
  kDepthPresetStereoThirdPass = 23,
  kDepthPresetStereoFirstPassAlt = 24,
  kDepthPresetStereoSip = 25,
  kDepthPresetStereoThirdPassCtm = 26,
  kDepthPresetRearPortraitOnly = 27,
  kDepthPresetRearPortraitOnlyAlt = 28,
  kDepthPresetWideSuperwide = 29,
  kDepthPresetWideSuperwideSip = 30,
  kDepthPresetWideSuperwideCtm = 31,
};
inline constexpr unsigned kDepthPresetCount = 32;

// Four-byte alignment: the host sees 380 bytes, which no eight-byte alignment allows. The doubles
// still lie on multiples of 8 within the record.
#pragma pack(push, 4)
struct PCEDepthConfig {
  double predFineOffset[2];     // pixels; programmed in sixteenths, the first negated
  int16_t predScaleTaps[2][3];  // centre, edge, corner of the scaled 3 by 3 kernel
  int16_t predTaps[8][3];       // centre, edge, corner of eight kernels
  int16_t predBlockSpan[4];     // two along the width, two along the height
  uint16_t gmsWindow[8];        // x and y start/end pairs of two windows
  uint16_t gmsParamA;           // 10 bits
  uint8_t gmsParamB;            // 5 bits
  uint8_t gmsParamC;            // 5 bits
  uint32_t rgBinWord;           // the sixteen RG table words
  uint8_t rgParamA;             // scaled by rgWindowSize^2 / 256, rounded up
  uint8_t rgLevels[3];
  uint8_t rgParamB;  // scaled by rgWindowSize^2 / 256, rounded down
  uint8_t reserved0[7];
  double searchRange[4];  // xMin, xMax, yMin, yMax, when rangeFromGeometry is 0
  int16_t cropStartX;     // inclusive, in pixels of camera 0's calibration image
  uint16_t cropEndX;      // without cropValid: the source extent
  int16_t cropStartY;
  uint16_t cropEndY;
  uint8_t reserved1[16];
  double sensorScale;  // working size = 8 * ceil(sensorScale * calibration size / 8)
  double refScale;     // the reference camera's scale in the crop mode; 0 derives it
  double minDepth;
  double maxDepth;
  double rgsStep[2];  // modes 0 and 1, programmed times 32
  double refOffsetX;  // the reference view's origin
  double refOffsetY;
  uint16_t outWidth;  // the requested depth output
  uint16_t outHeight;
  uint16_t cropWidth;  // source extent of the crop and rotated modes, calibration pixels
  uint16_t cropHeight;
  double scaledCamWidth;  // the scaled camera in the crop and rotated modes
  double scaledCamHeight;
  int16_t rangeMarginX;  // around a computed search range
  int16_t rangeMarginY;
  uint16_t multiPassHeight;
  uint8_t reserved2[2];
  int16_t patternShiftX;  // the probing-pattern detector's offsets
  int16_t patternShiftY;
  int16_t searchShiftX;  // the default search origin
  int16_t searchShiftY;
  uint16_t outputMask;  // bit 0 write channel 1, bit 1 channel 0, bits 2-5 channels 2-5, 8-10 8-10
  uint8_t rangeFromGeometry;
  uint8_t predictionEnable;
  uint8_t predictionMode;
  uint8_t cropMode;          // the depth camera is a crop window of the calibration image
  uint8_t rotatedMode;       // turned by 90 degrees: portrait output
  uint8_t swapCams;          // exchange the two cameras after set-up
  uint8_t rgsBlock1Off;      // RGS-RFV block 1 off and not programmed
  uint8_t rgsBlock0Off;      // RGS-RFV block 0 off; the second pair starts from the first camera
  uint8_t rectifyBypass;     // identity DXC homographies
  uint8_t cropValid;         // the crop window fields hold a window
  uint8_t rotatedScaledCam;  // the scaled camera from the depth camera, turned by 90 degrees
  uint8_t rgFullWidth;       // the RG window spans camera 1's whole width
  uint8_t rgWindowSize;      // K, 0 to 16 and even
  uint8_t outputCropScale;   // re-crop to the output size; enables the upscale check
  uint8_t psbEnable;
  uint8_t reserved3[7];
  double inputOffset;  // added, over the scale, to input unit 0's initial phase
  uint8_t preset;      // DepthCfgPreset
  uint8_t rgAltRamp;   // the RG block's second ramp table
  uint8_t reserved4[2];
  uint32_t rgNibbles[8];  // 4-bit RG fields
  uint32_t rgCtl0;
  uint32_t rgCtl1;
  uint32_t rgCtl2;
  uint32_t rgCtl3;
  uint32_t rgCtl4;
  uint32_t rgCtl5;
  uint32_t rgCtl6;
  uint8_t reserved5[4];
};
#pragma pack(pop)
ASSERT_OFFSET(PCEDepthConfig, predScaleTaps, 16);
ASSERT_OFFSET(PCEDepthConfig, predTaps, 28);
ASSERT_OFFSET(PCEDepthConfig, predBlockSpan, 76);
ASSERT_OFFSET(PCEDepthConfig, gmsWindow, 84);
ASSERT_OFFSET(PCEDepthConfig, gmsParamA, 100);
ASSERT_OFFSET(PCEDepthConfig, rgBinWord, 104);
ASSERT_OFFSET(PCEDepthConfig, rgParamA, 108);
ASSERT_OFFSET(PCEDepthConfig, rgParamB, 112);
ASSERT_OFFSET(PCEDepthConfig, searchRange, 120);
ASSERT_OFFSET(PCEDepthConfig, cropStartX, 152);
ASSERT_OFFSET(PCEDepthConfig, cropEndY, 158);
ASSERT_OFFSET(PCEDepthConfig, sensorScale, 0xB0);
ASSERT_OFFSET(PCEDepthConfig, minDepth, 192);
ASSERT_OFFSET(PCEDepthConfig, refOffsetY, 232);
ASSERT_OFFSET(PCEDepthConfig, outWidth, 240);
ASSERT_OFFSET(PCEDepthConfig, scaledCamWidth, 248);
ASSERT_OFFSET(PCEDepthConfig, rangeMarginX, 264);
ASSERT_OFFSET(PCEDepthConfig, multiPassHeight, 268);
ASSERT_OFFSET(PCEDepthConfig, patternShiftX, 0x110);
ASSERT_OFFSET(PCEDepthConfig, patternShiftY, 0x112);
ASSERT_OFFSET(PCEDepthConfig, searchShiftX, 276);
ASSERT_OFFSET(PCEDepthConfig, outputMask, 280);
ASSERT_OFFSET(PCEDepthConfig, rangeFromGeometry, 282);
ASSERT_OFFSET(PCEDepthConfig, psbEnable, 296);
ASSERT_OFFSET(PCEDepthConfig, inputOffset, 304);
ASSERT_OFFSET(PCEDepthConfig, preset, 312);
ASSERT_OFFSET(PCEDepthConfig, rgNibbles, 316);
ASSERT_OFFSET(PCEDepthConfig, rgCtl0, 348);
ASSERT_OFFSET(PCEDepthConfig, rgCtl6, 372);
ASSERT_SIZE(PCEDepthConfig, 380);

}  // namespace irisk

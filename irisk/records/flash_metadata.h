// The flash sub-record of a frame's metadata, and the module's flash calibration that travels in
// it. The capture filter's flash sequence writes the phases; the exposure and white-balance filters
// read them. No pointers; offsets are ours.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The flash calibration of a camera module, as its memory holds it.
struct sPerModuleLEDCalibData {
  uint8_t reserved0;
  uint8_t valid;
  uint8_t reserved1[2];
  float led1RG;  // R/G of the first LED
  float led1BG;  // B/G of the first LED
  float led2RG;
  float led2BG;
};
ASSERT_OFFSET(sPerModuleLEDCalibData, valid, 1);
ASSERT_OFFSET(sPerModuleLEDCalibData, led1RG, 4);
ASSERT_OFFSET(sPerModuleLEDCalibData, led1BG, 8);
ASSERT_OFFSET(sPerModuleLEDCalibData, led2RG, 12);
ASSERT_OFFSET(sPerModuleLEDCalibData, led2BG, 16);
ASSERT_SIZE(sPerModuleLEDCalibData, 20);

/// The flash's LED configuration, as the capture side reports it in `ledType`. The white balance
/// picks its flash projection by it.
enum eFlashLEDType : uint32_t {
  kFlashLEDClassic = 0,
  kFlashLEDClassicSingle = 1,
  kFlashLEDDeepRed = 2,
  kFlashLEDWq43DualFlash = 3,
  kFlashLEDDisplay = 6,  // also the pre-flash path's
  kFlashLEDWq216 = 7,
  kFlashLEDHost = 9,            // the host's projection configuration
  kFlashLEDHostGainsOnly = 10,  // the host's, gains only: the colour correction is kept
  kFlashLEDHostOther = 11,
};

/// Phases of `aePhase`, `awbPhase` and `strobePhase`, and of the white-balance filter's flash
/// phase.
enum eFlashPhase : uint32_t {
  kFlashPhaseNone = 1,
  kFlashPhasePreflash1 = 2,
  kFlashPhaseAfterPreflash1 = 3,
  kFlashPhasePreflash2 = 4,
  kFlashPhaseAfterPreflash2 = 5,
  kFlashPhaseMainFlash = 6,
};

struct sFlashMetaData {
  // Written by the capture filter's flash sequence, in this order.
  uint32_t flashRatio;      // 256 without a strobe; the exposure filter's first preflash reference
  uint16_t unity;           // always 256; the second preflash reference
  uint16_t level;           // cleared when the flash ends; scales the cool-down
  uint16_t mainFlashFrame;  // 1 on the frame lit by the main flash
  uint16_t reserved0;
  uint32_t mainValue1;
  uint32_t mainValue2;
  // eFlashPhase; 1 in a fresh record. It is also the frame's capture kind, as the exposure, tone
  // and algorithm filters read it: 0 for a frame that no exposure is computed for, 1 ordinary.
  uint32_t aePhase;
  uint32_t awbPhase;
  uint32_t strobePhase;
  uint8_t preflashOn;   // 1 during pre-flash 1
  uint8_t requestByte;  // byte 0 of the flash request's flags
  uint8_t reserved1[2];
  uint32_t whitePoint[4];  // from the strobe
  uint32_t tag;            // the request's flash tag on main-flash frames
  uint16_t frameCount;     // frames since the main flash started; the engine's main-flash count
  // Read by the exposure, white-balance and focus filters.
  uint8_t wbFlashState;
  uint8_t afFlashState;
  uint32_t flashOption;
  uint32_t ledType;  // eFlashLEDType
  float ledValue[2];
  sPerModuleLEDCalibData ledCalibration;
  uint32_t preflashCurrent[2];
  uint8_t wbReceived;  // the white-balance filter has taken the pre-flash result
  uint8_t preflash2Flags;
  uint16_t reserved2;
};
ASSERT_OFFSET(sFlashMetaData, unity, 4);
ASSERT_OFFSET(sFlashMetaData, mainFlashFrame, 8);
ASSERT_OFFSET(sFlashMetaData, aePhase, 20);
ASSERT_OFFSET(sFlashMetaData, preflashOn, 32);
ASSERT_OFFSET(sFlashMetaData, whitePoint, 36);
ASSERT_OFFSET(sFlashMetaData, frameCount, 56);
ASSERT_OFFSET(sFlashMetaData, ledCalibration, 76);
ASSERT_SIZE(sFlashMetaData, 108);

}  // namespace irisk

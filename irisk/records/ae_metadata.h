// The exposure and colour record of a frame, `sAEMetaData`. One is embedded in every frame's
// metadata record; the capture filters also keep loose copies of it (a saved or held exposure, a
// camera's last applied one) and copy it whole.
//
// Invariants:
// - 2488 bytes, no pointers, copied and cleared as one block.
// - The exposure-parameter group runs from `flags` to `gainLimitB` without a break, so that saving,
//   restoring or matching exposure parameters between cameras copies one span
//   (`kAEExposureGroupBytes` from the start).
// - The capture filters' fields keep the order in which they are described. Where the sensor-update
//   queue names a field of that order differently, the comment gives its name there.
// - Offsets are ours unless a comment says that a reader fixes them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

/// Bits of `sAEMetaData::flags`: the exposure parameters that are new in a record, and how the
/// sensor-update queues take it. Bits 7 and 8 are named by each capture filter.
inline constexpr uint16_t kAEFlagExposure = 0x0002;
inline constexpr uint16_t kAEFlagAnalogGain = 0x0004;
inline constexpr uint16_t kAEFlagIspGain = 0x0008;
inline constexpr uint16_t kAEFlagFrameLength = 0x0010;
inline constexpr uint16_t kAEFlagDigitalGain = 0x0020;
inline constexpr uint16_t kAEFlagBinning = 0x0040;
inline constexpr uint16_t kAEFlagProjector = 0x0200;
inline constexpr uint16_t kAEFlagStrobe = 0x0400;
inline constexpr uint16_t kAEFlagDropBracket = 0x2000;
// Kept with the frame and not sent to the sensor.
inline constexpr uint16_t kAEFlagRecordOnly = 0x4000;
// `gainAux` is split between the sensor's digital gain and the ISP's.
inline constexpr uint16_t kAEFlagSplitGain = 0x8000;
inline constexpr uint16_t kAEFlagGains = kAEFlagAnalogGain | kAEFlagIspGain | kAEFlagDigitalGain;
inline constexpr uint16_t kAEFlagsSavedExposure = 0x17E;  // what saving exposure parameters sets

/// The fresh-record marker of `sAEMetaData::unsetMarker`.
inline constexpr uint64_t kAEUnsetMarker = 0xDEADBEEFDEADBEEFull;

struct sAEMetaData {
  // The exposure-parameter group.
  uint16_t flags;              // update flags; the exposure engine's `updateMask`, OR-ed into
  uint16_t flags2;             // second flags
  uint16_t flags3;             // 0 after host conversion
  uint16_t frameNumber;        // the sensor-update queue's frame number of the record
  uint32_t exposureClocks;     // integration in pixel clocks; the engine's `exposure`
  uint32_t exposureTimeUs;     // integration time, microseconds
  uint32_t pixelClock;         // Hz, of the sensor mode
  uint16_t analogGain;         // 8.8
  uint16_t sensorDigitalGain;  // 8.8; the engine's `digitalGain`
  uint16_t ispGain;            // 8.8, relative to the frame's `pedestalGain`
  // The total digital gain (8.8). The exposure engine puts its bridging gain here with request
  // bit 15, and the sensor-update queue splits it between the sensor and the ISP.
  int16_t gainAux;
  uint32_t frameLengthLines;  // the engine's `frameLength`
  uint32_t aeValueA;          // 60 in a fresh record
  uint32_t aeValueB;          // 180 in a fresh record
  uint32_t frameMode;         // 1 DMA, 2 on-the-fly, 4 both; 0 in a fresh record
  uint8_t aeMode;             // exposure mode byte
  uint8_t bracketing;         // 1 while a bracketed capture runs
  uint8_t bracketIndex;       // 0 for the first frame of a bracket
  uint8_t bracketFirst;
  uint8_t bracketLast;  // the exposure filter waits for it
  uint8_t bracketAux;
  uint8_t bracketCancel;  // the sensor-update queue's cancel flag
  uint8_t strobeOn;       // the sensor-update queue's strobe-on flag
  uint32_t aeTarget;      // 256 in a fresh record; the engine's `targetBrightness`
  int16_t focusPositionAtExposure;
  uint8_t aeSwitchA;
  uint8_t aeSwitchB;
  uint32_t aeLimitLow;   // 180 in a fresh record
  uint32_t aeLimitHigh;  // 200 in a fresh record
  uint16_t hdrRatio;     // 2048 without a sensor
  uint16_t ratioA;       // 256; the sensor-update queue's HDR gain term
  uint16_t ratioB;       // 256; the inverse binning factor (the engine's `binningFactor`)
  uint16_t frameTag;     // the sensor-update queue's frame tag
  uint8_t bracketMode;   // the sensor-update queue's bracket mode
  uint8_t oisType;
  uint8_t bracketSifrMode;
  uint8_t lensNotify;    // the lens is told when the record is applied
  uint64_t unsetMarker;  // kAEUnsetMarker in a fresh record
  float modeGainFactor;  // the sensor mode's gain factor
  float exposureRatio;   // long to short, at least 1.0
  uint32_t bracketParameter1;
  uint32_t bracketParameter2;
  uint16_t captureEv;
  uint16_t reserved0;
  int32_t sequenceType;
  // The exposure loop's 1024-byte block. Raw reprocessing copies it from the host's exposure
  // section at byte 2036, where the exposure engine's per-tile flash gain map lies (1024 = 1.0,
  // row-major, `numTilesX` per row); the engine writes that map here.
  union {
    uint8_t aeBlock[1024];
    uint16_t flashTileGain[512];
  };
  int32_t aeControlMode;  // 258 disables the rescaling of the exposure adjustment
  uint8_t sifrCapable;
  uint8_t reserved1[3];
  uint32_t sifrFrameBudget;     // lines for the secondary exposure; the engine's `sifrLines`
  uint32_t sifrExposureClocks;  // the engine's `sifrExposure`
  uint32_t sifrExposureTimeUs;
  uint16_t sifrAnalogGain;
  uint16_t sifrDigitalGain;
  uint16_t sifrIspGain;
  uint16_t reserved2;
  uint32_t sifrActive;  // the secondary-exposure skip ratio; the engine's `sifrSkip`
  uint8_t sifrRequested;
  uint8_t splitPdOn;  // the engine's `splitPD`
  uint8_t reserved3[2];
  uint32_t gainResidualNumerator;
  uint32_t gainResidual;
  uint32_t gainLimitA;  // 256 in a fresh record
  uint32_t gainLimitB;  // 256 in a fresh record
  // End of the exposure-parameter group.

  uint32_t projectorExposureReference;
  uint8_t eitEntryCount;
  uint8_t reserved4;
  uint16_t eitBase;
  uint32_t bracketingPattern;  // the exposure loop's
  uint32_t bracketingMarker;
  // The projector setting queued with the exposure. The depth paths read its first word, at byte
  // 1580 of the frame, as the projector's state: 0, 3 and -1 (0xFFFFFFFF) matter to them. With a
  // strobe (request bit 10) instead of a whole mode (bit 9) the words after that one hold the two
  // strobe types and parameters, as in the sensor-update queue's frame record. The strobe driver
  // is handed the record itself, so the strobe costs this record no room of its own.
  union {
    ProjectorMode projector;
    sStrobeSetting strobe;
  };

  // Focus and colour.
  int16_t focusPosition;  // actuator position of the frame
  uint8_t lensMoving;     // while the focus movement settles
  uint8_t focusCalSwitch;
  float focusCal[7];
  float afSensitivityUmPerDac;
  float defaultFocusInfo[3];
  int32_t defaultFocusLogicalPos;
  uint16_t wbCalGain[3][4];  // R, Gr, Gb, B in 4.12; set 1 holds the frame's raw gains
  uint16_t wbGainMaxRatio;   // normalisation ratio m
  int16_t ccm[9];            // 4.12, row by row
  int16_t ccmScaleA;         // 16384 without calibration
  int16_t ccmScaleB;
  uint8_t wbDefaultsUsed;
  uint8_t slaveWbValid;
  uint16_t sensorModeIndex;
  uint32_t hostCrop[4];   // x, y, width, height
  uint16_t frameRect[4];  // x, y, width, height

  // The exposure loop's result area, written by the exposure engine. Its debug results (the face
  // and photometer records, the brightness estimates, the tile extremes, the flash weight) go to
  // the host's exposure section only: no stage reads them here.
  uint16_t status;
  uint16_t aeUpdateCounter;  // the update that this record reflects
  uint64_t eit;
  uint32_t flickerFreq;  // 16.16 Hz
  float luxEstimate;
  uint16_t luxLevel;
  uint16_t luxLevelP25;
  uint16_t luxLevelP75;
  uint16_t reserved5;  // the bridging gain is `gainAux`
  uint8_t isStable;
  uint8_t atMaxGain;
  uint8_t contextSwitchSettled;
  uint8_t flashLTMActive;
  uint16_t numTilesX;
  uint16_t numTilesY;
  // The first numTilesY rows and numTilesX columns. The pseudo-luma of a tile stays well below
  // 16 bits; a larger value is stored as 65535.
  uint16_t tileLuma[16][16];
  uint16_t exposureBiasSetting;
  uint8_t sifrActiveState;  // the engine's `sifrActive` byte (the skip ratio is `sifrActive`)
  uint8_t sifrTurnOff;
  float flashLTMAdjustment;  // 1.0 when not applied
  float sifrBlend;
  uint32_t extraGain;
  uint32_t fastFocus;         // 2 while a fast focus runs
  uint8_t bracketingOneShot;  // with bracketingMarker, keeps the in-flight update unarmed
  uint8_t window0Only;
  uint8_t evMinusSettled;
  uint8_t reserved6;
  uint8_t reserved7[292];
  // The infrared frame's pattern-less source, where the depth paths read it in the frame record:
  // 4 to 7 select their sub-modes 2, 1, 3 and 4.
  int32_t patternlessSource;
  uint8_t reserved8[216];
};
ASSERT_OFFSET(sAEMetaData, frameNumber, 6);
ASSERT_OFFSET(sAEMetaData, exposureClocks, 8);
ASSERT_OFFSET(sAEMetaData, frameLengthLines, 28);
ASSERT_OFFSET(sAEMetaData, aeMode, 44);
ASSERT_OFFSET(sAEMetaData, aeTarget, 52);
ASSERT_OFFSET(sAEMetaData, hdrRatio, 68);
ASSERT_OFFSET(sAEMetaData, unsetMarker, 80);
ASSERT_OFFSET(sAEMetaData, aeBlock, 112);
ASSERT_OFFSET(sAEMetaData, aeControlMode, 1136);
ASSERT_OFFSET(sAEMetaData, sifrActive, 1164);
ASSERT_OFFSET(sAEMetaData, gainLimitB, 1184);
ASSERT_OFFSET(sAEMetaData, projector, 1204);
ASSERT_OFFSET(sAEMetaData, strobe, 1204);
ASSERT_OFFSET(sAEMetaData, strobe.strobeType, 1208);
ASSERT_OFFSET(sAEMetaData, strobe.strobeParameter, 1212);
ASSERT_OFFSET(sAEMetaData, strobe.secondStrobeType, 1216);
ASSERT_OFFSET(sAEMetaData, strobe.secondStrobeParameter, 1220);
ASSERT_OFFSET(sAEMetaData, focusPosition, 1276);
ASSERT_OFFSET(sAEMetaData, wbCalGain, 1328);
ASSERT_OFFSET(sAEMetaData, hostCrop, 1380);
ASSERT_OFFSET(sAEMetaData, status, 1404);
ASSERT_OFFSET(sAEMetaData, tileLuma, 1440);
ASSERT_OFFSET(sAEMetaData, patternlessSource, 2268);
ASSERT_SIZE(sAEMetaData, 2488);

/// The leading span that holds the exposure parameters, from `flags` to `gainLimitB`.
inline constexpr unsigned kAEExposureGroupBytes = 1188;
static_assert(offsetof(sAEMetaData, gainLimitB) + sizeof(uint32_t) == kAEExposureGroupBytes);

}  // namespace irisk

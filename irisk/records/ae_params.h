// The exposure filter's settings as its commands carry them: the host's records, copied whole into
// the command, and the words that choose a sensor context or a mode.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One of the sensor's context-switch configurations, 0 to 5.
enum eContextSwitchConfiguration : uint32_t {};
/// 0 off, 1 automatic, 2 and 3 forced.
enum eContextSwitchMode : uint32_t {
  kContextSwitchOff = 0,
  kContextSwitchAutomatic = 1,
};
/// The exposure filter's manual and operation modes and its exposure-gain tables; their values
/// belong to the exposure engine.
enum eAEManualMode : uint32_t {};
enum eAEMode : uint32_t {};
enum eCAETableType : uint32_t {};

/// One context of the sensor, as the exposure engine needs it.
struct sEITParams {
  uint32_t reserved0;
  uint32_t lineLength;          // pixel clocks
  uint32_t frameLength;         // lines
  uint32_t maxFrameLength;      // lines
  uint32_t minIntegrationTime;  // pixel clocks
  uint32_t reserved1[2];
  uint32_t maxAGC;         // 8.8
  uint32_t maxHighAGC;     // 8.8
  uint32_t pixelClock;     // Hz
  uint32_t binningFactor;  // 8.8; 256 = none
  uint32_t readoutSelect;  // low 16 bits used
  uint8_t frameGranularity;
  uint8_t flagB;
  uint8_t reserved2[2];
  int32_t readoutAlign;  // a power of two
  int16_t valueA;
  uint8_t reserved3[2];
  int32_t valueB;
  int32_t valueC;
  uint8_t readoutEnable;
  uint8_t splitPD;  // the context has a split-PD line length
  uint8_t reserved4[2];
  uint32_t splitPDLineLength;  // pixel clocks
};
ASSERT_OFFSET(sEITParams, lineLength, 0x04);
ASSERT_OFFSET(sEITParams, maxAGC, 0x1C);
ASSERT_OFFSET(sEITParams, readoutSelect, 0x2C);
ASSERT_OFFSET(sEITParams, frameGranularity, 0x30);
ASSERT_OFFSET(sEITParams, readoutAlign, 0x34);
ASSERT_OFFSET(sEITParams, valueA, 0x38);
ASSERT_OFFSET(sEITParams, valueB, 0x3C);
ASSERT_OFFSET(sEITParams, readoutEnable, 0x44);
ASSERT_OFFSET(sEITParams, splitPD, 0x45);
ASSERT_OFFSET(sEITParams, splitPDLineLength, 0x48);
ASSERT_SIZE(sEITParams, 76);

/// The main flash's settings.
struct sAEMainFlashParams {
  uint8_t preflashFrames[4];  // phase 1 minimum and maximum, phase 2 minimum and maximum
  uint32_t level;
  uint32_t minExposure;  // lines
  uint32_t frameLength;  // lines of the flash frames; 0 keeps them
  uint32_t minGain;      // 1/256
  uint32_t maxExposure;  // ticks; also the longest main flash of a slow sync
  uint32_t maxAnalogGain;
  uint32_t maxDigitalGain;
};
ASSERT_OFFSET(sAEMainFlashParams, level, 4);
ASSERT_OFFSET(sAEMainFlashParams, frameLength, 12);
ASSERT_OFFSET(sAEMainFlashParams, maxDigitalGain, 28);
ASSERT_SIZE(sAEMainFlashParams, 32);

/// A manual exposure for the flash frame.
struct sAEFlashManualExposure {
  uint32_t enable;
  uint32_t reserved;
  uint32_t exposureTime;  // µs
  uint16_t analogGain;
  uint16_t digitalGain;
};
ASSERT_OFFSET(sAEFlashManualExposure, exposureTime, 8);
ASSERT_OFFSET(sAEFlashManualExposure, digitalGain, 14);
ASSERT_SIZE(sAEFlashManualExposure, 16);

/// How the engine turns its brightness into lux.
struct sLuxCalcParams {
  uint32_t calibration;
  uint32_t calibrationShift;
};
ASSERT_SIZE(sLuxCalcParams, 8);

/// A manual exposure and gain, used while the exposure is locked.
struct CAEManualExposureGainSet {
  uint32_t exposureTime;  // µs
  uint16_t analogGain;
  uint16_t secondGain;
  uint16_t digitalGain;
  uint32_t frameRate;  // 1/256 frames a second; 0 lets it run free
  uint32_t extra;
};
ASSERT_OFFSET(CAEManualExposureGainSet, digitalGain, 8);
ASSERT_OFFSET(CAEManualExposureGainSet, frameRate, 12);
ASSERT_SIZE(CAEManualExposureGainSet, 20);

/// Filled by the engine through the address that its command carries: thirteen words in order.
struct sAEControlParam {
  uint32_t brightnessConvSpeed;
  uint32_t stableRangeGoOut;
  uint32_t outlierClipCnt;
  uint32_t maxEITOfOneFrame;  // ms
  uint32_t virtFrmWidth;
  uint32_t virtFrmHeight;
  uint32_t maxVirtFrmHeight;
  uint32_t maxAGC;
  uint32_t maxHighAGC;
  uint32_t flickerFreq;
  uint32_t meteringMode;
  uint32_t luxCalibration;
  uint32_t luxCalibrationShift;
};
ASSERT_OFFSET(sAEControlParam, maxAGC, 28);
ASSERT_OFFSET(sAEControlParam, flickerFreq, 36);
ASSERT_SIZE(sAEControlParam, 52);

/// A row of an exposure-gain table in the host's form.
struct sCAEExpGainEntry {
  uint64_t exposure;  // ns
  uint32_t gain;      // 1/256
  uint32_t padding;
};
ASSERT_SIZE(sCAEExpGainEntry, 16);

}  // namespace irisk

// What the lens control shares with the focus and stabilisation actuators: the run modes of its two
// loops, the settings of an actuator's own inner position loop, the metadata samples that the
// actuator drivers fill for the lens controller, and the thermal-shutdown detection record.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The absolute-position (APS) focus loop's run modes. The lens service maps them to an APS type
/// for its readers: 2 for the closed loops (1, 3, 6, 7), 1 for the raw and open loops (2, 4, 9).
using eLCAbsolutePositionSystemMode = uint32_t;
inline constexpr eLCAbsolutePositionSystemMode kApsModeOff = 0;
inline constexpr eLCAbsolutePositionSystemMode kApsModeClosedLoop = 1;
inline constexpr eLCAbsolutePositionSystemMode kApsModeRaw = 2;
inline constexpr eLCAbsolutePositionSystemMode kApsModeDistance = 3;  // target from the distance
inline constexpr eLCAbsolutePositionSystemMode kApsModeRawAlternate = 4;
inline constexpr eLCAbsolutePositionSystemMode kApsModeIdle = 5;  // no servo step
inline constexpr eLCAbsolutePositionSystemMode kApsModeGcol = 6;  // gravity-compensated open loop
inline constexpr eLCAbsolutePositionSystemMode kApsModeVelocityLimited = 7;
inline constexpr eLCAbsolutePositionSystemMode kApsModeAutomatic = 8;  // requested only
inline constexpr eLCAbsolutePositionSystemMode kApsModeDacVelocity = 9;
inline constexpr uint32_t kApsModeCount = 10;

/// The stabilisation loop's run modes; the host may request any of them.
enum eLCOpticalImageStabilizationMode : uint32_t {
  OisModeManual = 0,  // the host sets the position; only the disturbance estimate runs
  OisModeStill = 1,
  OisModeGravityFollow = 2,
  OisModeCentre = 3,
  OisModeOff = 4,
  OisModeVideo = 5,
  OisModeHold = 6,
  OisModeGravityFollowLimited = 7,  // 73 µm inside the hard stops
  OisModeStillDegraded = 8,
  OisModeActivePreview = 9,
};
inline constexpr uint32_t kOisModeCount = 10;

enum eLCOpticalImageStabilizationBoostMode : uint32_t {
  OisBoostOff = 0,
  OisBoostOn = 1,
};

/// How far each side of the stabiliser's hard-stop window shrinks, Q8 µm, each at least 0.
struct sLCDynamicEsBuffer {
  int32_t xPositive;
  int32_t xNegative;
  int32_t yPositive;
  int32_t yNegative;
};

/// The stabiliser's safe state after a thermal shutdown: the drive decays from the last good
/// position towards the gravity offset estimate.
struct sOisSafeModeParams {
  float decay;  // 0.99
  uint16_t flag;
  int32_t target[2];
  int32_t start[2];
};

/// How the APS start-up checks correct the sensor offsets: 0 none, 1 end-stop search only, 2
/// offset calculation and correction, 3 search with calculation, 4 search, calculation and
/// correction.
using eLCAPSOffsetCorrScheme = uint32_t;
inline constexpr eLCAPSOffsetCorrScheme kApsOffsetCorrSchemeCount = 5;

/// The focus end-stop clamp: 0 off (learning cleared), 2 learns both stops again.
using eLCAPSClampingMode = uint32_t;

/// One notch filter of an actuator's inner loop: its four coefficients.
struct sInnerLoopNotchParams {
  uint8_t enabled;
  float c[4];
};
ASSERT_OFFSET(sInnerLoopNotchParams, c, 4);
ASSERT_SIZE(sInnerLoopNotchParams, 20);

/// The settings that a position controller wants applied to the actuator's own inner position
/// loop: its gain, its second coefficient and two notch filters.
struct sInnerLoopParams {
  uint8_t enable;
  float gain;
  float coefficient;  // the filter's pole
  sInnerLoopNotchParams notch1;
  sInnerLoopNotchParams notch2;
};
ASSERT_OFFSET(sInnerLoopParams, gain, 4);
ASSERT_OFFSET(sInnerLoopParams, notch1, 12);
ASSERT_OFFSET(sInnerLoopParams, notch2, 32);
ASSERT_SIZE(sInnerLoopParams, 52);

/// A position-sensing focus driver's model values for the lens metadata: fourteen words, x 256
/// where they are lengths. Which word holds what is the driver's.
struct CAutoFocusApsMetaDataSample {
  int32_t words[14];
};
ASSERT_SIZE(CAutoFocusApsMetaDataSample, 56);

/// A stabilisation driver's values for the lens metadata: the two interaction offsets, then four
/// Hall and four model values x 256.
struct COisMetaDataSample {
  int32_t afInterOffsetX;
  int32_t afInterOffsetY;
  int32_t hall[4];
  int32_t model[4];
};
ASSERT_SIZE(COisMetaDataSample, 40);

/// The raw readings of one combined sample and of the one before, handed to the focus driver,
/// which decides from them whether its chip went into thermal shutdown.
struct sAFTSDDetectionVar {
  int16_t values[4];  // APS E, APS W, OIS Hall X, OIS Hall Y
  int16_t previous[4];
  float temperature;  // °C
  float previousTemperature;
};
ASSERT_OFFSET(sAFTSDDetectionVar, temperature, 16);
ASSERT_SIZE(sAFTSDDetectionVar, 24);

/// One focus servo sample in the host's sample log. While an AF test script runs, `instability`
/// holds the output disturbance and `dac` the input disturbance. The log's records start at its
/// byte 4, so a record's 64-bit time lies off its natural alignment.
struct PACKED sApsServoLogRecord {
  uint64_t ispTime;
  int32_t target;  // the second target in the open-loop mode 6
  int32_t measured;
  int16_t w;
  int16_t e;
  int16_t filteredTemperature;  // °C x 256
  int16_t lensTemperature;      // °C x 256
  uint32_t sample0[2];          // the device's sample words 0 and 1
  int32_t output;               // the controller's
  int32_t dac;                  // the value written
  int16_t raw;                  // the actuator's raw value
  uint8_t untouched[2];         // left as they are
  uint32_t sample2[9];          // words 2-10
  uint32_t sample12[2];         // words 12 and 13
  int32_t clampedTarget;
  uint32_t instability;
  uint32_t sample11;
  uint8_t reserved[20];
};
ASSERT_OFFSET(sApsServoLogRecord, sample0, 24);
ASSERT_OFFSET(sApsServoLogRecord, raw, 40);
ASSERT_OFFSET(sApsServoLogRecord, sample2, 44);
ASSERT_OFFSET(sApsServoLogRecord, clampedTarget, 88);
ASSERT_OFFSET(sApsServoLogRecord, sample11, 96);
ASSERT_SIZE(sApsServoLogRecord, 120);

/// The short form of the log: the time and the device's sample word 3.
struct PACKED sApsShortLogRecord {
  uint64_t ispTime;
  uint32_t sample3;
};
ASSERT_SIZE(sApsShortLogRecord, 12);

/// The head of each sample log: the record count at byte 2, the records from byte 4.
struct sApsSampleLogHead {
  uint16_t reserved;
  uint16_t count;
};
ASSERT_SIZE(sApsSampleLogHead, 4);
inline constexpr uint16_t kApsSampleLogRecords = 510;

}  // namespace irisk

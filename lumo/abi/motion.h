// What the motion service "wistra" exchanges with the host: its command numbers and the records
// that it reports as type-196 events, each beginning with its record number. Fields are little
// endian and at any alignment.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace lumo::motion {

/// The operation that carries every motion command; the input's byte 0 is the command number.
inline constexpr uint32_t kCommandOperation = 32;

enum Command : uint8_t {
  kPing = 1,               // u32 value at 1
  kOverrideGpio = 2,       // byte 1 enabled, byte 2 value
  kSetAlarm = 3,           // SetAlarmCommand
  kGpsSpeed = 5,           // republished whole to the device-motion side
  kConfigure = 6,          // Configuration
  kOnBodyParameters = 12,  // bytes 4-80
  kPressureBiasFit = 14,   // PressureBiasFitCommand
  kStateRecord = 16,       // 56 bytes, kept for record 21
  kGeomagneticModel = 17,  // float field strength in µT at 4
  kResetCompassCalibration = 20,
  kSensorBuffers = 18,             // SensorBufferCommand
  kGyroBiasReports = 21,           // byte 1: report the gyro bias
  kResetFieldRange = 23,           // restart the field-strength range
  kDeviceMotionCommand = 35,       // VisualLocalizationCommand, for the device-motion side
  kInjectCompassCalibration = 37,  // bias x, y, z and scale x, y, z as floats at 1, then a u32
  kLastCommand = 65,
};

/// The property ids of the service.
enum Property : uint32_t {
  kFlag212 = 212,         // u8 flag
  kValue213 = 213,        // u32
  kPassThrough214 = 214,  // any bytes, for the gyro-bias estimation
  kFlag215 = 215,
  kFlag216 = 216,
};

/// Command 35: an absolute attitude from the camera's visual localization.
struct PACKED VisualLocalizationCommand {
  uint8_t command;     // 35
  uint64_t timestamp;  // µs
  float attitude[4];   // x, y, z, w: body to world, z up
  float variance;      // rad^2, on each axis
};
ASSERT_SIZE(VisualLocalizationCommand, 29);

struct PACKED SetAlarmCommand {
  uint8_t command;  // 3
  uint8_t clear;
  uint8_t reserved[2];
  uint32_t trigger;   // below kAlarmTriggers
  uint64_t duration;  // µs; all ones disarms
};
ASSERT_SIZE(SetAlarmCommand, 16);

inline constexpr uint32_t kAlarmTriggers = 26;

/// Command 6. Bytes that no field names belong to the components that read them.
struct PACKED Configuration {
  uint8_t command;  // 6
  uint8_t enableActivity;
  uint8_t enableStepCounting;
  uint8_t activityForceCodeTransition;
  uint8_t stepCountingForceCodeTransition;
  uint8_t enableThreshold;  // non-zero: the configuration is refused
  uint8_t enableOnBodyDetection;
  uint8_t stickyISP;
  uint8_t temperatureReportRun;  // of the gyro-bias estimation
  uint8_t ISPMode;
  int8_t LogLevel;           // of the compact log; -1 before the first configuration
  uint16_t proactiveMinGap;  // s between proactive bias reports; 900 before the first
  uint8_t reserved13[12];
  uint8_t disableDynamicBias;
  uint8_t ignoreDynamicBias;
  uint8_t supportsOISImprovements;
  uint8_t reserved28[2];
  uint8_t sendState;
  uint64_t lastReplyLumoTimestamp;
  uint8_t fallStatsMode;
  uint8_t fallStatsSensorRecordingActive;
  uint8_t simulateEvent;
  uint8_t userStudyPressureDataCollection;
  uint8_t detectorEnabled;
  uint8_t reserved44[3];
  uint8_t consumeBasebandSpeedInActivity;
  uint8_t fAlwaysOnPressureSensor;
  uint8_t gyroCoexDuringBasebandFirmwareLoad;
  uint8_t gateDynamicBiasOnChargerStatus;
  uint8_t reserved51;
  uint8_t gyroCoexDuringTopSpeakerUse;
  uint8_t compassCoexDuringBasebandUse;
};
ASSERT_OFFSET(Configuration, LogLevel, 10);
ASSERT_OFFSET(Configuration, proactiveMinGap, 11);
ASSERT_OFFSET(Configuration, ignoreDynamicBias, 26);
ASSERT_OFFSET(Configuration, sendState, 30);
ASSERT_OFFSET(Configuration, lastReplyLumoTimestamp, 31);
ASSERT_OFFSET(Configuration, detectorEnabled, 43);
ASSERT_OFFSET(Configuration, consumeBasebandSpeedInActivity, 47);
ASSERT_OFFSET(Configuration, fAlwaysOnPressureSensor, 48);
ASSERT_OFFSET(Configuration, gyroCoexDuringTopSpeakerUse, 52);
ASSERT_SIZE(Configuration, 54);

struct PACKED PressureBiasFitCommand {
  uint8_t command;  // 14
  uint8_t reserved[3];
  float coefficient;     // Pa per degree Celsius
  float offset;          // Pa
  float temperatureCap;  // degrees Celsius
};
ASSERT_SIZE(PressureBiasFitCommand, 16);

/// Command 18: rates in Hz; 0 stops a stream, 1 or less than 0 leaves it as it is.
struct PACKED SensorBufferCommand {
  uint8_t command;  // 18
  int32_t accelRate;
  int32_t gyroRate;
  int32_t pressureRate;
};
ASSERT_SIZE(SensorBufferCommand, 13);

enum Record : uint8_t {
  kRecordPing = 1,
  kRecordLog = 2,
  kRecordActivity = 3,
  kRecordStepCount = 4,
  kRecordRefused = 6,
  kRecordWake = 8,
  kRecordOnBody = 13,
  kRecordState = 21,
  kRecordCompassCalibration = 24,
  kRecordSensorBlock = 25,
  kRecordBuildVersion = 27,
  kRecordOneByteState = 28,
  kRecordGyroBias = 29,
  kRecordFieldRange = 31,
  kRecordGyroTotals = 38,
  kRecordSpeed = 0x21,
};

/// Record 2: words of the compact log, which the host expands with the image's format strings.
struct PACKED LogPacket {
  static constexpr uint8_t kLast = 1u << 0;
  static constexpr uint8_t kOverflowed = 1u << 1;
  static constexpr uint32_t kWords = 16;

  uint8_t record;  // 2
  uint8_t flags;
  uint16_t count;  // valid words
  uint32_t sequence;
  uint32_t words[kWords];
};
ASSERT_SIZE(LogPacket, 72);

/// A compact-log record in the ring: its argument words, then this header word.
inline constexpr base::Field kLogArguments{.shift = 24, .width = 8};
inline constexpr base::Field kLogReference{.shift = 0, .width = 24};

/// Record 25: a chunk of a block of packed samples.
struct PACKED SensorBlockRecord {
  static constexpr uint32_t kChunkBytes = 200;

  uint8_t record;      // 25
  uint8_t chunk;       // within its block, from 0
  uint32_t block;      // one sequence over every stream, from 1
  uint16_t length;     // data bytes in this chunk
  uint64_t timestamp;  // of the block's last sample
  uint8_t sensor;      // SensorCode
  uint8_t last;        // 1 on the block's last chunk
  uint8_t data[kChunkBytes];
};
ASSERT_OFFSET(SensorBlockRecord, timestamp, 8);
ASSERT_OFFSET(SensorBlockRecord, data, 18);
ASSERT_SIZE(SensorBlockRecord, 218);

enum SensorCode : uint8_t { kBufferAccel = 1, kBufferGyro = 2, kBufferPressure = 5 };

struct PACKED GyroTotalsRecord {
  uint8_t record;  // 38
  uint64_t totalUs;
  uint8_t reserved[3];
  float maxRate;  // degrees per second
};
ASSERT_OFFSET(GyroTotalsRecord, maxRate, 12);
ASSERT_SIZE(GyroTotalsRecord, 16);

struct PACKED FieldRangeRecord {
  uint8_t record;  // 31
  uint8_t reserved[3];
  float maximum;  // µT
  float minimum;
};
ASSERT_SIZE(FieldRangeRecord, 12);

struct PACKED GyroBiasRecord {
  uint8_t record;  // 29
  uint8_t ready;
  uint8_t converged;
  uint8_t reserved;
  float bias[3];  // rad/s
  uint64_t timeUs;
  float modelUncertainty;
  uint32_t zeroRateUpdates;
};
ASSERT_SIZE(GyroBiasRecord, 32);

/// The baseband's sideband: type-244 records that the UART service forwards.
struct PACKED SidebandRecord {
  static constexpr uint8_t kMotionState = 'A';
  static constexpr uint8_t kStart = 'B';
  static constexpr uint8_t kSecondValue = 'C';

  uint8_t zero;
  uint8_t length;  // 51, or 11 for the start
  uint64_t timestamp;
  uint8_t kind;
  uint8_t value;
  uint8_t reserved[39];
};
ASSERT_OFFSET(SidebandRecord, kind, 10);
ASSERT_SIZE(SidebandRecord, 51);

}  // namespace lumo::motion

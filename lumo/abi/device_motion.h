// The device-motion services ("devmotion", "devmotion6", "devmotion10"): their command and the
// reports that they send as type-196 events and into attached fast-path buffers. Little endian, at
// any alignment.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::device_motion {

enum Property : uint32_t {
  kReportInterval = 0,  // µs; above an hour suspends the reports
  kStatus = 57,         // text: the status mask as sixteen '0'/'1', a '-' and the buffer count
  kReportLength = 81,
};

inline constexpr uint32_t kCommandOperation = 32;

enum Command : uint8_t { kNoOperation = 1, kConfigure = 2 };

struct PACKED ConfigureCommand {
  uint8_t command;  // 2
  uint8_t alwaysOn;
  uint8_t useGyroController;
  uint8_t visualLocalization;
};
ASSERT_SIZE(ConfigureCommand, 4);

/// The status bits of a container, as in every report.
enum StatusBit : uint16_t {
  kFastRotation = 1u << 0,      // the gyro read above 27.92 rad/s
  kHighAcceleration = 1u << 1,  // the accelerometer read above 6.4 g
  kAccelerometerRejected = 1u << 2,
  kUncalibratedField = 1u << 3,
  kTorviFlag = 1u << 4,
  kCalibratedField = 1u << 5,
  kVisualLocalization = 1u << 6,
  kInitialized = 1u << 8,
  kTorviStatus = 1u << 9,
  kCompassCalibration = 1u << 10,
  kNorthInitialized = 1u << 11,  // the filter took north from the magnetometer
};

/// The full report, 200 times a second.
struct PACKED FullReport {
  static constexpr uint8_t kType = 2;

  uint8_t type;               // 2
  uint8_t calibrationLevel;   // of the compass
  uint16_t flags;             // StatusBits; the low byte restarts after each report
  uint64_t timestamp;         // µs, of the gyro sample
  float attitude[4];          // x, y, z, w: body to world, z up
  float rotationRate[3];      // rad/s, bias removed
  float gravity[3];           // g, in the body frame
  float userAcceleration[3];  // g, what is left of the accelerometer without gravity
  float field[3];             // µT, the calibrated field; 0 without a compass
  uint32_t accelerometerUpdates;
  uint32_t gyroUpdates;
  uint32_t reserved;
};
ASSERT_OFFSET(FullReport, attitude, 12);
ASSERT_OFFSET(FullReport, rotationRate, 28);
ASSERT_OFFSET(FullReport, gravity, 40);
ASSERT_OFFSET(FullReport, userAcceleration, 52);
ASSERT_OFFSET(FullReport, field, 64);
ASSERT_SIZE(FullReport, 88);

/// The short report, for a container without the compass.
struct PACKED ShortReport {
  static constexpr uint8_t kType = 3;

  uint8_t type;  // 3
  uint8_t reserved;
  uint16_t flags;
  uint64_t timestamp;
  float attitude[4];
  float rotationRate[3];
  float userAcceleration[3];
};
ASSERT_SIZE(ShortReport, 52);

}  // namespace lumo::device_motion

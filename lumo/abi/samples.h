// Sensor samples as clients get them. Values are Q16.16: g, degrees per second, µT, kPa and degrees
// Celsius. A sensor in raw mode sends the chip's counts in their place.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/abi/record.h"

namespace lumo {

inline constexpr int32_t kQ16One = 0x10000;

/// The HID usage by which a sensor is found.
struct SensorUsage {
  uint32_t page;
  uint32_t usage;
};
inline constexpr SensorUsage kAccelUsage{0xFF00, 3};
inline constexpr SensorUsage kGyroUsage{0xFF00, 9};
inline constexpr SensorUsage kCompassUsage{0xFF00, 10};
inline constexpr SensorUsage kPressureUsage{0x20, 0x31};

struct PACKED AxisSample {
  uint16_t sequence;  // counts the chip's samples, not the client's
  uint32_t isEvent;   // 1: sent because the device moved, not because the client was due
  int32_t x, y, z;
  int32_t temperature;
};
ASSERT_SIZE(AxisSample, 22);

/// kRecordGyro, kRecordAccel, kRecordAccelUnfiltered and kRecordCompass.
struct PACKED AxisRecord {
  RecordHeader header;
  AxisSample sample;
};
ASSERT_OFFSET(AxisRecord, sample.x, 30);

struct PACKED PressureSample {
  uint16_t sequence;
  int32_t pressure;
  int32_t temperature;
};
ASSERT_SIZE(PressureSample, 10);

/// kRecordEvent from "pressure".
struct PACKED PressureRecord {
  RecordHeader header;
  PressureSample sample;
};

/// What "accel" writes into an attached ping-pong buffer.
struct PACKED ExternalAccelRecord {
  uint32_t type;       // kRecordAccelUnfiltered
  int64_t noDeadline;  // always the largest value
  AxisSample sample;
};
ASSERT_SIZE(ExternalAccelRecord, 34);

}  // namespace lumo

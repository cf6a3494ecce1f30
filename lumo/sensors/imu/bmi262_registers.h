// The six-axis IMU's registers, the values that the driver writes and reads in them, and its FIFO
// record.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace lumo {

namespace bmi262 {

enum Register : uint8_t {
  kManufacturer = 0x00,
  kDeviceId = 0x01,
  kRevision = 0x02,
  kSetup = 0x11,
  kInterruptSetup = 0x14,
  kInterrupts = 0x15,
  kFifoControl = 0x16,
  kMode = 0x17,
  kAccelBandwidth = 0x18,
  kAccelRange = 0x19,
  kGyroBandwidth = 0x1A,
  kGyroRange = 0x1B,
  kAveraging = 0x1C,
  kFifoData = 0x2D,
};

inline constexpr uint8_t kManufacturerValue = 0xE4;
inline constexpr uint8_t kDeviceIdMask = 0xFB;  // both parts answer 8 under it
inline constexpr uint8_t kIdBmi262 = 8;
inline constexpr uint8_t kIdBmi282 = 12;

inline constexpr uint8_t kReadBit = 0x80;  // of the address byte
inline constexpr uint8_t kInterruptsOn = 0x04;
inline constexpr uint8_t kFifoRearm = 0x40;
inline constexpr uint8_t kBurstMask = 0x3F;
inline constexpr uint8_t kModeMask = 0x30;
inline constexpr uint8_t kModeAccel = 0x10;
inline constexpr uint8_t kModeAccelGyro = 0x20;
inline constexpr uint8_t kRateMask = 0x07;
inline constexpr uint8_t kLowPowerMask = 0xC0;

inline constexpr uint32_t kRecordBytes = 20;
inline constexpr uint32_t kMaxBurst = 32;
inline constexpr uint8_t kInvalidHeader = 0x7F;

/// A FIFO record, little endian.
struct PACKED FifoRecord {
  enum Flag : uint8_t { kTemperature = 1, kAccel = 2, kGyro = 4 };
  static constexpr base::Field kRateCode{.shift = 4, .width = 3};

  uint8_t header;
  uint8_t flags;
  uint8_t reserved[4];
  uint16_t temperature;  // 25 °C + raw / 512
  int16_t accel[3];
  int16_t gyro[3];
};
ASSERT_SIZE(FifoRecord, kRecordBytes);

}  // namespace bmi262

}  // namespace lumo

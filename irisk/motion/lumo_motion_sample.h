// The motion sample that the always-on processor sends in its ring messages, and its decoding into
// the record that every motion consumer reads. The sample's bytes come from another processor:
// each group is read only where the message holds it, and a sample with a value that is no
// number is refused rather than handed to a servo loop, where it would stay.
//
// Gravity is taken from the sample's accelerometer reading, which comes with about every second
// sample and is held in between. The processor sends the reading as an acceleration in g (lying
// flat, -1 on z); gravity is the specific force that it stands for, its negative (lying flat, +1 on
// z, as the lens feels it). Bytes 42 to 53 carry the processor's gyro-bias uncertainty, not
// gravity, and are not used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/services/motion_records.h"

namespace irisk {

/// The sample body, little-endian, packed.
struct __attribute__((packed)) sLumoMotionSample {
  uint8_t tag;         // becomes sampleTag: 1 normal, 2 matched, 4 high motion, 64 not converged
  uint8_t bodyLength;  // 82 or more: acceleration group; 94 or more: rotation
  uint64_t timestamp;  // always-on processor clock, µs
  float attitude[4];   // x, y, z, w
  float predictedAttitude[4];
  float biasUncertainty[3];  // deg/s
  uint8_t auxStatus;
  uint8_t reserved[2];
  uint8_t accelerationFlag;        // bit 0: an accelerometer reading is present; bit 1: the rate
  uint64_t accelerationTimestamp;  // only logged
  float acceleration[3];           // g, as an acceleration: lying flat, -1 on z
  float bias;                      // the processor's motion level
  float rotation[3];               // rad/s, bias-corrected
};
ASSERT_OFFSET(sLumoMotionSample, timestamp, 2);
ASSERT_OFFSET(sLumoMotionSample, attitude, 10);
ASSERT_OFFSET(sLumoMotionSample, predictedAttitude, 26);
ASSERT_OFFSET(sLumoMotionSample, biasUncertainty, 42);
ASSERT_OFFSET(sLumoMotionSample, auxStatus, 54);
ASSERT_OFFSET(sLumoMotionSample, accelerationFlag, 57);
ASSERT_OFFSET(sLumoMotionSample, accelerationTimestamp, 58);
ASSERT_OFFSET(sLumoMotionSample, acceleration, 66);
ASSERT_OFFSET(sLumoMotionSample, bias, 78);
ASSERT_OFFSET(sLumoMotionSample, rotation, 82);
ASSERT_SIZE(sLumoMotionSample, 94);

inline constexpr size_t kLumoSampleMinimum = 42;       // tag, length, stamp and both attitudes
inline constexpr size_t kLumoSampleAcceleration = 82;  // with the acceleration group
inline constexpr size_t kLumoSampleRotation = 94;      // with the rotation

/// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
uint16_t Crc16Modbus(const uint8_t* bytes, size_t length);

/// Turns sample bodies into motion records, holding the last accelerometer reading as gravity.
/// One task.
class CLumoSampleDecoder {
 public:
  /// `length` is how many body bytes the message holds. False, and `out` untouched, for a body
  /// too short for its attitudes or with a value that is no number: such a sample is bad.
  bool Decode(const uint8_t* body, size_t length, uint64_t ispTime, sMotionDataMeta* out);
  void Reset() { gravity_ = {}; }

 private:
  _sVector3d gravity_{};  // until the first reading: none
};

}  // namespace irisk

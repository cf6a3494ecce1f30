// The link to the camera firmware: the host's set-up record, and what travels over the rings.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::torvi {

enum Property : uint32_t {
  kSuspend = 53,
  kLatency = 83,        // LatencyStatistics; a write clears them
  kStreaming = 208,     // {u32 link, u32 enable}
  kSharedMemory = 211,  // SharedMemorySetup
  kMotionConfig = 212,  // {u32 link, u32 value}, for the motion service
  kMotionState = 213,
  kControlA = 73,
  kControlB = 74,
};

enum Command : uint32_t {
  kSendCommand = 0,    // its payload goes to the camera as a request
  kReadStatus = 27,    // StatusBlock, once for each reply
  kStatusReply = 128,  // from the camera: u32 status, then its data
};

/// What the host gives the link, once.
struct PACKED SharedMemorySetup {
  uint64_t reserved0;
  uint64_t doorbellAddress;  // 0: none; else within the doorbell's page
  uint32_t doorbellValue;
  uint32_t reserved1;
  uint64_t outgoingRing;  // written here, read by the camera
  uint32_t outgoingSize;
  uint8_t reserved2[16];
  uint32_t interrupt;  // the camera's doorbell into this processor; its low 10 bits
  uint64_t incomingRing;
  uint32_t incomingSize;
  uint32_t reserved3;
};
ASSERT_OFFSET(SharedMemorySetup, outgoingRing, 24);
ASSERT_OFFSET(SharedMemorySetup, interrupt, 52);
ASSERT_OFFSET(SharedMemorySetup, incomingSize, 64);
ASSERT_SIZE(SharedMemorySetup, 72);

struct LatencyStatistics {
  uint32_t records;
  uint32_t minimum;  // µs
  uint32_t maximum;
};
ASSERT_SIZE(LatencyStatistics, 12);

inline constexpr uint32_t kMaxReplyData = 63;

struct PACKED StatusBlock {
  uint64_t commandSent;     // µs, here
  uint64_t replyTimestamp;  // as the camera stamped it
  uint64_t replyReceived;   // µs, here
  uint8_t newStatus;
  uint8_t replyLength;
  uint8_t reply[kMaxReplyData];
};
ASSERT_SIZE(StatusBlock, 89);

/// The fused motion that optical stabilisation gets from the gyro, on every sample to a full-rate
/// link and once each Torvi interval to "torvi", as a data record.
struct PACKED OisReport {
  static constexpr uint8_t kSize = 94;
  enum Mode : uint8_t {
    kNormal = 1,
    kMatched = 2,        // the accelerometer's sample was placed on the gyro's time line
    kHighMotion = 4,     // the motion level is above 0.6
    kTestPattern = 2,    // in the host's test mode
    kNotConverged = 64,  // the gyro bias is still being learnt
  };
  enum Flag : uint8_t {
    kHasAccelerometer = 1u << 0,
    kEverySample = 1u << 1,  // a full-rate copy, or one report per gyro sample
  };

  uint8_t mode;            // Mode
  uint8_t length;          // 94
  uint64_t gyroTimestamp;  // µs
  float attitude[4];       // x, y, z, w: the gyro's turn since the fusion started
  float predicted[4];      // the same, one prediction interval ahead
  float uncertainty[3];    // deg/s, of the gyro bias on each axis
  uint8_t reserved[3];
  uint8_t flags;            // Flag
  uint64_t accelTimestamp;  // µs; all ones without a sample
  float accel[3];           // g
  float motionLevel;        // 0 steady; above 0.6 the motion is high
  float rate[3];            // rad/s, without the gyro bias
};
ASSERT_OFFSET(OisReport, gyroTimestamp, 2);
ASSERT_OFFSET(OisReport, attitude, 10);
ASSERT_OFFSET(OisReport, predicted, 26);
ASSERT_OFFSET(OisReport, uncertainty, 42);
ASSERT_OFFSET(OisReport, flags, 57);
ASSERT_OFFSET(OisReport, accelTimestamp, 58);
ASSERT_OFFSET(OisReport, accel, 66);
ASSERT_OFFSET(OisReport, motionLevel, 78);
ASSERT_OFFSET(OisReport, rate, 82);
ASSERT_SIZE(OisReport, 94);

/// Record types on the rings.
inline constexpr uint16_t kCommandRecord = 0;
inline constexpr uint16_t kDataRecord = 200;

}  // namespace lumo::torvi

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

/// Record types on the rings.
inline constexpr uint16_t kCommandRecord = 0;
inline constexpr uint16_t kDataRecord = 200;

}  // namespace lumo::torvi

// The hub's own mailbox endpoints, and the words that set up their queues, ring their doorbells and
// follow the host into sleep.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace lumo::mailbox {

enum EndpointNumber : uint32_t {
  kMisc = 0x20,
  kAudio = 0x21,
  kVoiceTrigger = 0x22,
  kAccel = 0x23,
  kGyro = 0x24,
  kCompass = 0x25,
  kPressure = 0x26,
  kWistra = 0x27,
  kDevMotion = 0x28,
  kDevMotion6 = 0x29,
  kDevMotion10 = 0x2A,
  kTtw = 0x2B,
  kProx = 0x2C,
  kProfile = 0x2D,
  kAggregate1 = 0x2E,
  kAggregate2 = 0x2F,

  kFirstEndpoint = kMisc,
  kLastEndpoint = kAggregate2,
};

inline constexpr base::Field64 kType{.shift = 48, .width = 8};
inline constexpr base::Field64 kPayload{.shift = 0, .width = 48};

enum class Type : uint8_t {
  // To the host.
  kGreeting = 0x80,
  kDoorbell = 0x85,  // a DoorbellCode, or the reason for a wake
  kAwakeAck = 0x86,
  kSleepAck = 0x87,
  kStartRequest = 0x88,
  kMemoryRequest = 0x89,  // a size word
  kCommandQueue = 0x8A,   // a placement word, as are the next two
  kReportQueue = 0x8B,
  kHistoricalQueue = 0x8C,
  kCloseAck = 0xC3,

  // From the host.
  kGreetingAck = 0xA0,
  kMemoryGrant = 0xA1,  // the address
  kCommandDoorbell = 0xA2,
  kAwake = 0xA3,
  kSleep = 0xA4,
  kStart = 0xA5,
  kClose = 0xC2,
};

inline constexpr uint64_t kGreetingPayload = 8;

enum DoorbellCode : uint32_t {
  kNewReports = 0,
  kHighWater = 2,
};

// Size and placement words.
inline constexpr uint32_t kUnitBytes = 64;
inline constexpr uint16_t kSizeMark = 0xCAFE;
inline constexpr base::Field64 kMark{.shift = 0, .width = 16};
inline constexpr base::Field64 kSizeUnits{.shift = 16, .width = 16};
inline constexpr base::Field64 kOffsetUnits{.shift = 32, .width = 16};

}  // namespace lumo::mailbox

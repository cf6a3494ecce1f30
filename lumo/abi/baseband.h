// The packets on the UART line to the baseband processor. Multi-byte fields are little endian.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::baseband {

inline constexpr char kSync[3] = {'O', 'C', 'P'};

enum PacketType : uint8_t {
  kLoopbackRequest = 0,  // from the baseband
  kWistraData = 32,      // a request from the hub is answered with kWistraAnswer
  kLoopbackAnswer = 128,
  kWistraAnswer = 160,
  kMotionRecords = 196,  // records of type 244 between "wistra" and the baseband
  kTraceEvent = 226,     // from the baseband
  kCommand = 227,        // to the baseband; its answer's first payload byte is the result
  kSupervisorData = 228,
};

struct PACKED PacketHeader {
  char sync[3];
  uint8_t type;
  uint16_t length;  // of the whole packet: header, payload and CRC
  uint8_t flags;    // bit 0 is the sender's flag
  uint8_t sequence;
};
ASSERT_SIZE(PacketHeader, 8);

/// The CRC after the payload, and with the header the least that a packet holds.
inline constexpr uint32_t kCrcBytes = 2;
inline constexpr uint32_t kOverhead = sizeof(PacketHeader) + kCrcBytes;

/// The commands' result bytes, and what anything else reads as.
enum AnswerCode : uint8_t { kAnswerOk = 0, kAnswerRefused = 1, kAnswerInvalid = 4 };

inline constexpr uint32_t kMaxConfiguration = 32;

}  // namespace lumo::baseband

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

/// The commands of type-227 packets. The peer's packets of that type say the same in their first
/// byte: 0 answers a wake (or wakes), 1 answers a sleep (or asks for one).
enum LinkCommand : uint8_t { kWake = 0, kSleep = 1 };

/// The service's properties. Those of the link and the UART pass through 65 and 66 too.
enum Property : uint32_t {
  kLineSettings = 65,  // LineSettings
  kLineRate = 66,      // u32 baud
  kStatistics = 208,   // get: Statistics; set: clears them
  kLineStatus = 209,   // get: LineStatus bits; set: quiesce (non-zero) or not
  kConfiguration = 210,
  kRetries = 212,
  kHandshakeTimeout = 213,
  kGyroCoexistence = 214,
};

/// The link's own numbers, for its tunables (µs unless said otherwise) and its counters.
enum LinkParameter : uint32_t {
  kWakeTimeout = 0x1020000,  // the wake handshake's, and the sleep's
  kAnswerDelay = 0x1020001,
  kTransferGap = 0x1020002,
  kPeerActiveTimeout = 0x1020003,
  kActivePeriod = 0x1020004,
  kReceiveIdleWait = 0x1020005,
  kSendIdleWait = 0x1020006,
  kRetryReload = 0x1020007,  // a count
  kWakeAttempts = 0x1020100,
  kHandshakes = 0x1020101,
  kWakeTimeouts = 0x1020102,
  kWakeFailures = 0x1020103,
  kDisabledEntries = 0x1020104,
  kPeerWakes = 0x1020105,
  kLineParameters = 0x1010000,  // LineSettings
  kUartRate = 0x2000000,        // u32 baud
  kNoForceWake = 0x2000001,     // u32 flag
};
inline constexpr uint32_t kLinkCounters = 6;

struct LineSettings {
  uint32_t baud;
  uint32_t stopBits;  // 1 or 2
  uint32_t fifoId;
};
ASSERT_SIZE(LineSettings, 12);

enum LineStatus : uint32_t {
  kLinePowered = 1u << 0,
  kLineSending = 1u << 1,
  kLineReceiving = 1u << 2,
  kLineQuiesced = 1u << 3,
  kLineDisabled = 1u << 4,
};

/// Packets counted by their type: below 128, 128-191, 192 and above.
inline constexpr uint32_t kTypeClasses = 3;

struct PACKED Statistics {
  uint64_t quiescedUs;  // in all, up to the last end of a quiesce
  uint64_t lastSent;    // µs of the always-on clock
  uint64_t lastReceived;
  uint32_t quiesceCount;
  uint16_t sent;
  uint16_t sentByClass[kTypeClasses];
  uint16_t received;
  uint16_t receiveErrors;
  uint16_t receivedByClass[kTypeClasses];
  uint16_t loopbackLength;
  uint32_t linkCounters[kLinkCounters];  // wake attempts ... peer wakes
  uint8_t loopback[16];                  // the start of the last loopback answer's payload
};
ASSERT_SIZE(Statistics, 88);

}  // namespace lumo::baseband

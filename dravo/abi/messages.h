// The words that the host and dravo exchange on mailbox endpoint 32. Each names one of dravo's own
// endpoints, which are numbered apart from the mailbox's.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace dravo {

inline constexpr uint32_t kMailboxEndpoint = 32;

inline constexpr uint32_t kEndpointCount = 220;
inline constexpr uint8_t kControlEndpoint = 0;
inline constexpr uint8_t kPerfEndpoint = 3;  // the DMA endpoints follow from 6

enum class Type : uint8_t {
  // From the host.
  kPing = 1,
  kGetVersion = 2,  // Control
  kGrant = 3,       // Control and Perf; the detail is a Grant
  kConfigure = 5,   // the value is the unit index of a ShimConfig
  kSubmit = 6,      // the value is the unit index of a BufferDescriptor; the detail has flags
  kQueryPosition = 7,
  kStop = 8,
  kPause = 9,
  kResume = 10,
  kResetStatistics = 15,  // Perf
  kSnapshot = 16,         // Perf

  // From dravo.
  kAcknowledge = 101,   // the value is the type that it answers
  kError = 102,         // the detail is an Error
  kValue = 103,         // answers kGetVersion
  kNotification = 104,  // a buffer or a stop has finished; the value is the bytes moved
  kPosition = 105,      // the detail is the tag of the buffer in progress; the value, bytes into it
};

struct Word {
  uint8_t endpoint = 0;
  uint8_t tag = 0;  // of a buffer, 1 to kMaxTag
  Type type = {};
  uint8_t detail = 0;
  uint32_t value = 0;
};
ASSERT_OFFSET(Word, type, 2);
ASSERT_OFFSET(Word, value, 4);
ASSERT_SIZE(Word, 8);

inline constexpr uint32_t kProtocolVersion = 9;
inline constexpr uint32_t kMaxTag = 32;

// The detail of kSubmit.
inline constexpr uint8_t kClearOverflow = 1 << 1;
inline constexpr uint8_t kRepeat = 1 << 2;  // the buffer goes round until the endpoint is stopped

// The detail of kNotification.
inline constexpr uint8_t kStopFinished = 0;
inline constexpr uint8_t kBufferFinished = 0x80;

enum class Error : uint8_t {
  kUnsupported = 2,
  kRefused = 3,
  kNoTag = 4,
  kWrongState = 5,  // the value is the State
  kOverflow = 8,    // and so is every later submit, until one carries kClearOverflow
};

/// Of a DMA endpoint.
enum class State : uint32_t {
  kUninitialized = 0,
  kException = 1,  // not yet configured
  kInactive = 2,
  kActive = 3,
  kPaused = 4,
};

/// The host grants each buffer in two words, in either order and once only: this detail with the
/// address in pages, and the next higher with the size.
enum class Grant : uint8_t {
  kDescriptorArea = 1,  // its size counts units
  kResponseArea = 11,   // its size counts slots
  kStatistics = 13,     // the only one that goes to the Perf endpoint
  kTextLog = 15,
  kDeviceMap = 26,
  kDeviceTypes = 28,  // after kShimBlocks
  kWrapperTunables = 30,
  kControlBlockTunables = 32,
  kShimBlocks = 34,
  kPowerRegisterList = 36,  // u32 offsets into the power manager, for the crash log
};
inline constexpr uint64_t kGrantPageSize = 4096;

/// In the Ambrel trace.
enum TraceEvent : uint32_t {
  kTraceLoopSleeps = 0x81000008,
  kTraceLoopWakes = 0x8100000C,
  kTraceEndpointActive = 0x81000010,  // these two carry the endpoint's number
  kTraceEndpointInactive = 0x81000014,
  kTraceShimConfigured = 0x8100002C,  // the shim's index
};

}  // namespace dravo

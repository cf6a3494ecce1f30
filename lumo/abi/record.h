// Records: the framing of everything that services publish and that crosses an endpoint's queues.
// One queue entry carries a BufferHeader and then one record, or several when the host wrote it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo {

inline constexpr uint8_t kRecordVersion = 2;

struct PACKED BufferHeader {
  uint8_t version;
  uint16_t sequence;  // per endpoint, over reports and responses together
  uint8_t reserved[5];
  uint64_t timestamp;  // µs; 0 in a response
};
ASSERT_OFFSET(BufferHeader, timestamp, 8);
ASSERT_SIZE(BufferHeader, 16);

enum class RecordKind : uint8_t {
  kData = 0,
  kRequest = 1,        // a reserved u32, then the input
  kResponse = 2,       // a u32 status, then the output
  kBufferRequest = 3,  // BufferRequest
  kNotification = 4,
};

enum RecordType : uint16_t {
  kRecordPowerMode = 1,
  kRecordAnnounce = 192,
  kRecordGyro = 193,
  kRecordAccel = 194,
  kRecordCompass = 195,
  kRecordEvent = 196,  // also a pressure sample
  kRecordTorviData = 200,
  kRecordScheduledWake = 208,
  kRecordAccelUnfiltered = 211,
  kRecordAggregate = 212,
  kRecordInternal = 213,
  kRecordRaw = 224,
  kRecordAudio = 238,
  kRecordProfileQueue = 243,
  kRecordSideband = 244,
  kRecordRawExtended = 247,
};

/// Or-ed into a request's operation to give the type of its response.
inline constexpr uint16_t kResponseType = 0x80;

/// In a header's flags: the report was held back while it woke the host.
inline constexpr uint16_t kRecordWokeHost = 0x8000;

/// The most output that a request with inline data can get back.
inline constexpr uint32_t kInlineResponseRoom = 228;

struct PACKED RecordHeader {
  static constexpr unsigned kKindShift = 4;

  uint32_t length;  // of all that follows this header
  uint8_t version;
  uint8_t kindBits;
  uint16_t type;       // a RecordType, or the operation of a request
  uint16_t tag;        // a sequence number; a response repeats its request's
  uint64_t timestamp;  // µs
  uint16_t flags;
  uint32_t responseRoom;  // kInlineResponseRoom in the firmware's own requests

  constexpr RecordKind kind() const { return static_cast<RecordKind>(kindBits >> kKindShift); }
};
ASSERT_OFFSET(RecordHeader, timestamp, 10);
ASSERT_OFFSET(RecordHeader, flags, 18);
ASSERT_SIZE(RecordHeader, 24);

/// The body of a request whose input and output lie in host memory. Addresses are page aligned.
struct PACKED BufferRequest {
  uint32_t reserved;
  uint64_t responseAddress;  // 0: none
  uint64_t requestAddress;   // 0: none
  uint32_t responseCapacity;
  uint32_t requestLength;
};
ASSERT_SIZE(BufferRequest, 28);

/// Follows the status in the response to it. All zero after a failure or without a buffer.
struct BufferResponse {
  uint64_t address;
  uint64_t reserved0;
  uint32_t length;
  uint32_t reserved1;
};
ASSERT_SIZE(BufferResponse, 24);

}  // namespace lumo

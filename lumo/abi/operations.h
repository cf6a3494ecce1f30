// The operations that every service understands, and the inputs and reports that go with them. A
// code that is not listed here is a command of the service's own.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo {

enum KalpOperation : uint32_t {
  KALP_OP_GET_INFO = 1,      // answers the service's HID report descriptor
  KALP_OP_SET_PROPERTY = 4,  // u32 id, then the value
  KALP_OP_ASYNC_A = 6,
  KALP_OP_ASYNC_B = 7,
  KALP_OP_GET_PROPERTY = 10,          // u32 id
  KALP_OP_SET_PROPERTY_BY_NAME = 16,  // NamedPropertyWrite, the name, the value
  KALP_OP_GET_PROPERTY_BY_NAME = 17,  // u64 buffer id, the name
  KALP_OP_BUFFER_ATTACH = 25,         // BufferAttachment
  KALP_OP_BUFFER_DETACH = 26,         // u64 buffer id

  KALP_OP_ENDPOINT_ATTACH = 256,
  KALP_OP_INIT = 257,
  KALP_OP_PROBE = 258,
  KALP_OP_START = 259,
  KALP_OP_SYSTEM_READY = 260,
  KALP_OP_BROADCAST = 261,
  KALP_OP_ANNOUNCE = 262,
  KALP_OP_ENDPOINT_STATE = 264,
  KALP_OP_ENDPOINT_CONNECT = 265,
  KALP_OP_SEND_TO_HOST = 266,
  KALP_OP_PEER_REPORT = 274,    // the input is a whole record of kind 0 or 4
  KALP_OP_PEER_RESPONSE = 275,  // the input is a whole record of kind 2
  KALP_OP_ADD_EVENT_SOURCE = 277,
  KALP_OP_REMOVE_EVENT_SOURCE = 278,
  KALP_OP_SET_VALUE = 279,  // u32
  KALP_OP_STREAM_BUFFER = 288,
  KALP_OP_STREAM_CALLBACK = 289,
};

/// Whether the operation's input holds firmware pointers, so that no request may name it.
constexpr bool IsInternalOperation(uint32_t op) {
  return op >= KALP_OP_ENDPOINT_ATTACH && op <= KALP_OP_STREAM_CALLBACK && op != KALP_OP_SET_VALUE;
}

/// Properties that mean the same to every service that has them.
inline constexpr uint32_t kPropertyServiceWord = 48;
inline constexpr uint32_t kPropertyTestLock = 53;

inline constexpr uint32_t kMaxPropertyName = 64;

struct PACKED NamedPropertyWrite {
  uint64_t bufferId;  // non-zero: the write is made in the name of that attached buffer
  uint32_t nameLength;
};
ASSERT_SIZE(NamedPropertyWrite, 12);

/// Flags of a registry entry, which its announcement repeats.
enum KalpServiceFlag : uint32_t {
  KALP_SERVICE_FAILED = 1u << 0,
  KALP_SERVICE_NO_HOST = 1u << 1,
  KALP_SERVICE_STARTED = 1u << 2,
  KALP_SERVICE_SYSTEM = 1u << 31,  // listed last, and never found by type
};

/// The payload of a kRecordAnnounce report.
struct Announcement {
  char name[32];
  uint32_t instance;
  uint32_t flags;
  uint32_t reserved;
};
ASSERT_SIZE(Announcement, 44);

inline constexpr uint32_t kBufferKindPingPong = 0;  // any other kind is just an id

struct PACKED BufferAttachment {
  uint64_t id;
  uint32_t kind;
  uint64_t address;
  uint32_t size;
  uint32_t payloadSize;  // of the largest record
};
ASSERT_OFFSET(BufferAttachment, address, 12);
ASSERT_SIZE(BufferAttachment, 28);

/// A ping-pong buffer is this header and two halves, which the firmware fills in turn.
struct PingPongHeader {
  uint32_t newest;  // where the half with the latest record starts
  uint32_t reserved[15];
};
ASSERT_SIZE(PingPongHeader, 64);

/// Starts a half; the payload follows.
struct PACKED PingPongRecord {
  uint64_t timestamp;
  uint32_t length;
};
ASSERT_SIZE(PingPongRecord, 12);

}  // namespace lumo

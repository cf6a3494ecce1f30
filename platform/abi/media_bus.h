// The messages that the two sides of a media-bus endpoint exchange over its pair of IOP rings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace vrm {

namespace media_bus {

inline constexpr uint32_t kMagic = 0x5A5AF0F0;
inline constexpr uint16_t kNoAcknowledgement = 0xFFFE;  // as a command index
inline constexpr size_t kMaxBuffers = 8;
inline constexpr size_t kMaxMessageSize = 1024;

inline constexpr char kPingText[] = "hello DMBus\n";
inline constexpr char kPingAnswerText[] = "hello DMBus ACK\n";

enum class Command : uint32_t { kPing = 0, kRemap = 1, kUnmap = 2, kBuffers = 3 };
enum class Status : int16_t { kDone = 0, kFailed = 1 };

/// An acknowledgement is the request sent back with `acknowledgement` set, without any payload.
struct Header {
  uint32_t reserved0;
  Command command;
  uint32_t length;       // of the whole message
  uint32_t transaction;  // the sender's running count
  uint32_t reserved1[2];
  Status status;
  int16_t acknowledgement;
  uint32_t reserved2;
  uint32_t magic;
  uint16_t commandIndex;  // from the sender's pool; the acknowledgement gives it back
  uint16_t reserved3[3];
};
ASSERT_OFFSET(Header, status, 0x18);
ASSERT_OFFSET(Header, magic, 0x20);
ASSERT_OFFSET(Header, commandIndex, 0x24);
ASSERT_SIZE(Header, 44);

struct PingMessage {
  Header header;
  char text[32];
};
ASSERT_SIZE(PingMessage, 76);

/// Announces (kRemap) or withdraws (kUnmap) a buffer that the host holds under a handle.
struct MappingMessage {
  Header header;
  uint32_t handle;
  uint64_t size;
};
ASSERT_OFFSET(MappingMessage, handle, 0x2C);
ASSERT_SIZE(MappingMessage, 56);

/// Passes parts of announced buffers to a service access point. The payload follows.
struct PACKED BufferMessage {
  Header header;
  uint32_t sapId;
  uint32_t count;
  uint32_t handle[kMaxBuffers];
  uint64_t offset[kMaxBuffers];
  uint64_t size[kMaxBuffers];
};
ASSERT_OFFSET(BufferMessage, handle, 0x34);
ASSERT_OFFSET(BufferMessage, offset, 0x54);
ASSERT_OFFSET(BufferMessage, size, 0x94);
ASSERT_SIZE(BufferMessage, 212);

}  // namespace media_bus

}  // namespace vrm

// The message that travels through a pipe.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/layout.h"

namespace vrm {

class CBuffer;

enum class eMsgKind : uint8_t { kData = 0x01, kBuffers = 0x02, kCommand = 0x04 };

/// The first word of a message or a command.
struct sMsgHeader {
  static constexpr sMsgHeader Make(eMsgKind kind, uint64_t sequence, size_t sizeCode) {
    return {static_cast<uint32_t>(kind) << 24 | static_cast<uint32_t>(sequence & 0xffff) << 8 |
            static_cast<uint8_t>(sizeCode)};
  }
  constexpr eMsgKind Kind() const { return static_cast<eMsgKind>(word >> 24); }
  /// The sender's running count; nothing checks it.
  constexpr uint16_t Sequence() const { return static_cast<uint16_t>(word >> 8); }
  /// The bytes of the body that mean something.
  constexpr uint8_t SizeCode() const { return static_cast<uint8_t>(word); }

  uint32_t word;
};

/// The body of a trigger message.
struct sTrigger {
  static constexpr uint64_t kCode = 0xfffffffc;
  static constexpr uint32_t kSeen = 0x8042006;

  uint64_t code = kCode;
  uint32_t seen = 0;
  uint32_t reserved = 0;
};

struct vrmMsg {
  static constexpr size_t kMaxBuffers = 14;
  /// A buffers message's own bytes, such as a frame request's extra information.
  static constexpr size_t kMaxPayload = 80;
  static constexpr size_t kBodySize = sizeof(uint64_t) * (1 + kMaxBuffers) + kMaxPayload;

  struct sBuffers {
    uint64_t count;
    CBuffer* list[kMaxBuffers];  // null entries are skipped
    uint8_t payload[kMaxPayload];
  };
  struct sCommand {
    int32_t type;
    uint8_t arguments[180];
  };

  static vrmMsg Data(const void* payload, size_t length, uint64_t sequence = 0);
  template <typename Payload>
  static vrmMsg Data(const Payload& payload) {
    static_assert(sizeof(Payload) <= kBodySize);
    return Data(&payload, sizeof(Payload));
  }
  static vrmMsg Buffers(std::span<CBuffer* const> list, const void* payload = nullptr,
                        size_t length = 0, uint64_t sequence = 0);
  static vrmMsg Command(int32_t type, const void* arguments = nullptr, size_t length = 0,
                        uint64_t sequence = 0);
  /// The data message that CIOObject::IsTrigger recognises.
  static vrmMsg Trigger(uint64_t sequence = 0);

  /// Empty unless this is a buffers message.
  std::span<CBuffer* const> BufferList() const;

  sMsgHeader header;
  uint32_t reserved[3];
  union {
    uint8_t data[kBodySize];
    sBuffers buffers;
    sCommand command;
  };
};
ASSERT_OFFSET(vrmMsg, buffers.payload, 136);
ASSERT_OFFSET(vrmMsg, command.arguments, 20);
ASSERT_SIZE(vrmMsg, 216);

}  // namespace vrm

// The framing of the messages on the rings to the always-on processor: the 40-byte header of the
// current ring format (7) and the older motion packet of format 6 with its CRC. Splitting a
// message reads only the bytes that the ring delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct __attribute__((packed)) sLumoMsgHeader {
  uint8_t version;  // 2
  uint8_t reserved[7];
  uint64_t headerTime;     // 0 in what this side builds
  uint32_t payloadLength;  // bytes after the header
  uint8_t reserved2;
  uint8_t msgClass;   // high nibble: 0 notification, 1 request, 2 answer
  uint16_t msgType;   // an answer's is its request's plus 128
  uint16_t sequence;  // the sender's counter of the request family; an answer repeats it
  uint64_t replyTime;
  uint8_t reserved3[3];
  uint8_t wantsReply;
  uint8_t reserved4[2];
};
ASSERT_OFFSET(sLumoMsgHeader, payloadLength, 16);
ASSERT_OFFSET(sLumoMsgHeader, msgClass, 21);
ASSERT_OFFSET(sLumoMsgHeader, msgType, 22);
ASSERT_OFFSET(sLumoMsgHeader, sequence, 24);
ASSERT_OFFSET(sLumoMsgHeader, replyTime, 26);
ASSERT_OFFSET(sLumoMsgHeader, wantsReply, 37);
ASSERT_SIZE(sLumoMsgHeader, 40);

inline constexpr uint32_t kLumoRingFormatPacket = 6;  // sMirskMotionPacket
inline constexpr uint32_t kLumoRingFormat = 7;        // sLumoMsgHeader messages
inline constexpr uint16_t kLumoMotionSample = 200;

/// Format 6: byte 3 the type, byte 7 an 8-bit sequence, the sample body from byte 8 and a
/// CRC-16/MODBUS over the rest in the last two bytes, low byte first.
inline constexpr size_t kMirskTypeOffset = 3;
inline constexpr size_t kMirskSequenceOffset = 7;
inline constexpr size_t kMirskBodyOffset = 8;
inline constexpr size_t kMirskPacketBytes = 104;

/// One message split into its type, sequence and body.
struct sLumoMessage {
  uint16_t type;
  uint16_t sequence;
  const uint8_t* body;
  size_t bodyLength;  // what the message holds of the body
};

/// False for a message that is too short for its framing or, on format 6, fails its CRC: such a
/// message counts as bad.
bool LumoMessageSplit(const uint8_t* message, size_t length, uint32_t format, sLumoMessage* out);

}  // namespace irisk

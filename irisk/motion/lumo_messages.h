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

/// The older motion packet of format-6 rings; the other preamble bytes are not read.
struct __attribute__((packed)) sMirskMotionPacket {
  uint8_t reserved[3];
  uint8_t type;
  uint8_t reserved2[3];
  uint8_t sequence;  // 8 bits
  uint8_t body[94];
  uint8_t crc[2];  // CRC-16/MODBUS of all the bytes before it, low byte first
};
ASSERT_OFFSET(sMirskMotionPacket, type, 3);
ASSERT_OFFSET(sMirskMotionPacket, sequence, 7);
ASSERT_OFFSET(sMirskMotionPacket, body, 8);
ASSERT_OFFSET(sMirskMotionPacket, crc, 102);
ASSERT_SIZE(sMirskMotionPacket, 104);
inline constexpr size_t kMirskTypeOffset = offsetof(sMirskMotionPacket, type);
inline constexpr size_t kMirskSequenceOffset = offsetof(sMirskMotionPacket, sequence);
inline constexpr size_t kMirskBodyOffset = offsetof(sMirskMotionPacket, body);
inline constexpr size_t kMirskPacketBytes = sizeof(sMirskMotionPacket);

/// The message types of the link; an answer's type is its request's plus 128.
enum eLumoMessageType : uint16_t {
  kLumoPing = 0,
  kLumoSetProperty = 4,
  kLumoGetProperty = 10,
  kLumoRequest = 32,  // I2C read or Drusa command 0; + 1 an I2C write or Drusa command 1, ...
  kLumoI2CRead = 32,
  kLumoI2CWrite = 33,
  kLumoAnswer = 128,  // added to a request's type; alone, the answer to a ping
  kLumoSetPropertyAnswer = 132,
  kLumoGetPropertyAnswer = 138,
  kLumoI2CReadAnswer = 160,
  kLumoI2CWriteAnswer = 161,
  kLumoDrusaSignal = 196,
  kLumoDopplerState = 234,
};

inline constexpr uint8_t kLumoClassNotification = 0x00;
inline constexpr uint8_t kLumoClassRequest = 0x10;
inline constexpr uint8_t kLumoClassAnswer = 0x20;
inline constexpr uint8_t kLumoVersion = 2;
/// The always-on processor's property of the motion data rate.
inline constexpr uint32_t kLumoMotionRateProperty = 213;

/// Set and get property (types 4 and 10).
struct __attribute__((packed)) sLumoPropertyRequest {
  sLumoMsgHeader header;
  uint32_t reserved;
  uint32_t property;
  uint32_t value;  // the rate, set only
};
ASSERT_SIZE(sLumoPropertyRequest, 52);

/// What every answer starts with; a property answer carries the value after it.
struct __attribute__((packed)) sLumoAnswer {
  sLumoMsgHeader header;
  uint32_t status;  // 0 success
  uint32_t value;
};
ASSERT_OFFSET(sLumoAnswer, status, 40);
ASSERT_SIZE(sLumoAnswer, 48);
inline constexpr size_t kLumoAnswerStatusEnd = 44;

inline constexpr size_t kLumoI2CDataLimit = 128;
/// An I2C read (53 bytes, without the data) or write (181 bytes).
struct __attribute__((packed)) sLumoI2CRequest {
  sLumoMsgHeader header;
  uint32_t reserved;
  uint8_t selectorLow;   // bits 0-1 of the selector word
  uint8_t selectorHigh;  // bits 8-9
  uint8_t reserved2[2];
  uint8_t option;
  uint8_t device;
  uint16_t reg;
  uint8_t count;
  uint8_t data[kLumoI2CDataLimit];
};
ASSERT_OFFSET(sLumoI2CRequest, option, 48);
ASSERT_OFFSET(sLumoI2CRequest, count, 52);
ASSERT_SIZE(sLumoI2CRequest, 181);
inline constexpr size_t kLumoI2CReadBytes = 53;
inline constexpr size_t kLumoI2CAnswerData = 44;

/// A Drusa command (types 32-35): the header and a zero word.
inline constexpr size_t kLumoDrusaCommandBytes = 44;

/// A Drusa signal for the Doppler service (type 196).
struct __attribute__((packed)) sLumoDrusaSignal {
  sLumoMsgHeader header;
  uint64_t clock;  // this side's, µs
  uint16_t kind;   // 2
  uint8_t signal;
  uint8_t signalType;
  uint32_t value;
};
ASSERT_OFFSET(sLumoDrusaSignal, signal, 50);
ASSERT_SIZE(sLumoDrusaSignal, 56);

/// Where a Doppler state stands in its messages: after the status of a detection-mode answer,
/// directly after the header of a Doppler-state message.
inline constexpr size_t kLumoDrusaAnswerState = 44;
inline constexpr size_t kLumoDopplerStateAt = 40;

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

/// A sample's time on both clocks, through the host's pairing of the two (debug prints only).
struct sLumoClockRelation {
  double pairedIspMs;   // the pairing's ISP time
  double pairedLumoMs;  // the pairing's always-on time
  double sampleLumoS;   // the sample's own stamp
  double sampleIspS;    // the same moment on the ISP's clock
  double nowS;          // when this side took the sample, on the ISP's clock
  double delayMs;       // how long after it was taken
};

/// The relation of a sample stamped `sampleUs` on the always-on clock and taken at ISP time code
/// `now`, through the pair (`pairedIsp`, `pairedLumoUs`); the ISP's clock counts at `frequency`
/// (0: unknown, its times then read 0).
sLumoClockRelation LumoClockRelate(uint64_t pairedIsp, uint64_t pairedLumoUs, uint32_t frequency,
                                   uint64_t sampleUs, uint64_t now);

/// This side's clock as the peer gets it in answers and signals: the system counter (24 MHz) in
/// µs, not the ISP's time code, which runs at a quarter of that.
uint64_t SystemClockUs();

}  // namespace irisk

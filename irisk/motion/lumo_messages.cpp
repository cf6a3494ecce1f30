#include "irisk/motion/lumo_messages.h"

#include <algorithm>
#include <cstring>

#include "arch/timer.h"
#include "irisk/motion/lumo_motion_sample.h"

namespace irisk {

bool LumoMessageSplit(const uint8_t* message, size_t length, uint32_t format, sLumoMessage* out) {
  if (format == kLumoRingFormatPacket) {
    if (length < kMirskBodyOffset + 2) {
      return false;
    }
    const size_t covered = length - 2;
    const uint16_t stored = static_cast<uint16_t>(message[covered] | (message[covered + 1] << 8));
    if (Crc16Modbus(message, covered) != stored) {
      return false;
    }
    *out = {message[kMirskTypeOffset], message[kMirskSequenceOffset], message + kMirskBodyOffset,
            covered - kMirskBodyOffset};
    return true;
  }
  if (length < sizeof(sLumoMsgHeader)) {
    return false;
  }
  sLumoMsgHeader header;
  std::memcpy(&header, message, sizeof header);
  const size_t held = length - sizeof header;
  *out = {header.msgType, header.sequence, message + sizeof header,
          std::min<size_t>(header.payloadLength, held)};
  return true;
}

uint64_t SystemClockUs() { return arch::ReadCounter() / 24; }

}  // namespace irisk

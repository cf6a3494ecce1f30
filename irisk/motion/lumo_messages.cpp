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

sLumoClockRelation LumoClockRelate(uint64_t pairedIsp, uint64_t pairedLumoUs, uint32_t frequency,
                                   uint64_t sampleUs, uint64_t now) {
  const auto seconds = [frequency](uint64_t code) {
    return frequency != 0 ? static_cast<double>(code) / frequency : 0.0;
  };
  sLumoClockRelation r{};
  r.pairedIspMs = seconds(pairedIsp) * 1000.0;
  r.pairedLumoMs = static_cast<double>(pairedLumoUs) / 1000.0;
  r.sampleLumoS = static_cast<double>(sampleUs) / 1e6;
  // The stamps may lie either side of the pairing.
  r.sampleIspS =
      seconds(pairedIsp) + static_cast<double>(static_cast<int64_t>(sampleUs - pairedLumoUs)) / 1e6;
  r.nowS = seconds(now);
  r.delayMs = (r.nowS - r.sampleIspS) * 1000.0;
  return r;
}

uint64_t SystemClockUs() { return arch::ReadCounter() / 24; }

}  // namespace irisk

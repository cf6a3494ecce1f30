/*
 * Builds outgoing packets and recognises incoming ones in one buffer, as 8 header bytes, a payload
 * and 2 CRC bytes. To send, begin leaves room for the header, append adds payload, and finalise
 * fills in header and CRC once the length is known. To receive, take adds raw bytes, receiveStep
 * moves a saved state forward until it needs more or has decided, and consume makes room for the
 * next search. Both directions use held_ and the same fields, so a packet object serves one of
 * them at a time.
 */
#include "lumo/sensors/baseband/packet.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/abort.h"

namespace lumo {

using namespace baseband;

namespace {

constexpr size_t kHeaderBytes = sizeof(PacketHeader);
/// A bad packet's header is dropped, and the search starts again after it.
constexpr size_t kBadPacketDrop = kHeaderBytes;
/// Commands go out with flag bit 1.
constexpr uint8_t kCommandFlags = 2;
/// Of a received header's flags: the sender's flag and the command bit.
constexpr uint8_t kReceivedFlags = 1 | 2;

}  // namespace

// A single zero byte takes 0xFFFF through eight shifts to 0x40BF; an empty span gives 0xFFFF.
uint16_t BasebandCrc(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
  }
  return crc;
}

void UartBasebandPacket::begin(bool error, uint8_t type, uint8_t flags) {
  reset();
  error_ = error;
  type_ = type;
  flags_ = flags;
  held_ = kHeaderBytes;
}

KalpStatus UartBasebandPacket::append(std::span<const uint8_t> data) {
  // In a 16-byte buffer 6 payload bytes fit (8 + 6 + 2) and 7 do not. overflowed_ stays set until
  // the next begin or reset, so a smaller append that fits later cannot rescue the packet.
  if (held_ < kHeaderBytes || held_ + data.size() + kCrcBytes > buffer_.size()) {
    overflowed_ = true;
    return KALP_ST_TOO_LARGE;
  }
  std::ranges::copy(data, buffer_.begin() + static_cast<ptrdiff_t>(held_));
  held_ += data.size();
  return KALP_ST_OK;
}

KalpStatus UartBasebandPacket::finalise(uint8_t sequence) {
  if (overflowed_ || held_ < kHeaderBytes) {
    return KALP_ST_TOO_LARGE;
  }
  if (error_) {
    return KALP_ST_ERROR;
  }
  length_ = held_ + kCrcBytes;
  sequence_ = sequence;
  const PacketHeader header{.sync = {kSync[0], kSync[1], kSync[2]},
                            .type = type_,
                            .length = static_cast<uint16_t>(length_),
                            .flags = flags_,
                            .sequence = sequence};
  std::memcpy(buffer_.data(), &header, sizeof header);
  // The CRC covers the header too, so the header has to be in the buffer by now.
  const uint16_t crc = BasebandCrc(buffer_.first(held_));
  buffer_[held_] = static_cast<uint8_t>(crc);
  buffer_[held_ + 1] = static_cast<uint8_t>(crc >> 8);
  ready_ = true;
  return KALP_ST_OK;
}

KalpStatus UartBasebandPacket::compose(uint8_t command, std::span<const uint8_t> configuration,
                                       std::span<const uint8_t> data, uint8_t sequence,
                                       Completion completion, void* user) {
  begin(false, kCommand, kCommandFlags);
  KalpStatus status = append({&command, 1});
  if (status == KALP_ST_OK && command == 0) {
    status = append(configuration);
  }
  if (status == KALP_ST_OK) {
    status = append(data);
  }
  if (status == KALP_ST_OK) {
    status = finalise(sequence);
  }
  if (status == KALP_ST_OK) {
    // Set last: begin clears both, and a compose that fails leaves no completion behind.
    completion_ = completion;
    user_ = user;
  }
  return status;
}

uint8_t UartBasebandPacket::answerCode() const {
  const std::span<const uint8_t> body = payload();
  if (type_ != kCommand || body.empty() || body[0] > kAnswerRefused) {
    return kAnswerInvalid;
  }
  return body[0];
}

std::span<const uint8_t> UartBasebandPacket::payload() const {
  // Until a packet is decided or finalised length_ is 0, and the subtraction below would wrap.
  if (length_ < kOverhead || length_ > buffer_.size()) {
    return {};
  }
  return std::span<const uint8_t>(buffer_).subspan(kHeaderBytes, length_ - kOverhead);
}

void UartBasebandPacket::reset() {
  held_ = 0;
  state_ = kStateSearch;
  completion_ = nullptr;
  user_ = nullptr;
  clearFields();
}

void UartBasebandPacket::clearFields() {
  length_ = 0;
  type_ = flags_ = sequence_ = 0;
  error_ = overflowed_ = ready_ = false;
}

size_t UartBasebandPacket::take(std::span<const uint8_t> bytes) {
  // A full buffer cuts the copy short; the caller has to offer the rest again once receiveStep or
  // consume has freed room.
  const size_t count = std::min(bytes.size(), buffer_.size() - held_);
  std::copy_n(bytes.begin(), count, buffer_.begin() + static_cast<ptrdiff_t>(held_));
  held_ += count;
  return count;
}

// Low byte first: 0x2C, 0x01 gives 300. Meaningful only with the sync at offset 0 and the header
// held.
uint16_t UartBasebandPacket::storedLength() const {
  return static_cast<uint16_t>(buffer_[4] | buffer_[5] << 8);
}

void UartBasebandPacket::drop(size_t bytes) {
  bytes = std::min(bytes, held_);
  std::memmove(buffer_.data(), buffer_.data() + bytes, held_ - bytes);
  held_ -= bytes;
}

UartBasebandPacket::Step UartBasebandPacket::receiveStep() {
  for (;;) {
    switch (state_) {
      case kStateSearch: {
        // Only held bytes are searched, as stale ones may lie beyond them.
        const auto held = std::span<const uint8_t>(buffer_).first(held_);
        const auto found = std::ranges::search(held, std::span(kSync));
        if (found.empty()) {
          // Seven bytes without a sync lose four. The last three stay, since a sync may have begun
          // in them.
          drop(held_ - std::min<size_t>(held_, sizeof kSync));
          return kMore;
        }
        drop(static_cast<size_t>(found.begin() - held.begin()));
        state_ = kStateHeader;
        break;
      }
      case kStateHeader:
        if (held_ < kHeaderBytes) {
          return kMore;
        }
        state_ = kStateBody;
        break;
      case kStateBody: {
        // A length below the header and CRC cannot be a packet; one beyond the buffer cannot be
        // held.
        const uint16_t length = storedLength();
        // Without the upper limit the body state would wait for bytes that take has no room for.
        if (length < kOverhead || length > buffer_.size()) {
          state_ = kStateBad;
          break;
        }
        if (held_ < length) {
          return kMore;
        }
        state_ = kStateCheck;
        break;
      }
      case kStateCheck: {
        const uint16_t length = storedLength();
        const uint16_t stored =
            static_cast<uint16_t>(buffer_[length - 2] | buffer_[length - 1] << 8);
        if (BasebandCrc(std::span<const uint8_t>(buffer_).first(length - kCrcBytes)) != stored) {
          clearFields();
          state_ = kStateBad;
          break;
        }
        length_ = length;
        type_ = buffer_[3];
        flags_ = buffer_[6] & kReceivedFlags;
        sequence_ = buffer_[7];
        state_ = kStateGood;
        break;
      }
      case kStateGood:
        return kComplete;
      case kStateBad:
        return kBad;
      default:
        ULX_abort("invalid bb state: %d", state_);
    }
  }
}

// A good packet leaves its CRC behind, which the next search passes over.
void UartBasebandPacket::consume() {
  // payload points into the buffer, so it has to be used before this moves the bytes. A good
  // packet of 15 bytes drops 13.
  if (state_ == kStateGood) {
    drop(length_ - kCrcBytes);
  } else if (state_ == kStateBad) {
    // The sync goes with the header, so the next search does not stop at the same bad packet
    // again.
    drop(kBadPacketDrop);
  } else {
    ULX_abort("invalid bb state: %d", state_);
  }
  state_ = kStateSearch;
  clearFields();
}

}  // namespace lumo

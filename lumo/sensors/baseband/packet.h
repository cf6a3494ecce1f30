// One packet of the baseband line, built for sending or gathered from received bytes.
//
// Sending: begin, append, finalise (or compose for a command). Everything is checked before it is
// copied, so a packet that would not fit is refused whole and the buffer is left as it was.
//
// Receiving: take() adds bytes, receiveStep() says whether a packet is complete, bad or needs more,
// and consume() drops what has been decided. The search for the next packet starts again at its
// sync bytes, so a damaged packet costs only its own header.
//
// Not thread-safe; the owner's run loop uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lumo/abi/baseband.h"
#include "lumo/abi/status.h"

namespace lumo {

/// CRC-16 with the reflected polynomial 0xA001, from 0xFFFF, without a final XOR.
uint16_t BasebandCrc(std::span<const uint8_t> bytes);

class UartBasebandPacket {
 public:
  enum Step : uint8_t { kBad = 0, kComplete = 1, kMore = 2 };
  using Completion = void (*)(void* user, const UartBasebandPacket& answer);

  explicit constexpr UartBasebandPacket(std::span<uint8_t> buffer) : buffer_(buffer) {}

  // Sending.
  void begin(bool error, uint8_t type, uint8_t flags);
  /// KALP_ST_TOO_LARGE, and nothing appended, when the packet would not fit.
  KalpStatus append(std::span<const uint8_t> data);
  /// Writes the header and the CRC. KALP_ST_TOO_LARGE after an append that did not fit,
  /// KALP_ST_ERROR for a packet begun as an error.
  KalpStatus finalise(uint8_t sequence);
  /// A command, with the configuration after command 0, then the data.
  KalpStatus compose(uint8_t command, std::span<const uint8_t> configuration,
                     std::span<const uint8_t> data, uint8_t sequence, Completion completion,
                     void* user);
  /// The result of a command's answer: 0, 1, or 4 for anything else.
  uint8_t answerCode() const;
  std::span<const uint8_t> bytes() const { return buffer_.first(ready_ ? length_ : 0); }

  // Receiving.
  /// Copies as many of `bytes` as there is room for; gives how many.
  size_t take(std::span<const uint8_t> bytes);
  Step receiveStep();
  /// Drops the decided packet: a good one up to its CRC, a bad one's first 8 bytes. With none
  /// decided it stops the firmware.
  void consume();
  void abort() { state_ = kStateBad; }

  // What a received or finalised packet holds.
  uint8_t type() const { return type_; }
  uint8_t flags() const { return flags_; }
  uint8_t sequence() const { return sequence_; }
  std::span<const uint8_t> payload() const;
  size_t held() const { return held_; }
  size_t capacity() const { return buffer_.size(); }

  void reset();
  Completion completion() const { return completion_; }
  void* user() const { return user_; }

 private:
  enum State : uint8_t {
    kStateSearch = 0,
    kStateHeader = 1,
    kStateBody = 2,
    kStateCheck = 3,
    kStateGood = 4,
    kStateBad = 5,
  };

  uint16_t storedLength() const;
  void drop(size_t bytes);
  void clearFields();

  std::span<uint8_t> buffer_;
  size_t held_ = 0;    // received bytes, or the payload end while building
  size_t length_ = 0;  // of the whole packet once decided or finalised
  uint8_t state_ = kStateSearch;
  uint8_t type_ = 0;
  uint8_t flags_ = 0;
  uint8_t sequence_ = 0;
  bool error_ = false;       // begun as an error packet, which is never sent
  bool overflowed_ = false;  // an append did not fit
  bool ready_ = false;
  Completion completion_ = nullptr;
  void* user_ = nullptr;
};

/// A packet with its own buffer of `kBytes`.
template <size_t kBytes>
class UartBasebandPacketWith : public UartBasebandPacket {
 public:
  constexpr UartBasebandPacketWith() : UartBasebandPacket(storage_) {}

 private:
  uint8_t storage_[kBytes] = {};
};

}  // namespace lumo

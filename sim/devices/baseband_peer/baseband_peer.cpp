/*
 * Plays the far end of a UART link: outgoing packets are framed and queued until the hub has woken
 * the peer, and incoming bytes are gathered until a whole packet with a good CRC can be cut out.
 * Each byte the UART transmits enters Take, which passes finished packets through Handle to
 * Answer. Answer moves the awake state that decides whether SendBytes flushes the queue or only
 * raises the wake line.
 */
#include "sim/devices/baseband_peer/baseband_peer.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr size_t kHeader = 8;
constexpr size_t kOverhead = kHeader + 2;
constexpr uint8_t kWake = 0;
constexpr uint8_t kSleep = 1;

// Bitwise CRC, least significant bit first, starting from 0xFFFF. Frame and Take both use it, over
// everything before the two CRC bytes.
uint16_t Crc(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = (crc >> 1) ^ (feedback ? 0xA001 : 0);
    }
  }
  return static_cast<uint16_t>(crc);
}

}  // namespace

BasebandPeer::BasebandPeer(Clock& clock, Uart& uart, Signal& line)
    : clock_(clock), uart_(uart), line_(line) {
  // The callback captures this object, so the peer must outlive the UART's use of it.
  uart_.on_transmit = [this](uint8_t byte) { Take(byte); };
}

std::vector<uint8_t> BasebandPeer::Frame(uint8_t type, uint8_t flags, uint8_t sequence,
                                         std::span<const uint8_t> payload, bool damaged) {
  // The length counts header, payload and CRC: 3 payload bytes give 13, sent as 0x0D, 0x00.
  const auto length = static_cast<uint16_t>(payload.size() + kOverhead);
  std::vector<uint8_t> bytes(kHeader + payload.size());
  const uint8_t header[kHeader] = {
      'O',   'C',     'P', type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
      flags, sequence};
  std::ranges::copy(header, bytes.begin());
  std::ranges::copy(payload, bytes.begin() + kHeader);
  // Damage flips the lowest bit of both CRC bytes, so the stored value cannot match.
  const uint16_t crc = Crc(bytes) ^ (damaged ? 0x0101 : 0);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

void BasebandPeer::Send(uint8_t type, std::vector<uint8_t> payload, bool damaged) {
  SendBytes(Frame(type, 0, sequence_++, payload, damaged));
}

void BasebandPeer::SendBytes(std::vector<uint8_t> bytes) {
  outbox_.push_back(std::move(bytes));
  if (awake_) {
    Flush();
  } else if (answers) {
    // Wakes the hub, which answers with a wake command.
    line_.Raise();
  }
}

void BasebandPeer::AskToSleep() {
  // Goes straight to the UART, not through the outbox, so it neither waits for a wake nor raises
  // the line.
  Put(Frame(kCommand, 0, sequence_++, std::vector<uint8_t>{kSleep}));
}

void BasebandPeer::HubWake(bool level) {
  clock_.Trace("baseband", "hub wake line {}", level);
  if (level && answers) {
    line_.Raise();
  }
}

void BasebandPeer::Flush() {
  while (!outbox_.empty()) {
    Put(std::move(outbox_.front()));
    outbox_.pop_front();
  }
}

void BasebandPeer::Put(std::vector<uint8_t> bytes) { uart_.Receive(bytes); }

void BasebandPeer::Take(uint8_t byte) {
  incoming_.push_back(byte);
  for (;;) {
    // Finds the sync bytes, as the hub's receiver does.
    const uint8_t sync[] = {'O', 'C', 'P'};
    const auto found = std::search(incoming_.begin(), incoming_.end(), sync, sync + 3);
    if (found == incoming_.end()) {
      // The start of the sync bytes may be at the end.
      incoming_.erase(incoming_.begin(),
                      incoming_.end() - std::min<ptrdiff_t>(2, std::ssize(incoming_)));
      return;
    }
    incoming_.erase(incoming_.begin(), found);
    if (incoming_.size() < kHeader) {
      return;
    }
    // Least significant byte first, as Frame lays it out.
    const size_t length = incoming_[4] | incoming_[5] << 8;
    // A length below 10 would make the CRC and payload ranges below run backwards. Dropping just
    // the three sync bytes lets the search resume inside the rejected data.
    if (length < kOverhead) {
      ++bad_packets;
      incoming_.erase(incoming_.begin(), incoming_.begin() + 3);
      continue;
    }
    if (incoming_.size() < length) {
      return;
    }
    const std::span<const uint8_t> bytes(incoming_.data(), length);
    const uint16_t stored = bytes[length - 2] | bytes[length - 1] << 8;
    if (Crc(bytes.first(length - 2)) != stored) {
      ++bad_packets;
      incoming_.erase(incoming_.begin(), incoming_.begin() + 3);
      continue;
    }
    // Copies the payload out, since `bytes` views the buffer that the next statement erases from.
    Packet packet{
        bytes[3], bytes[6], bytes[7], {bytes.begin() + kHeader, bytes.end() - 2}, clock_.Now()};
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<ptrdiff_t>(length));
    Handle(packet);
  }
}

void BasebandPeer::Handle(const Packet& packet) {
  clock_.Trace("baseband", "packet type {} of {} bytes", packet.type, packet.payload.size());
  // Must come before Answer, which takes the wake configuration from the last received packet.
  received.push_back(packet);
  if (packet.type == kCommand && !packet.payload.empty()) {
    Answer(packet.payload[0]);
  }
  if (on_packet) {
    on_packet(packet);
  }
}

void BasebandPeer::Answer(uint8_t command) {
  if (command == kWake && answers) {
    configuration.assign(received.back().payload.begin() + 1, received.back().payload.end());
    ++wakes;
    awake_ = true;
    line_.Raise();
    // The wake reply goes out ahead of the packets that queued up during sleep.
    Put(Frame(kCommand, 0, sequence_++, std::vector<uint8_t>{kWake}));
    Flush();
  } else if (command == kSleep) {
    ++sleeps;
    Put(Frame(kCommand, 0, sequence_++, std::vector<uint8_t>{kSleep}));
    // From here on, Send queues again and raises the line anew.
    awake_ = false;
    line_.Lower();
  }
}

std::vector<BasebandPeer::Packet> BasebandPeer::Received(uint8_t type) const {
  std::vector<Packet> packets;
  std::ranges::copy_if(received, std::back_inserter(packets),
                       [type](const Packet& packet) { return packet.type == type; });
  return packets;
}

}  // namespace sim

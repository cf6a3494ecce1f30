#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/uart/uart.h"

namespace sim {

/// The baseband processor at the far end of lumo's UART. It frames packets as the baseband does,
/// wakes and sleeps with the hub over the two wake lines, answers the hub's wake and sleep
/// commands and its loopback answers, and keeps every packet it receives.
///
/// Its own packets wait until the hub has woken it: asleep, it first raises its line.
class BasebandPeer {
 public:
  struct Packet {
    uint8_t type;
    uint8_t flags;
    uint8_t sequence;
    std::vector<uint8_t> payload;
    Time at = 0;  // when its last byte arrived
  };

  static constexpr uint8_t kCommand = 227;

  /// `line` is the peer's wake line into the hub; the hub's own line into the peer is `HubWake`.
  BasebandPeer(Clock& clock, Uart& uart, Signal& line);

  /// A packet laid out on the wire, with its CRC, or with a wrong one.
  static std::vector<uint8_t> Frame(uint8_t type, uint8_t flags, uint8_t sequence,
                                    std::span<const uint8_t> payload, bool damaged = false);

  /// Queues a packet for the hub, waking it if need be.
  void Send(uint8_t type, std::vector<uint8_t> payload, bool damaged = false);
  /// Bytes as they are, behind whatever is queued.
  void SendBytes(std::vector<uint8_t> bytes);
  /// Asks the awake hub to let the link sleep.
  void AskToSleep();

  /// The hub's wake line changed.
  void HubWake(bool level);

  /// Left false, the peer neither raises its line nor answers a wake: a hub's wake times out.
  bool answers = true;
  /// Hears of every good packet from the hub, once the peer has answered it.
  std::function<void(const Packet&)> on_packet;

  std::vector<Packet> received;  // good packets from the hub, wake and sleep commands included
  size_t bad_packets = 0;
  size_t wakes = 0;                    // wake commands answered
  size_t sleeps = 0;                   // sleep commands answered
  std::vector<uint8_t> configuration;  // the last wake command's
  bool awake() const { return awake_; }

  /// Packets of one type that the hub sent.
  std::vector<Packet> Received(uint8_t type) const;

 private:
  void Take(uint8_t byte);
  void Handle(const Packet& packet);
  void Answer(uint8_t command);
  void Flush();
  void Put(std::vector<uint8_t> bytes);

  Clock& clock_;
  Uart& uart_;
  Signal& line_;
  bool awake_ = false;  // the hub has woken it, and it may send
  uint8_t sequence_ = 0;
  std::vector<uint8_t> incoming_;
  std::deque<std::vector<uint8_t>> outbox_;
};

}  // namespace sim

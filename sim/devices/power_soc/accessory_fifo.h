#pragma once

#include <array>
#include <deque>
#include <span>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/signal.h"

namespace sim {

/// The FIFO block, with an accessory at the far end of every channel that takes a byte a
/// microsecond.
class AccessoryFifo {
 public:
  static constexpr unsigned kChannels = 5;
  static constexpr size_t kCapacity = 512;

  AccessoryFifo(Clock& clock, Bus& bus, uint64_t block_base, uint64_t channels_base,
                unsigned instance);

  /// What the accessory has taken.
  const std::vector<uint8_t>& received(unsigned channel) const {
    return channels_[channel].received;
  }
  void Send(unsigned channel, std::span<const uint8_t> bytes);
  void Notify(unsigned channel);

  Signal interrupt;
  /// The accessory takes nothing.
  bool stalled = false;

 private:
  struct Channel {
    RegisterFile registers;
    std::deque<uint8_t> outgoing;
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> received;
  };

  void Wire(Channel& channel);
  void Drain();
  base::Register32 Own(base::Register32 reg) const;
  void Update();

  unsigned instance_;
  RegisterFile block_;
  std::array<Channel, kChannels> channels_;
  Timer drain_timer_;
};

}  // namespace sim

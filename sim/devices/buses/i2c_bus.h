// The wires of an I2C bus as a master model drives them: the chips on it by address, and the one
// that the last start addressed, until the stop.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/devices/buses/targets.h"

namespace sim {

/// What both of the chip's I2C masters do on the bus itself; each keeps its own FIFOs, timing
/// and status around it.
class I2cBus {
 public:
  /// `address` has 7 bits.
  void Attach(uint8_t address, I2cTarget& target) { targets_[address] = &target; }
  void Detach(uint8_t address) { targets_.erase(address); }
  bool HasChipAt(uint8_t address) const { return targets_.contains(address); }

  /// So many of the next addresses go unanswered.
  unsigned addresses_to_refuse = 0;

  /// One transfer as the wires carried it: a start or repeated start with its address, then the
  /// bytes up to the next start or the stop.
  struct Transfer {
    uint8_t address;  // 7 bits
    bool read;
    bool acknowledged;           // the address byte
    std::vector<uint8_t> bytes;  // written by the master, or read by it, in order
    bool operator==(const Transfer&) const = default;
  };
  /// Whether the bus keeps its transfers. Off unless a test asks: a long run carries millions.
  bool keep_transfers = false;
  const std::vector<Transfer>& transfers() const { return transfers_; }

 protected:
  ~I2cBus() = default;

  /// A start or repeated start with an address byte: 7 bits, then the read bit. Returns the
  /// acknowledge. A chip that refuses stays addressed until the stop.
  bool Address(uint8_t address_byte);
  bool IsAddressed() const { return addressed_ != nullptr; }
  /// Needs an addressed chip.
  void ReadBytes(unsigned count, std::deque<uint8_t>& into);
  /// Needs an addressed chip. Returns the acknowledge.
  bool SendByte(uint8_t byte);
  /// A stop: the addressed chip, if any, lets go.
  void ReleaseBus();
  /// Forgets the addressed chip without a stop, as when another master has taken the bus.
  void Abandon() { addressed_ = nullptr; }

 private:
  std::map<uint8_t, I2cTarget*> targets_;
  I2cTarget* addressed_ = nullptr;
  std::vector<Transfer> transfers_;
};

}  // namespace sim

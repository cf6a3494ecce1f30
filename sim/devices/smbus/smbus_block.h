#pragma once

#include <deque>
#include <map>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/targets.h"

namespace sim {

/// An I2C master and its bus, at 400 kHz.
class SmbusBlock : public RegisterFile {
 public:
  static constexpr Time kByteTime = 9 * kSecond / 400'000;

  explicit SmbusBlock(Clock& clock);

  /// `address` has 7 bits.
  void Attach(uint8_t address, I2cTarget& target) { targets_[address] = &target; }

  /// How long a command word takes on the bus.
  static Time Duration(uint32_t word);
  /// Carries a command word out at once, as a sequencer has the block do. False, with the error
  /// raised, if it was not acknowledged.
  bool Execute(uint32_t word, std::deque<uint8_t>& received);

  /// Loses the FIFOs and the registers.
  void Reset();

  Signal interrupt;

  /// A chip holds the clock low: nothing moves, and no interrupt comes.
  bool stalled = false;
  /// So many of the next addresses go unanswered.
  unsigned addresses_to_refuse = 0;

 private:
  void Push(uint32_t word);
  void FinishWord();
  void Flush();
  void ReleaseBus();
  void SetStatus(uint32_t bits, bool on);

  std::map<uint8_t, I2cTarget*> targets_;
  I2cTarget* addressed_ = nullptr;
  std::deque<uint32_t> commands_;
  std::deque<uint8_t> received_;
  Timer word_timer_;
};

}  // namespace sim

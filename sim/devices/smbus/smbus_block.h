#pragma once

#include <deque>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/i2c_bus.h"

namespace sim {

/// An I2C master and its bus, at 400 kHz.
class SmbusBlock : public RegisterFile, public I2cBus {
 public:
  static constexpr Time kByteTime = 9 * kSecond / 400'000;

  explicit SmbusBlock(Clock& clock);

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

 private:
  void Push(uint32_t word);
  void FinishWord();
  void Flush();
  void SetStatus(uint32_t bits, bool on);

  std::deque<uint32_t> commands_;
  std::deque<uint8_t> received_;
  Timer word_timer_;
};

}  // namespace sim

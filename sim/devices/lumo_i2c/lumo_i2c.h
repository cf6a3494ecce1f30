#pragma once

#include <deque>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/i2c_bus.h"

namespace sim {

/// The always-on processor's I2C master as a driver runs it directly, at 400 kHz.
///
/// Command words wait in the transmit FIFO and go out one after another; received bytes wait in
/// the receive FIFO. As the words go, the status rises: "transmit empty" when the last has gone,
/// "receive count" once the bytes that the control register names are in, "transfer done" when a
/// word with stop has gone, and "idle" a bit time later when the stop is on the bus. A refused
/// address raises "no acknowledge" and drops what is left of the program; a lost arbitration a bus
/// error. The interrupt is up while a raised status bit is unmasked.
class LumoI2cMaster : public RegisterFile, public I2cBus {
 public:
  static constexpr Time kByteTime = 9 * kSecond / 400'000;
  static constexpr Time kStopTime = kByteTime / 9;

  explicit LumoI2cMaster(Clock& clock);

  Signal interrupt;

  /// A chip holds the clock low: nothing moves, and no interrupt comes.
  bool stalled = false;
  /// So many of the next addresses lose the bus to another master.
  unsigned arbitrations_to_lose = 0;

  /// Words that have gone out on the bus, in order.
  const std::deque<uint32_t>& sent() const { return sent_; }

 private:
  static Time Duration(uint32_t word);

  void Push(uint32_t word);
  void FinishWord();
  bool Execute(uint32_t word);
  void Flush();
  void Raise(uint32_t bits);
  void Update();

  std::deque<uint32_t> commands_;
  std::deque<uint8_t> received_;
  std::deque<uint32_t> sent_;
  Timer word_timer_;
  Timer stop_timer_;
};

}  // namespace sim

// One of the ISP's SMBus masters: a command FIFO of 120 entries that the master carries out on its
// I2C bus at the rate that its divider sets, a receive FIFO, and a status register whose events
// stay until they are written with 1.
//
// A command word is a byte (bits 0-7) with START (bit 8), STOP (bit 9) and READ (bit 10): START
// sends the byte as an address byte after a start or repeated start; READ reads as many bytes as
// the low byte says; a word with neither sends its byte as data; STOP ends the transaction after
// the word's own work. Each transaction that ends raises one transfer done (bit 27); while one is
// still set, the next waits behind it and is raised as the first is cleared, so that a driver
// that counts its interrupts counts every transaction.
//
// An unanswered address or data byte raises NACK, a word that the transaction cannot take (data
// outside a write, a read outside a read, START with READ, a word past the full FIFO) raises MTF,
// and a clock held low past the master's time-out raises MTO, with bus jam when the clock never
// came up at all. Each ends the transaction with a stop and a transfer done, drops the rest of
// the transaction's words, and halts the master until the error bits are cleared.
//
// Clock control: bits 0-7 divider, bit 11 enable; writing bits 8, 9 and 10 empties the command
// FIFO, empties the receive FIFO and resets the master (dropping the transaction under way and
// any waiting transfer done). A bit lasts (divider x (T20 + T24 + T28 + 3) + 6) periods of the
// 24 MHz input clock, with the 4-bit fields of setup word 2 at bits 20, 24 and 28.
//
// The line-sample control (bit 31) samples SDA and SCL into bits 3 and 4 of the status.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/i2c_bus.h"

namespace sim {

class SmbMaster final : public RegisterFile, public I2cBus {
 public:
  static constexpr uint64_t kBytes = 0x40;
  static constexpr size_t kCommandEntries = 120;
  static constexpr size_t kReceiveEntries = 256;
  static constexpr uint32_t kInputClockHz = 24'000'000;
  /// How long the master waits for a clock that a chip holds low (ours: SMBus's 25 ms).
  static constexpr Time kTimeout = 25 * kMillisecond;

  /// `number` names the master in traces.
  SmbMaster(Clock& clock, unsigned number);

  Signal interrupt;

  // Faults, set by a test.

  /// A chip holds SCL (or SDA) low: nothing moves, and the pins read low.
  bool scl_held_low = false;
  bool sda_held_low = false;
  /// The next word's clock is stretched by this long; past the time-out, MTO.
  void Stall(Time stretch) { stall_ = stretch; }

  /// Every command word that the master has taken from its FIFO, in order.
  const std::vector<uint32_t>& words_taken() const { return taken_; }
  /// The time that one bit takes on the bus now.
  Time BitTime() const;
  /// No transaction under way or waiting, no byte left unread and no error holding the master.
  bool IsIdle() const;

  /// Loses the FIFOs, the transaction and the registers, as at power-on.
  void LosePower();

 private:
  enum class Mode { kIdle, kWrite, kRead };

  void InstallRegisters();
  void Push(uint32_t word);
  uint32_t Pop();
  /// Starts the next word if the master may.
  void Kick();
  bool MayTake() const;
  Time Duration(uint32_t word) const;
  void Finish();
  void Execute(uint32_t word);
  void EndTransaction();
  void Abort(uint32_t bits);
  void Flush(uint32_t bits);
  void ClearStatus(uint32_t bits);
  uint32_t Status() const;
  uint32_t MasterState() const;
  void UpdateLine();

  Clock& clock_;
  unsigned number_;
  Timer word_timer_;
  std::deque<uint32_t> commands_;
  std::optional<uint32_t> in_flight_;
  bool timing_out_ = false;  // the word in flight waits on a clock held low
  std::deque<uint8_t> received_;
  std::vector<uint32_t> taken_;
  Mode mode_ = Mode::kIdle;
  uint32_t events_ = 0;  // the latched status bits
  uint32_t pins_ = 0;    // as last sampled
  unsigned dones_ = 0;   // transfer dones raised or waiting
  Time stall_ = 0;
};

}  // namespace sim

// One of the Harro's four serial interface bridges: an I2C master fed by two command FIFOs, a
// low-priority one of 192 bytes and a high-priority one of 64, each with a read FIFO of 128 bytes
// for the data that its reads bring back.
//
// A command is one I2C transaction, as segments of a header byte, a count byte and the address
// byte, followed by the bytes to write when the address asks for a write. The two revisions lay
// the header and count out differently:
//
//              header                               count
//   A0   id << 4 | repeat << 2 | 2 | sync        the bytes to write or read
//   B0   id << 2 | 2 | sync                      (bytes - 1) | repeat << 6
//
// A write segment with repeat set ends with a repeated start instead of a stop, so that a read
// segment follows (the read of a register). A command that asks for sync (on any of its headers)
// raises its priority's done vector when it completes, sets the done flag and becomes
// LAST_INT_CMD_ID; every command becomes LAST_COMMAND_INFO (id, and bit 7 for HP).
//
// The high-priority FIFO goes first. A chip that refuses a byte ends the transaction with a stop,
// raises the NACK vector with the EVENT bit of this bridge and NACK_INFO, and halts that FIFO
// with the command at its head. A header without its constant bit 1 halts the FIFO too, as a
// command error in ERROR_1 (bit 0 LP, bit 1 HP); a read that overflows its read FIFO is a read
// error (bit 2 LP, bit 3 HP), and a byte pushed into a full command FIFO is lost with ERROR_0 (bit
// 0 LP, bit 1 HP); each raises the error vector.
//
// MAN_FIFO_CTRL: bit 4 names the LP command FIFO, bit 6 the HP one, bit 5 the LP read FIFO and bit
// 7 the HP one; with the low nibble 0xD the named command FIFOs are emptied, with 0x5 only their
// head command is skipped; the read FIFOs named are emptied. Either lets a halted FIFO go on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "sim/core/clock.h"
#include "sim/devices/buses/i2c_bus.h"

namespace sim {

class HarroBridge final : public I2cBus {
 public:
  enum Priority { kLp = 0, kHp = 1 };

  static constexpr size_t kCommandBytes[2] = {192, 64};
  static constexpr size_t kReadBytes = 128;

  /// How the bridge reaches the chip it sits in.
  struct Wiring {
    std::function<void(unsigned vector)> raise;
    std::function<bool()> in_test_mode;
    std::function<void()> nack_event;  // sets this bridge's bit of EVENT
  };

  HarroBridge(Clock& clock, unsigned index, bool b0, Wiring wiring);

  /// `offset` is from the bridge's block, 0x3n00.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  /// How long one bit takes at the speed that the timing registers set.
  Time BitTime() const;

  /// While hung, the command on the bus never ends and the bridge reads busy; a flush of its FIFO
  /// still abandons it.
  void Hang(bool on);

  /// Commands completed, by priority.
  uint64_t completed(Priority priority) const { return fifos_[priority].completed; }

  /// Loses its FIFOs and registers, as when the chip is reset.
  void LosePower();

 private:
  struct Command {
    uint8_t id = 0;
    bool sync = false;
    size_t bytes = 0;  // that it takes in the FIFO
    Time duration = 0;
  };
  struct Fifo {
    std::deque<uint8_t> commands;
    std::deque<uint8_t> read;
    bool halted = false;
    uint64_t completed = 0;
  };

  // Parses the command at the head of a FIFO: nothing while it is incomplete; a header without
  // its marker bit gives a command of 0 bytes.
  std::optional<Command> Head(const Fifo& fifo) const;
  void Push(Priority priority, uint8_t byte);
  void Kick();
  void Finish();
  /// Carries the head command out on the bus. Returns false on a NACK.
  bool Transact(Priority priority);
  void Halt(Priority priority, uint8_t error_bit);
  void Control(uint8_t value);
  void Drop(Priority priority, size_t bytes);
  void UpdateWarnings();
  uint8_t Id(uint8_t header) const { return b0_ ? header >> 2 : header >> 4; }
  bool Repeats(uint8_t header, uint8_t count) const;
  size_t Count(uint8_t count) const { return b0_ ? (count & 0x3F) + 1u : count; }

  Clock& clock_;
  unsigned index_;
  bool b0_;
  Wiring wiring_;
  Timer timer_;
  std::array<uint8_t, 256> registers_{};
  std::array<Fifo, 2> fifos_;
  std::optional<Priority> busy_;  // the FIFO whose command is on the bus
  bool hung_ = false;
};

}  // namespace sim

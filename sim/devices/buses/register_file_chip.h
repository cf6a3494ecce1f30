// The template of the small chips on the camera buses (actuators, companions, stores): a file of
// registers whose shape is data. A chip is one Layout (how wide a register's address and value
// are on the wire and in which order), its read-only identity registers, and the hooks through
// which a model computes what a register reads or acts on what is written.
//
// On the wire: a write gives the register address (`address_bytes`, most significant first; none
// for a chip that takes bare words), then values of `value_bytes` each, in `order`. A value is
// stored once its last byte arrives; a chip that steps (`auto_increment`) goes on at the next
// register. A read, with or without a repeated start after the address, gives the values from the
// register last addressed, stepping likewise. A partial value at a stop is dropped.
//
// The chip keeps a log of every value stored, with the moment its last byte arrived. Writes to an
// identity register, or to one that the model's `accepts` turns down, are taken on the wire and
// change nothing, and are logged as refused.
//
// Faults that a test injects: `absent` answers no start at all; `starts_to_refuse` refuses so many
// of the next starts (NACK of the address); `refuse_byte` refuses one written byte once; a stall
// holds the bus's clock low at the next start through `stall_bus`, which the board connects to the
// master that drives the bus.
//
// Without power (SetPowered, which the board drives from the GPIO that gates the chip's supply) it
// answers nothing; power brings back the reset values and the identity.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"

namespace sim {

class RegisterFileChip final : public I2cTarget {
 public:
  enum class Order : uint8_t { kMostSignificantFirst, kLeastSignificantFirst };

  struct Layout {
    unsigned address_bytes = 1;  // 0, 1 or 2
    unsigned value_bytes = 1;    // 1, 2 or 4
    Order order = Order::kMostSignificantFirst;
    bool auto_increment = true;
    uint32_t registers = 256;  // how many; addresses wrap at the end
  };

  /// A register that reads `value` and takes no write.
  struct Identity {
    uint32_t reg;
    uint32_t value;
  };

  /// One value stored by a write, or refused because its register is read only.
  struct Write {
    Time time;
    uint32_t reg;
    uint32_t value;
    bool refused = false;
    bool operator==(const Write&) const = default;
  };

  RegisterFileChip(Clock& clock, std::string name, Layout layout,
                   std::vector<Identity> identity = {}, std::vector<Identity> reset_values = {});

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// What a read of a register gives when the model computes it; none reads the file.
  std::function<std::optional<uint32_t>(uint32_t reg)> on_read;
  /// Hears of each value stored, after it is stored.
  std::function<void(uint32_t reg, uint32_t value)> on_write;
  /// Whether a value that arrived for a register that is not an identity is stored; none stores
  /// every one.
  std::function<bool(uint32_t reg, uint32_t value)> accepts;

  // Faults.
  bool absent = false;
  unsigned starts_to_refuse = 0;
  std::optional<unsigned> refuse_byte;  // 0 is the first byte after the start
  /// Holds the clock low for `stretch` at each of the next `count` starts.
  void StallNextStarts(unsigned count, Time stretch) {
    stalls_ = count;
    stretch_ = stretch;
  }
  std::function<void(Time stretch)> stall_bus;

  void SetPowered(bool on);
  bool powered() const { return powered_; }
  /// The chip's own reset: the reset values and the identity come back; the log stays.
  void Reset();

  /// A register as the file holds it, without a read's hooks.
  uint32_t Value(uint32_t reg) const { return values_.at(reg % values_.size()); }
  /// Sets a register as the chip's own logic does (an identity register too).
  void SetValue(uint32_t reg, uint32_t value);
  const std::vector<Write>& writes() const { return writes_; }
  /// The values stored in one register since power came, in order.
  std::vector<uint32_t> WritesTo(uint32_t reg) const;
  const std::string& name() const { return name_; }
  const Layout& layout() const { return layout_; }
  uint64_t transactions() const { return transactions_; }

 private:
  bool IsIdentity(uint32_t reg) const;
  void Store(uint32_t reg, uint32_t value);
  uint32_t Mask() const;

  Clock& clock_;
  std::string name_;
  Layout layout_;
  std::vector<Identity> identity_;
  std::vector<Identity> reset_values_;
  std::vector<uint32_t> values_;
  std::vector<Write> writes_;
  bool powered_ = true;
  unsigned stalls_ = 0;
  Time stretch_ = 0;
  uint64_t transactions_ = 0;
  // The transaction under way.
  unsigned written_ = 0;
  uint32_t pointer_ = 0;
  uint32_t value_ = 0;
  unsigned value_place_ = 0;  // bytes of the value under way, written or read
  uint32_t reading_ = 0;      // the value being read out
};

}  // namespace sim

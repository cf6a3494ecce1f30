// The small I2C chips that power camera modules: each a file of byte registers, whose writes the
// chip turns into rail, clock and voltage changes that it records in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/module_memory/module_memory.h"

namespace sim {

class PowerChip {
 public:
  PowerChip(const PowerChip&) = delete;
  PowerChip& operator=(const PowerChip&) = delete;
  virtual ~PowerChip() = default;

  /// What the bus sees: attach this at the chip's address.
  I2cRegisterChip chip;
  /// Hears of each change as it is recorded.
  std::function<void(const std::string&)> on_change;
  const std::vector<std::string>& changes() const { return changes_; }

 protected:
  PowerChip(unsigned address_bytes, uint32_t size) : chip(address_bytes, size) {
    chip.on_write = [this](uint32_t reg) { Written(reg); };
  }

  /// A write has stored a byte in `reg`.
  virtual void Written(uint32_t reg) = 0;
  void Record(std::string text);

 private:
  std::vector<std::string> changes_;
};

/// A one-pin GPIO expander with a buck converter, at 0x75 with 16-bit register addresses. It comes
/// up with status bit 1 set; the buck gives 1440 mV and 7.5 mV a step of its code once enabled.
class Quib final : public PowerChip {
 public:
  static constexpr uint8_t kAddress = 0x75;

  Quib();
  bool PinLevel() const { return (chip.registers[kPin] & 1) != 0; }
  /// The buck's output while enabled, else 0.
  double BuckMillivolts() const;

 private:
  static constexpr uint16_t kStatus = 0x1111, kPin = 0x1113, kControl = 0x1800;
  static constexpr uint16_t kBuckCode = 0x2000, kBuckReadBack = 0x2002;

  void Written(uint32_t reg) override;
};

/// The NCP6904C power IC, at 0x10 with 8-bit register addresses: four LDOs, a reference clock of
/// 24, 12, 6 or 3 MHz, an LED PWM and a GPIO. Register 0 reads 4, its identity; it takes no
/// write, and a byte written there leaves the address on it (the memory probe sends two address
/// bytes and then reads the identity: ours, the part's behaviour is not given).
///
/// It also carries the camera module's 1 KiB calibration memory behind a window: registers 0x80
/// and 0x81 take address bits 0-7 and 8-9, writing 0x0A to 0x82 fetches the four bytes there into
/// 0x83 to 0x86 and steps the address by four, wrapping at 1 KiB. The bytes are there once the
/// fetch time has passed; a read before that finds the idle value 0xFF. A test makes it absent,
/// busy or refusing through its register file (`chip`), and sticks bits in `memory`.
class Ncp6904c final : public PowerChip {
 public:
  static constexpr uint8_t kAddress = 0x10;
  static constexpr uint8_t kIdentity = 4;
  static constexpr uint32_t kMemoryBytes = 1024;
  static constexpr uint8_t kFetchCommand = 0x0A;
  // Ours: no time is given for a fetch; drivers wait 3 ms for each, and the part takes 1.
  static constexpr Time kFetchTime = 1 * kMillisecond;

  /// Without a clock, a fetch is done at once.
  explicit Ncp6904c(const Clock* clock = nullptr);
  bool LdoOn(unsigned ldo) const { return (chip.registers[kLdos] >> (ldo - 1) & 1) != 0; }
  /// The clock output's frequency while enabled, else 0.
  uint32_t ClockHz() const;

  /// The module's calibration memory behind the window. Its log has one entry per fetch.
  MemoryCells memory{kMemoryBytes};
  /// Reads of the data registers that came before their fetch was done.
  uint64_t early_reads = 0;

 private:
  static constexpr uint8_t kId = 0x00, kLdos = 0x01, kLdoSettings = 0x02, kClock = 0x06;
  static constexpr uint8_t kPwm1 = 0x08, kPwm2 = 0x09, kMisc = 0x0A;
  static constexpr uint8_t kWindowLow = 0x80, kWindowHigh = 0x81, kWindowCommand = 0x82;
  static constexpr uint8_t kWindowData = 0x83, kWindowDataBytes = 4;

  void Written(uint32_t reg) override;
  void Fetch();
  void BeforeRead(uint32_t reg);
  uint8_t ldos_ = 0, clock_ = 0, misc_ = 0;
  const Clock* time_;
  uint32_t window_ = 0;
  Time fetched_at_ = 0;
  bool fetch_pending_ = false;
  uint8_t fetched_[kWindowDataBytes] = {};
};

/// The CD3710 bias DAC of the depth projector, at 0x40 with 8-bit register addresses: a positive
/// output of 4750 mV and 50 mV a step of its code, and a negative one of -16250 mV and -20 mV a
/// step of its 9-bit code. Writing the output control with bit 7 moves the positive output to its
/// code, with bit 6 the negative one. Its identity, limits and state machine (0x44 and 0x88 in 0x53
/// and 0x55 while it runs well) do not take writes; its fault registers 0x43 to 0x45 clear the
/// bits written with 1.
class Cd3710 final : public PowerChip {
 public:
  static constexpr uint8_t kAddress = 0x40;
  // Ours: the identity and the largest codes.
  static constexpr uint8_t kIdentity[2] = {0x37, 0x10};
  static constexpr uint8_t kMaxPositiveCode = 200;
  static constexpr uint16_t kMaxNegativeCode = 500;

  Cd3710();
  double PositiveMillivolts() const { return 4750 + 50.0 * positive_; }
  double NegativeMillivolts() const { return -16250 - 20.0 * negative_; }
  /// Raises fault bits in fault register `index` (0 to 2), as a failing output would.
  void Fault(unsigned index, uint8_t bits);

 private:
  static constexpr uint8_t kMaxPositive = 0x1E, kPositive = 0x1F, kMaxNegative = 0x23;
  static constexpr uint8_t kNegative = 0x25, kControl = 0x28, kFaults = 0x43;
  static constexpr uint8_t kStateMachine = 0x53;
  static constexpr uint8_t kRunningState[3] = {0x44, 0x00, 0x88};

  void Written(uint32_t reg) override;
  uint8_t positive_ = 0;
  uint16_t negative_ = 0;
  std::array<uint8_t, 3> faults_{};
};

}  // namespace sim

// The barometer on lumo's SPI sequencer. Its registers lie from 0x80 up: an address byte with bit 7
// set reads, one without writes (the bit is put back), and the address steps after each byte. The
// six bytes from 0xFF are the latest conversion, pressure then temperature, each a 20-bit value
// lowest nibble first; the chip converts only while enabled and in normal mode, and otherwise
// repeats its last reading (zeros at first).
//
// It converts the outside pressure and its temperature into the raw readings that its trimming
// block, which is the datasheet's worked example, maps back onto them. As the part's other
// variant it has a 22-byte block at 0x8C in the floating-point layout of the chip family's newer
// parts, and gives 24-bit readings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

class LumoBarometer : public SpiTarget {
 public:
  LumoBarometer(Clock& clock, const MotionSource& motion);

  void Select() override { first_ = true; }
  uint8_t Exchange(uint8_t byte) override;

  /// Pascals and °C as the chip's trimming turns these raw readings into them.
  static std::pair<double, double> Compensate(uint32_t raw_pressure, uint32_t raw_temperature);
  static std::pair<double, double> CompensateOther(uint32_t raw_pressure, uint32_t raw_temperature);

  /// Becomes the other variant. Before the firmware starts.
  void UseOtherVariant();

  uint8_t reg(uint8_t address) const { return registers_[address & 0x7F]; }

  /// °C of the chip.
  double temperature = 25;
  /// Told of every register write, after it.
  std::function<void(uint8_t address, uint8_t value)> on_write;
  /// Raw readings to give in place of the conversion.
  std::optional<std::pair<uint32_t, uint32_t>> forced_raw;

 private:
  void Convert();
  uint8_t Read(uint8_t address);

  Clock& clock_;
  const MotionSource& motion_;
  std::array<uint8_t, 128> registers_{};  // from 0x80
  std::array<uint8_t, 6> data_{};
  bool other_variant_ = false;
  bool first_ = false;
  bool reading_ = false;
  uint8_t address_ = 0;
  unsigned data_index_ = 0;
};

}  // namespace sim

#pragma once

#include <array>

#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "ulmex/drivers/gpio/gpio_registers.h"

namespace sim {

/// A GPIO controller.
class GpioBlock : public RegisterFile {
 public:
  static constexpr unsigned kPins = 256;

  GpioBlock();

  /// What the world outside puts on a pin. Set it, or connect a chip's output to it.
  Signal& input(unsigned pin) { return inputs_.at(pin); }
  /// What the firmware drives; low while the pin is no output.
  Signal& output(unsigned pin) { return outputs_.at(pin); }

  std::array<Signal, ulmex::gpio::kGroups> interrupts;

 private:
  /// Latches the pin's interrupt if its level, or the edge that it has just had, calls for that.
  void Sense(unsigned pin, bool had_edge);
  void UpdateLine(unsigned group);

  std::array<Signal, kPins> inputs_;
  std::array<Signal, kPins> outputs_;
};

}  // namespace sim

#pragma once

#include <string>

#include "sim/boards/lumo_peripherals/lumo_peripherals.h"
#include "sim/boards/ulmex/ulmex_board.h"

namespace sim {

/// The always-on processor and its peripherals, with no chips on their buses yet.
struct LumoBoard : UlmexBoard {
  explicit LumoBoard(Chip& chip, std::string image = "lumo")
      : UlmexBoard(chip, {.image = std::move(image)}),
        peripherals(chip.clock(), core.bus,
                    [this](uint32_t line) -> Signal& { return Interrupt(line); }) {}

  LumoPeripherals peripherals;
};

}  // namespace sim

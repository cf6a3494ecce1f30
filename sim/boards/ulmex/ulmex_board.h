#pragma once

#include <string>

#include "base/bits.h"
#include "sim/core/core.h"
#include "sim/devices/wrapper/wrapper.h"

namespace sim {

struct UlmexBoardConfig {
  std::string image;
  uint64_t wrapper_base = 0x2'3640'0000;
  /// The coprocessor's own memory. The image is loaded at its start, whatever its link address.
  uint64_t ram_base = 0x1000'0000;
  uint64_t ram_size = 32 * base::kMiB;
  bool core_has_retention = true;
  /// A board that shows its core only windows on the host's memory maps those itself.
  bool sees_host_memory = true;
};

/// What every Ulmex coprocessor has. An image's board derives from it, maps its own devices on
/// `core.bus` and connects their interrupts to `Interrupt(number)`.
struct UlmexBoard {
  UlmexBoard(Chip& chip, const UlmexBoardConfig& config)
      : core(chip, config.image),
        ram(config.ram_base, config.ram_size),
        wrapper(core, config.wrapper_base, config.core_has_retention) {
    core.bus.Map(ram);
    if (config.sees_host_memory) {
      core.bus.Map(chip.host_memory());
    }
  }

  /// By the number that the firmware attaches its handler to.
  Signal& Interrupt(uint32_t number) { return wrapper.kic.Input(number); }

  Core core;
  Ram ram;
  Wrapper wrapper;
};

}  // namespace sim

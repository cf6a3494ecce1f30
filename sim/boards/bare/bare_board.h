#pragma once

#include "base/bits.h"
#include "sim/core/core.h"
#include "sim/devices/test_port/test_port.h"

namespace sim {

/// The least that runs a test image: RAM at its link address, the host's memory and the test port.
/// The caller wires the interrupt lines.
struct BareBoard {
  static constexpr uint64_t kRamBytes = 16 * base::kMiB;

  BareBoard(Chip& chip, std::string image) : core(chip, std::move(image)) {
    core.bus.Map(ram);
    core.bus.Map(chip.host_memory());
    ram.CopyIn(ram.base(), core.firmware().binary());
  }

  void Start(uint32_t test_case, uint64_t argument = 0, unsigned exception_level = 1) {
    port.Select(test_case, argument);
    core.Start(ram.base(), exception_level);
  }

  void Run(uint32_t test_case, uint64_t argument = 0, Time timeout = Chip::kDefaultTimeout) {
    Start(test_case, argument);
    port.RunToFinish(timeout);
  }

  Core core;
  Ram ram{core.firmware().link_base(), kRamBytes};
  TestPort port{core};
};

}  // namespace sim

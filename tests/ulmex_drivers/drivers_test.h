/*
 * Joins a simulated board, its peripherals, the test port and the host into one rig that boots an
 * image and runs a case in it.
 */
#pragma once

#include <gmock/gmock.h>

#include "sim/boards/lumo_peripherals/lumo_peripherals.h"
#include "sim/devices/test_port/test_port.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "tests/images/ulmex_drivers/abi/cases.h"

namespace ulmex_drivers {

struct Rig {
  explicit Rig(const char* image) : board(chip, {.image = image}) {}

  void RunCase(Case id, uint64_t argument = 0) {
    port.Select(id, argument);
    host.Boot();
    port.RunToFinish(2 * sim::kSecond);
    host.CheckStacks();
  }

  // Declaration order matters: the board is built on the chip, and the peripherals, port and host
  // on the board.
  sim::Chip chip;
  sim::UlmexBoard board;
  sim::LumoPeripherals peripherals{
      chip.clock(), board.core.bus,
      [this](uint32_t line) -> sim::Signal& { return board.Interrupt(line); }};
  sim::TestPort port{board.core};
  sim::UlmexHost host{board};
};

// Takes the image's name from the test's parameter.
class UlmexDrivers : public testing::TestWithParam<const char*>, public Rig {
 protected:
  UlmexDrivers() : Rig(GetParam()) {}
};

}  // namespace ulmex_drivers

// The IMX372 image sensor of the back super-wide camera, a member of the IMX343 family: the
// IMX356's chip (imx356.h) with the identity 0x03 0x72 at 0x0000, at the same address, 0x20. Its
// module is read through its own memory window like every member's; the 24 MHz input clock that
// its register set programs does not change its timing.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/sensor/imx343.h"

namespace sim {

class Imx372 final : public Imx343 {
 public:
  static constexpr uint8_t kBusAddress = 0x20;
  static constexpr uint8_t kChipIdLow = 0x72;

  Imx372(Clock& clock, std::string name);

  static SensorChip Chip();
};

}  // namespace sim

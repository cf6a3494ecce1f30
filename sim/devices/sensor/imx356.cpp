/*
 * Adjusts the family's chip from Member and leaves all behaviour to Imx343.
 */
#include "sim/devices/sensor/imx356.h"

namespace sim {

namespace reg = irisk::imx343;

SensorChip Imx356::Chip() {
  SensorChip chip = Member("IMX356", kChipIdLow, kFabAndRevision, kRevision);
  chip.stream_registers = {reg::kModeSelect};
  // At 25 degrees the code is 35 x 254 / 105, or 85, where an offset of 9 gives 82.
  chip.temperature_offset = 10;
  return chip;
}

Imx356::Imx356(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

}  // namespace sim

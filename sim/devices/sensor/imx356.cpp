#include "sim/devices/sensor/imx356.h"

namespace sim {

namespace reg = irisk::imx343;

SensorChip Imx356::Chip() {
  SensorChip chip = Imx343::Chip();
  chip.name = "IMX356";
  chip.fixed = {{reg::kChipId, reg::kChipIdHigh},
                {reg::kChipId + 1, kChipIdLow},
                {reg::kRevisionSecond, kFabAndRevision},
                {reg::kRevision, kRevision}};
  chip.stream_registers = {reg::kModeSelect};
  chip.temperature_offset = 10;
  chip.lens = {};  // another module, whose lens passes all light alike
  return chip;
}

Imx356::Imx356(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

}  // namespace sim

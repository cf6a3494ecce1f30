#include "sim/devices/sensor/imx353.h"

namespace sim {

namespace reg = irisk::imx343;

SensorChip Imx353::Chip() {
  SensorChip chip = Imx343::Chip();
  chip.name = "IMX353";
  chip.fixed = {{reg::kChipId, reg::kChipIdHigh},
                {reg::kChipId + 1, kChipIdLow},
                {reg::kRevisionSecond, kFabAndRevision},
                {reg::kRevision, kRevision}};
  chip.lens = {};
  return chip;
}

Imx353::Imx353(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

}  // namespace sim

/*
 * Reuses the IMX356's chip under another name and low identity byte, run by Imx343.
 */
#include "sim/devices/sensor/imx372.h"

#include "sim/devices/sensor/imx356.h"

namespace sim {

SensorChip Imx372::Chip() {
  SensorChip chip = Imx356::Chip();
  chip.name = "IMX372";
  // The byte is found by its address, so the order of the fixed list does not matter.
  for (SensorByte& byte : chip.fixed) {
    if (byte.address == irisk::imx343::kChipId + 1) {
      byte.value = kChipIdLow;
    }
  }
  return chip;
}

Imx372::Imx372(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

}  // namespace sim

/*
 * Reuses the IMX405's chip description and model, replacing the name and the two identity bytes,
 * which are found by address so their place in the list does not matter.
 */
#include "sim/devices/sensor/imx505.h"

#include "irisk/abi/sensor_imx405.h"

namespace sim {

namespace reg = irisk::imx405;

SensorChip Imx505::Chip() {
  SensorChip chip = Imx405::Chip();
  chip.name = "IMX505";
  for (SensorByte& byte : chip.fixed) {
    if (byte.address == reg::kChipId) {
      byte.value = reg::kChipIdImx505[0];
    } else if (byte.address == reg::kChipId + 1) {
      byte.value = reg::kChipIdImx505[1];
    }
  }
  return chip;
}

Imx505::Imx505(Clock& clock, std::string name) : Imx405(clock, std::move(name), Chip()) {}

}  // namespace sim

#include "sim/devices/sensor/imx405.h"

#include "irisk/abi/sensor_imx405.h"

namespace sim {

namespace reg = irisk::imx405;

SensorChip Imx405::Chip() {
  SensorChip chip = Imx403::Chip();
  chip.name = "IMX405";
  chip.fixed = {{reg::kChipId, reg::kChipIdImx405[0]},
                {reg::kChipId + 1, reg::kChipIdImx405[1]},
                {reg::kChipRevisionExtra, kRevisionExtra},
                {reg::kChipVersion, kRevision}};
  chip.stream_registers = {reg::kModeSelect};
  chip.temperature_offset = 9;
  // Its first mode's line and frame lengths in place of the IMX403's.
  std::erase_if(chip.reset_values, [](const SensorByte& byte) {
    return WithinRegisters(byte.address, reg::kFrameLength, 3) ||
           WithinRegisters(byte.address, reg::kLineLength, 2) ||
           WithinRegisters(byte.address, reg::kCoarseIntegration, 3);
  });
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 3);
  chip.ResetValue(reg::kLineLength, kResetLineLength, 2);
  // The exposure as far below the frame as its driver keeps it.
  chip.ResetValue(reg::kCoarseIntegration, kResetFrameLength - 32, 3);
  return chip;
}

Imx405::Imx405(Clock& clock, std::string name) : Imx405(clock, std::move(name), Chip()) {}

Imx405::Imx405(Clock& clock, std::string name, SensorChip chip)
    : Imx403(clock, std::move(name), std::move(chip), std::vector<uint8_t>(kMemoryBytes)) {
  stream().focus_pixels = nullptr;
}

}  // namespace sim

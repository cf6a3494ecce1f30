/*
 * Builds the IMX503 by editing the IMX403's chip description and memory image, so whatever is not
 * overwritten here is inherited; the constructor hands both results to the base class.
 */
#include "sim/devices/sensor/imx503.h"

#include <vector>

namespace sim {

namespace reg = irisk::imx343;

SensorChip Imx503::Chip() {
  SensorChip chip = Imx403::Chip();
  chip.name = "IMX503";
  chip.pixel_clock_hz = kPixelClockHz;
  for (SensorByte& byte : chip.fixed) {
    if (byte.address == reg::kChipId) {
      byte.value = kChipIdHigh;
    } else if (byte.address == reg::kChipId + 1) {
      byte.value = kChipIdLow;
    }
  }
  // Its first mode's line and frame lengths in place of the IMX403's.
  const auto reset = [&chip](uint16_t address, uint32_t value, unsigned bytes) {
    // Inherited entries in the range go first, so no IMX403 value for these bytes stays beside the
    // new one.
    std::erase_if(chip.reset_values, [&](const SensorByte& byte) {
      return byte.address >= address && byte.address < address + bytes;
    });
    chip.ResetValue(address, value, bytes);
  };
  reset(reg::kFrameLength, kResetFrameLength, 3);
  reset(kLineLengthRegister, kResetLineLength, 2);
  // 3864 - 14 = 3850 lines of exposure.
  reset(reg::kCoarseIntegration, kResetFrameLength - 14, 3);
  return chip;
}

std::vector<uint8_t> Imx503::StandInModule() {
  std::vector<uint8_t> image = Imx403::StandInModule();
  image.resize(kMemoryBytes);
  return image;
}

Imx503::Imx503(Clock& clock, std::string name)
    : Imx403(clock, std::move(name), Chip(), StandInModule()) {}

}  // namespace sim

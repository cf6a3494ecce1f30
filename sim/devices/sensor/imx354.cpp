/*
 * Describes a chip that answers with the IMX314's identity and shows its own only after an
 * unlocking sequence. Chip gives RegisterSensor the register layout, reset values and the first
 * four access codes. Reads of the second identity go through Computed, which asks the base whether
 * those codes have been accepted.
 */
#include "sim/devices/sensor/imx354.h"

namespace sim {

namespace reg = irisk::imx314;

SensorChip Imx354::Chip() {
  // The temperature needs no start bit. At 60 degrees it shows 70 x 127 / 105 = 84.67, rounded to
  // 85, and the limit of 127 is reached at 95 degrees.
  SensorChip chip{.name = "IMX354",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh},
                            {reg::kChipId + 1, reg::kChipIdLow},
                            {reg::kRevision, kRevision},
                            {reg::kVersion, kVersion},
                            {reg::kSecondId, 0},
                            {reg::kSecondId + 1, 0}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = 1,
                  .stream_registers = {reg::kModeSelect},
                  .software_reset = reg::kSoftwareReset,
                  .frame_counter = reg::kFrameCounter,
                  .coarse_integration = {reg::kCoarseIntegration, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 256,
                  .max_gain_code = 224,
                  .digital_gain = {reg::kDigitalGain, 2},
                  .digital_gain_shift = 0,
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = reg::kTestColours,
                  .temperature = reg::kTemperature,
                  .temperature_start = 0,
                  .temperature_offset = 10,
                  .temperature_scale = 127.0 / 105,
                  .max_temperature_code = 127,
                  .access_codes = {},
                  .first_manufacturer_register = 0xFFFF};
  // Only the table's first four entries, in its order, open the second identity; asking for more
  // would keep it at 0 for a driver that stops after four.
  for (size_t n = 0; n < 4; ++n) {
    chip.access_codes.push_back({reg::kAccessCodes[n].address, reg::kAccessCodes[n].value});
  }
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  // Integration starts at 2524 lines, four short of the frame. A line is 4616 clocks, or 13.2 us,
  // so the 2528-line frame lasts 33.4 ms, about 29.97 a second.
  chip.ResetValue(reg::kCoarseIntegration, kResetFrameLength - 4, 2);
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  chip.ResetValue(kLineLengthRegister, kLineLength, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  return chip;
}

Imx354::Imx354(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

// Gives a value for the two second-identity bytes alone; nullopt means that the address has no
// computed value.
std::optional<uint8_t> Imx354::Computed(uint16_t address) {
  if (address == reg::kSecondId || address == reg::kSecondId + 1) {
    if (!manufacturer_registers_open()) {
      return 0;
    }
    // The high byte is the same 0x03 as in the first identity, so the low byte, 0x54, is what
    // tells the chips apart.
    return address == reg::kSecondId ? reg::kChipIdHigh : reg::kImx354IdLow;
  }
  return std::nullopt;
}

}  // namespace sim

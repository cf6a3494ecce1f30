/*
 * Describes the chip as data and leaves its behaviour to RegisterSensor. Chip fills a SensorChip
 * with register addresses and scales, then adds the reset values and access codes, and the
 * constructor hands the result to the base. InEffectFor works on the other side: it copies the
 * stream's settings for one frame into a struct that can be compared with ==.
 */
#include "sim/devices/sensor/imx248.h"

#include <iterator>

namespace sim {

namespace reg = irisk::imx248;

SensorChip Imx248::Chip() {
  SensorChip chip{.name = "IMX248",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh},
                            {reg::kChipId + 1, reg::kChipIdLow},
                            {kRevisionRegister, kRevision}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = kLatchLines,
                  .stream_registers = {reg::kModeSelect},
                  .software_reset = reg::kSoftwareReset,
                  .frame_counter = kFrameCounter,
                  .coarse_integration = {reg::kCoarseIntegration, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {reg::kLineLength, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 256,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 2},
                  .digital_gain_shift = 0,
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = kSolidValues,
                  .temperature = reg::kTemperature,
                  .temperature_start = 0x80,
                  .temperature_offset = 10,
                  .temperature_scale = 127.0 / 105,
                  .max_temperature_code = 127,
                  .access_codes = {},
                  .first_manufacturer_register = kManufacturerRegisters};
  // The last argument is the register's width in bytes and has to agree with the width given for
  // it above. 0x0100 is 256, a gain of 1x.
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  chip.ResetValue(reg::kCoarseIntegration, kResetCoarse, 2);
  // With the line length below, a line takes 1428 / 38.4 MHz = 37.19 us, so 896 lines give a frame
  // of 33.3 ms, about 30 a second.
  chip.ResetValue(reg::kFrameLength, kFrameLength, 2);
  chip.ResetValue(reg::kLineLength, kLineLength, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  // The table's order is kept, since the codes count only when written in sequence.
  for (const reg::sRegisterByte& code : reg::kAccessCodes) {
    chip.access_codes.push_back({code.address, code.value});
  }
  return chip;
}

Imx248::Imx248(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

Imx248::InEffect Imx248::InEffectFor(uint32_t frame) const {
  const SensorSettings& settings = stream().SettingsOf(frame);
  // The gain code is narrowed to one byte, so 256 - gain_code in analog_gain() is never 0.
  return {.coarse_lines = settings.exposure_lines,
          .frame_lines = settings.frame_lines,
          .line_length = settings.line_length,
          .gain_code = static_cast<uint8_t>(settings.gain_code),
          .digital_gain = settings.digital_gain};
}

}  // namespace sim

/*
 * Describes the OV9762 to RegisterSensor and adds its paged one-time-programmable memory. Chip
 * gives the register layout and the reset values, SetMemory fills a private image, and Written
 * copies one page of it into the window registers. A driver has to write the page register before
 * the load register, since the page is read at the moment of the load.
 */
#include "sim/devices/sensor/ov9762.h"

#include <algorithm>

namespace sim {

namespace reg = irisk::ov9762;

SensorChip Ov9762::Chip() {
  SensorChip chip{.name = "OV9762",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh}, {reg::kChipId + 1, reg::kChipIdLow}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kBggr,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = kLatchLines,
                  .stream_registers = {reg::kModeSelect},
                  .software_reset = reg::kSoftwareReset,
                  .frame_counter = reg::kFrameCounter,
                  .coarse_integration = {reg::kExposure, 3},
                  .integration_fraction_bits = 4,
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .max_gain_code = kMaxGainCode,
                  .gain_unit = 16,
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .temperature = reg::kTemperature,
                  .temperature_start = 0x80,
                  .temperature_offset = 0,
                  .temperature_scale = 1,
                  .max_temperature_code = 127};
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  chip.ResetValue(kLineLengthRegister, kResetLineLength, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  // 1068 - 14 = 1054 lines, stored in sixteenths as 16864.
  chip.ResetValue(reg::kExposure, (kResetFrameLength - 14) << 4, 3);
  // Code 16 over the gain unit of 16 is a gain of 1.0.
  chip.ResetValue(reg::kAnalogGain, 16, 1);
  return chip;
}

Ov9762::Ov9762(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

void Ov9762::SetMemory(std::span<const uint8_t> image) {
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void Ov9762::Written(uint16_t address) {
  // No earlier 0 is needed here: each write with bit 0 set copies again, so a driver can step
  // through the memory by changing the page and writing 1.
  if (address != reg::kOtpLoad || (Register(address) & 1) == 0) {
    return;
  }
  const uint32_t pages = kMemoryBytes / reg::kOtpPageBytes;
  // The remainder keeps the index inside the 1024 bytes: with 64 pages of 16, a page register of
  // 65 selects page 1, bytes 16 to 31.
  const uint32_t page = Register(reg::kOtpPage) % pages;
  for (uint32_t n = 0; n < reg::kOtpPageBytes; ++n) {
    Put(static_cast<uint16_t>(reg::kOtpWindow + n), memory_[page * reg::kOtpPageBytes + n]);
  }
}

}  // namespace sim

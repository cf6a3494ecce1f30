/*
 * Describes the OV6211 to RegisterSensor as a set of registers, reset values and gains, and adds
 * the one-time-programmable memory. SetMemory fills a private copy, which reaches the window
 * registers only when Written sees bit 0 of the load register go from 1 to 0. load_armed_ carries
 * the first half of that sequence from one write to the next, and AfterReset drops it.
 */
#include "sim/devices/sensor/ov6211.h"

#include <algorithm>

namespace sim {

namespace reg = irisk::ov6211;

// Gains count 1/256: code 0x10 gives 0x100, or 1.0, and 0xF1 gives 0xF7B, about 15.48. Codes must
// stay ascending, since Chip takes the last one as the maximum and the first as the reset value.
// They have gaps, so 0x22 acts as 0x21.
const std::array<SensorGain, 64> Ov6211::kGainTable = {{
    {0x10, 0x100}, {0x11, 0x110}, {0x12, 0x122}, {0x13, 0x131}, {0x14, 0x147}, {0x15, 0x155},
    {0x16, 0x164}, {0x17, 0x173}, {0x18, 0x183}, {0x19, 0x193}, {0x1A, 0x19D}, {0x1B, 0x1B4},
    {0x1C, 0x1C2}, {0x1D, 0x1DD}, {0x1E, 0x1E3}, {0x1F, 0x1F3}, {0x20, 0x205}, {0x21, 0x230},
    {0x23, 0x249}, {0x25, 0x26A}, {0x27, 0x28A}, {0x29, 0x2A3}, {0x2B, 0x2C3}, {0x2D, 0x2F3},
    {0x2F, 0x30B}, {0x31, 0x32B}, {0x33, 0x34B}, {0x35, 0x36B}, {0x37, 0x38B}, {0x39, 0x3AB},
    {0x3B, 0x3D3}, {0x3D, 0x3E9}, {0x3F, 0x405}, {0x41, 0x44C}, {0x45, 0x48F}, {0x49, 0x4CF},
    {0x4D, 0x509}, {0x51, 0x551}, {0x55, 0x58A}, {0x59, 0x5C9}, {0x5D, 0x612}, {0x61, 0x658},
    {0x65, 0x695}, {0x69, 0x6D5}, {0x6D, 0x70B}, {0x71, 0x755}, {0x75, 0x791}, {0x79, 0x7D1},
    {0x7D, 0x7F9}, {0x81, 0x882}, {0x89, 0x907}, {0x91, 0x988}, {0x99, 0xA07}, {0xA1, 0xA8B},
    {0xA9, 0xB04}, {0xB1, 0xB84}, {0xB9, 0xC0F}, {0xC1, 0xC8B}, {0xC9, 0xD0A}, {0xD1, 0xD8F},
    {0xD9, 0xE05}, {0xE1, 0xE86}, {0xE9, 0xF02}, {0xF1, 0xF7B},
}};

SensorChip Ov6211::Chip() {
  SensorChip chip{.name = "OV6211",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh}, {reg::kChipId + 1, reg::kChipIdLow}},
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
                  .coarse_integration = {reg::kExposure, 3},
                  .integration_fraction_bits = 4,
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .max_gain_code = kGainTable.back().code,
                  .gain_table = {kGainTable.begin(), kGainTable.end()},
                  .output_width = {kOutputWidth, 2},
                  .output_height = {kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 1}};
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  chip.ResetValue(kLineLengthRegister, kResetLineLength, 2);
  chip.ResetValue(kOutputWidth, kWidth, 2);
  chip.ResetValue(kOutputHeight, kHeight, 2);
  // Shifted by 4 because the register counts sixteenths of a line: 1752 - 14 = 1738 lines, stored
  // as 27808.
  chip.ResetValue(reg::kExposure, (kResetFrameLength - 14u) << 4, 3);
  chip.ResetValue(reg::kAnalogGain, kGainTable.front().code, 1);
  return chip;
}

Ov6211::Ov6211(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

void Ov6211::SetMemory(std::span<const uint8_t> image) {
  // Clearing first keeps the tail of a longer earlier image from showing behind a shorter one;
  // bytes past the sixteenth are dropped.
  memory_.fill(0);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void Ov6211::Written(uint16_t address) {
  if (address != reg::kOtpLoad) {
    return;
  }
  // Relies on the byte being stored before this call. Bit 0 alone decides, so 0x02 counts as a 0.
  const bool one = (Register(address) & 1) != 0;
  if (!one && load_armed_) {
    for (uint32_t n = 0; n < memory_.size(); ++n) {
      Put(static_cast<uint16_t>(reg::kOtpWindow + n), memory_[n]);
    }
  }
  // Updated after the test, so 1 then 0 copies once and a second 0 copies nothing.
  load_armed_ = one;
}

void Ov6211::AfterReset() { load_armed_ = false; }

}  // namespace sim

/*
 * Describes the OV7739 and OV7736 to RegisterSensor through one Chip function that takes the
 * values in which the two differ, and adds their one-time-programmable memory. SetMemory fills a
 * private copy, which Written moves to the window registers when bit 0 of the load register goes
 * from 0 to 1. load_armed_ remembers that the bit was 0; it starts true and AfterReset sets it
 * again, so the first 1 after a reset loads.
 */
#include "sim/devices/sensor/ov7739.h"

#include <algorithm>

namespace sim {

namespace reg = irisk::ov7739;

namespace {

constexpr uint8_t kStandby = 0x40;
constexpr uint8_t kReset = 0x80;
constexpr uint8_t kStandingBy = 0x42;  // what 0x3008 reads after a reset

}  // namespace

// Gains count 1/256, so code 0x01 gives 0x10D, about 1.05. Codes jump from 0x1F to 0x30 and from
// 0x3F to 0x70, and one in a gap, such as 0x25, acts as 0x1F. The order is by code, not by gain:
// 0x0F gives 0x1FB but 0x10 only 0x1F6, so a search by gain cannot assume rising values.
const std::array<SensorGain, 64> Ov7739::kGainTable = {{
    {0x00, 0x100}, {0x01, 0x10D}, {0x02, 0x124}, {0x03, 0x132}, {0x04, 0x144}, {0x05, 0x156},
    {0x06, 0x169}, {0x07, 0x176}, {0x08, 0x189}, {0x09, 0x196}, {0x0A, 0x1A9}, {0x0B, 0x1B6},
    {0x0C, 0x1C9}, {0x0D, 0x1DB}, {0x0E, 0x1ED}, {0x0F, 0x1FB}, {0x10, 0x1F6}, {0x11, 0x21A},
    {0x12, 0x23E}, {0x13, 0x262}, {0x14, 0x286}, {0x15, 0x2AA}, {0x16, 0x2CE}, {0x17, 0x2E9},
    {0x18, 0x30D}, {0x19, 0x328}, {0x1A, 0x34C}, {0x1B, 0x367}, {0x1C, 0x38A}, {0x1D, 0x3AE},
    {0x1E, 0x3D2}, {0x1F, 0x3ED}, {0x30, 0x411}, {0x31, 0x449}, {0x32, 0x4A6}, {0x33, 0x4DE},
    {0x34, 0x53B}, {0x35, 0x573}, {0x36, 0x5BD}, {0x37, 0x5F5}, {0x38, 0x63F}, {0x39, 0x68A},
    {0x3A, 0x6D4}, {0x3B, 0x70C}, {0x3C, 0x756}, {0x3D, 0x7A1}, {0x3E, 0x7EB}, {0x3F, 0x810},
    {0x70, 0x810}, {0x71, 0x87F}, {0x72, 0x937}, {0x73, 0x9A6}, {0x74, 0xA39}, {0x75, 0xAA8},
    {0x76, 0xB3B}, {0x77, 0xBCF}, {0x78, 0xC62}, {0x79, 0xCD1}, {0x7A, 0xD64}, {0x7B, 0xDD3},
    {0x7C, 0xE66}, {0x7D, 0xEFA}, {0x7E, 0xF8D}, {0x7F, 0xFFC},
}};

SensorChip Ov7739::Chip(std::string name, uint8_t identity, uint8_t mark, uint16_t line_length,
                        uint16_t frame_length) {
  SensorChip chip{.name = std::move(name),
                  .fixed = {{reg::kChipId, reg::kChipIdHigh}, {reg::kChipId + 1, identity}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kBggr,
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = kLatchLines,
                  .stream_registers = {reg::kSystemControl},
                  .standby_bit = kStandby,
                  .software_reset = reg::kSystemControl,
                  .software_reset_bit = kReset,
                  .coarse_integration = {reg::kExposure, 3},
                  .integration_fraction_bits = 4,
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {reg::kLineLength, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .max_gain_code = kMaxGainCode,
                  .gain_table = {kGainTable.begin(), kGainTable.end()},
                  .output_width = {reg::kOutputWidth, 2},
                  .output_height = {reg::kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 1}};
  // One register holds both the standby and the reset bit. 0x42 has 0x40 set and 0x80 clear, so
  // the sensor comes out of reset standing by until a driver clears bit 6.
  chip.ResetValue(reg::kSystemControl, kStandingBy, 1);
  chip.ResetValue(reg::kFrameLength, frame_length, 2);
  chip.ResetValue(reg::kLineLength, line_length, 2);
  chip.ResetValue(reg::kOutputWidth, kWidth, 2);
  chip.ResetValue(reg::kOutputHeight, kHeight, 2);
  // In sixteenths of a line: the OV7739's 543 - 4 = 539 lines are stored as 8624, the OV7736's 531
  // - 4 = 527 as 8432.
  chip.ResetValue(reg::kExposure, (frame_length - 4u) << 4, 3);
  chip.ResetValue(kMarkRegister, mark, 1);
  return chip;
}

Ov7739::Ov7739(Clock& clock, std::string name)
    : Ov7739(clock, std::move(name),
             Chip("OV7739", reg::kChipIdOv7739, 0, kResetLineLength, kResetFrameLength)) {}

Ov7739::Ov7739(Clock& clock, std::string name, SensorChip chip)
    : RegisterSensor(clock, std::move(name), std::move(chip)) {}

void Ov7739::SetMemory(std::span<const uint8_t> image) {
  memory_.fill(0);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void Ov7739::Written(uint16_t address) {
  if (address != reg::kOtpLoad) {
    return;
  }
  const bool one = (Register(address) & 1) != 0;
  if (one && load_armed_) {
    for (uint32_t n = 0; n < memory_.size(); ++n) {
      Put(static_cast<uint16_t>(reg::kOtpWindow + n), memory_[n]);
    }
  }
  // A second 1 with no 0 between copies nothing; writing 0 arms the next load.
  load_armed_ = !one;
}

void Ov7739::AfterReset() { load_armed_ = true; }

// The two timing names here are this class's own constants, 806 and 531, which hide the base
// class's 788 and 543.
Ov7736::Ov7736(Clock& clock, std::string name)
    : Ov7739(clock, std::move(name),
             Chip("OV7736", reg::kChipIdOv7736, 1, kResetLineLength, kResetFrameLength)) {}

}  // namespace sim

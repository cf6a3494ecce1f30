/*
 * Supplies what sets the VD56G2 apart from the generic RegisterSensor: a register map, computed
 * read-only values and two commands. Chip() hands the base class the map, which the constructor
 * passes on along with a default calibration module. Reads consult Computed first for live values,
 * and Writable keeps the bus off those same addresses. The flag started_ links the commands: the
 * boot command sets it in Written, and streaming and the calibration window both depend on it.
 */
#include "sim/devices/sensor/vd56g2.h"

#include <algorithm>
#include <cmath>

#include "sim/devices/sensor/vd56g0.h"

namespace sim {

namespace reg = irisk::vd56g2;
namespace id = irisk::vd56g0;

SensorChip Vd56g2::Chip() {
  SensorChip chip{.name = "VD56G2",
                  .fixed = {{id::kIdentity, id::kDeviceIdHaldrun >> 8},
                            {id::kIdentity + 1, id::kDeviceIdHaldrun & 0xFF},
                            {id::kIdentity + 2, kRevisionMajor},
                            {id::kIdentity + 3, kRevisionMinor},
                            {reg::kSystemState, kReady},
                            {kLineLengthRegister, kLineLength >> 8},
                            {kLineLengthRegister + 1, kLineLength & 0xFF}},
                  .reset_values = {},
                  .width = kWidth,
                  .height = kHeight,
                  .bits = kBits,
                  .bayer = BayerOrder::kRggb,  // a monochrome array: every site alike
                  .pedestal = kPedestal,
                  .pixel_clock_hz = kPixelClockHz,
                  .latch_lines = kLatchLines,
                  .coarse_integration = {reg::kExposure, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 32,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 2}};
  // 0x0100 is 256, a digital gain of 1x.
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  // The reset exposure comes to 2280 - 1397 = 883 lines, within the reset frame of 2280 lines.
  // That frame lasts 2280 x 1228 clocks at 168 MHz, about 16.7 ms.
  chip.ResetValue(reg::kExposure, kResetFrameLength - 1397, 2);
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  return chip;
}

Vd56g2::Vd56g2(Clock& clock, std::string name)
    : RegisterSensor(clock, std::move(name), Chip()), memory_(Vd56g0::StandInModule()) {}

void Vd56g2::SetMemory(std::span<const uint8_t> image) {
  // Clearing first keeps bytes of the previous module from showing behind a shorter image. A
  // longer one is cut off, since the size of memory_ also bounds the register window in Writable
  // and Computed.
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

bool Vd56g2::Writable(uint16_t address) const {
  // The status registers and the calibration memory's window are the sensor's own.
  return !(WithinRegisters(address, reg::kNvmReady, 1) ||
           WithinRegisters(address, reg::kTemperature, 2) ||
           WithinRegisters(address, reg::kFrameCount, 2) ||
           WithinRegisters(address, reg::kNvmWindow, static_cast<uint32_t>(memory_.size())));
}

std::optional<uint8_t> Vd56g2::Computed(uint16_t address) {
  if (address == reg::kNvmReady) {
    return started_ ? kReady : 0;
  }
  if (WithinRegisters(address, reg::kTemperature, 2)) {
    // Quarter degrees, rounded: -1.5 degrees gives -6, which reads as 0xFF then 0xFA.
    const auto quarters = static_cast<int32_t>(std::lround(celsius() * 4));
    const uint32_t code = static_cast<uint32_t>(std::clamp(quarters, -32768, 32767)) & 0xFFFF;
    return static_cast<uint8_t>(address == reg::kTemperature ? code >> 8 : code);
  }
  if (WithinRegisters(address, reg::kFrameCount, 2)) {
    const uint32_t count = frames() & 0xFFFF;
    return static_cast<uint8_t>(address == reg::kFrameCount ? count >> 8 : count);
  }
  if (WithinRegisters(address, reg::kNvmWindow, static_cast<uint32_t>(memory_.size()))) {
    return started_ ? memory_[address - reg::kNvmWindow] : 0;
  }
  return std::nullopt;
}

void Vd56g2::Written(uint16_t address) {
  if (address == reg::kBootCommand && Register(address) == kStart) {
    started_ = true;
  } else if (address == reg::kStreamCommand) {
    // A stream command before the boot command is not remembered; it has to be written again once
    // the firmware has started.
    if (Register(address) == kStream && started_) {
      StartStreaming();
    } else if (Register(address) == kStop) {
      StopStreaming();
    }
  }
}

}  // namespace sim

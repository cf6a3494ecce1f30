#include "sim/devices/sensor/vd56g0.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace reg = irisk::vd56g0;

namespace {

constexpr uint8_t kClockAccepted = 0x06;        // 0x00A9 bits 1 and 2
constexpr uint8_t kCertificateAccepted = 0x7B;  // 0x00A8, its bit 6 the acceptance
constexpr uint8_t kCertificateBit = reg::kCertificateTaken >> 8;
constexpr uint8_t kNvmReadyBit = 0x04;

bool Within(uint16_t address, uint16_t first, uint32_t count) {
  return address >= first && address < first + count;
}

}  // namespace

SensorChip Vd56g0::Chip() {
  SensorChip chip{.name = "VD56G0",
                  .fixed = {{reg::kIdentity, reg::kDeviceIdB >> 8},
                            {reg::kIdentity + 1, reg::kDeviceIdB & 0xFF},
                            {reg::kIdentity + 2, kRevisionMajor},
                            {reg::kIdentity + 3, kRevisionMinor},
                            {reg::kPrebootHigh, kPrebootHighValue},
                            {reg::kPrebootLow, reg::kSensorUp},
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
                  .stream_registers = {},
                  .software_reset = 0,
                  .frame_counter = 0,
                  .coarse_integration = {reg::kExposure, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 32,
                  .max_gain_code = kMaxGainCode,
                  .digital_gain = {reg::kDigitalGain, 2},
                  .digital_gain_shift = 0,
                  .output_width = {kOutputWidth, 2},
                  .output_height = {kOutputHeight, 2},
                  .test_pattern = {reg::kTestPattern, 2},
                  .solid_values = 0,
                  .temperature = 0,  // the model shows its two-byte reading itself
                  .access_codes = {},
                  .first_manufacturer_register = 0xFFFF};
  chip.ResetValue(reg::kSystemState, kPoweredState, 1);
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  chip.ResetValue(reg::kExposure, kResetFrameLength - 200, 2);
  chip.ResetValue(reg::kFrameLength, kResetFrameLength, 2);
  chip.ResetValue(kOutputWidth, kWidth, 2);
  chip.ResetValue(kOutputHeight, 1312, 2);
  return chip;
}

Vd56g0::Vd56g0(Clock& clock, std::string name) : RegisterSensor(clock, std::move(name), Chip()) {}

std::vector<uint8_t> Vd56g0::StandInModule() {
  std::vector<uint8_t> image(reg::kNvmBytes);
  image[416] = kStandInBuild;
  return image;
}

void Vd56g0::SetMemory(std::span<const uint8_t> image) {
  std::ranges::fill(memory_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), memory_.size()), memory_.begin());
}

void Vd56g0::AfterReset() { Put(reg::kSystemState, kPoweredState); }

bool Vd56g0::Writable(uint16_t address) const {
  // The status registers and the calibration memory's window are the sensor's own.
  return !(Within(address, reg::kPrebootLow, 1) || Within(address, reg::kBootStatus, 2) ||
           Within(address, reg::kSystemState, 1) || Within(address, reg::kTemperature, 3) ||
           Within(address, reg::kFrameCount, 2) ||
           Within(address, reg::kNvmWindow, reg::kNvmBytes));
}

std::optional<uint8_t> Vd56g0::Computed(uint16_t address) {
  if (Within(address, reg::kTemperature, 2)) {
    const auto halves = static_cast<int32_t>(std::lround(celsius() * 2));
    const uint32_t code = static_cast<uint32_t>(std::clamp(halves, -512, 511)) & 0x3FF;
    return static_cast<uint8_t>(address == reg::kTemperature ? code >> 8 : code);
  }
  if (address == reg::kNvmReady) {
    return state() >= reg::kStateStandby ? kNvmReadyBit : 0;
  }
  if (Within(address, reg::kFrameCount, 2)) {
    const uint32_t count = frames() & 0xFFFF;
    return static_cast<uint8_t>(address == reg::kFrameCount ? count >> 8 : count);
  }
  if (Within(address, reg::kNvmWindow, reg::kNvmBytes)) {
    return memory_[address - reg::kNvmWindow];
  }
  return std::nullopt;
}

void Vd56g0::Written(uint16_t address) {
  if (address == reg::kBootCommand) {
    BootCommand(Register(address));
  } else if (address == reg::kStreamCommand) {
    StreamCommand(Register(address));
  }
}

void Vd56g0::SetState(uint8_t value) { Put(reg::kSystemState, value); }

void Vd56g0::BootCommand(uint8_t command) {
  const uint8_t now = state();
  const uint8_t low = Register(reg::kBootStatus + 1);
  const uint8_t high = Register(reg::kBootStatus);
  switch (command) {
    case reg::kBootPreboot:
      if (now <= kPoweredState) {
        SetState(reg::kStatePrebootDone);
      }
      break;
    case reg::kBootClockDone:
      if (now == reg::kStatePrebootDone) {
        Put(reg::kBootStatus + 1, static_cast<uint8_t>(low | kClockAccepted));
      }
      break;
    case reg::kBootCertificateDone:
      if (now == reg::kStatePrebootDone && (low & kClockAccepted) == kClockAccepted) {
        Put(reg::kBootStatus, static_cast<uint8_t>(high | kCertificateAccepted));
      }
      break;
    case reg::kBootStart:
      if (now == reg::kStatePrebootDone && (low & kClockAccepted) == kClockAccepted &&
          (high & kCertificateBit) != 0) {
        SetState(reg::kStateStandby);
      }
      break;
    default:
      break;
  }
}

void Vd56g0::StreamCommand(uint8_t command) {
  if (command == reg::kStreamPlain && state() == reg::kStateStandby) {
    SetState(reg::kStateStreaming);
    StartStreaming();
  } else if (command == reg::kStreamStop && state() == reg::kStateStreaming) {
    SetState(reg::kStateStandby);
    StopStreaming();
  }
}

}  // namespace sim

#include "sim/devices/sensor/imx248.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "sim/core/error.h"

namespace sim {
namespace {

namespace reg = irisk::imx248;

constexpr uint16_t kResetCoarse = 836;

/// The analogue gain code as the sensor takes it.
uint8_t GainCode(uint8_t code) { return std::min(code, Imx248::kMaxGainCode); }

bool IsAccessCodeRegister(uint16_t address) {
  return std::ranges::any_of(reg::kAccessCodes, [address](const reg::sRegisterByte& code) {
    return code.address == address;
  });
}

/// A 64-bit mix of the seed and a frame's number, so that neighbouring frames draw apart.
uint64_t FrameSeed(uint64_t seed, uint32_t frame) {
  uint64_t z = seed + 0x9E37'79B9'7F4A'7C15ull * (uint64_t{frame} + 1);
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
  return z ^ (z >> 31);
}

}  // namespace

Imx248::Imx248(Clock& clock, std::string name)
    : clock_(clock), stream_(clock, std::move(name)), temperature_timer_(clock, [this] {
        const double code = std::round((temperature_ + 10) * 127 / 105);
        registers_[reg::kTemperature] = static_cast<uint8_t>(std::clamp(code, 1.0, 127.0));
      }) {
  stream_.render = [this](const SensorFrame& frame) {
    registers_[kFrameCounter] = static_cast<uint8_t>(frame.number);
    return Render(frame);
  };
  stream_.SetLatch(
      [](const SensorFrame& frame) {
        const uint32_t lines = static_cast<uint32_t>(
            VirtualSensor::FramePeriod(frame.mode, frame.settings.frame_lines) /
            frame.mode.line_time);
        return lines - kLatchLines - 1;
      },
      [this](const SensorFrame& frame) { Latch(frame); });
  Reset();
}

uint16_t Imx248::Register16(uint16_t address) const {
  return static_cast<uint16_t>(registers_[address] << 8 | registers_[uint16_t(address + 1)]);
}

void Imx248::Reset() {
  stream_.Stop();
  temperature_timer_.Cancel();
  std::ranges::fill(registers_, 0);
  const auto put16 = [this](uint16_t address, uint16_t value) {
    registers_[address] = static_cast<uint8_t>(value >> 8);
    registers_[address + 1] = static_cast<uint8_t>(value);
  };
  registers_[reg::kChipId] = reg::kChipIdHigh;
  registers_[reg::kChipId + 1] = reg::kChipIdLow;
  registers_[kRevisionRegister] = kRevision;
  put16(reg::kDigitalGain, 0x0100);
  put16(reg::kCoarseIntegration, kResetCoarse);
  put16(reg::kFrameLength, kFrameLength);
  put16(reg::kLineLength, kLineLength);
  put16(reg::kOutputWidth, kWidth);
  put16(reg::kOutputHeight, kHeight);
  access_step_ = 0;
  stream_.SetMode(Mode());
}

void Imx248::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  powered_ = on;
  stream_.Halt();
  Reset();
  if (on) {
    writes_.clear();
  }
}

void Imx248::LosePower() {
  stream_.Halt();
  Reset();
  writes_.clear();
}

bool Imx248::Start(bool read) {
  if (!powered_) {
    return false;
  }
  if (!read) {
    pointer_.BeginWrite();
  }
  return true;
}

bool Imx248::WriteByte(uint8_t byte) {
  if (!powered_) {
    return false;
  }
  if (const std::optional<uint16_t> reg = pointer_.Take(byte)) {
    Store(*reg, byte);
  }
  return true;
}

uint8_t Imx248::ReadByte() {
  if (!powered_) {
    return 0xFF;  // nobody drives the line
  }
  return registers_[pointer_.NextRead()];
}

void Imx248::Stop() { pointer_.End(); }

void Imx248::Store(uint16_t address, uint8_t value) {
  if (address <= kRevisionRegister || address == kFrameCounter) {
    return;  // read only
  }
  constexpr size_t kSteps = std::size(reg::kAccessCodes);
  if (IsAccessCodeRegister(address)) {
    if (access_step_ < kSteps) {
      const reg::sRegisterByte& next = reg::kAccessCodes[access_step_];
      const reg::sRegisterByte& first = reg::kAccessCodes[0];
      access_step_ = next.address == address && next.value == value     ? access_step_ + 1
                     : first.address == address && first.value == value ? 1
                                                                        : 0;
    }
  } else if (address >= kManufacturerRegisters && access_step_ < kSteps) {
    ++refused_;
    return;
  }
  registers_[address] = value;
  writes_.push_back({clock_.Now(), address, value});
  Written(address);
}

void Imx248::Written(uint16_t address) {
  switch (address) {
    case reg::kModeSelect:
      if ((registers_[address] & 1) == 0) {
        stream_.Stop();
      } else if (!stream_.streaming()) {
        stream_.SetMode(Mode());
        ScheduleGroup(0, 0);
        stream_.Start(kWakeTime);
      }
      break;
    case reg::kSoftwareReset:
      if ((registers_[address] & 1) != 0) {
        Reset();
      }
      break;
    case reg::kTemperature:
      if ((registers_[address] & 0x80) != 0) {
        temperature_timer_.Start(kTemperatureTime);
      }
      break;
    default:
      break;
  }
}

SensorMode Imx248::Mode() const {
  const auto size = [this](uint16_t address, uint32_t most) {
    const uint32_t value = Register16(address);
    return value == 0 || value > most ? most : value;
  };
  return {.width = size(reg::kOutputWidth, kWidth),
          .height = size(reg::kOutputHeight, kHeight),
          .bits = kBits,
          .line_time = kLineLength * kSecond / kPixelClockHz,
          .frame_lines = Register16(reg::kFrameLength),
          .embedded_lines = 0,
          .embedded_bytes = 0,
          .embedded_id = 0,
          .pixel_clock_hz = kPixelClockHz};
}

void Imx248::ScheduleGroup(uint32_t frame, uint32_t integration_frame) {
  const uint8_t code = GainCode(registers_[reg::kAnalogGain]);
  const uint16_t line_length = std::max<uint16_t>(1, Register16(reg::kLineLength));
  stream_.Schedule(frame, SensorSetting::kFrameLines, Register16(reg::kFrameLength));
  stream_.Schedule(frame, SensorSetting::kLineLength, line_length);
  stream_.Schedule(frame, SensorSetting::kGainCode, code);
  stream_.Schedule(frame, SensorSetting::kGain, std::lround(65536.0 / (256 - code)));
  stream_.Schedule(frame, SensorSetting::kDigitalGain, Register16(reg::kDigitalGain));
  stream_.Schedule(integration_frame, SensorSetting::kExposureLines,
                   Register16(reg::kCoarseIntegration));
}

void Imx248::Latch(const SensorFrame& frame) { ScheduleGroup(frame.number + 1, frame.number + 2); }

Imx248::InEffect Imx248::InEffectFor(uint32_t frame) const {
  const SensorSettings& settings = stream_.SettingsOf(frame);
  return {.coarse_lines = settings.exposure_lines,
          .frame_lines = settings.frame_lines,
          .line_length = settings.line_length,
          .gain_code = static_cast<uint8_t>(settings.gain_code),
          .digital_gain = settings.digital_gain};
}

double Imx248::Signal(double radiance, const SensorSettings& settings, uint64_t pixel_clock_hz) {
  const double integration =
      static_cast<double>(settings.exposure_lines) * settings.line_length / pixel_clock_hz;
  return radiance * integration * (256.0 / (256 - settings.gain_code)) *
         (settings.digital_gain / 256.0);
}

std::vector<uint16_t> Imx248::Render(const SensorFrame& frame) const {
  const uint32_t width = frame.mode.width, height = frame.mode.height;
  const uint16_t pattern = Register16(reg::kTestPattern);
  if (pattern != 0) {
    return TestPattern(frame, pattern);
  }
  std::vector<uint16_t> pixels(size_t{width} * height, kPedestal);
  if (scene_ == nullptr) {
    return pixels;
  }
  const SensorSettings& settings = frame.settings;
  const double gain = (256.0 / (256 - settings.gain_code)) * (settings.digital_gain / 256.0);
  // Electrons at 1x for one DN a second of radiance.
  const double electrons_per_rate = Signal(1.0, settings, frame.mode.pixel_clock_hz) / gain /
                                    kDnPerElectron * scene_->Brightness(frame.number);
  const double headroom = kMaxValue - kPedestal;
  std::mt19937_64 random(FrameSeed(seed_, frame.number));
  std::normal_distribution<double> normal;
  const uint32_t scene_width = std::min(width, scene_->width());
  const uint32_t scene_height = std::min(height, scene_->height());
  for (uint32_t y = 0; y < scene_height; ++y) {
    uint16_t* row = pixels.data() + size_t{y} * width;
    for (uint32_t x = 0; x < scene_width; ++x) {
      const double mean = scene_->Radiance(x, y) * electrons_per_rate;
      double electrons = 0;
      if (mean >= 64) {
        electrons = std::max(0.0, mean + std::sqrt(mean) * normal(random));
      } else if (mean > 0) {
        electrons = static_cast<double>(std::poisson_distribution<uint32_t>(mean)(random));
      }
      const double value = std::min(headroom, std::round(electrons * kDnPerElectron * gain));
      row[x] = static_cast<uint16_t>(kPedestal + value);
    }
  }
  return pixels;
}

std::vector<uint16_t> Imx248::TestPattern(const SensorFrame& frame, uint16_t pattern) const {
  const uint32_t width = frame.mode.width, height = frame.mode.height;
  std::vector<uint16_t> pixels(size_t{width} * height);
  // Per bar, from the left: white, yellow, cyan, green, magenta, red, blue, black; bit 2 red,
  // bit 1 green, bit 0 blue.
  static constexpr uint8_t kBars[8] = {7, 6, 3, 2, 5, 4, 1, 0};
  uint16_t shift = 0x1FF;  // the pseudo-random sequence's nine bits
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned channel = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
      uint32_t value = 0;
      switch (pattern) {
        case 1: {
          // R, Gr, B, Gb.
          const unsigned place = y % 2 == 0 ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 3 : 2);
          value = Register16(static_cast<uint16_t>(kSolidValues + 2 * place)) & kMaxValue;
          break;
        }
        case 2:
        case 3: {
          const uint8_t bar = kBars[x * 8 / width];
          value = (bar >> (2 - channel) & 1) != 0 ? kMaxValue : 0;
          if (pattern == 3 && height > 1) {
            const uint32_t grey = (kMaxValue + 1) / 2;
            value = static_cast<uint32_t>(
                std::lround(value + (static_cast<double>(grey) - value) * y / (height - 1)));
          }
          break;
        }
        case 4: {
          value = uint32_t{shift} << 1;
          const uint16_t bit = ((shift >> 8) ^ (shift >> 4)) & 1;
          shift = static_cast<uint16_t>((shift << 1 | bit) & 0x1FF);
          break;
        }
        default:
          value = VirtualSensor::PatternPixel(frame.number, x, y, kBits);
          break;
      }
      pixels[size_t{y} * width + x] = static_cast<uint16_t>(value);
    }
  }
  return pixels;
}

}  // namespace sim

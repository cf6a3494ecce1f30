#include "sim/devices/lens/stabiliser_chip.h"

#include <cmath>

namespace sim {
namespace {

constexpr RegisterFileChip::Layout kWordRegisters = {.address_bytes = 1, .value_bytes = 2};

int32_t Signed11(uint32_t bits) {
  bits &= 0x7FF;
  return bits >= 0x400 ? static_cast<int32_t>(bits) - 0x800 : static_cast<int32_t>(bits);
}

/// Two 12-bit values in three bytes, the first in the high bits.
void PackTwelve(std::vector<uint8_t>& frame, int32_t first, int32_t second) {
  const uint32_t a = static_cast<uint32_t>(first) & 0xFFF;
  const uint32_t b = static_cast<uint32_t>(second) & 0xFFF;
  frame.push_back(static_cast<uint8_t>(a >> 4));
  frame.push_back(static_cast<uint8_t>((a & 0x0F) << 4 | b >> 8));
  frame.push_back(static_cast<uint8_t>(b));
}

// Focus and stabilisation currents per code: the AD5840's focus spans 80 mA over 1023 codes and
// its stabilisation codes are 100/1024 mA; the AD5842's focus code is 1/8.9 mA. The AD5841 and
// AD5842 stabilisation codes are taken as the AD5840's (ours). Revisions are ours, all above the
// deprecated ones. The AD5840 and AD5841 differ only in their identity words.
StabiliserChip::Kind At0E(std::string_view name, uint32_t identity, uint32_t revision) {
  return {
      .name = name,
      .address = 0x0E,
      .stream_address = 0x0F,
      .identity = {{0x00, identity}, {0x01, revision}},
      .focus_register = 0x0D,
      .focus_ma_per_code = 80.0 / 1023,
      .ois_ma_per_code = 100.0 / 1024,
      .focus_sensors = false,
      .bias_register = 0,
      .coil_resistance_register = 0,
  };
}

}  // namespace

const StabiliserChip::Kind StabiliserChip::kAd5840 = At0E("AD5840", 0x0001, 0x0002);
const StabiliserChip::Kind StabiliserChip::kAd5841 = At0E("AD5841", 0x0002, 0x0001);

const StabiliserChip::Kind StabiliserChip::kAd5842 = {
    .name = "AD5842",
    .address = 0x1C,
    .stream_address = 0x1D,
    .identity = {{0x00, 0x0003}, {0x01, 0x0002}},
    .focus_register = 0x06,
    .focus_ma_per_code = 1 / 8.9,
    .ois_ma_per_code = 100.0 / 1024,
    .focus_sensors = true,
    .bias_register = 0x02,
    .coil_resistance_register = 0x1D,
};

StabiliserChip::StabiliserChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name)
    : registers(clock, name.empty() ? std::string(kind.name) : std::move(name), kWordRegisters,
                kind.identity),
      clock_(clock),
      kind_(kind),
      plant_(plant) {
  registers.on_write = [this](uint32_t reg, uint32_t value) { Written(reg, value); };
  registers.on_read = [this](uint32_t reg) { return Computed(reg); };
  Apply();
}

void StabiliserChip::Written(uint32_t reg, uint32_t value) {
  if (reg == kind_.focus_register) {
    focus_code_ = Signed11(value);
    Apply();
  }
}

std::optional<uint32_t> StabiliserChip::Computed(uint32_t reg) {
  if (kind_.coil_resistance_register != 0 && reg == kind_.coil_resistance_register) {
    return static_cast<uint32_t>(std::lround(plant_.CoilOhms() * 4095 * 14.389051 / 2000));
  }
  return std::nullopt;
}

void StabiliserChip::DriveWord(const std::vector<uint8_t>& bytes) {
  x_code_ = Signed11(static_cast<uint32_t>((bytes[0] >> 3) & 0x07) << 8 | bytes[1]);
  y_code_ = Signed11(static_cast<uint32_t>(bytes[0] & 0x07) << 8 | bytes[2]);
  drives_.push_back({clock_.Now(), x_code_, y_code_});
  Apply();
}

void StabiliserChip::Apply() {
  const bool on = registers.powered();
  plant_.SetFocusCurrent(on ? focus_code_ * kind_.focus_ma_per_code : 0);
  plant_.SetStabiliserCurrents(on ? x_code_ * kind_.ois_ma_per_code : 0,
                               on ? y_code_ * kind_.ois_ma_per_code : 0);
}

void StabiliserChip::SetPowered(bool on) {
  registers.SetPowered(on);
  if (on) {
    focus_code_ = x_code_ = y_code_ = 0;
  }
  Apply();
}

bool StabiliserChip::Biased(uint32_t bits) const {
  return kind_.bias_register == 0 || (registers.Value(kind_.bias_register) & bits) == bits;
}

std::vector<uint8_t> StabiliserChip::Frame() {
  const LensPlant::Sample now = plant_.Now();
  const double warm = plant_.celsius() - plant_.parameters().reference_celsius;
  const bool ois = Biased(0x00A0);
  const int32_t hx = ois ? hall_x.Read(now.x, 0, now.y, 0, warm) +
                               static_cast<int32_t>(std::lround(hall_from_focus * now.z))
                         : 0;
  const int32_t hy = ois ? hall_y.Read(now.y, now.x, 0, 0, warm) +
                               static_cast<int32_t>(std::lround(hall_from_focus * now.z))
                         : 0;
  std::vector<uint8_t> frame;
  PackTwelve(frame, hx, hy);
  if (kind_.focus_sensors) {
    const bool aps = Biased(0x0110);
    PackTwelve(frame, aps ? west.Read(now.z, now.x, now.y, now.focus_ma, warm) : 0,
               aps ? east.Read(now.z, now.x, now.y, now.focus_ma, warm) : 0);
  } else {
    const auto t = static_cast<uint32_t>(
        std::lround(kTemperatureOffset + kTemperatureCodesPerKelvin * plant_.celsius()));
    frame.push_back(static_cast<uint8_t>((t >> 8) & 0x0F));
    frame.push_back(static_cast<uint8_t>(t));
  }
  return frame;
}

bool StabiliserChip::Stream::Start(bool read) {
  if (!chip_.registers.powered() || chip_.registers.absent) {
    return false;
  }
  bytes_.clear();
  place_ = 0;
  if (read) {
    bytes_ = chip_.Frame();
  }
  return true;
}

bool StabiliserChip::Stream::WriteByte(uint8_t byte) {
  bytes_.push_back(byte);
  if (bytes_.size() == 3) {
    chip_.DriveWord(bytes_);
    bytes_.clear();
  }
  return true;
}

uint8_t StabiliserChip::Stream::ReadByte() {
  return place_ < bytes_.size() ? bytes_[place_++] : 0xFF;
}

void StabiliserChip::Stream::Stop() {
  bytes_.clear();
  place_ = 0;
}

}  // namespace sim

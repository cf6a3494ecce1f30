#include "sim/devices/lens/focus_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

using Layout = RegisterFileChip::Layout;
using Drive = FocusChip::Drive;

constexpr Layout kBareWords = {
    .address_bytes = 0, .value_bytes = 2, .auto_increment = false, .registers = 1};
constexpr Layout kByteRegisters = {.address_bytes = 1, .value_bytes = 1};
constexpr Layout kWordRegisters = {.address_bytes = 1, .value_bytes = 2};

// Ours for the chips that do not give their full scale: 100 mA over 1023 codes, as the AD5816.
constexpr FocusChip::CoilLaw kUnipolar10 = {.bits = 10, .zero = 0, .ma_per_code = 100.0 / 1023};

/// A 10-bit code split over two byte registers, high bits first; it takes effect with its low
/// byte, which a driver writes last.
template <uint32_t kHigh>
void SplitCode(const RegisterFileChip& registers, uint32_t reg, uint32_t, Drive& drive) {
  if (reg == kHigh + 1) {
    drive.code = (registers.Value(kHigh) & 0x03) << 8 | registers.Value(kHigh + 1);
  }
}

void PowerDownWord(const RegisterFileChip&, uint32_t, uint32_t word, Drive& drive) {
  drive.on = (word & 0x8000) == 0;
  drive.code = (word >> 4) & 0x3FF;
}

void Dw9717aWord(const RegisterFileChip& registers, uint32_t reg, uint32_t word, Drive& drive) {
  if ((word & 0x4000) == 0) {
    PowerDownWord(registers, reg, word, drive);
  }
}

void Dw9718(const RegisterFileChip& registers, uint32_t reg, uint32_t value, Drive& drive) {
  if (reg == 0x00) {
    drive.on = (value & 0x01) == 0;
  }
  SplitCode<0x02>(registers, reg, value, drive);
}

// 0xC000 | code moves (bits 11-10 the mode: 0 plain, 1 slewed, 2 after ringing control); 0xCC..,
// 0xD4.., 0xDC.., 0xE4.., 0xF4.. are settings; 0x4000 powers down and the next move wakes it.
void RohmWord(const RegisterFileChip&, uint32_t, uint32_t word, Drive& drive) {
  if ((word & 0xF000) == 0xC000 && ((word >> 10) & 0x03) != 0x03) {
    drive.on = true;
    drive.code = word & 0x3FF;
  } else if ((word & 0xC000) == 0x4000) {
    drive.on = false;
  }
}

void Sx8750(const RegisterFileChip&, uint32_t reg, uint32_t value, Drive& drive) {
  if (reg == 0x00) {
    drive.code = value & 0x3FF;
  }
}

// 0xD000 | mode << 8 | code moves (mode 0 or 4); 0x5000 | ... parks the coil in standby, and the
// next move wakes it; 0xD800 | ..., 0xE002 | ... and 0xF821 are settings.
void Rohm64293Word(const RegisterFileChip&, uint32_t, uint32_t word, Drive& drive) {
  if ((word & 0xF800) == 0xD000) {
    drive.on = true;
    drive.code = word & 0x3FF;
  } else if ((word & 0xF000) == 0x5000) {
    drive.on = false;
  }
}

// A pulse starts with the write of 0x0A: its amplitude a = 10 x (0x11 & 0x7F) + 10 and length
// t = 100 x (n + 1) us, n = (0x13 & 1) << 8 | 0x12, move a x t / 100 units of charge onto the
// actuator (0x11 bit 7) or off it. The charge acts on the lens as a coil current would.
void StamfiPulse(const RegisterFileChip& registers, uint32_t reg, uint32_t, Drive& drive) {
  if (reg != 0x0A) {
    return;
  }
  const uint32_t amplitude = 10 * (registers.Value(0x11) & 0x7F) + 10;
  const uint32_t length = 100 * (((registers.Value(0x13) & 0x01) << 8 | registers.Value(0x12)) + 1);
  const uint32_t charge = amplitude * length / 100;
  if ((registers.Value(0x11) & 0x80) != 0) {
    drive.code = std::min<uint32_t>(drive.code + charge, 0x1FFF);
  } else {
    drive.code -= std::min(drive.code, charge);
  }
}

void Rohm64305(const RegisterFileChip&, uint32_t reg, uint32_t value, Drive& drive) {
  if (reg == 0x03) {
    drive.code = value & 0x7FF;
  } else if (reg == 0x02) {
    drive.on = value != 0;
  }
}

}  // namespace

const FocusChip::Kind FocusChip::kAd5816 = {
    .name = "AD5816",
    .address = 0x0E,
    .layout = kByteRegisters,
    .identity = {{0x00, 0x24}},
    .reset_values = {{0x01, 0x06}},  // ours: a version without the test-register sequence
    .law = {.bits = 10, .zero = 0, .ma_per_code = 0.09775171},
    .decode = SplitCode<0x03>,
};

const FocusChip::Kind FocusChip::kAd5820 = {
    .name = "AD5820",
    .address = 0x0C,
    .layout = kBareWords,
    .law = kUnipolar10,
    .decode = PowerDownWord,
};

const FocusChip::Kind FocusChip::kAd5823 = {
    .name = "AD5823",
    .address = 0x0C,
    .layout = kByteRegisters,
    .law = kUnipolar10,
    .decode = SplitCode<0x04>,
};

const FocusChip::Kind FocusChip::kDw9712 = {
    .name = "DW9712",
    .address = 0x0C,
    .layout = kBareWords,
    .law = kUnipolar10,
    .decode = PowerDownWord,
};

const FocusChip::Kind FocusChip::kDw9717a = {
    .name = "DW9717A",
    .address = 0x0C,
    .layout = kBareWords,
    .law = kUnipolar10,
    .decode = Dw9717aWord,
};

const FocusChip::Kind FocusChip::kDw9718 = {
    .name = "DW9718",
    .address = 0x0C,
    .layout = kByteRegisters,
    .law = kUnipolar10,
    .decode = Dw9718,
};

const FocusChip::Kind FocusChip::kRohm64241 = {
    .name = "ROHM64241",
    .address = 0x0C,
    .layout = kBareWords,
    .law = kUnipolar10,
    .decode = RohmWord,
};

const FocusChip::Kind FocusChip::kRohm64293 = {
    .name = "ROHM64293",
    .address = 0x0C,
    .layout = kBareWords,
    .reset_values = {{0x00, 0x000C}},
    .law = {.bits = 10, .zero = 512, .ma_per_code = 1 / 8.525},
    .decode = Rohm64293Word,
    .reset_code = 512,
};

// Ours: 7000 units of charge, the most that a move's pulse gives, hold the lens 200 um up on a
// plant of 2.5 um/mA.
const FocusChip::Kind FocusChip::kStamfi = {
    .name = "STAMFI",
    .address = 0x70,
    .layout = kByteRegisters,
    .identity = {{0x00, 0x08}, {0x01, 0x00}},
    .law = {.bits = 13, .zero = 0, .ma_per_code = 200.0 / 2.5 / 7000},
    .decode = StamfiPulse,
};

const FocusChip::Kind FocusChip::kSx8750 = {
    .name = "SX8750",
    .address = 0x0C,
    .layout = kWordRegisters,
    .reset_values = {{0x00, 0x0140}},
    .law = kUnipolar10,
    .decode = Sx8750,
    .reset_code = 0x0140 & 0x3FF,
};

const FocusChip::Kind FocusChip::kRohm64305 = {
    .name = "ROHM64305",
    .address = 0x0C,
    .layout = kWordRegisters,
    .identity = {{0x00, 0x0005}, {0x01, 0x00C1}},  // ours: a supported revision
    .reset_values = {{0x02, 0x0101}, {0x03, 0x0400}},
    .law = {.bits = 11, .zero = 1024, .ma_per_code = 0.13678554},
    .decode = Rohm64305,
    .reset_code = 1024,
    .hall = HallFormat::kTwoWords,
    .hall_address = 0x0D,
    .coil_voltage_register = 0x0A,
};

const FocusChip::Kind FocusChip::kRohm64303 = {
    .name = "ROHM64303",
    .address = 0x0C,
    .layout = kWordRegisters,
    .identity = {{0x00, 0x0003}},
    .reset_values = {{0x02, 0x0101}, {0x03, 0x0400}},
    .law = {.bits = 11, .zero = 1024, .ma_per_code = 0.13678554},
    .decode = Rohm64305,
    .reset_code = 1024,
    .hall = HallFormat::kTwoTwelveBitWords,
    .hall_address = 0x0D,
};

FocusChip::FocusChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name)
    : registers(clock, name.empty() ? std::string(kind.name) : std::move(name), kind.layout,
                kind.identity, kind.reset_values),
      clock_(clock),
      kind_(kind),
      plant_(plant) {
  if (kind.hall == HallFormat::kTwoWords) {
    // Unsigned codes about mid-scale, the two sides of opposite sense: half their difference
    // counts 8 a micrometre, and the stabiliser and the coil, which both sides see alike, cancel.
    west = {.offset = 4096, .gain = 8, .from_x = 0.6, .from_coil = 0.4, .bits = 17};
    east = {.offset = 4096, .gain = -8, .from_x = 0.6, .from_coil = 0.4, .bits = 17};
  }
  drive_.code = kind.reset_code;
  registers.on_write = [this](uint32_t reg, uint32_t value) { Written(reg, value); };
  registers.on_read = [this](uint32_t reg) { return Computed(reg); };
  Apply();
}

void FocusChip::Written(uint32_t reg, uint32_t value) {
  kind_.decode(registers, reg, value, drive_);
  Apply();
}

std::optional<uint32_t> FocusChip::Computed(uint32_t reg) {
  if (kind_.coil_voltage_register != 0 && reg == kind_.coil_voltage_register) {
    const double millivolts = Milliamps() * plant_.CoilOhms();
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(millivolts)));
  }
  return std::nullopt;
}

double FocusChip::Milliamps() const {
  if (!registers.powered() || !drive_.on) {
    return 0;
  }
  const uint32_t code = drive_.code & ((1u << kind_.law.bits) - 1);
  return (static_cast<double>(code) - kind_.law.zero) * kind_.law.ma_per_code;
}

void FocusChip::Apply() { plant_.SetFocusCurrent(Milliamps()); }

void FocusChip::SetPowered(bool on) {
  registers.SetPowered(on);
  if (on) {
    drive_ = Drive{.on = true, .code = kind_.reset_code};
  }
  Apply();
}

int32_t FocusChip::West() {
  const LensPlant::Sample now = plant_.Now();
  const double warm = plant_.celsius() - plant_.parameters().reference_celsius;
  return west.Read(now.z, now.x, now.y, now.focus_ma, warm);
}

int32_t FocusChip::East() {
  const LensPlant::Sample now = plant_.Now();
  const double warm = plant_.celsius() - plant_.parameters().reference_celsius;
  return east.Read(now.z, now.x, now.y, now.focus_ma, warm);
}

std::vector<uint8_t> FocusChip::Frame() {
  const int32_t w = West();
  const int32_t e = East();
  switch (kind_.hall) {
    case HallFormat::kTwoWords: {
      const auto word = [](int32_t code) {
        return static_cast<uint16_t>(std::clamp(code, 0, 0xFFFF));
      };
      const uint16_t a = word(w);
      const uint16_t b = word(e);
      return {static_cast<uint8_t>(a >> 8),
              static_cast<uint8_t>(a),
              static_cast<uint8_t>(b >> 8),
              static_cast<uint8_t>(b),
              hall_status,
              0};
    }
    case HallFormat::kTwoTwelveBitWords: {
      const uint16_t a = static_cast<uint16_t>(w) & 0x0FFF;
      const uint16_t b = static_cast<uint16_t>(e) & 0x0FFF;
      return {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), static_cast<uint8_t>(b >> 8),
              static_cast<uint8_t>(b), hall_status};
    }
    case HallFormat::kNone:
      break;
  }
  return {};
}

bool FocusChip::HallPort::Start(bool read) {
  if (chip_.kind_.hall == HallFormat::kNone || !chip_.registers.powered() ||
      chip_.registers.absent) {
    return false;
  }
  if (read) {
    frame_ = chip_.Frame();
    place_ = 0;
  }
  return true;
}

uint8_t FocusChip::HallPort::ReadByte() { return place_ < frame_.size() ? frame_[place_++] : 0xFF; }

}  // namespace sim

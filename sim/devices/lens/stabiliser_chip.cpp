/*
 * Models a family of lens driver chips whose differences lie in a Kind table: register places,
 * current per code, frame layout and bias bits. Codes arrive by register write through Written or
 * as three-byte words through Stream and DriveWord, and both paths end in Apply, the one place
 * that sets the plant's coil currents. Reads go the other way: Stream::Start has ReadFrame sample
 * the plant and pack Hall and temperature readings. Power and thermal shutdown gate the currents
 * in Apply.
 */
#include "sim/devices/lens/stabiliser_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr RegisterFileChip::Layout kWordRegisters = {.address_bytes = 1, .value_bytes = 2};

int32_t Signed11(uint32_t bits) {
  // Two's complement on 11 bits, higher bits ignored: 0x3FF is 1023, 0x400 is -1024 and 0x7FF is
  // -1.
  bits &= 0x7FF;
  return bits >= 0x400 ? static_cast<int32_t>(bits) - 0x800 : static_cast<int32_t>(bits);
}

/// Two 12-bit values in three bytes, the first in the high bits.
void PackTwelve(std::vector<uint8_t>& frame, int32_t first, int32_t second) {
  // Masking keeps a negative value's low 12 bits, so -1 is sent as 0xFFF. The pair 0x123, 0x456
  // becomes the bytes 12 34 56.
  const uint32_t a = static_cast<uint32_t>(first) & 0xFFF;
  const uint32_t b = static_cast<uint32_t>(second) & 0xFFF;
  frame.push_back(static_cast<uint8_t>(a >> 4));
  frame.push_back(static_cast<uint8_t>((a & 0x0F) << 4 | b >> 8));
  frame.push_back(static_cast<uint8_t>(b));
}

// Focus and stabilisation currents per code: the AD5840's focus spans 80 mA over 1023 codes and
// its stabilisation codes are 100/1024 mA; the AD5842's focus code is 1/8.9 mA and the AD5843's
// and AD5844's 0.14655593 mA (6.8233333 codes per mA). The later chips' stabilisation codes are
// taken as the AD5840's (ours). Revisions are ours, all above the deprecated ones. The AD5840 takes
// its focus code in 0x0D, the AD5841 in 0x06 (its 0x0D holds a set-up word); each has its own
// temperature law.
StabiliserChip::Kind At0E(std::string_view name, uint32_t identity, uint32_t revision,
                          uint8_t focus_register, double temperature_offset,
                          double temperature_per_kelvin) {
  // A register number of 0 means that the chip lacks that feature. These kinds therefore take
  // stabilisation codes only through the stream, and Biased holds for them at all times.
  return {
      .name = name,
      .address = 0x0E,
      .identity = {{0x00, identity}, {0x01, revision}},
      .focus_register = focus_register,
      .drive_registers = 0,
      .focus_ma_per_code = 80.0 / 1023,
      .ois_ma_per_code = 100.0 / 1024,
      .frame = StabiliserChip::Frame::kTemperature,
      .frame_bytes = 5,
      .temperature_offset = temperature_offset,
      .temperature_per_kelvin = temperature_per_kelvin,
      .bias_register = 0,
      .focus_bias = 0,
      .stabiliser_bias = 0,
      .coil_resistance_register = 0,
      .status_register = 0,
      .inner_loop = false,
  };
}

/// The AD5843 and AD5844 at their primary port.
StabiliserChip::Kind At3C(std::string_view name, uint32_t identity, unsigned frame_bytes,
                          double temperature_offset, double temperature_per_kelvin,
                          uint16_t focus_bias, uint16_t stabiliser_bias, uint8_t status,
                          bool inner_loop) {
  // The reset values of 0x55 and 0x56 each keep InnerLoopClosed false on their own, so both must
  // be rewritten before the inner loop takes over the focus coil.
  return {
      .name = name,
      .address = 0x3C,
      .identity = {{0x00, identity}, {0x01, 0x0002}},
      .reset_values = {{0x55, 0x0006}, {0x56, 0x0003}},
      .focus_register = 0x06,
      .drive_registers = 0x04,
      .focus_ma_per_code = 0.14655593,
      .ois_ma_per_code = 100.0 / 1024,
      .frame = StabiliserChip::Frame::kFocusAndTemperature,
      .frame_bytes = frame_bytes,
      .temperature_offset = temperature_offset,
      .temperature_per_kelvin = temperature_per_kelvin,
      .bias_register = 0x02,
      .focus_bias = focus_bias,
      .stabiliser_bias = stabiliser_bias,
      .coil_resistance_register = 0,
      .status_register = status,
      .inner_loop = inner_loop,
  };
}

}  // namespace

// At 25 degrees this law gives 1953.76 + 7.1917 x 25 = 2133.55, sent as 2134, the bytes 08 56.
const StabiliserChip::Kind StabiliserChip::kAd5840 =
    At0E("AD5840", 0x0001, 0x0002, 0x0D, 1953.76, 7.1917);
const StabiliserChip::Kind StabiliserChip::kAd5841 =
    At0E("AD5841", 0x0002, 0x0001, 0x06, 1948, 7.2);

const StabiliserChip::Kind StabiliserChip::kAd5842 = {
    .name = "AD5842",
    .address = 0x1C,
    .identity = {{0x00, 0x0003}, {0x01, 0x0002}},
    .focus_register = 0x06,
    .drive_registers = 0x04,
    .focus_ma_per_code = 1 / 8.9,
    .ois_ma_per_code = 100.0 / 1024,
    .frame = Frame::kFocus,
    .frame_bytes = 6,
    .temperature_offset = 0,
    .temperature_per_kelvin = 0,
    .bias_register = 0x02,
    .focus_bias = 0x0110,
    .stabiliser_bias = 0x00A0,
    .coil_resistance_register = 0x1D,
    .status_register = 0,
    .inner_loop = false,
};

// Nine bytes are just what ReadFrame builds for this layout; the 14 of the AD5844 leave five
// trailing zeros.
const StabiliserChip::Kind StabiliserChip::kAd5843 =
    At3C("AD5843", 0x0004, 9, 1579, 5.713, 0x0110, 0x00A0, 0x28, false);
const StabiliserChip::Kind StabiliserChip::kAd5844 =
    At3C("AD5844", 0x0500, 14, 1569, 5.72, 0x0120, 0x0090, 0xFF, true);

StabiliserChip::StabiliserChip(Clock& clock, const Kind& kind, LensPlant& plant, std::string name,
                               uint8_t address)
    : registers(clock, name.empty() ? std::string(kind.name) : std::move(name), kWordRegisters,
                kind.identity, kind.reset_values),
      clock_(clock),
      kind_(kind),
      plant_(plant),
      address_(address != 0 ? address : kind.address) {
  // The handlers capture this, so the chip must stay at its address while registers can call them.
  // The plant is not owned and must outlive the chip.
  registers.on_write = [this](uint32_t reg, uint32_t value) { Written(reg, value); };
  registers.on_read = [this](uint32_t reg) { return Computed(reg); };
  Apply();
}

bool StabiliserChip::InnerLoopClosed() const {
  return kind_.inner_loop && registers.Value(0x55) != 0x0006 &&
         (registers.Value(0x56) & 0x0002) == 0;
}

void StabiliserChip::Written(uint32_t reg, uint32_t value) {
  // The focus code is kept even while the inner loop is closed, and it drives the coil again once
  // the loop opens. The tests for 0 below keep a write to register 0 from being taken as an x
  // code.
  if (reg == kind_.focus_register) {
    focus_code_ = Signed11(value);
    Apply();
  } else if (kind_.drive_registers != 0 && reg == kind_.drive_registers) {
    x_code_ = Signed11(value);
    Apply();
  } else if (kind_.drive_registers != 0 && reg == kind_.drive_registers + 1u) {
    y_code_ = Signed11(value);
    Apply();
  } else if (kind_.inner_loop &&
             (reg == 0x09 || reg == 0x42 || reg == 0x43 || reg == 0x55 || reg == 0x56)) {
    Apply();
  }
}

// The height at which the focus pair's half difference, with the coil holding the lens there,
// meets the target: a few secant steps over the travel, as the reading is nearly linear.
double StabiliserChip::InnerLoopHeight() const {
  // Twenty bits: all of 0x42 above the top four of 0x43. With 0x4000 in 0x42 and 0 in 0x43 the
  // scale is 2^18 and the target equals the code; half that scale doubles the target. A zero scale
  // would divide by zero, so the lens is left where its present current puts it.
  const uint32_t scale = registers.Value(0x42) << 4 | registers.Value(0x43) >> 12;
  if (scale == 0) {
    return plant_.focus.StaticPosition();
  }
  const double target = static_cast<double>(Signed11(registers.Value(0x09))) * (1 << 18) / scale;
  const double warm = plant_.celsius() - plant_.parameters().reference_celsius;
  const double x = plant_.x.StaticPosition();
  const double y = plant_.y.StaticPosition();
  const auto miss = [&](double z) {
    // The coil current goes into the Hall reading as well, so each trial height is judged with the
    // current that would hold the lens there.
    const double holding = plant_.focus.HoldingCurrent(z);
    return (west.Ideal(z, x, y, holding, warm) - east.Ideal(z, x, y, holding, warm)) / 2 - target;
  };
  const ResonantAxis::Parameters& axis = plant_.parameters().focus;
  double a = axis.lower_stop_um;
  double b = axis.upper_stop_um;
  double fa = miss(a);
  double fb = miss(b);
  // Equal misses would divide by zero, and they also mark convergence. On a linear reading one
  // step is enough: misses of -50 at 0 um and 150 at 200 um give 200 - 150 x 200 / 200 = 50 um. A
  // trial may leave the travel; the clamp at the end puts an unreachable target on a stop.
  for (int step = 0; step < 6 && fb != fa; ++step) {
    const double c = b - fb * (b - a) / (fb - fa);
    a = b;
    fa = fb;
    b = c;
    fb = miss(b);
  }
  return std::clamp(b, axis.lower_stop_um, axis.upper_stop_um);
}

std::optional<uint32_t> StabiliserChip::Computed(uint32_t reg) {
  if (kind_.status_register != 0 && reg == kind_.status_register) {
    // Bit 6 follows the live shutdown state, whatever was last written there; the other bits come
    // from the register.
    return (registers.Value(reg) & ~0x40u) | (thermal_shutdown_ ? 0x40u : 0);
  }
  if (kind_.coil_resistance_register != 0 && reg == kind_.coil_resistance_register) {
    // Follows the coil's own heating through CoilOhms: 12 ohms reads as 353.5, rounded to 354.
    return static_cast<uint32_t>(std::lround(plant_.CoilOhms() * 4095 * 14.389051 / 2000));
  }
  return std::nullopt;
}

void StabiliserChip::DriveWord(const std::vector<uint8_t>& bytes) {
  // The first byte holds the high three bits of x in bits 5 to 3 and those of y in bits 2 to 0.
  // The bytes 38 FF 01 mean x = -1 and y = 1. The word is logged even in thermal shutdown, when
  // Apply holds the currents at zero.
  x_code_ = Signed11(static_cast<uint32_t>((bytes[0] >> 3) & 0x07) << 8 | bytes[1]);
  y_code_ = Signed11(static_cast<uint32_t>(bytes[0] & 0x07) << 8 | bytes[2]);
  drives_.push_back({clock_.Now(), x_code_, y_code_});
  Apply();
}

void StabiliserChip::SetThermalShutdown(bool on) {
  // The codes survive a shutdown, so clearing it restores the currents they ask for.
  thermal_shutdown_ = on;
  Apply();
}

void StabiliserChip::Apply() {
  const bool on = registers.powered() && !thermal_shutdown_;
  // The stabilisation currents go first because InnerLoopHeight reads the resting places of x and
  // y, which depend on them.
  plant_.SetStabiliserCurrents(on ? x_code_ * kind_.ois_ma_per_code : 0,
                               on ? y_code_ * kind_.ois_ma_per_code : 0);
  double focus_ma = focus_code_ * kind_.focus_ma_per_code;
  if (InnerLoopClosed()) {
    // The closed loop is reduced to its end state: the coil gets the final holding current at
    // once, and the lens travels there by its own dynamics.
    focus_ma = plant_.focus.HoldingCurrent(InnerLoopHeight());
  }
  plant_.SetFocusCurrent(on ? focus_ma : 0);
}

void StabiliserChip::SetPowered(bool on) {
  // Power must change before Apply, which reads powered(). Codes are cleared on the way up, so a
  // chip switched on drives nothing until it is written to.
  registers.SetPowered(on);
  if (on) {
    focus_code_ = x_code_ = y_code_ = 0;
  }
  Apply();
}

bool StabiliserChip::Biased(uint32_t bits) const {
  // All the bits asked for must be set: on the AD5842, 0x01B0 biases both sensor groups and 0x0100
  // neither.
  return kind_.bias_register == 0 || (registers.Value(kind_.bias_register) & bits) == bits;
}

std::vector<uint8_t> StabiliserChip::ReadFrame() {
  // One sample serves the whole frame, so its readings belong to the same instant.
  const LensPlant::Sample now = plant_.Now();
  const double warm = plant_.celsius() - plant_.parameters().reference_celsius;
  const bool ois = !thermal_shutdown_ && Biased(kind_.stabiliser_bias);
  const auto from_focus = static_cast<int32_t>(std::lround(hall_from_focus * now.z));
  // The arguments run own travel, x, y, own coil current and warmth, with 0 in the place of the
  // sensor's own axis. Without bias or in shutdown the focus leakage is dropped too and the
  // reading is plain 0, while the temperature is still reported.
  const int32_t hx = ois ? hall_x.Read(now.x, 0, now.y, now.x_ma, warm) + from_focus : 0;
  const int32_t hy = ois ? hall_y.Read(now.y, now.x, 0, now.y_ma, warm) + from_focus : 0;
  std::vector<uint8_t> frame;
  PackTwelve(frame, hx, hy);
  const auto temperature = static_cast<uint32_t>(
      std::lround(kind_.temperature_offset + kind_.temperature_per_kelvin * plant_.celsius()));
  if (kind_.frame == Frame::kTemperature) {
    frame.push_back(static_cast<uint8_t>((temperature >> 8) & 0x0F));
    frame.push_back(static_cast<uint8_t>(temperature));
    return frame;
  }
  const bool aps = !thermal_shutdown_ && Biased(kind_.focus_bias);
  PackTwelve(frame, aps ? west.Read(now.z, now.x, now.y, now.focus_ma, warm) : 0,
             aps ? east.Read(now.z, now.x, now.y, now.focus_ma, warm) : 0);
  if (kind_.frame == Frame::kFocusAndTemperature) {
    frame.push_back(0);
    frame.push_back(static_cast<uint8_t>((temperature >> 8) & 0x0F));
    frame.push_back(static_cast<uint8_t>(temperature));
    frame.resize(kind_.frame_bytes, 0);
  }
  return frame;
}

bool StabiliserChip::Stream::Start(bool read) {
  // Returning false refuses the transfer. On a read the frame is built here, so time passing
  // between bytes cannot mix two samples.
  if (!chip_.registers.powered() || chip_.registers.absent) {
    return false;
  }
  bytes_.clear();
  place_ = 0;
  if (read) {
    bytes_ = chip_.ReadFrame();
  }
  return true;
}

bool StabiliserChip::Stream::WriteByte(uint8_t byte) {
  bytes_.push_back(byte);
  // The word acts on its third byte without waiting for Stop, so six bytes in one transfer make
  // two drive words.
  if (bytes_.size() == 3) {
    chip_.DriveWord(bytes_);
    bytes_.clear();
  }
  return true;
}

uint8_t StabiliserChip::Stream::ReadByte() {
  // Reading past the frame gives 0xFF.
  return place_ < bytes_.size() ? bytes_[place_++] : 0xFF;
}

void StabiliserChip::Stream::Stop() {
  // One or two leftover bytes are discarded, so a cut-off word never reaches the coils.
  bytes_.clear();
  place_ = 0;
}

}  // namespace sim

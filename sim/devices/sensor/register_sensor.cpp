/*
 * Turns the bytes that a driver writes into streaming, per-frame settings and pictures. A written
 * byte passes `Accepts`; once it is stored, `SharedWritten` resets, starts or stops the sensor, or
 * begins a temperature reading, and then the model's `Written` runs. While frames run, `stream_`
 * calls back at the latch line, where `Latch` schedules the registers' values for later frames,
 * and calls `Render` for the picture, to which `AddFlash` adds light. Rendering takes exposure and
 * gains from the frame's settings, not from the registers, which may have changed since; the test
 * pattern and the readout window are read from the registers directly.
 */
#include "sim/devices/sensor/register_sensor.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "sim/core/error.h"

namespace sim {
namespace {

/// A 64-bit mix of the seed and a frame's number, so that neighbouring frames draw apart.
uint64_t FrameSeed(uint64_t seed, uint32_t frame) {
  // The shifts and multiplications below map 0 to 0, so the + 1 keeps seed 0 from giving 0 for
  // frame 0. Each step can be undone modulo 2^64, the multipliers being odd, so under one seed two
  // frames cannot get the same result.
  uint64_t z = seed + 0x9E37'79B9'7F4A'7C15ull * (uint64_t{frame} + 1);
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
  return z ^ (z >> 31);
}

RegisterFileChip::Layout SensorLayout() {
  return {.address_bytes = 2,
          .value_bytes = 1,
          .order = RegisterFileChip::Order::kMostSignificantFirst,
          .auto_increment = true,
          .registers = 0x10000};
}

/// The bytes that a chip fixes, and its frame counter, which only the sensor itself sets.
std::vector<RegisterFileChip::Identity> ReadOnly(const SensorChip& chip) {
  std::vector<RegisterFileChip::Identity> rows;
  for (const SensorByte& byte : chip.fixed) {
    rows.push_back({byte.address, byte.value});
  }
  // Address 0 stands for a chip without a counter. The counter starts at 0 and is then moved on by
  // the render hook through `Put`.
  if (chip.frame_counter != 0) {
    rows.push_back({chip.frame_counter, 0});
  }
  return rows;
}

std::vector<RegisterFileChip::Identity> ResetValues(const SensorChip& chip) {
  std::vector<RegisterFileChip::Identity> rows;
  for (const SensorByte& byte : chip.reset_values) {
    rows.push_back({byte.address, byte.value});
  }
  return rows;
}

/// The scene's site that output site `v` of `out` sees: the scene spans the picture, whatever its
/// size, and the site keeps its place in the 2 x 2 tile.
uint32_t SceneSite(uint32_t v, uint32_t out, uint32_t in) {
  if (in == out) {
    return v;
  }
  // Scaling keeps the parity of `v`, and with it the colour: site 5 of 8 in a scene of 4 scales to
  // 2 and becomes 3. The product is taken in 64 bits. The limit matters for a scene of odd size,
  // where setting the low bit can step past the end: site 7 of 8 in a scene of 5 gives 5, held to
  // 4.
  const uint32_t scaled = static_cast<uint32_t>(uint64_t{v} * in / out);
  return std::min(in - 1, (scaled & ~1u) | (v & 1));
}

}  // namespace

// The members are built in the order of their declaration: `chip_` must come before `file_`, whose
// tables are made from it, and `stream_` copies the name before `file_` moves it away.
RegisterSensor::RegisterSensor(Clock& clock, std::string name, SensorChip chip)
    : clock_(clock),
      chip_(std::move(chip)),
      stream_(clock, name),
      file_(clock, std::move(name), SensorLayout(), ReadOnly(chip_), ResetValues(chip_)),
      temperature_timer_(clock, [this] { ShowTemperature(); }) {
  // One gain law has to be usable. Without a table or a linear unit, the largest code must stay
  // below the numerator, or the division in `AnalogGain` would reach zero.
  if (chip_.width == 0 || chip_.height == 0 || chip_.pixel_clock_hz == 0 ||
      (chip_.gain_table.empty() && chip_.gain_unit == 0 &&
       (chip_.gain_numerator == 0 || chip_.max_gain_code >= chip_.gain_numerator))) {
    Fail("sensor {}: the chip {} has no pixel array, clock or gain law", stream_.name(),
         chip_.name);
  }
  file_.accepts = [this](uint32_t reg, uint32_t value) {
    return Accepts(static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
  };
  file_.on_read = [this](uint32_t reg) -> std::optional<uint32_t> {
    return Computed(static_cast<uint16_t>(reg));
  };
  // The shared registers act first, so after a software reset the model's hook finds the reset
  // values in place.
  file_.on_write = [this](uint32_t reg, uint32_t) {
    SharedWritten(static_cast<uint16_t>(reg));
    Written(static_cast<uint16_t>(reg));
  };
  // The counter is set here because `Render` is const and can also be called on its own. The
  // register takes the low byte, so frame 256 shows 0.
  stream_.render = [this](const SensorFrame& frame) {
    if (chip_.frame_counter != 0) {
      Put(chip_.frame_counter, static_cast<uint8_t>(frame.number));
    }
    return Render(frame);
  };
  stream_.SetLatch(
      [this](const SensorFrame& frame) {
        const uint32_t lines = static_cast<uint32_t>(
            VirtualSensor::FramePeriod(frame.mode, frame.settings.frame_lines) /
            frame.mode.line_time);
        return lines - chip_.latch_lines - 1;
      },
      [this](const SensorFrame& frame) { Latch(frame); });
  // A derived model is not built yet at this point, so the `AfterReset` that runs here is this
  // class's empty one.
  Reset();
}

uint16_t RegisterSensor::Register16(uint16_t address) const {
  return static_cast<uint16_t>(Register(address) << 8 | Register(uint16_t(address + 1)));
}

// Reads from the top byte down: 0x12 then 0x34 gives 0x1234. An absent register has no bytes and
// so gives 0, which callers use as the value for "not there".
uint32_t RegisterSensor::Value(const SensorRegister& reg) const {
  uint32_t value = 0;
  for (unsigned n = 0; n < reg.bytes; ++n) {
    value = value << 8 | Register(uint16_t(reg.address + n));
  }
  return value;
}

// Works from the last byte back, taking the low byte of `value` each time: 0x1234 over two bytes
// puts 0x34 at the higher address, then 0x12 at the lower. Bits beyond the register's size are
// dropped.
void RegisterSensor::Put(const SensorRegister& reg, uint32_t value) {
  for (unsigned n = reg.bytes; n-- > 0; value >>= 8) {
    Put(uint16_t(reg.address + n), static_cast<uint8_t>(value));
  }
}

double RegisterSensor::AnalogGain(uint32_t code) const {
  const uint32_t c = std::min(code, chip_.max_gain_code);
  if (!chip_.gain_table.empty()) {
    // Finds the first entry above the code and steps back one. With codes 0, 16 and 32, code 20
    // finds 32 and uses the entry of 16. The codes must ascend for this search. A gain of 512 is
    // 2.0 in 8.8.
    const auto above = std::ranges::upper_bound(chip_.gain_table, c, {}, &SensorGain::code);
    const SensorGain& entry = above == chip_.gain_table.begin() ? *above : *(above - 1);
    return entry.gain / 256.0;
  }
  if (chip_.gain_unit != 0) {
    return static_cast<double>(std::max(c, chip_.gain_unit)) / chip_.gain_unit;
  }
  // With a numerator of 256, code 128 gives 2 and code 224 gives 8. The constructor's check and
  // the limit on `c` keep the divisor above zero.
  return static_cast<double>(chip_.gain_numerator) / (chip_.gain_numerator - c);
}

void RegisterSensor::SetTemperature(double celsius) {
  temperature_ = celsius;
  // A chip with a start bit shows a reading only once one was asked for.
  if (chip_.temperature != 0 && chip_.temperature_start == 0) {
    ShowTemperature();
  }
}

// At 40 degrees the default law gives (40 + 10) x 127 / 105 = 60.5, shown as 60. The code is
// clamped while still a double, as converting one outside a byte's range would be undefined.
void RegisterSensor::ShowTemperature() {
  const double code =
      std::round((temperature_ + chip_.temperature_offset) * chip_.temperature_scale);
  Put(chip_.temperature,
      static_cast<uint8_t>(std::clamp(code, 1.0, 1.0 * chip_.max_temperature_code)));
}

// The order matters. The timer is cancelled first so that a reading under way cannot land on the
// reset registers; the file's reset wipes the temperature code, so a chip that shows it constantly
// gets it back afterwards; and `Mode` comes last, to see what `AfterReset` may have put in the
// registers. The count of refused writes is kept.
void RegisterSensor::Reset() {
  stream_.Stop();
  temperature_timer_.Cancel();
  file_.Reset();
  if (chip_.temperature != 0 && chip_.temperature_start == 0) {
    ShowTemperature();
  }
  access_step_ = 0;
  AfterReset();
  stream_.SetMode(Mode());
}

void RegisterSensor::SetPowered(bool on) {
  // Setting the state that already holds must not reset a running sensor.
  if (on == powered()) {
    return;
  }
  stream_.Halt();
  file_.SetPowered(on);
  Reset();
}

// The register file goes off and on again, so a powered sensor ends up powered with its reset
// values, and an unpowered one stays off.
void RegisterSensor::LosePower() {
  stream_.Halt();
  if (powered()) {
    file_.SetPowered(false);
    file_.SetPowered(true);
  }
  Reset();
}

bool RegisterSensor::Start(bool read) { return file_.Start(read); }
bool RegisterSensor::WriteByte(uint8_t byte) { return powered() && file_.WriteByte(byte); }
uint8_t RegisterSensor::ReadByte() {
  return powered() ? file_.ReadByte() : 0xFF;  // without power nobody drives the line
}
void RegisterSensor::Stop() { file_.Stop(); }

bool RegisterSensor::IsAccessCodeRegister(uint16_t address) const {
  return std::ranges::any_of(chip_.access_codes,
                             [address](const SensorByte& code) { return code.address == address; });
}

// This is more than a test: a write to an access-code register moves the sequence on or back, so
// it must run once for each byte written. Such writes are kept even when the code is wrong. A byte
// that `Writable` turns down neither steps the sequence nor counts in `refused_`.
bool RegisterSensor::Accepts(uint16_t address, uint8_t value) {
  if (!Writable(address)) {
    return false;
  }
  const size_t steps = chip_.access_codes.size();
  if (IsAccessCodeRegister(address)) {
    if (access_step_ < steps) {
      const SensorByte& next = chip_.access_codes[access_step_];
      const SensorByte& first = chip_.access_codes[0];
      // A wrong code starts the sequence over, but one that equals the first code already counts
      // as its first step. For codes A, B, C, the writes A, B, A, B, C therefore open the
      // registers. Once all have come, later writes change nothing until a reset.
      access_step_ = next.address == address && next.value == value     ? access_step_ + 1
                     : first.address == address && first.value == value ? 1
                                                                        : 0;
    }
  } else if (address >= chip_.first_manufacturer_register && access_step_ < steps) {
    // Reached while the sequence is incomplete; without access codes `steps` is 0 and nothing is
    // refused here.
    ++refused_;
    return false;
  }
  return true;
}

void RegisterSensor::SharedWritten(uint16_t address) {
  // An address of 0 means that the chip has no such register, so the match alone is not enough. As
  // the branches exclude each other, a byte that resets cannot also start streaming.
  if (address == chip_.software_reset && chip_.software_reset != 0 &&
      (Register(address) & chip_.software_reset_bit) != 0) {
    Reset();
  } else if (std::ranges::find(chip_.stream_registers, address) != chip_.stream_registers.end()) {
    const bool streams = chip_.standby_bit != 0 ? (Register(address) & chip_.standby_bit) == 0
                                                : (Register(address) & 1) != 0;
    if (streams) {
      StartStreaming();
    } else {
      StopStreaming();
    }
  } else if (address == chip_.temperature && chip_.temperature != 0 &&
             chip_.temperature_start != 0) {
    if ((Register(address) & chip_.temperature_start) != 0) {
      // Only the start bit is left in the register until the timer replaces it with the code.
      // `Put` is not a write, so it does not lead back here.
      Put(address, chip_.temperature_start);  // under way
      temperature_timer_.Start(kTemperatureTime);
    }
  }
}

// Looks up the context at each call, so a switch made while streaming reaches the frames at the
// next latch. With a stride of 0x1000, a register at 0x0202 is read at 0x1202 while the select bit
// is set. Absent registers stay absent.
SensorRegister RegisterSensor::InContext(const SensorRegister& reg) const {
  if (chip_.context_stride == 0 || !reg.present() || (Register(chip_.context_select) & 1) == 0) {
    return reg;
  }
  return {static_cast<uint16_t>(reg.address + chip_.context_stride), reg.bytes};
}

// A length of at least 1 holds after halving too, where a register value of 1 would give 0. The
// line length has no second copy in the other context.
uint32_t RegisterSensor::OutputLineLength() const {
  const uint32_t line_length = std::max<uint32_t>(1, Value(chip_.line_length));
  return Binned() ? std::max<uint32_t>(1, line_length / 2) : line_length;
}

uint32_t RegisterSensor::FrameLines() const {
  // Doubled in 64 bits, as a four-byte register could overflow 32, and only then held to the
  // stream's limit.
  const uint64_t lines = uint64_t{Value(InContext(chip_.frame_length))} * (Binned() ? 2 : 1);
  return static_cast<uint32_t>(std::min<uint64_t>(VirtualSensor::kMostLines, lines));
}

void RegisterSensor::StartStreaming() {
  // Writing the stream bit again while frames run changes nothing. The mode is taken here, so a
  // new output size waits for the next start, and the first frame gets the whole group,
  // integration included, having no earlier latch to take it from.
  if (!stream_.streaming()) {
    stream_.SetMode(Mode());
    ScheduleGroup(0, 0);
    stream_.Start(kWakeTime);
  }
}

void RegisterSensor::StopStreaming() { stream_.Stop(); }

SensorMode RegisterSensor::Mode() const {
  const auto size = [this](const SensorRegister& reg, uint32_t most) {
    const uint32_t value = Value(InContext(reg));
    return value == 0 || value > most ? most : value;
  };
  // A line of 1000 clocks at 100 MHz takes 10 microseconds. The floor of 1 keeps the line time
  // from being 0, by which the latch line's calculation divides.
  return {.width = size(chip_.output_width, chip_.width),
          .height = size(chip_.output_height, chip_.height),
          .bits = chip_.bits,
          .line_time = std::max<Time>(1, OutputLineLength() * kSecond / chip_.pixel_clock_hz),
          .frame_lines = FrameLines(),
          .embedded_lines = 0,
          .embedded_bytes = 0,
          .embedded_id = 0,
          .pixel_clock_hz = chip_.pixel_clock_hz};
}

void RegisterSensor::ScheduleGroup(uint32_t frame, uint32_t integration_frame) {
  // The code is limited before it is scheduled, so a frame's settings hold the code that really
  // acts.
  const uint32_t code = std::min(Value(InContext(chip_.analog_gain)), chip_.max_gain_code);
  // Digital gain is 8.8, so 256 is a gain of 1 for a chip without the register. The shift brings
  // coarser registers to that scale.
  const uint32_t digital = chip_.digital_gain.present()
                               ? Value(InContext(chip_.digital_gain)) << chip_.digital_gain_shift
                               : 256;
  stream_.Schedule(frame, SensorSetting::kFrameLines, FrameLines());
  stream_.Schedule(frame, SensorSetting::kLineLength,
                   std::min<uint32_t>(0xFFFF, OutputLineLength()));
  stream_.Schedule(frame, SensorSetting::kGainCode, code);
  stream_.Schedule(frame, SensorSetting::kGain, std::lround(256 * AnalogGain(code)));
  stream_.Schedule(frame, SensorSetting::kDigitalGain, std::min<uint32_t>(0xFFFF, digital));
  // The fraction bits are shifted away: 12808 with 4 of them is 800.5 lines and exposes 800.
  stream_.Schedule(integration_frame, SensorSetting::kExposureLines,
                   std::min(VirtualSensor::kMostLines, Value(InContext(chip_.coarse_integration)) >>
                                                           chip_.integration_fraction_bits));
}

void RegisterSensor::Latch(const SensorFrame& frame) {
  ScheduleGroup(frame.number + 1, frame.number + 2);
}

// 1000 lines of 1000 clocks at 100 MHz integrate for 0.01 s, so a radiance of 5000 gives 50 at
// gains of 1. The pedestal is not included.
double RegisterSensor::Signal(double radiance, const SensorSettings& settings) const {
  const double integration =
      static_cast<double>(settings.exposure_lines) * settings.line_length / chip_.pixel_clock_hz;
  return radiance * integration * AnalogGain(settings.gain_code) * (settings.digital_gain / 256.0);
}

RegisterSensor::Sampling RegisterSensor::SamplingOf(const SensorMode& mode) const {
  // Without a window the scene spans the output itself, so sites map one to one and binning has
  // nothing to skip.
  if (!chip_.window_x_start.present()) {
    return {.x0 = 0,
            .y0 = 0,
            .last_x = mode.width - 1,
            .last_y = mode.height - 1,
            .binned = false,
            .span_width = mode.width,
            .span_height = mode.height};
  }
  // The ends are held to the array and the starts to the ends, so a window whose start lies past
  // its end shrinks to one site rather than running backwards.
  const uint32_t last_x = std::min(chip_.width - 1, Value(chip_.window_x_end));
  const uint32_t last_y = std::min(chip_.height - 1, Value(chip_.window_y_end));
  return {.x0 = std::min(last_x, Value(chip_.window_x_start)),
          .y0 = std::min(last_y, Value(chip_.window_y_start)),
          .last_x = last_x,
          .last_y = last_y,
          .binned = Binned(),
          .span_width = chip_.width,
          .span_height = chip_.height};
}

unsigned RegisterSensor::Place(uint32_t x, uint32_t y) const {
  // Places in an RGGB tile: 0 R (0, 0), 1 Gr (1, 0), 3 Gb (0, 1), 2 B (1, 1). Another order is
  // the same tile shifted by a column, a row or both.
  const unsigned shift = static_cast<unsigned>(chip_.bayer);  // bit 0 a column, bit 1 a row
  // Under GRBG the shift is one column, so (0, 0) becomes column 1, row 0: place 1, Gr. These
  // numbers put B before Gb, unlike the lens's colours.
  const uint32_t column = (x + (shift & 1)) % 2, row = (y + (shift >> 1)) % 2;
  return row == 0 ? column : (column == 0 ? 3 : 2);
}

// Needs a scene: the callers return early without one. Sites come row by row, an order that the
// noise depends on, as each site takes the next numbers of one random sequence.
template <typename Each>
void RegisterSensor::ForEachSite(const SensorMode& mode, Each&& each) const {
  const uint32_t width = mode.width, height = mode.height;
  const uint32_t scene_width = scene_->width(), scene_height = scene_->height();
  const bool shifted = chip_.bayer != BayerOrder::kRggb;
  const Sampling sampling = SamplingOf(mode);
  // The array's site that an output site reads: binned, the site of its colour in the tile that
  // stands for its own, as the tiles are twice as far apart.
  const auto site = [&sampling](uint32_t v, uint32_t first, uint32_t last) {
    // Binned, output sites 0, 1, 2, 3 read array offsets 0, 1, 4, 5: each pair keeps its colours
    // and skips the next tile. The limit below repeats the window's last site when the output is
    // larger.
    const uint32_t offset = sampling.binned ? 2 * (v & ~1u) + (v & 1) : v;
    return std::min(last, first + offset);
  };
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy =
        SceneSite(site(y, sampling.y0, sampling.last_y), sampling.span_height, scene_height);
    for (uint32_t x = 0; x < width; ++x) {
      // The scene's radiance is laid out for an RGGB mosaic: another order reads the site of the
      // same colour beside it.
      uint32_t sx = SceneSite(site(x, sampling.x0, sampling.last_x), sampling.span_width,
                              scene_width),
               ty = sy;
      if (shifted) {
        const unsigned order = static_cast<unsigned>(chip_.bayer);
        // Flipping the low bit swaps neighbours, 4 with 5, within one tile. The limit applies only
        // at the edge of a scene of odd size.
        sx = std::min(scene_width - 1, sx ^ (order & 1));
        ty = std::min(scene_height - 1, sy ^ (order >> 1));
      }
      each(x, y, sx, ty);
    }
  }
}

bool LensFalloff::present() const {
  return std::ranges::any_of(r2, [](double t) { return t != 0; }) ||
         std::ranges::any_of(r4, [](double t) { return t != 0; });
}

double LensFalloff::Transmission(unsigned colour, double u, double v, double width,
                                 double height) const {
  // The divisor is the squared half-diagonal, so `rr` is the squared radius: 0 at the centre and 1
  // at a corner. On a 4:3 image the middle of the right edge has 0.64, and an `r2` of 0.5 alone
  // passes 0.68 there. Steep terms stop at 0 rather than going negative.
  const double dx = (u - 0.5) * width, dy = (v - 0.5) * height;
  const double rr = (dx * dx + dy * dy) / (0.25 * (width * width + height * height));
  return std::max(0.0, 1.0 - r2[colour & 3] * rr - r4[colour & 3] * rr * rr);
}

template <typename Each>
void RegisterSensor::ForEachLitSite(const SensorMode& mode, Each&& each) const {
  if (!chip_.lens.present()) {
    ForEachSite(mode,
                [&](uint32_t x, uint32_t y, uint32_t sx, uint32_t sy) { each(x, y, sx, sy, 1.0); });
    return;
  }
  // The scene's sites are laid out RGGB, so a site's colour is its scene site's. The scene spans
  // the image, whose shape is the array's.
  const double width = scene_->width(), height = scene_->height();
  ForEachSite(mode, [&](uint32_t x, uint32_t y, uint32_t sx, uint32_t sy) {
    // Row parity times two plus column parity gives 0 R, 1 Gr, 2 Gb, 3 B, the order of the lens's
    // terms and not that of `Place`.
    const unsigned colour = (sy & 1) << 1 | (sx & 1);
    each(x, y, sx, sy,
         chip_.lens.Transmission(colour, (sx + 0.5) / width, (sy + 0.5) / height, chip_.width,
                                 chip_.height));
  });
}

namespace {

/// Electrons of a mean, with shot noise.
double Electrons(double mean, std::mt19937_64& random, std::normal_distribution<double>& normal) {
  // A normal draw with variance equal to its mean stands in for the Poisson count at large means;
  // its low tail is cut at 0. A mean of 0 draws nothing, as the Poisson distribution needs a
  // positive one.
  if (mean >= 64) {
    return std::max(0.0, mean + std::sqrt(mean) * normal(random));
  }
  if (mean > 0) {
    return static_cast<double>(std::poisson_distribution<uint32_t>(mean)(random));
  }
  return 0;
}

}  // namespace

std::vector<uint16_t> RegisterSensor::Render(const SensorFrame& frame) const {
  const uint32_t width = frame.mode.width, height = frame.mode.height;
  const uint32_t pattern = Value(chip_.test_pattern);
  if (pattern != 0) {
    return TestPattern(frame, pattern);
  }
  std::vector<uint16_t> pixels(size_t{width} * height, static_cast<uint16_t>(chip_.pedestal));
  if (scene_ == nullptr) {
    return pixels;
  }
  const SensorSettings& settings = frame.settings;
  // The gain is divided out of the signal below, so that noise is drawn on electrons and then
  // amplified with them.
  const double gain = AnalogGain(settings.gain_code) * (settings.digital_gain / 256.0);
  // Electrons at 1x for one DN a second of radiance.
  const double electrons_per_rate =
      Signal(1.0, settings) / gain / kDnPerElectron * scene_->Brightness(frame.number);
  // With 10 bits and a pedestal of 64, the largest value is 1023 and the headroom 959.
  const uint32_t max_value = (1u << chip_.bits) - 1;
  const double headroom = max_value - chip_.pedestal;
  std::mt19937_64 random(FrameSeed(seed_, frame.number));
  std::normal_distribution<double> normal;
  ForEachLitSite(frame.mode, [&](uint32_t x, uint32_t y, uint32_t sx, uint32_t sy, double lens) {
    const double electrons =
        Electrons(scene_->Radiance(sx, sy) * lens * electrons_per_rate, random, normal);
    // 400 electrons at a gain of 2 make 400 x 0.25 x 2 = 200, stored as 264 over a pedestal of 64.
    // The limit comes before the conversion, so bright sites saturate instead of wrapping.
    const double value = std::min(headroom, std::round(electrons * kDnPerElectron * gain));
    pixels[size_t{y} * width + x] = static_cast<uint16_t>(chip_.pedestal + value);
  });
  return pixels;
}

void RegisterSensor::SetFlash(Flash flash) {
  flash_ = std::move(flash);
  // An empty function takes the hook away, so frames then skip this work altogether.
  if (!flash_) {
    stream_.develop = nullptr;
    return;
  }
  stream_.develop = [this](const SensorFrame& frame, std::vector<uint16_t>& pixels) {
    AddFlash(frame, pixels);
  };
}

void RegisterSensor::AddFlash(const SensorFrame& frame, std::vector<uint16_t>& pixels) const {
  if (scene_ == nullptr || Value(chip_.test_pattern) != 0) {
    return;
  }
  const SensorSettings& settings = frame.settings;
  const double gain = AnalogGain(settings.gain_code) * (settings.digital_gain / 256.0);
  const double integration = Signal(1.0, settings) / gain;
  const auto window = static_cast<Time>(std::llround(integration * kSecond));
  // What each row took: its integration ends as it is read.
  std::vector<double> seconds(frame.mode.height);
  bool lit = false;
  for (uint32_t y = 0; y < frame.mode.height; ++y) {
    // Rows are read one after another, so each has its own interval and a short flash may light
    // only some of them. The start is held at 0 for a row whose integration would begin before the
    // clock did.
    const Time read = frame.LineEnd(y);
    seconds[y] = flash_(read > window ? read - window : 0, read);
    lit = lit || seconds[y] > 0;
  }
  if (!lit) {
    return;
  }
  const uint32_t max_value = (1u << chip_.bits) - 1;
  // The flash's noise is its own draw, apart from the frame's.
  std::mt19937_64 random(FrameSeed(seed_ ^ 0xF1A5, frame.number));
  std::normal_distribution<double> normal;
  const uint32_t width = frame.mode.width;
  ForEachLitSite(frame.mode, [&](uint32_t x, uint32_t y, uint32_t sx, uint32_t sy, double lens) {
    if (seconds[y] <= 0) {
      return;
    }
    // Radiance times seconds is the signal at 1x, and dividing by `kDnPerElectron` makes it
    // electrons: 5000 for 0.01 s gives 200.
    const double electrons =
        Electrons(scene_->Radiance(sx, sy) * lens * seconds[y] / kDnPerElectron, random, normal);
    // The pixel already holds the pedestal and the scene's signal, so only the flash's share is
    // added, up to the largest value.
    uint16_t& pixel = pixels[size_t{y} * width + x];
    pixel = static_cast<uint16_t>(
        std::min<double>(max_value, pixel + std::round(electrons * kDnPerElectron * gain)));
  });
}

std::vector<uint16_t> RegisterSensor::TestPattern(const SensorFrame& frame,
                                                  uint32_t pattern) const {
  const uint32_t width = frame.mode.width, height = frame.mode.height;
  const uint32_t max_value = (1u << chip_.bits) - 1;
  std::vector<uint16_t> pixels(size_t{width} * height);
  // Per bar, from the left: white, yellow, cyan, green, magenta, red, blue, black; bit 2 red,
  // bit 1 green, bit 0 blue.
  static constexpr uint8_t kBars[8] = {7, 6, 3, 2, 5, 4, 1, 0};
  static constexpr unsigned kChannel[4] = {0, 1, 2, 1};  // of each place: red, green, blue
  uint16_t shift = 0x1FF;                                // the pseudo-random sequence's nine bits
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned place = Place(x, y);
      const unsigned channel = kChannel[place];
      uint32_t value = 0;
      switch (pattern) {
        case 1:
          // The four 16-bit values lie in the order of the places, R, Gr, B, Gb, so Gb, place 3,
          // is read 6 bytes up.
          value = Register16(static_cast<uint16_t>(chip_.solid_values + 2 * place)) & max_value;
          break;
        case 2:
        case 3: {
          // At a width of 640 a bar is 80 sites wide: 79 is in bar 0 and 80 in bar 1. Yellow is 6,
          // binary 110, so its red and green sites are full and its blue ones 0.
          const uint8_t bar = kBars[x * 8 / width];
          value = (bar >> (2 - channel) & 1) != 0 ? max_value : 0;
          // The top row has the pure bars and the last one plain grey, 512 at 10 bits. A single
          // row would divide by zero, so it stays unfaded.
          if (pattern == 3 && height > 1) {
            const uint32_t grey = (max_value + 1) / 2;
            value = static_cast<uint32_t>(
                std::lround(value + (static_cast<double>(grey) - value) * y / (height - 1)));
          }
          break;
        }
        case 4: {
          // The register starts at 0x1FF in each frame, so frames repeat; all zeros would stay
          // zero for good. At 10 bits the first two values are 1022 and 1020. It steps once a
          // pixel and runs on from row to row.
          value = (uint32_t{shift} << 1) & max_value;
          const uint16_t bit = ((shift >> 8) ^ (shift >> 4)) & 1;
          shift = static_cast<uint16_t>((shift << 1 | bit) & 0x1FF);
          break;
        }
        default:
          value = VirtualSensor::PatternPixel(frame.number, x, y, chip_.bits);
          break;
      }
      pixels[size_t{y} * width + x] = static_cast<uint16_t>(value);
    }
  }
  return pixels;
}

}  // namespace sim

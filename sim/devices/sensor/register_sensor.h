// An image sensor whose registers a driver reaches on I2C, configured per chip by a SensorChip:
// where its identity lies, which registers start and stop it, hold its integration, gains, frame
// and line length, output size, test pattern and temperature, and how many lines before the end
// of a frame it latches them. The frames' timing and pictures are VirtualSensor's; this class
// turns what the registers hold into them.
//
// Its registers are a RegisterFileChip of 8-bit registers at 16-bit addresses, sent most
// significant byte first, stepping after each byte so that a burst reaches consecutive registers;
// that file's faults (absence, refused starts and bytes, stalls) are the sensor's. A value of two
// or more bytes spans consecutive registers, its most significant byte at the lower address. While
// the sensor has no power it answers nothing: every start goes unacknowledged, and power brings the
// reset values back.
//
// What every chip shares:
//  - The identity and revision bytes are read only, and so is the frame counter, which counts the
//    frames since streaming began, modulo 256.
//  - Writing bit 0 of a stream register starts streaming; the first V-sync comes kWakeTime later.
//    Clearing it stops after the frame under way. A chip with a standby bit streams instead while
//    that bit of its stream register is clear, and stands by while it is set.
//  - Writing the reset bit (bit 0 unless the chip says another) of the software-reset register
//    gives every register its reset value, stops streaming and closes the manufacturer registers;
//    where the reset register is also a stream register, the reset comes first.
//  - Temperature: where the chip has a start bit, writing it starts a reading that
//    kTemperatureTime later shows the code in the register; otherwise the register always shows
//    the die's code. The code is round((T + offset) x scale), T in degrees Celsius, kept between
//    1 and the chip's largest code.
//  - Analogue gain: a code c gives gain_numerator / (gain_numerator - c), or c / gain_unit under
//    the linear law, or, with a gain table, the gain of the table's last code not above c (its
//    first for a code below them all).
//  - Output width and height are taken when streaming starts (at most the pixel array's; 0 means
//    the whole array).
//  - Test pattern (16 bits): 0 the scene; 1 solid, its R, Gr, B and Gb values in the four 16-bit
//    registers from the chip's solid-value register; 2 eight colour bars; 3 the bars fading to
//    grey down the frame; 4 a pseudo-random sequence x^9 + x^5 + 1, one pixel a step; any other
//    value the sensor's counting pattern (VirtualSensor::PatternPixel).
//  - Registers from the chip's first manufacturer register up (the access-code registers aside)
//    keep what is written only after the chip's access-code writes have come in order since the
//    last reset; before that a write there is acknowledged but not kept, and counted. A chip
//    without access codes keeps every write. Other registers simply store what is written.
//
// A chip may have two register contexts, a 2 x 2 binning and a readout window (SensorChip says how
// each reads). Binned, a line of the line-length register carries two output lines, so an output
// line takes half of it, a frame is twice its frame length in output lines, and the period is
// still frame length x line length clocks; the integration counts output lines.
//
// The per-frame group (gain codes, integration, frame and line length) is latched once a frame,
// at line FL - latch lines - 1 of the frame under way, counted from 0 at its V-sync, FL being that
// frame's length. What a latch in frame N takes acts on frame N + 1, but the integration on frame
// N + 2, because a rolling shutter has begun integrating N + 1 by then. A write that arrives after
// the latch waits for the next one; a value whose bytes straddle the latch is taken as the
// registers held it, part old and part new. Before streaming, the registers hold from the first
// frame. The bus charges each byte its time, so a late batch really is late.
//
// The picture: the site (x, y) has the colour of the chip's Bayer mosaic, and its value is
//   pedestal + min(max - pedestal, radiance x integration x analogue gain x digital gain)
// with integration = coarse lines x line time, the radiance the scene's (Scene::Radiance, in DN
// a second at 1x) and shot noise drawn for the electrons that the signal stands for: the signal
// at 1x is kDnPerElectron x a Poisson count, so its variance is signal x kDnPerElectron x gains.
// The noise is seeded by the seed and the frame's number, so a run repeats exactly. Without a
// scene, the sensor sees darkness. A scene of another size than the output spans the whole
// picture: each site sees the scene's site of its own colour nearest the same place, so that a
// binned or scaled mode sees what the full array does.
//
// A chip with a lens fall-off (LensFalloff) takes its radiance through that lens first: each site
// is scaled by its colour's transmission at the site's place in the scene, so a frame's corners
// are darker than its centre, red the most.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/register_file_chip.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/sensor/scene.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class LpdpSensorLink;

/// `bytes` consecutive registers from `address`, most significant first; none when `bytes` is 0.
struct SensorRegister {
  uint16_t address = 0;
  uint8_t bytes = 0;
  bool present() const { return bytes != 0; }
};

/// Whether `address` is one of the `count` registers from `first`.
inline bool WithinRegisters(uint16_t address, uint16_t first, uint32_t count) {
  return address >= first && address < first + count;
}

/// One byte at one register.
struct SensorByte {
  uint16_t address;
  uint8_t value;
};

/// A code of a measured gain table and the gain that it gives, 8.8.
struct SensorGain {
  uint16_t code;
  uint16_t gain;
};

/// Which colour the top-left site of the mosaic has; the rest follows in the usual 2 x 2 tile.
enum class BayerOrder { kRggb, kGrbg, kGbrg, kBggr };

/// The fall-off of a module's lens, per colour of the mosaic (0 R, 1 Gr, 2 Gb, 3 B): at a radius
/// r from the image's centre, 0 there and 1 at its corners, a colour passes
///   V(r) = 1 - r2 x r^2 - r4 x r^4
/// of the light that reaches the centre. No terms: the lens passes all light alike.
struct LensFalloff {
  std::array<double, 4> r2{};
  std::array<double, 4> r4{};

  bool present() const;
  /// The transmission of `colour` at (u, v), fractions of the image's width and height from its
  /// top-left, on an image of width x height sites (the radius is measured in sites).
  double Transmission(unsigned colour, double u, double v, double width, double height) const;
};

/// The chip that a RegisterSensor is.
struct SensorChip {
  std::string name;
  /// Read only: the identity, the revision and whatever else the chip fixes.
  std::vector<SensorByte> fixed;
  /// What the other registers hold after a reset, a byte each; the rest hold 0.
  std::vector<SensorByte> reset_values;

  // The pixel array and its timing.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 10;
  BayerOrder bayer = BayerOrder::kRggb;
  uint32_t pedestal = 64;
  /// The clock that line lengths count: a line of L takes L / pixel_clock_hz.
  uint64_t pixel_clock_hz = 0;
  /// Latched at line FL - latch_lines - 1.
  uint32_t latch_lines = 1;

  // Control.
  /// Each starts streaming with bit 0 set and stops with it clear.
  std::vector<uint16_t> stream_registers;
  /// Not 0: the stream registers stream while this bit is clear rather than while bit 0 is set.
  uint8_t standby_bit = 0;
  uint16_t software_reset = 0;
  uint8_t software_reset_bit = 0x01;
  uint16_t frame_counter = 0;

  // The per-frame group.
  SensorRegister coarse_integration;  // lines, in units of 2^-integration_fraction_bits
  uint32_t integration_fraction_bits = 0;
  SensorRegister frame_length;  // lines
  SensorRegister line_length;   // pixel clocks
  SensorRegister analog_gain;   // a code c: gain = gain_numerator / (gain_numerator - c)
  uint32_t gain_numerator = 256;
  uint32_t max_gain_code = 224;  // larger codes act as this one
  /// Not 0: the law is linear instead, gain = c / gain_unit, and codes below gain_unit act as it.
  uint32_t gain_unit = 0;
  /// Not empty: the gains are measured ones, by code, the codes ascending; it replaces both laws.
  std::vector<SensorGain> gain_table;
  SensorRegister digital_gain;  // 8.8 gain >> digital_gain_shift
  uint32_t digital_gain_shift = 0;

  // The picture.
  SensorRegister output_width;
  SensorRegister output_height;
  SensorRegister test_pattern;
  uint16_t solid_values = 0;
  /// The module's lens, which the picture and the flash's light pass through.
  LensFalloff lens;

  // Temperature.
  uint16_t temperature = 0;        // none when 0
  uint8_t temperature_start = 0;   // the bit that starts a reading; 0: always shown
  double temperature_offset = 10;  // code = round((T + offset) x scale)
  double temperature_scale = 127.0 / 105;
  uint8_t max_temperature_code = 127;

  /// Open the manufacturer registers, in this order.
  std::vector<SensorByte> access_codes;
  uint16_t first_manufacturer_register = 0xFFFF;

  // Register contexts: with a stride, bit 0 of the context register chooses which copy of the
  // per-frame group (integration, frame length, both gains) and of the output size the frames
  // take, the second lying `context_stride` above the first.
  uint16_t context_select = 0;
  uint16_t context_stride = 0;
  /// Any value but 0 bins 2 x 2: each output site stands for two of the array's in each direction
  /// and line and frame lengths count pairs of output lines.
  SensorRegister binning;
  /// The readout window: its first and last site in each direction, in the array's sites. With
  /// it the scene spans the whole array and the picture shows the window, from its top-left, at
  /// the output size (an output larger than the window repeats its last sites); without it the
  /// scene spans the output. The mosaic is the array's, so a window that starts at an odd site
  /// shifts the order that the output starts with.
  SensorRegister window_x_start;
  SensorRegister window_x_end;
  SensorRegister window_y_start;
  SensorRegister window_y_end;

  /// Adds the reset value of a register of `bytes` bytes, most significant first.
  void ResetValue(uint16_t address, uint32_t value, unsigned bytes) {
    for (unsigned n = 0; n < bytes; ++n) {
      reset_values.push_back({static_cast<uint16_t>(address + n),
                              static_cast<uint8_t>(value >> (8 * (bytes - 1 - n)))});
    }
  }
};

class RegisterSensor : public I2cTarget {
 public:
  static constexpr Time kWakeTime = kMillisecond;
  // Ours.
  static constexpr Time kTemperatureTime = 100 * kMicrosecond;
  static constexpr double kDnPerElectron = 0.25;  // at 1x

  /// One byte that a write brought, with the time it arrived and whether it was refused.
  using Write = RegisterFileChip::Write;

  RegisterSensor(Clock& clock, std::string name, SensorChip chip);
  virtual ~RegisterSensor() = default;

  const SensorChip& chip() const { return chip_; }

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// Without power it answers nothing and forgets its registers.
  void SetPowered(bool on);
  bool powered() const { return file_.powered(); }
  /// The board's power went: the registers reset and streaming ends at once.
  void LosePower();

  /// What it sees; none for darkness. The scene may change between frames.
  void SetScene(std::shared_ptr<const Scene> scene) { scene_ = std::move(scene); }
  void SetSeed(uint64_t seed) { seed_ = seed; }
  /// The lens of the module that it sits in, in place of the chip's own: fit it before streaming.
  void FitLens(const LensFalloff& lens) { chip_.lens = lens; }
  /// Light on the scene besides its illuminant, such as a strobe's: what it adds to an exposure
  /// from one moment to another, in seconds of the illuminant at brightness 1 (0.01 is the light
  /// of 10 ms of the illuminant), lighting each surface as the illuminant does. Each row takes what
  /// fell within its own integration, which ends as the row is read; none for no such light.
  using Flash = std::function<double(Time from, Time to)>;
  void SetFlash(Flash flash);
  void SetTemperature(double celsius);
  /// The die's temperature, degrees Celsius.
  double celsius() const { return temperature_; }

  /// The frames' timing and where they go.
  VirtualSensor& stream() { return stream_; }
  const VirtualSensor& stream() const { return stream_; }
  /// Frames whose V-sync has passed since streaming last began.
  uint32_t frames() const { return stream_.frames(); }
  /// Every byte that a write brought since power came, in order, refused ones marked so.
  const std::vector<Write>& writes() const { return file_.writes(); }
  /// The register file, for the faults that a test injects.
  RegisterFileChip& file() { return file_; }
  /// Writes to manufacturer registers refused for want of the access codes.
  uint64_t refused_writes() const { return refused_; }
  bool manufacturer_registers_open() const { return access_step_ == chip_.access_codes.size(); }
  /// The register as a read would give it.
  uint8_t Register(uint16_t reg) const { return static_cast<uint8_t>(file_.Value(reg)); }
  uint16_t Register16(uint16_t reg) const;
  /// The value of a register of the chip's, 0 for one it does not have.
  uint32_t Value(const SensorRegister& reg) const;

  /// The sensor's end of its serial link; none for a sensor on MIPI CSI-2.
  virtual LpdpSensorLink* serial_link() { return nullptr; }
  /// The output that fires a module's flash chip; none for a sensor without one.
  virtual sim::Signal* strobe_output() { return nullptr; }

  /// The picture of one frame, as rendered: the scene under the frame's settings.
  std::vector<uint16_t> Render(const SensorFrame& frame) const;
  /// The noiseless value of a site under a frame's settings.
  double Signal(double radiance, const SensorSettings& settings) const;
  double AnalogGain(uint32_t code) const;

 protected:
  /// A model's own registers: called for each byte stored, after the shared ones had their say.
  virtual void Written(uint16_t reg) { (void)reg; }
  /// Called after every reset, once the reset values are back.
  virtual void AfterReset() {}
  /// What a read of a register gives when the model computes it rather than the file.
  virtual std::optional<uint8_t> Computed(uint16_t reg) {
    (void)reg;
    return std::nullopt;
  }
  /// Whether a byte may be written: a model's read-only registers say no.
  virtual bool Writable(uint16_t reg) const {
    (void)reg;
    return true;
  }
  /// Sets a register as the chip itself would, without a write.
  void Put(uint16_t reg, uint8_t value) { file_.SetValue(reg, value); }
  /// Streaming as a stream register starts and stops it, for a chip whose command differs: the
  /// start takes the output size and the per-frame group as the registers hold them.
  void StartStreaming();
  void StopStreaming();
  void Put(const SensorRegister& reg, uint32_t value);
  Clock& clock() { return clock_; }

 private:
  void Reset();
  void ShowTemperature();
  /// Whether a byte is kept: the access codes step here, and a closed register refuses.
  bool Accepts(uint16_t reg, uint8_t value);
  void SharedWritten(uint16_t reg);
  void Latch(const SensorFrame& frame);
  /// Hands the whole register group to the next frame, as streaming starts.
  void ScheduleGroup(uint32_t frame, uint32_t integration_frame);
  SensorMode Mode() const;
  /// The register as the context chosen now places it.
  SensorRegister InContext(const SensorRegister& reg) const;
  bool Binned() const { return chip_.binning.present() && Value(chip_.binning) != 0; }
  /// Clocks of one output line, and the frame's length in output lines.
  uint32_t OutputLineLength() const;
  uint32_t FrameLines() const;
  /// Where the picture's sites lie: the first array site read, the step from one output site of a
  /// colour to the next, and the extent that the scene spans.
  struct Sampling {
    uint32_t x0 = 0, y0 = 0;
    uint32_t last_x = 0, last_y = 0;
    bool binned = false;
    uint32_t span_width = 0, span_height = 0;
  };
  Sampling SamplingOf(const SensorMode& mode) const;
  bool IsAccessCodeRegister(uint16_t reg) const;
  /// Which of the four places of the 2 x 2 tile (0 R, 1 Gr, 2 B, 3 Gb) a site has.
  unsigned Place(uint32_t x, uint32_t y) const;
  std::vector<uint16_t> TestPattern(const SensorFrame& frame, uint32_t pattern) const;
  /// Calls `each(x, y, sx, sy)` for every output site and the scene's site that it sees.
  template <typename Each>
  void ForEachSite(const SensorMode& mode, Each&& each) const;
  /// The same, with the lens's transmission at each site: `each(x, y, sx, sy, transmission)`.
  template <typename Each>
  void ForEachLitSite(const SensorMode& mode, Each&& each) const;
  /// Adds the flash's light to a frame read out, row by row.
  void AddFlash(const SensorFrame& frame, std::vector<uint16_t>& pixels) const;

  Clock& clock_;
  SensorChip chip_;
  VirtualSensor stream_;
  RegisterFileChip file_;
  size_t access_step_ = 0;
  uint64_t refused_ = 0;
  std::shared_ptr<const Scene> scene_;
  uint64_t seed_ = 1;
  Flash flash_;
  double temperature_ = 40.0;
  Timer temperature_timer_;
};

}  // namespace sim

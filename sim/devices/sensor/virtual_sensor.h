// A camera sensor as a receiver sees it: once streaming, it sends a frame every frame period on
// the virtual clock, to whatever front end is connected to it.
//
// A frame is `frame_lines` lines of `line_time` each. It starts with its V-sync; the first
// `embedded_lines` lines carry the embedded data (one packet of `embedded_bytes` bytes under the
// stream id `embedded_id`), then come the `height` lines of the picture, then blanking until the
// next frame's V-sync. So, with E embedded lines and t0 the V-sync:
//   embedded data complete   t0 + E x line_time
//   picture line y complete  t0 + (E + y + 1) x line_time
//   readout done             t0 + (E + height) x line_time
//   next V-sync              t0 + max(frame_lines, E + height + 1) x line_time
// Frames count from 0 at each start of streaming. A mode set while streaming takes effect at the
// next V-sync; a stop lets the frame in progress end, and no V-sync follows.
//
// Pixels have `bits` bits. Unless a test gives a pattern of its own, pixel (x, y) of frame f is
// (5x + 11y + 37f) mod 2^bits, so that a wrong stride, line or frame shows at once.
//
// The embedded packet begins with an EmbeddedHeader that describes the frame and the settings in
// effect for it; byte n past the header is (n + 31f) mod 256. A packet shorter than the header
// holds as much of it as fits.
//
// On I2C (`i2c()`, two address bytes) it is a file of registers, ours, 16-bit values most
// significant byte first:
//   0x00  identity (kIdentity), read only      0x10  bit 0: streaming; the first V-sync comes
//   0x12  frame length, in lines                     kWakeTime after it is set
//   0x14  exposure, in lines                   0x20, 0x22, 0x24  width, height, bits; read only
//   0x16  analogue gain, 256 for 1x
// A setting takes effect as its low byte is written: from the frame `latency` frames after the
// frame under way (the last to have had its V-sync), or from the first frame when not streaming.
// The frame length then gives the frame's period (never less than its lines and one more); a
// mode set by SetMode brings its own frame length at the next V-sync, without latency.
//
// A sensor model with registers of its own (its own chip on I2C) drives the same timing through
// Schedule and a latch: the latch is called at a line of each frame that the model names, where
// it hands the settings that its registers hold to the frames that they are for. Such a model may
// also render each frame's pixels, once, at its V-sync, from the settings in effect for it, and
// add to them at readout done what reached the rows after the V-sync (a strobe's light), before
// the receiver hears of the readout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/layout.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/sensor/focus_pixels.h"

namespace sim {

/// What the sensor's registers set for one frame.
struct SensorSettings {
  uint32_t frame_lines = 0;
  uint32_t exposure_lines = 0;
  uint16_t gain = 256;          // analogue, 256 for 1x
  uint16_t digital_gain = 256;  // 256 for 1x
  uint16_t gain_code = 0;       // what a model's gain register held for `gain`
  uint16_t line_length = 0;     // in pixel clocks; 0 for the mode's line time
  bool operator==(const SensorSettings&) const = default;
};

/// One of the settings, as Schedule names it.
enum class SensorSetting {
  kFrameLines,
  kExposureLines,
  kGain,
  kDigitalGain,
  kGainCode,
  kLineLength
};

/// In frames: how long after its frame a setting takes effect.
struct SensorLatency {
  uint32_t frame_length = 1;
  uint32_t exposure = 2;
  uint32_t gain = 1;
};

struct SensorMode {
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t bits = 10;  // 8 to 16
  Time line_time = 30 * kMicrosecond;
  uint32_t frame_lines = 1100;
  uint32_t embedded_lines = 0;
  uint32_t embedded_bytes = 0;
  uint8_t embedded_id = 0x12;  // the stream id of embedded 8-bit data
  /// For a sensor timed in pixel clocks: a line length in the settings then gives the line time.
  uint64_t pixel_clock_hz = 0;
};

/// What the embedded packet starts with. Ours.
struct EmbeddedHeader {
  static constexpr uint32_t kMagic = 0x44424D45;  // "EMBD"
  uint32_t magic;
  uint32_t frame;
  uint32_t width;
  uint32_t height;
  uint32_t bits;
  uint32_t frame_lines;
  uint32_t line_time_ns;
  uint32_t bytes;  // of the whole packet
  uint32_t exposure_lines;
  uint32_t gain;
};
ASSERT_OFFSET(EmbeddedHeader, line_time_ns, 24);
ASSERT_OFFSET(EmbeddedHeader, gain, 36);
ASSERT_SIZE(EmbeddedHeader, 40);

class VirtualSensor;

/// One frame as it leaves the sensor.
struct SensorFrame {
  const VirtualSensor* sensor;
  uint32_t number;
  SensorMode mode;
  SensorSettings settings;
  Time start;  // its V-sync
  /// What a model rendered for it, row by row; none for the pattern.
  std::shared_ptr<const std::vector<uint16_t>> pixels;

  /// The pixel as the sensor sends it, `mode.bits` wide.
  uint16_t Pixel(uint32_t x, uint32_t y) const;
  std::vector<uint8_t> Embedded() const;
  Time EmbeddedEnd() const { return start + mode.embedded_lines * mode.line_time; }
  Time FirstLine() const { return EmbeddedEnd(); }
  Time LineEnd(uint32_t y) const { return EmbeddedEnd() + (y + 1) * mode.line_time; }
  Time End() const { return EmbeddedEnd() + mode.height * mode.line_time; }
};

/// What a sensor's stream reaches: a receiver and the front end behind it. Both calls come from
/// the clock's timers, never from inside a register access.
class FrameSink {
 public:
  /// At the V-sync.
  virtual void FrameStart(const SensorFrame& frame) = 0;
  /// When the embedded packet is complete; only for a mode with embedded data.
  virtual void EmbeddedData(const SensorFrame& frame) = 0;
  /// At readout done.
  virtual void FrameEnd(const SensorFrame& frame) = 0;
  /// A serial link's secondary data of the frame: a packet under a stream id that the sensor
  /// sends after the picture, complete now. Only a sensor on a serial link sends one.
  virtual void SecondaryData(const SensorFrame& frame, uint8_t stream_id,
                             std::span<const uint8_t> bytes) {
    static_cast<void>(frame);
    static_cast<void>(stream_id);
    static_cast<void>(bytes);
  }

 protected:
  ~FrameSink() = default;
};

class VirtualSensor {
 public:
  static constexpr uint16_t kIdentity = 0x5E05;
  static constexpr Time kWakeTime = kMillisecond;
  // Its registers.
  static constexpr uint32_t kIdentityRegister = 0x00;
  static constexpr uint32_t kStreaming = 0x10;
  static constexpr uint32_t kFrameLength = 0x12;
  static constexpr uint32_t kExposure = 0x14;
  static constexpr uint32_t kGain = 0x16;
  static constexpr uint32_t kWidth = 0x20;
  static constexpr uint32_t kHeight = 0x22;
  static constexpr uint32_t kBits = 0x24;
  /// The longest frame and exposure, in lines, that a sensor's registers may give.
  static constexpr uint32_t kMostLines = 0xFF'FFFF;

  VirtualSensor(Clock& clock, std::string name);

  const std::string& name() const { return name_; }

  /// Takes effect at the next V-sync, or at once when not streaming.
  void SetMode(const SensorMode& mode);
  const SensorMode& mode() const { return next_mode_; }
  /// Pixel (x, y) of frame f, in place of the built-in pattern; `bits` wide.
  std::function<uint16_t(uint32_t frame, uint32_t x, uint32_t y)> pattern;

  void Connect(FrameSink* sink) { sink_ = sink; }
  /// Where a bus reaches its registers.
  I2cTarget& i2c() { return registers_; }
  /// The register file, for tests: it can be told to refuse, as a chip on I2C can.
  I2cRegisterChip& registers() { return registers_; }
  void SetLatency(const SensorLatency& latency) { latency_ = latency; }
  /// The settings in effect for a frame whose V-sync has passed since the last start.
  const SensorSettings& SettingsOf(uint32_t frame) const { return history_.at(frame); }
  /// The settings that a frame yet to begin will have, as the settings scheduled so far give them.
  SensorSettings SettingsFor(uint32_t frame) const;
  /// When the next frame's V-sync comes; none when not streaming.
  std::optional<Time> NextVsync() const;
  /// The line time of a mode under the settings of one of its frames.
  static Time LineTime(const SensorMode& mode, const SensorSettings& settings);

  /// `setting` takes `value` from frame `frame` on; from the first frame when not streaming. A
  /// frame whose V-sync has passed keeps what it has.
  void Schedule(uint32_t frame, SensorSetting setting, uint64_t value);
  /// Calls `on_latch` at line `line(frame)` of each frame, counted from 0 at its V-sync, while
  /// the frame lasts that long.
  void SetLatch(std::function<uint32_t(const SensorFrame&)> line,
                std::function<void(const SensorFrame&)> on_latch);
  /// Renders a frame's `width` x `height` pixels, row by row, at its V-sync, in place of the
  /// pattern.
  std::function<std::vector<uint16_t>(const SensorFrame&)> render;
  /// Its phase-detection pixels; none for a sensor without them.
  const FocusPixels* focus_pixels = nullptr;
  /// At readout done, before the sink hears of it: may change the pixels that `render` gave, in
  /// place.
  std::function<void(const SensorFrame&, std::vector<uint16_t>& pixels)> develop;
  /// A serial link's secondary data of a frame, which the sink hears of just after its readout
  /// done; none for a frame without.
  struct Secondary {
    uint8_t stream_id;
    std::vector<uint8_t> bytes;
  };
  std::function<std::optional<Secondary>(const SensorFrame&)> secondary;

  /// The first V-sync comes `delay` from now.
  void Start(Time delay = 0);
  void Stop();
  /// Fails as a sensor that loses its power or its link does: at once, without ending the frame
  /// under way, whose readout done and embedded data never come.
  void Halt();
  bool streaming() const { return streaming_; }
  /// Frames whose V-sync has passed since the last start.
  uint32_t frames() const { return frames_; }
  /// The last frame whose V-sync has passed.
  const SensorFrame& current() const { return current_; }

  /// The built-in pattern.
  static uint16_t PatternPixel(uint32_t frame, uint32_t x, uint32_t y, uint32_t bits);
  /// The time from one V-sync to the next in a mode, with its own frame length or another.
  static Time FramePeriod(const SensorMode& mode, uint32_t frame_lines = 0);

 private:
  friend struct SensorFrame;

  struct Update {
    uint32_t frame;  // the first that it is in effect for
    SensorSetting setting;
    uint64_t value;
  };

  void BeginFrame();
  void EmbeddedDone();
  void EndFrame();
  void Latch();
  void RegisterWritten(uint32_t reg);
  void Apply(const Update& update) { Applied(settings_, update); }
  static void Applied(SensorSettings& settings, const Update& update);
  /// A mode set since the last frame brings its frame length.
  void TakeMode();
  void ShowMode();
  uint16_t Register16(uint32_t reg) const;

  Clock& clock_;
  std::string name_;
  SensorMode next_mode_;
  SensorFrame current_{};
  std::shared_ptr<std::vector<uint16_t>> rendered_;  // the pixels of current_, for `develop`
  FrameSink* sink_ = nullptr;
  bool streaming_ = false;
  bool in_frame_ = false;
  bool mode_changed_ = true;
  uint32_t frames_ = 0;
  I2cRegisterChip registers_{2, 0x40};
  SensorLatency latency_;
  SensorSettings settings_;  // in effect now
  std::vector<Update> updates_;
  std::vector<SensorSettings> history_;
  Timer start_timer_;
  Timer embedded_timer_;
  Timer end_timer_;
  Timer latch_timer_;
  std::function<uint32_t(const SensorFrame&)> latch_line_;
  std::function<void(const SensorFrame&)> on_latch_;
};

}  // namespace sim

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
// The embedded packet begins with an EmbeddedHeader that describes the frame; byte n past the
// header is (n + 31f) mod 256. A packet shorter than the header holds as much of it as fits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/layout.h"
#include "sim/core/clock.h"

namespace sim {

struct SensorMode {
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t bits = 10;  // 8 to 16
  Time line_time = 30 * kMicrosecond;
  uint32_t frame_lines = 1100;
  uint32_t embedded_lines = 0;
  uint32_t embedded_bytes = 0;
  uint8_t embedded_id = 0x12;  // the stream id of embedded 8-bit data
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
};
ASSERT_OFFSET(EmbeddedHeader, line_time_ns, 24);
ASSERT_SIZE(EmbeddedHeader, 32);

class VirtualSensor;

/// One frame as it leaves the sensor.
struct SensorFrame {
  const VirtualSensor* sensor;
  uint32_t number;
  SensorMode mode;
  Time start;  // its V-sync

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

 protected:
  ~FrameSink() = default;
};

class VirtualSensor {
 public:
  VirtualSensor(Clock& clock, std::string name);

  const std::string& name() const { return name_; }

  /// Takes effect at the next V-sync, or at once when not streaming.
  void SetMode(const SensorMode& mode);
  const SensorMode& mode() const { return next_mode_; }
  /// Pixel (x, y) of frame f, in place of the built-in pattern; `bits` wide.
  std::function<uint16_t(uint32_t frame, uint32_t x, uint32_t y)> pattern;

  void Connect(FrameSink* sink) { sink_ = sink; }

  /// The first V-sync comes `delay` from now.
  void Start(Time delay = 0);
  void Stop();
  bool streaming() const { return streaming_; }
  /// Frames whose V-sync has passed since the last start.
  uint32_t frames() const { return frames_; }

  /// The built-in pattern.
  static uint16_t PatternPixel(uint32_t frame, uint32_t x, uint32_t y, uint32_t bits);
  /// The time from one V-sync to the next in a mode.
  static Time FramePeriod(const SensorMode& mode);

 private:
  friend struct SensorFrame;

  void BeginFrame();
  void EmbeddedDone();
  void EndFrame();

  Clock& clock_;
  std::string name_;
  SensorMode next_mode_;
  SensorFrame current_{};
  FrameSink* sink_ = nullptr;
  bool streaming_ = false;
  bool in_frame_ = false;
  uint32_t frames_ = 0;
  Timer start_timer_;
  Timer embedded_timer_;
  Timer end_timer_;
};

}  // namespace sim

/*
 * Plays a camera's frame timing on the virtual clock and tells the connected sink of each stage.
 * Start arms the V-sync timer; BeginFrame then settles the frame's mode and settings, arms the
 * timers for the latch, embedded data and readout end, and arms itself for the next V-sync.
 * Setting changes wait in updates_ until the frame they name begins, whether they come from the
 * register file or from Schedule. The later stages all report current_, so a frame must end before
 * the next one replaces it.
 */
#include "sim/devices/sensor/virtual_sensor.h"

#include <algorithm>
#include <cstring>

#include "sim/core/error.h"

namespace sim {

uint16_t SensorFrame::Pixel(uint32_t x, uint32_t y) const {
  // Rendered pixels win over a test's pattern, which wins over the built-in one.
  if (pixels != nullptr) {
    return (*pixels)[size_t{y} * mode.width + x];
  }
  if (sensor->pattern) {
    const uint32_t mask = (1u << mode.bits) - 1;
    return static_cast<uint16_t>(sensor->pattern(number, x, y) & mask);
  }
  return VirtualSensor::PatternPixel(number, x, y, mode.bits);
}

std::vector<uint8_t> SensorFrame::Embedded() const {
  std::vector<uint8_t> bytes(mode.embedded_bytes);
  const EmbeddedHeader header{
      .magic = EmbeddedHeader::kMagic,
      .frame = number,
      .width = mode.width,
      .height = mode.height,
      .bits = mode.bits,
      .frame_lines = mode.frame_lines,
      .line_time_ns = static_cast<uint32_t>(mode.line_time * 1000 / kMicrosecond),
      .bytes = mode.embedded_bytes,
      .exposure_lines = settings.exposure_lines,
      .gain = settings.gain};
  std::memcpy(bytes.data(), &header, std::min(bytes.size(), sizeof header));
  // A packet no longer than the header skips this loop. In frame 2, byte 50 is 50 - 40 + 62 = 72.
  for (size_t n = sizeof header; n < bytes.size(); ++n) {
    bytes[n] = static_cast<uint8_t>(n - sizeof header + 31 * number);
  }
  return bytes;
}

VirtualSensor::VirtualSensor(Clock& clock, std::string name)
    : clock_(clock),
      name_(std::move(name)),
      start_timer_(clock, [this] { BeginFrame(); }),
      embedded_timer_(clock, [this] { EmbeddedDone(); }),
      end_timer_(clock, [this] { EndFrame(); }),
      latch_timer_(clock, [this] { Latch(); }) {
  registers_.on_write = [this](uint32_t reg) { RegisterWritten(reg); };
  // Runs the default mode through the same checks as any other and fills the register file from
  // it.
  SetMode(next_mode_);
}

uint16_t VirtualSensor::Register16(uint32_t reg) const {
  return static_cast<uint16_t>(registers_.registers[reg] << 8 | registers_.registers[reg + 1]);
}

// Rewrites the registers that a bus write must not change, so calling it after a write undoes the
// write. The file is set directly, which schedules nothing.
void VirtualSensor::ShowMode() {
  std::vector<uint8_t>& file = registers_.registers;
  const auto put = [&file](uint32_t reg, uint32_t value) {
    file[reg] = static_cast<uint8_t>(value >> 8);
    file[reg + 1] = static_cast<uint8_t>(value);
  };
  put(kIdentityRegister, kIdentity);
  put(kWidth, next_mode_.width);
  put(kHeight, next_mode_.height);
  put(kBits, next_mode_.bits);
  file[kStreaming] = streaming_ ? 1 : 0;
}

void VirtualSensor::RegisterWritten(uint32_t reg) {
  if (reg == kStreaming) {
    // Setting the bit again while streaming does nothing, because Start returns early; the frame
    // count goes on.
    if ((registers_.registers[reg] & 1) != 0) {
      Start(kWakeTime);
    } else {
      Stop();
    }
    return;
  }
  const struct {
    uint32_t reg;
    SensorSetting setting;
    uint32_t latency;
  } settings[] = {{kFrameLength, SensorSetting::kFrameLines, latency_.frame_length},
                  {kExposure, SensorSetting::kExposureLines, latency_.exposure},
                  {kGain, SensorSetting::kGain, latency_.gain}};
  for (const auto& setting : settings) {
    // Only the low byte triggers the change, so the high byte has to be written before it.
    if (reg == setting.reg + 1) {
      // The frame under way is the last whose V-sync has passed.
      const uint32_t frame = streaming_ && frames_ != 0 ? frames_ - 1 + setting.latency : 0;
      Schedule(frame, setting.setting, Register16(setting.reg));
      return;
    }
  }
  ShowMode();  // the read-only registers keep their values
}

uint16_t VirtualSensor::PatternPixel(uint32_t frame, uint32_t x, uint32_t y, uint32_t bits) {
  return static_cast<uint16_t>((5 * x + 11 * y + 37 * frame) & ((1u << bits) - 1));
}

Time VirtualSensor::FramePeriod(const SensorMode& mode, uint32_t frame_lines) {
  // The extra line keeps the next V-sync after readout done, even when the frame length asks for
  // less. A mode of 480 lines without embedded data takes at least 481; a frame_lines of 0 means
  // the mode's own length.
  const uint32_t busy = mode.embedded_lines + mode.height + 1;
  return std::max(frame_lines != 0 ? frame_lines : mode.frame_lines, busy) * mode.line_time;
}

void VirtualSensor::SetMode(const SensorMode& mode) {
  // Embedded lines and bytes must be both zero or both nonzero. A zero line time is refused here
  // because BeginFrame divides by it.
  if (mode.width == 0 || mode.height == 0 || mode.bits < 8 || mode.bits > 16 ||
      mode.line_time == 0 || mode.frame_lines > kMostLines ||
      (mode.embedded_bytes != 0) != (mode.embedded_lines != 0)) {
    Fail(
        "sensor {}: a mode of {} x {} at {} bits, {} cycles a line, {} embedded lines of {} "
        "bytes cannot stream",
        name_, mode.width, mode.height, mode.bits, mode.line_time, mode.embedded_lines,
        mode.embedded_bytes);
  }
  next_mode_ = mode;
  // The mode's frame length reaches settings_ through TakeMode, at the next V-sync or start, and
  // not through updates_.
  mode_changed_ = true;
  std::vector<uint8_t>& file = registers_.registers;
  file[kFrameLength] = static_cast<uint8_t>(mode.frame_lines >> 8);
  file[kFrameLength + 1] = static_cast<uint8_t>(mode.frame_lines);
  ShowMode();
}

void VirtualSensor::Start(Time delay) {
  if (streaming_) {
    return;
  }
  streaming_ = true;
  frames_ = 0;
  history_.clear();
  // What was set while the sensor was stopped holds from the first frame.
  TakeMode();
  for (const Update& update : updates_) {
    Apply(update);
  }
  updates_.clear();
  ShowMode();
  // A frame still reading out when streaming stopped keeps its end; the next one waits for it.
  const Time first = std::max(clock_.Now() + delay, in_frame_ ? end_timer_.deadline() + 1 : 0);
  start_timer_.StartAt(first);
  clock_.Trace("sensor", "{} streams {} x {} at {} bits", name_, next_mode_.width,
               next_mode_.height, next_mode_.bits);
}

void VirtualSensor::Schedule(uint32_t frame, SensorSetting setting, uint64_t value) {
  // Updates keep the order in which they were scheduled; of two for the same setting that are due
  // together, the later wins.
  updates_.push_back({streaming_ ? frame : 0, setting, value});
}

void VirtualSensor::SetLatch(std::function<uint32_t(const SensorFrame&)> line,
                             std::function<void(const SensorFrame&)> on_latch) {
  latch_line_ = std::move(line);
  on_latch_ = std::move(on_latch);
}

// Leaves the embedded and end timers running so that the frame under way completes. Halt cancels
// them too and clears in_frame_, so that a later Start has no frame to wait for.
void VirtualSensor::Stop() {
  streaming_ = false;
  start_timer_.Cancel();
  latch_timer_.Cancel();
  ShowMode();
}

void VirtualSensor::Halt() {
  Stop();
  embedded_timer_.Cancel();
  end_timer_.Cancel();
  in_frame_ = false;
}

void VirtualSensor::TakeMode() {
  if (mode_changed_) {
    settings_.frame_lines = next_mode_.frame_lines;
    mode_changed_ = false;
  }
}

// Works on a copy, so asking about a future frame neither applies nor removes the updates that
// BeginFrame will take.
SensorSettings VirtualSensor::SettingsFor(uint32_t frame) const {
  SensorSettings settings = settings_;
  for (const Update& update : updates_) {
    if (update.frame <= frame) {
      Applied(settings, update);
    }
  }
  return settings;
}

std::optional<Time> VirtualSensor::NextVsync() const {
  if (!streaming_ || !start_timer_.IsRunning()) {
    return std::nullopt;
  }
  return start_timer_.deadline();
}

Time VirtualSensor::LineTime(const SensorMode& mode, const SensorSettings& settings) {
  if (settings.line_length == 0 || mode.pixel_clock_hz == 0) {
    return mode.line_time;
  }
  // Adding half the divisor rounds to the nearest unit: 1228 clocks at 168 MHz are about 7.31
  // microseconds. The floor of 1 keeps the line time usable as a divisor.
  return std::max<Time>(
      1, (settings.line_length * kSecond + mode.pixel_clock_hz / 2) / mode.pixel_clock_hz);
}

void VirtualSensor::Applied(SensorSettings& settings_, const Update& update) {
  switch (update.setting) {
    case SensorSetting::kFrameLines:
      settings_.frame_lines = static_cast<uint32_t>(update.value);
      break;
    case SensorSetting::kExposureLines:
      settings_.exposure_lines = static_cast<uint32_t>(update.value);
      break;
    case SensorSetting::kGain:
      settings_.gain = static_cast<uint16_t>(update.value);
      break;
    case SensorSetting::kDigitalGain:
      settings_.digital_gain = static_cast<uint16_t>(update.value);
      break;
    case SensorSetting::kGainCode:
      settings_.gain_code = static_cast<uint16_t>(update.value);
      break;
    case SensorSetting::kLineLength:
      settings_.line_length = static_cast<uint16_t>(update.value);
      break;
  }
}

void VirtualSensor::BeginFrame() {
  const uint32_t number = frames_++;
  TakeMode();
  // The predicate applies each update that is due as it removes it; those for later frames stay
  // queued. It runs after TakeMode so that a scheduled frame length beats the mode's.
  std::erase_if(updates_, [&](const Update& update) {
    if (update.frame > number) {
      return false;
    }
    Apply(update);
    return true;
  });
  // One entry per frame since Start cleared the list, so the index is the frame number that
  // SettingsOf looks up.
  history_.push_back(settings_);
  current_ = SensorFrame{.sensor = this,
                         .number = number,
                         .mode = next_mode_,
                         .settings = settings_,
                         .start = start_timer_.deadline(),
                         .pixels = nullptr};
  // Changes only this frame's copy of the mode. It must come before the rendering and the timers
  // below, which work from this line time.
  current_.mode.line_time = LineTime(current_.mode, settings_);
  if (render) {
    auto pixels = std::make_shared<std::vector<uint16_t>>(render(current_));
    if (pixels->size() != size_t{current_.mode.width} * current_.mode.height) {
      Fail("sensor {}: frame {} was rendered with {} pixels for {} x {}", name_, number,
           pixels->size(), current_.mode.width, current_.mode.height);
    }
    // Both pointers share one buffer: the frame offers it read-only, while rendered_ lets develop
    // alter it at readout done, and the sink sees the result.
    current_.pixels = pixels;
    rendered_ = std::move(pixels);
  } else {
    rendered_ = nullptr;
  }
  in_frame_ = true;
  if (latch_line_) {
    const uint32_t line = latch_line_(current_);
    const uint32_t lines = static_cast<uint32_t>(FramePeriod(current_.mode, settings_.frame_lines) /
                                                 current_.mode.line_time);
    // A line past the frame's end gets no latch. With a period of 1100 lines, 1099 is the last
    // that does.
    if (line < lines) {
      latch_timer_.StartAt(current_.start + line * current_.mode.line_time);
    }
  }
  if (current_.mode.embedded_lines != 0) {
    embedded_timer_.StartAt(current_.EmbeddedEnd());
  }
  end_timer_.StartAt(current_.End());
  // Counted from this V-sync, so the frame period does not drift.
  start_timer_.StartAt(current_.start + FramePeriod(current_.mode, settings_.frame_lines));
  clock_.Trace("sensor", "{} frame {}", name_, current_.number);
  // The sink is called last, once the timers are armed, so a Stop or Halt from inside the call
  // cancels them.
  if (sink_ != nullptr) {
    sink_->FrameStart(current_);
  }
}

void VirtualSensor::Latch() {
  if (on_latch_) {
    on_latch_(current_);
  }
}

void VirtualSensor::EmbeddedDone() {
  if (sink_ != nullptr) {
    sink_->EmbeddedData(current_);
  }
}

void VirtualSensor::EndFrame() {
  // Cleared before the callbacks, so a Start from one of them does not wait for this frame.
  in_frame_ = false;
  if (develop && rendered_ != nullptr) {
    develop(current_, *rendered_);
  }
  if (sink_ != nullptr) {
    sink_->FrameEnd(current_);
  }
  // Follows FrameEnd, so the receiver has the picture before the secondary packet; without a sink
  // the packet is not even asked for.
  if (secondary && sink_ != nullptr) {
    if (const std::optional<Secondary> packet = secondary(current_)) {
      sink_->SecondaryData(current_, packet->stream_id, packet->bytes);
    }
  }
}

}  // namespace sim

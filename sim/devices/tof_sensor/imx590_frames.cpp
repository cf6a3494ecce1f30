// The transmitter-bank cycles: what starts them, which bank makes each frame, how long a frame
// lasts, and what its first bytes echo.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/core/error.h"
#include "sim/devices/tof_sensor/imx590.h"

namespace sim {
namespace {

constexpr unsigned kSlots = 4;
constexpr unsigned kModulationEntryBytes = 4;
constexpr unsigned kMaxModulationEntries = 16;
constexpr uint16_t kNominalMultiplier = 800;
constexpr double kNominalClockHz = 1.2e9;
constexpr uint32_t kMaxFrameLines = 0xFFFF;
constexpr unsigned kPeriodOffset = Imx590::kPeriodCount - Imx590::kBankWindow;

// The temperature code's breakpoints: breakpoint b stands for b x 5 - 15 degrees Celsius.
constexpr std::array<uint8_t, 22> kBreakpoints = {0,   12,  24,  37,  48,  61,  72,  85,
                                                  98,  109, 122, 134, 146, 158, 171, 182,
                                                  195, 206, 219, 231, 243, 255};
constexpr double kCodeFloor = -15.0;
constexpr double kDegreesPerBreakpoint = 5.0;
// The raw temperature: hundredths of a degree above -50 degrees Celsius.
constexpr double kRawZero = -50.0;
constexpr double kRawPerDegree = 100.0;

uint32_t Big32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

void Imx590::ExternalSync() { Trigger(); }

// What a trigger does depends on the phase: idle, it starts a cycle; before the first latch, it is
// counted as ignored; while running, it waits in pending_ if the cycle's last frame has been read
// out and no next frame is latched.
void Imx590::Trigger() {
  if (!enabled()) {
    return;  // lost
  }
  switch (phase_) {
    case Phase::kIdle:
      StartCycle();
      return;
    case Phase::kStarting:
      ++ignored_triggers_;
      return;
    case Phase::kRunning:
      if (in_tail_ && !latched_) {
        pending_ = true;
      } else {
        ++ignored_triggers_;
      }
      return;
  }
}

// Disabling before the first latch drops the cycle at once by cancelling its timer. Enabling
// starts a cycle without a trigger when free run is set and the sensor is idle.
void Imx590::EnableChanged() {
  if (!enabled()) {
    pending_ = false;
    if (phase_ == Phase::kStarting) {
      first_latch_timer_.Cancel();
      phase_ = Phase::kIdle;
    }
    return;  // a running cycle ends at the next latch
  }
  if ((registers_[kFreeRun] & 1) != 0 && phase_ == Phase::kIdle) {
    StartCycle();
  }
}

// Copies the sequence registers, so writes to them during a cycle take effect with the next one.
// False means that there is nothing to run: a frame count of 0, or a first slot that names no
// bank.
bool Imx590::TakeCycle() {
  std::copy_n(&registers_[kTbcSequence], kSlots, cycle_slots_.begin());
  cycle_frames_ = registers_[kTbcSequence + kSlots];
  next_slot_ = 0;
  if (cycle_frames_ == 0 || cycle_slots_[0] >= kBanks) {
    return false;
  }
  // A new size holds from the cycle's first frame.
  const SensorMode mode = Mode();
  if (stream_.mode().width != mode.width || stream_.mode().height != mode.height) {
    stream_.SetMode(mode);
  }
  return true;
}

void Imx590::StartCycle() {
  if (!TakeCycle()) {
    return;
  }
  phase_ = Phase::kStarting;
  // The latch comes one line before the frame: FirstLatch starts the stream with the remaining
  // kLineTime, which puts the first frame kSyncDelay after the trigger.
  first_latch_timer_.Start(kSyncDelay - kLineTime);
}

void Imx590::FirstLatch() {
  phase_ = Phase::kRunning;
  in_tail_ = false;
  if (!LatchNext()) {
    phase_ = Phase::kIdle;
    return;
  }
  stream_.Start(kLineTime);
}

// A frame latched early by ReadoutDone is kept; otherwise one is taken now. With the sensor
// disabled, both a latched frame and a waiting trigger are dropped.
bool Imx590::LatchNext() {
  if (!enabled()) {
    pending_ = false;
    latched_.reset();
    return false;
  }
  return latched_.has_value() || TakeNext();
}

// A count above four goes round the slots again, as the index is taken modulo kSlots, while a slot
// without a bank ends the cycle before its count is reached.
bool Imx590::CycleOver() const {
  return next_slot_ >= cycle_frames_ || cycle_slots_[next_slot_ % kSlots] >= kBanks;
}

bool Imx590::TakeNext() {
  if (CycleOver()) {
    // The cycle is over: another follows only in free run or for a trigger that waited.
    const bool again = pending_ || (registers_[kFreeRun] & 1) != 0;
    pending_ = false;
    if (!again || !TakeCycle()) {
      return false;
    }
  }
  const uint8_t slot = next_slot_++;
  const uint8_t bank = cycle_slots_[slot % kSlots];
  if (slot == 0) {
    ++cycles_;
  }
  // Noted in the frame whether or not detection is on; the register flag needs detection. The
  // image below is the bank as committed, not the open copy.
  const bool cut_off = update_ && update_->bank == bank;
  const bool detecting = (registers_[kCutoffDetection] & 1) != 0;
  if (cut_off && detecting) {
    registers_[kCutoffFlag] = 1;
  }
  const auto& image = banks_[bank];
  const uint32_t lines = FrameLines(image);
  // The number is the index the frame will have in frames_, as BeginFrame appends it there. That
  // call also fills in the start and the temperature code, left at 0 here.
  latched_ = Latched{.frame = {.number = frames_.size(),
                               .start = 0,
                               .period = lines * kLineTime,
                               .cycle = cycles_ - 1,
                               .slot = slot,
                               .bank = bank,
                               .tag = static_cast<uint16_t>(image[0] << 8 | image[1]),
                               .sub_frames = registers_[kSubFrames],
                               .temperature_code = 0,
                               .cut_off = cut_off},
                     .last = CycleOver()};
  // The stream takes the frame's length for its next frame, or for its first.
  stream_.Schedule(stream_.streaming() ? stream_.frames() : 0, SensorSetting::kFrameLines, lines);
  return true;
}

uint32_t Imx590::FrameLines(const std::array<uint8_t, kBankBytes>& bank) const {
  const uint64_t count = Big32(&bank[kPeriodOffset]);
  const uint8_t sub_frames = registers_[kSubFrames];
  const auto multiplier = [this](unsigned entry) {
    return uint64_t{registers_[kModulationEntries + kModulationEntryBytes * entry + 1]};
  };
  const auto units = [this](unsigned entry) {
    const uint16_t at = static_cast<uint16_t>(kModulationEntries + kModulationEntryBytes * entry);
    return uint64_t{registers_[at + 2]} << 8 | registers_[at + 3];
  };
  // In clock periods.
  uint64_t periods = 0;
  // Without sub-frames the count is spent in modulation units: whole passes through the entries
  // first, then the rest entry by entry. With entries of 1000 units at 48 and at 96 periods, a
  // count of 25,500 makes 12 passes of 144,000 periods and leaves 1500 units, which add 96,000
  // periods.
  if (sub_frames == 0) {
    const unsigned entries = std::min<unsigned>(registers_[kModulationLast], 15) + 1;
    uint64_t cycle_units = 0;
    uint64_t cycle_periods = 0;
    for (unsigned entry = 0; entry < entries; ++entry) {
      cycle_units += units(entry);
      cycle_periods += units(entry) * multiplier(entry);
    }
    uint64_t left = count;
    // Entries without units would divide by zero here; periods then stays 0 and the frame gets the
    // shortest length.
    if (cycle_units != 0) {
      periods = count / cycle_units * cycle_periods;
      left = count % cycle_units;
    }
    for (unsigned entry = 0; entry < entries && left != 0; ++entry) {
      const uint64_t taken = std::min(left, units(entry));
      periods += taken * multiplier(entry);
      left -= taken;
    }
  } else {
    // Here a sub-frame lasts the whole count at its own entry's multiplier: a count of 100,000
    // with 48 and 24 gives 7,200,000 periods, 6 ms at 1.2 GHz.
    for (unsigned sub = 0; sub < std::min<unsigned>(sub_frames, kMaxModulationEntries); ++sub) {
      periods += count * multiplier(sub);
    }
  }
  const uint16_t pll =
      static_cast<uint16_t>(registers_[kPllMultiplier] << 8 | registers_[kPllMultiplier + 1]);
  const double clock_hz =
      kNominalClockHz * (pll != 0 ? pll : kNominalMultiplier) / kNominalMultiplier;
  const double lines =
      std::ceil(static_cast<double>(periods) / clock_hz * kSecond / static_cast<double>(kLineTime));
  // Read from the stream's mode, which TakeCycle has already changed for a new size. A height of
  // 256 gives at least 258 lines.
  const double shortest = stream_.mode().height + 2;
  return static_cast<uint32_t>(std::clamp(lines, shortest, static_cast<double>(kMaxFrameLines)));
}

std::vector<uint16_t> Imx590::BeginFrame(const SensorFrame& sent) {
  if (!latched_) {
    Fail("sensor {}: a frame began without its latch", stream_.name());
  }
  // Moving from an optional leaves it engaged, so the reset is needed for LatchNext to see that no
  // frame is latched.
  current_ = std::move(latched_);
  latched_.reset();
  Frame& frame = current_->frame;
  frame.start = clock_.Now();
  registers_[kTemperatureCode] = TemperatureCode();
  frame.temperature_code = registers_[kTemperatureCode];
  frames_.push_back(frame);
  tbc_count_ = static_cast<uint8_t>(frame.slot + 1);
  in_tail_ = false;
  // Due with the stream's own readout done, and started before it, so it runs first.
  readout_timer_.StartAt(sent.End());
  strobe.Raise();
  return Render(*current_, sent.mode);
}

void Imx590::ReadoutDone() {
  strobe.Lower();
  // The tail begins after a cycle's last frame or once the sensor is disabled. While it lasts, an
  // enabled sensor can keep a trigger for the next cycle.
  if (current_->last || !enabled()) {
    tbc_count_ = 0;
    in_tail_ = true;
  }
  // The frame after it takes its bank now, where the run goes on: within the cycle, or into the
  // next cycle in free run.
  if (enabled() && !latched_ && (!current_->last || (registers_[kFreeRun] & 1) != 0)) {
    TakeNext();
  }
}

std::vector<uint16_t> Imx590::Render(const Latched& latched, const SensorMode& mode) const {
  const Frame& frame = latched.frame;
  const uint32_t number = static_cast<uint32_t>(frame.number);
  std::vector<uint16_t> pixels(size_t{mode.width} * mode.height);
  for (uint32_t y = 0; y < mode.height; ++y) {
    for (uint32_t x = 0; x < mode.width; ++x) {
      pixels[size_t{y} * mode.width + x] = VirtualSensor::PatternPixel(number, x, y, 8);
    }
  }
  // At -9.5 degrees this is 40.5 x 100 = 4050.
  const double raw = std::round((temperature_ - kRawZero) * kRawPerDegree);
  const TofFrameHeader header{
      .bank = frame.bank,
      .slot = frame.slot,
      .reserved = {},
      .tag = frame.tag,
      .reserved2 = 0,
      .flags = frame.sub_frames != 0 ? TofFrameHeader::kRepFlag : uint8_t{0},
      .temperature_code = frame.temperature_code,
      .reserved3 = {},
      .raw_temperature = static_cast<uint16_t>(std::clamp(raw, 0.0, 65535.0)),
      .reserved4 = {}};
  std::array<uint8_t, sizeof header> bytes;
  std::memcpy(bytes.data(), &header, sizeof header);  // little-endian, as the raw buffer holds it
  const size_t first = std::min(bytes.size(), pixels.size());
  // A header byte fills a whole pixel of its own, over the pattern.
  std::copy_n(bytes.begin(), first, pixels.begin());
  if (frame.sub_frames != 0 && kRepFlagByte < pixels.size()) {
    pixels[kRepFlagByte] |= TofFrameHeader::kRepFlag;
  }
  return pixels;
}

std::optional<VirtualSensor::Secondary> Imx590::Secondary(const SensorFrame& frame) const {
  if (!current_ || frame.pixels == nullptr) {
    return std::nullopt;
  }
  VirtualSensor::Secondary packet{
      .stream_id = static_cast<uint8_t>(kFirstStreamId + current_->frame.slot % kSlots),
      .bytes = std::vector<uint8_t>(frame.pixels->size())};
  std::ranges::transform(*frame.pixels, packet.bytes.begin(),
                         [](uint16_t pixel) { return static_cast<uint8_t>(pixel); });
  return packet;
}

// Interpolates between neighbouring breakpoints: 42.5 degrees is place 11.5, halfway from 134 to
// 146, so the code is 140. The ends are handled first, which keeps segment + 1 inside the table.
uint8_t Imx590::TemperatureCode() const {
  const double place = (temperature_ - kCodeFloor) / kDegreesPerBreakpoint;
  if (place <= 0) {
    return kBreakpoints.front();
  }
  if (place >= kBreakpoints.size() - 1) {
    return kBreakpoints.back();
  }
  const auto segment = static_cast<size_t>(place);
  const double low = kBreakpoints[segment];
  const double high = kBreakpoints[segment + 1];
  return static_cast<uint8_t>(std::lround(low + (place - segment) * (high - low)));
}

}  // namespace sim

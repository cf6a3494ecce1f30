/*
 * Answers the sensor's I2C traffic and turns register writes into actions. WriteByte hands each
 * data byte to Store, which puts it in the open bank copy or the register array; Written then
 * starts what that register controls, such as a bank command, a trigger or a timer. Register works
 * out on each read what depends on time or state. The constructor ties the stream's callbacks to
 * latching and rendering, then calls Reset, as a power change does.
 */
#include "sim/devices/tof_sensor/imx590.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {
namespace {

constexpr uint8_t kNoBank = 4;
constexpr unsigned kSlots = 4;
constexpr uint16_t kNominalMultiplier = 800;
constexpr uint8_t kLinkMaintenance = 'M';
constexpr uint8_t kLinkStreamingOn = 3;
constexpr uint8_t kLinkStreamingOff = 1;
constexpr uint8_t kPageReady = 0x01;

}  // namespace

Imx590::Imx590(Clock& clock, std::string name, Revision revision)
    : clock_(clock),
      revision_(revision),
      stream_(clock, std::move(name)),
      first_latch_timer_(clock, [this] { FirstLatch(); }),
      readout_timer_(clock, [this] { ReadoutDone(); }),
      temperature_timer_(clock, [this] { registers_[kTemperatureCode] = TemperatureCode(); }),
      page_timer_(clock, [this] {
        // The page number is read as the load ends. Page 31 covers bytes 1984 to 2047, the last of
        // the memory, so page 32 and above give zeros.
        const unsigned first = registers_[kPageNumber] * kPageBytes;
        for (unsigned n = 0; n < kPageBytes; ++n) {
          registers_[kPageData + n] = first + n < kCalibrationBytes ? calibration_[first + n] : 0;
        }
        registers_[kPageStatus] |= kPageReady;
      }) {
  stream_.render = [this](const SensorFrame& frame) { return BeginFrame(frame); };
  stream_.secondary = [this](const SensorFrame& frame) { return Secondary(frame); };
  stream_.SetLatch(
      [](const SensorFrame& frame) {
        // One less than the period in lines: a frame of 258 lines gives 257, so the next frame is
        // settled before its V-sync.
        return static_cast<uint32_t>(
                   VirtualSensor::FramePeriod(frame.mode, frame.settings.frame_lines) /
                   frame.mode.line_time) -
               1;
      },
      [this](const SensorFrame&) {
        // With no frame to follow, the stream stops and the phase goes back to idle, so that no
        // cycle counts as running.
        if (!LatchNext()) {
          stream_.Stop();
          phase_ = Phase::kIdle;
          tbc_count_ = 0;
        }
      });
  Reset();
}

unsigned Imx590::bank_bytes() const {
  return revision_ == Revision::kEs1 ? kBankBytesEs1 : kBankBytes;
}

SensorMode Imx590::Mode() const {
  return {.width = width_,
          .height = height_,
          .bits = 8,
          .line_time = kLineTime,
          .frame_lines = height_ + 2,
          .embedded_lines = 0,
          .embedded_bytes = 0,
          .embedded_id = 0,
          .pixel_clock_hz = 0};
}

// Stream and timers stop first, so that no callback from before can write into the fresh
// registers. The observations go too, but frame size, temperature, both calibration memories and
// the faults a test has set up stay.
void Imx590::Reset() {
  stream_.Halt();
  strobe.Lower();
  first_latch_timer_.Cancel();
  readout_timer_.Cancel();
  temperature_timer_.Cancel();
  page_timer_.Cancel();
  std::ranges::fill(registers_, 0);
  for (auto& bank : banks_) {
    bank.fill(0);
  }
  registers_[kStandby] = 1;
  registers_[kPllMultiplier] = static_cast<uint8_t>(kNominalMultiplier >> 8);
  registers_[kPllMultiplier + 1] = static_cast<uint8_t>(kNominalMultiplier);
  // Value 4 is the first that names no bank, so a trigger makes no frames until the sequence is
  // written.
  std::fill_n(&registers_[kTbcSequence], kSlots, kNoBank);
  registers_[kLinkState] = kLinkMaintenance;
  update_.reset();
  shown_bank_ = 0;
  busy_until_ = 0;
  pointer_.Reset();
  phase_ = Phase::kIdle;
  pending_ = false;
  in_tail_ = false;
  cycle_frames_ = 0;
  next_slot_ = 0;
  tbc_count_ = 0;
  cycles_ = 0;
  latched_.reset();
  current_.reset();
  writes_.clear();
  commits_.clear();
  frames_.clear();
  writes_while_busy_ = 0;
  stray_bank_writes_ = 0;
  ignored_triggers_ = 0;
  stream_.SetMode(Mode());
}

void Imx590::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  powered_ = on;
  Reset();
}

void Imx590::SetFrameSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || height + 2 > 0xFFFF) {
    Fail("sensor {}: no frames of {} x {}", stream_.name(), width, height);
  }
  width_ = width;
  height_ = height;
}

void Imx590::RefuseReads(unsigned count, std::optional<uint16_t> reg) {
  reads_to_refuse_ = count;
  refused_read_ = reg;
}

// Goes past Store and Written, so it sets off no action and leaves no entry in writes_.
void Imx590::Poke(uint16_t reg, uint8_t value) { registers_[reg] = value; }

bool Imx590::enabled() const {
  return powered_ && (registers_[kStandby] & 1) == 0 && (registers_[kCaptureEnable] & 1) != 0;
}

uint8_t Imx590::tbc_count() const { return tbc_count_; }

std::span<const uint8_t, Imx590::kBankBytes> Imx590::Bank(unsigned bank) const {
  return banks_.at(bank);
}

// The bus.

bool Imx590::Start(bool read) {
  if (!powered_) {
    return false;
  }
  if (!read) {
    pointer_.BeginWrite();
    return true;
  }
  // Only the address at which a read starts is compared: with 0x01E4 refused, a burst from 0x01E0
  // that runs across it is answered and uses up none of the count.
  if (reads_to_refuse_ != 0 && (!refused_read_ || *refused_read_ == pointer_.address())) {
    --reads_to_refuse_;
    return false;
  }
  return true;
}

bool Imx590::WriteByte(uint8_t byte) {
  if (!powered_) {
    return false;
  }
  if (const std::optional<uint16_t> reg = pointer_.Take(byte)) {
    Store(*reg, byte);
  }
  return true;
}

uint8_t Imx590::ReadByte() {
  if (!powered_) {
    return 0xFF;  // nobody drives the line
  }
  return Register(pointer_.NextRead());
}

void Imx590::Stop() { pointer_.End(); }

uint8_t Imx590::Register(uint16_t reg) const {
  const unsigned offset = reg - kBankWindow;
  // On ES1 the window ends at 0x0951, so 0x0952 to 0x0963 fall through to the plain registers.
  if (reg >= kBankWindow && offset < bank_bytes()) {
    return update_ ? update_->copy[offset] : banks_[shown_bank_][offset];
  }
  switch (reg) {
    case kIdentityRegister:
      return static_cast<uint8_t>(kIdentity >> 8);
    case kIdentityRegister + 1:
      return static_cast<uint8_t>(kIdentity);
    case kRevisionRegister:
      return static_cast<uint8_t>(revision_);
    case kLinkStreaming:
      return enabled() ? kLinkStreamingOn : kLinkStreamingOff;
    case kTbcCount:
      return tbc_count_;
    case kTbcBusy:
      // Compared with the clock, so no timer has to clear it; at busy_until_ itself it already
      // reads 0 unless held.
      return busy_held_ || clock_.Now() < busy_until_ ? 1 : 0;
    default:
      return registers_[reg];
  }
}

void Imx590::Store(uint16_t reg, uint8_t value) {
  writes_.push_back({clock_.Now(), reg, value});
  const unsigned offset = reg - kBankWindow;
  if (reg >= kBankWindow && offset < bank_bytes()) {
    if (!update_) {
      ++stray_bank_writes_;
      return;
    }
    if (clock_.Now() < busy_until_) {
      ++writes_while_busy_;
    }
    update_->copy[offset] = value;
    return;
  }
  switch (reg) {
    case kIdentityRegister:
    case kIdentityRegister + 1:
    case kRevisionRegister:
    case kLinkStreaming:
    case kTbcCount:
    case kTbcBusy:
      return;  // read only
    default:
      // Must come before Written, which reads the value back from the array.
      registers_[reg] = value;
      Written(reg);
  }
}

void Imx590::Written(uint16_t reg) {
  const uint8_t value = registers_[reg];
  switch (reg) {
    case kBankCommand + 3:
      BankCommand();
      break;
    case kStandby:
    case kCaptureEnable:
    case kFreeRun:
      EnableChanged();
      break;
    // The value is tested, not a change of it, so writing 1 twice triggers twice with no 0
    // between.
    case kSyncTrigger:
      if ((value & 1) != 0) {
        Trigger();
      }
      break;
    case kTemperatureStart:
      if ((value & 1) != 0) {
        temperature_timer_.Start(kTemperatureTime);
      }
      break;
    case kPageControl:
      registers_[kPageStatus] &= static_cast<uint8_t>(~kPageReady);
      if ((value & 1) != 0) {
        page_timer_.Start(kPageLoadTime);
      }
      break;
    // The data window still holds the page loaded before, so it no longer counts as ready.
    case kPageNumber:
      registers_[kPageStatus] &= static_cast<uint8_t>(~kPageReady);
      break;
    default:
      break;
  }
}

}  // namespace sim

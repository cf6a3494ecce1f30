/*
 * Models the chip as an I2C target in which a write gathers a 16-bit address and then one 32-bit
 * word, and a read plays back bytes copied when it starts. A finished word goes through Written,
 * which logs it, stores it and lets a few addresses change the state: unlocked, powered on, or
 * waiting for the second start word. A measurement is a timer whose expiry latches the count and
 * sets the done flag, so a reader polls for its end. Losing or gaining power passes through
 * Forget, which also cancels a running measurement.
 */
#include "sim/devices/projector/kelva.h"

#include <algorithm>
#include <cmath>

#include "irisk/abi/projector_module.h"

namespace sim {
namespace {

namespace reg = irisk::projector::kelva;

constexpr uint32_t kCountMask = 0xFFFFF;

void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
}

}  // namespace

std::array<uint8_t, 216> Kelva::DefaultOtp() {
  std::array<uint8_t, 216> otp{};
  otp[0] = 6;     // version
  otp[2] = 0x2A;  // integrator 5, platform 2
  constexpr uint8_t kComponents[] = {0x24, 0x45, 0x66, 0x87, 0xA8, 0xC9, 0xEA};
  std::copy(std::begin(kComponents), std::end(kComponents), otp.begin() + 3);
  otp[11] = 0x50;  // build
  otp[12] = 0x12;
  for (int i = 0; i < 11; ++i) {
    otp[20 + i] = static_cast<uint8_t>(0x11 * (i + 1));  // FOL
    otp[46 + i] = static_cast<uint8_t>(0x30 + 7 * i);    // unique ID
  }
  otp[61] = 0x2C;  // station
  // Emitter records, packed decimal: 940.25 nm, 1.234 nm wide, at 25.00 C, 1500 mW.
  constexpr uint8_t kEmitter[] = {0x40, 0x25, 0x12, 0x34, 0x25, 0x00, 0x15, 0x00};
  // The 8-byte records fill bytes 80 to 111; bytes that nothing here sets stay 0.
  for (int record = 0; record < 4; ++record) {
    std::copy(std::begin(kEmitter), std::end(kEmitter), otp.begin() + 80 + 8 * record);
  }
  return otp;
}

Kelva::Kelva(Clock& clock, std::string name)
    : clock_(clock), name_(std::move(name)), measurement_(clock, [this] {
        // The count is worked out when the timer expires, so a capacitance changed during the
        // measurement is the one counted.
        count_ = Count();
        done_ = true;
        ++measurements_;
        clock_.Trace(name_, "measured {}", count_);
      }) {}

// With x 20 and y 30 the scale is about 1.8187, so a capacitance of 1000 counts 550. The clamp
// comes before the cast because converting a negative or too large double to an unsigned integer
// is undefined.
uint32_t Kelva::Count() const {
  const double x = kTrimX;
  const double y = kTrimY;
  const double scale = (0.04 * x + (0.989 * y - x) * 0.04 / 600 * 200) * 1.957842912754752;
  const double count = std::round(capacitance / scale);
  return static_cast<uint32_t>(std::clamp(count, 0.0, double{kCountMask}));
}

void Kelva::Forget() {
  measurement_.Cancel();
  on_ = false;
  unlocked_ = false;
  first_start_word_ = false;
  done_ = false;
  count_ = 0;
  control_a_ = 0;
  words_.clear();
  written_ = 0;
  reading_.clear();
  read_at_ = 0;
}

void Kelva::SetPowered(bool on) {
  if (on == powered_) {
    return;
  }
  Forget();
  // The log is emptied when power comes, not when it goes, so it can still be read after a
  // power-off.
  if (on) {
    writes_.clear();
  }
  powered_ = on;
}

bool Kelva::Start(bool read) {
  if (!powered_) {
    return false;
  }
  if (read) {
    reading_ = Block(address_);
    read_at_ = 0;
  } else {
    written_ = 0;
    word_ = 0;
  }
  return true;
}

bool Kelva::WriteByte(uint8_t byte) {
  const unsigned place = written_++;
  if (place < 2) {
    address_ = static_cast<uint16_t>(place == 0 ? byte << 8 : address_ | byte);
    return true;
  }
  word_ = word_ << 8 | byte;
  // The sixth byte completes the word. A shorter write changes no register, which is how a master
  // sets just the address for a read, and bytes after the sixth are ignored.
  if (place == 5) {
    Written(address_, word_);
  }
  return true;
}

uint8_t Kelva::ReadByte() { return read_at_ < reading_.size() ? reading_[read_at_++] : 0; }

void Kelva::Stop() { written_ = 0; }

std::vector<uint8_t> Kelva::Block(uint16_t address) const {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
  // Only the first address of a page matches; offset sums the sizes of the pages before it, so
  // 0x4400 starts at byte 128.
  for (size_t page = 0; page < std::size(reg::kOtpPages); ++page) {
    if (address == reg::kOtpPages[page]) {
      bytes.assign(otp.begin() + offset, otp.begin() + offset + reg::kOtpPageBytes[page]);
      return bytes;
    }
    offset += reg::kOtpPageBytes[page];
  }
  switch (address) {
    case reg::kIdentity:
      bytes.assign(std::begin(reg::kIdentityBytes), std::end(reg::kIdentityBytes));
      break;
    case reg::kStatus:
      AppendWord(bytes, status & 0x3FF);
      break;
    case reg::kDone:
      AppendWord(bytes, done_ ? 1 : 0);
      break;
    case reg::kCount:
      AppendWord(bytes, count_ & kCountMask);
      break;
    case reg::kTrims:
      AppendWord(bytes, kTrimX | kTrimY << 10);
      break;
    case reg::kThresholds:
    case reg::kThresholds + 0x20:
    case reg::kThresholds + 0x40: {
      // The four 20-bit values as one 96-bit number, the first at bit 0, in three words.
      const uint64_t t0 = thresholds[0] & kCountMask, t1 = thresholds[1] & kCountMask;
      const uint64_t t2 = thresholds[2] & kCountMask, t3 = thresholds[3] & kCountMask;
      // The shift by 60 keeps just the low 4 bits of t3; its other 16 make the third word. The
      // default 0x45678 puts 8 at the top of the second word (0x83456723) and leaves 0x4567 for
      // the third.
      const uint64_t low = t0 | t1 << 20 | t2 << 40 | t3 << 60;  // bits 0-63
      const uint32_t words[3] = {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
                                 static_cast<uint32_t>(t3 >> 4)};
      AppendWord(bytes, words[(address - reg::kThresholds) / 0x20]);
      break;
    }
    default: {
      const auto word = words_.find(address);
      AppendWord(bytes, word != words_.end() ? word->second : 0);
      break;
    }
  }
  return bytes;
}

void Kelva::Written(uint16_t address, uint32_t word) {
  // Logged before any check, so words that the state machine ignores appear too.
  writes_.push_back({clock_.Now(), address, word});
  words_[address] = word;
  switch (address) {
    case reg::kUnlock:
      unlocked_ = unlocked_ || word == reg::kUnlockWord;
      break;
    case reg::kControlA:
      control_a_ = word;
      break;
    case reg::kControlB:
      if (armed() || !unlocked_) {
        break;
      }
      if (control_a_ == reg::kPowerOnA && word == reg::kPowerOnB) {
        on_ = true;
      } else if (control_a_ == reg::kPowerOffA && word == reg::kPowerOffB) {
        on_ = false;
        measurement_.Cancel();
      } else if (control_a_ == reg::kMeasureA && word == reg::kMeasureB && on_) {
        StartMeasurement();
      }
      break;
    case reg::kArmedStart1:
      first_start_word_ = armed() && word == reg::kArmedStartWord1;
      break;
    case reg::kArmedStart2:
      if (first_start_word_ && word == reg::kArmedStartWord2) {
        StartMeasurement();
      }
      // The second address uses up the first word whatever it brings, so each armed start needs
      // both words again.
      first_start_word_ = false;
      break;
    default:
      break;
  }
}

void Kelva::StartMeasurement() {
  done_ = false;
  measurement_.Start(kMeasureTime);
}

}  // namespace sim

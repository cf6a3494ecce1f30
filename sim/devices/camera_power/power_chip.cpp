#include "sim/devices/camera_power/power_chip.h"

#include <fmt/format.h>

#include <algorithm>

namespace sim {

void PowerChip::Record(std::string text) {
  changes_.push_back(std::move(text));
  if (on_change) {
    on_change(changes_.back());
  }
}

Quib::Quib() : PowerChip(2, kBuckReadBack + 1) { chip.registers[kStatus] = 0x02; }

double Quib::BuckMillivolts() const {
  return (chip.registers[kControl] & 1) != 0 ? 1440 + 7.5 * chip.registers[kBuckCode] : 0;
}

void Quib::Written(uint32_t reg) {
  switch (reg) {
    case kPin:
      Record(fmt::format("Quib pin {}", PinLevel() ? "on" : "off"));
      break;
    case kBuckCode:
      chip.registers[kBuckReadBack] = chip.registers[kBuckCode];
      Record(fmt::format("Quib buck {:g} mV", 1440 + 7.5 * chip.registers[kBuckCode]));
      break;
    case kControl:
      Record(fmt::format("Quib buck {}", (chip.registers[kControl] & 1) != 0 ? "on" : "off"));
      break;
    case kBuckReadBack:
      chip.registers[kBuckReadBack] = chip.registers[kBuckCode];
      break;
    default:
      break;
  }
}

Ncp6904c::Ncp6904c(const Clock* clock)
    : PowerChip(1, kWindowData + kWindowDataBytes), time_(clock) {
  chip.registers[kId] = kIdentity;
  chip.read_only = kId;
  chip.on_read = [this](uint32_t reg) { BeforeRead(reg); };
}

void Ncp6904c::Fetch() {
  memory.BeginAccess(false, window_);
  for (unsigned i = 0; i < kWindowDataBytes; ++i) {
    fetched_[i] = memory.Read(window_ + i);
    memory.CountByte();
    chip.registers[kWindowData + i] = 0xFF;
  }
  window_ = (window_ + kWindowDataBytes) % kMemoryBytes;
  fetched_at_ = time_ != nullptr ? time_->Now() : 0;
  fetch_pending_ = true;
  BeforeRead(0);
}

void Ncp6904c::BeforeRead(uint32_t reg) {
  const bool done = time_ == nullptr || time_->Now() >= fetched_at_ + kFetchTime;
  if (fetch_pending_ && done) {
    std::copy(std::begin(fetched_), std::end(fetched_), chip.registers.begin() + kWindowData);
    fetch_pending_ = false;
  }
  if (fetch_pending_ && reg >= kWindowData && reg < kWindowData + kWindowDataBytes) {
    ++early_reads;
  }
}

uint32_t Ncp6904c::ClockHz() const {
  const uint8_t clock = chip.registers[kClock];
  return (clock & 0x04) != 0 ? 24'000'000u >> (clock & 0x03) : 0;
}

void Ncp6904c::Written(uint32_t reg) {
  const uint8_t value = chip.registers[reg];
  switch (reg) {
    case kLdos:
      for (unsigned ldo = 1; ldo <= 4; ++ldo) {
        if (((value ^ ldos_) >> (ldo - 1) & 1) != 0) {
          Record(fmt::format("NCP6904C LDO {} {}", ldo, LdoOn(ldo) ? "on" : "off"));
        }
      }
      ldos_ = value;
      return;
    case kClock:
      if ((value & 0x07) != (clock_ & 0x07)) {
        const uint32_t hz = ClockHz();
        Record(hz != 0 ? fmt::format("NCP6904C clock {} MHz", hz / 1'000'000.0)
                       : std::string("NCP6904C clock off"));
      }
      clock_ = value;
      return;
    case kMisc:
      if ((value & 0x03) != (misc_ & 0x03)) {
        Record(fmt::format("NCP6904C GPIO {:#04x}", value & 0x03));
      }
      misc_ = value;
      return;
    case kWindowLow:
      window_ = (window_ & 0x300) | value;
      return;
    case kWindowHigh:
      window_ = (window_ & 0xFF) | (value & 0x03u) << 8;
      return;
    case kWindowCommand:
      if (value == kFetchCommand) {
        Fetch();
      }
      return;
    case kPwm2:
      Record(fmt::format("NCP6904C LED duty {}",
                         (chip.registers[kPwm2] & 0x03) << 8 | chip.registers[kPwm1]));
      return;
    default:
      if (reg >= kLdoSettings && reg < kLdoSettings + 4) {
        Record(fmt::format("NCP6904C LDO {} setting {:#04x}", reg - kLdoSettings + 1, value));
      }
      return;
  }
}

Cd3710::Cd3710() : PowerChip(1, 0x100) {
  chip.registers[0x00] = kIdentity[0];
  chip.registers[0x01] = kIdentity[1];
  chip.registers[kMaxPositive] = kMaxPositiveCode;
  chip.registers[kMaxNegative] = kMaxNegativeCode >> 8;
  chip.registers[kMaxNegative + 1] = kMaxNegativeCode & 0xFF;
  std::copy(std::begin(kRunningState), std::end(kRunningState),
            chip.registers.begin() + kStateMachine);
}

void Cd3710::Fault(unsigned index, uint8_t bits) {
  faults_[index] |= bits;
  chip.registers[kFaults + index] = faults_[index];
}

void Cd3710::Written(uint32_t reg) {
  switch (reg) {
    case 0x00:
    case 0x01:
      chip.registers[reg] = kIdentity[reg];
      return;
    case kMaxPositive:
      chip.registers[reg] = kMaxPositiveCode;
      return;
    case kMaxNegative:
    case kMaxNegative + 1:
      chip.registers[reg] = reg == kMaxNegative ? kMaxNegativeCode >> 8 : kMaxNegativeCode & 0xFF;
      return;
    case kFaults:
    case kFaults + 1:
    case kFaults + 2:
      faults_[reg - kFaults] &= static_cast<uint8_t>(~chip.registers[reg]);
      chip.registers[reg] = faults_[reg - kFaults];
      return;
    case kStateMachine:
    case kStateMachine + 1:
    case kStateMachine + 2:
      chip.registers[reg] = kRunningState[reg - kStateMachine];
      return;
    case kControl:
      break;
    default:
      return;
  }
  const uint8_t control = chip.registers[kControl];
  if ((control & 0x80) != 0 && positive_ != chip.registers[kPositive]) {
    positive_ = chip.registers[kPositive];
    Record(fmt::format("CD3710 positive {:g} mV", PositiveMillivolts()));
  }
  const uint16_t negative =
      static_cast<uint16_t>((chip.registers[kNegative] & 1) << 8 | chip.registers[kNegative + 1]);
  if ((control & 0x40) != 0 && negative_ != negative) {
    negative_ = negative;
    Record(fmt::format("CD3710 negative {:g} mV", NegativeMillivolts()));
  }
}

}  // namespace sim

/*
 * Simulates a laser driver chip on top of a register file: reads of the converter, headroom, fault
 * and state registers are computed here, and the rest are left to the register file. Power,
 * strobe, latched faults and writes to the intensity or enable register all lead to Update, which
 * alone decides whether the laser is lit. Light then carries a change to the heat model and, if
 * one is attached, to the emission record. The heat feeds back into the temperatures that the
 * converter channels report.
 */
#include "sim/devices/laser/gosk.h"

#include <algorithm>
#include <cmath>

#include "sim/core/error.h"

namespace sim {
namespace {

using Identity = RegisterFileChip::Identity;

constexpr double kNtcBeta = 3350.5, kNtcOhmsAt25 = 10000, kNtcPullUp = 15000, kDivider = 1.8;

// The fault and state registers appear here with 0, but Read answers for them from the live state.
std::vector<Identity> IdentityOf(const Gosk::Options& options) {
  return {{gosk::kIdentity, 0x0E},
          {gosk::kIdentity + 1, 0x75},
          {gosk::kRevision, options.revision[0]},
          {gosk::kRevision + 1, options.revision[1]},
          {gosk::kTrimSelect, options.trim_select},
          {gosk::kSupplyCode, options.supply_code},
          {gosk::kModuleType, options.module_type},
          {gosk::kArming, options.armed ? gosk::kArmed : uint8_t{0}},
          {gosk::kBrick, 0},
          {gosk::kFaults, 0},
          {gosk::kFaults + 1, 0},
          {gosk::kFaults + 2, 0},
          {gosk::kFsm, 0}};
}

uint16_t Code(double volts, double full_scale) {
  // Written as a negation so that NaN gives 0 too. Above that the code is rounded and capped at
  // 1023: half of full scale is 511.5 and becomes 512.
  if (!(volts > 0)) {
    return 0;
  }
  return static_cast<uint16_t>(std::min(std::round(volts / full_scale * 1023), 1023.0));
}

}  // namespace

Gosk::Gosk(Clock& clock, std::string name, Options options)
    : clock_(clock),
      name_(std::move(name)),
      options_(options),
      chip_(clock, name_, {}, IdentityOf(options),
            {{gosk::kBankFields, options.bank_fields[0]},
             {gosk::kBankFields + 1, options.bank_fields[1]}}),
      heat_(clock, options.heat) {
  chip_.on_read = [this](uint32_t reg) { return Read(reg); };
  chip_.on_write = [this](uint32_t reg, uint32_t value) { Written(reg, value); };
  strobe.OnChange([this](bool) { Update(); });
}

void Gosk::SetPowered(bool on) {
  chip_.SetPowered(on);
  if (on) {
    // Latched faults last until power is switched on again, so the laser stays dark until then.
    faults_ = {};
    adc_ready_ = 0;
    headroom_selection_ = 0;
  }
  Update();
}

void Gosk::Latch(uint8_t reg, uint8_t bits) {
  if (reg < gosk::kBrick || reg > gosk::kFaults + 2) {
    Fail("{}: register {:#x} holds no faults", name_, reg);
  }
  if (!powered()) {
    return;
  }
  // The first fault register keeps only its low six bits: 0xFF latches as 0x3F. The Update below
  // puts out a lit laser.
  faults_[reg - gosk::kBrick] |= reg == gosk::kBrick ? bits & 0x3F : bits;
  clock_.Trace(name_, "fault {:#x} |= {:#x}", reg, bits);
  Update();
}

bool Gosk::faulted() const {
  return std::ranges::any_of(faults_, [](uint8_t bits) { return bits != 0; });
}

double Gosk::NtcOhms(double celsius) {
  // The beta equation of a thermistor: 25 degrees makes the exponent 0 and gives 10,000 ohms, and
  // a hotter part has less resistance.
  return kNtcOhmsAt25 * std::exp(kNtcBeta * (1 / (celsius + 273.15) - 1 / 298.15));
}

double Gosk::ChannelVolts(unsigned channel) const {
  const double celsius = heat_.Celsius();
  switch (channel) {
    case 0: {
      const bool first_set = chip_.Value(gosk::kTrimSelect) < 0x20;
      return first_set ? 0.7849 + 0.00504 * celsius : 0.8122 + 0.00516 * celsius;
    }
    case 1: {
      const double pull_up = options_.module_revision < 64 ? 60400 : 25000;
      // The voltage falls as the trace's resistance grows: 0 ohms gives 1.8 V, a resistance equal
      // to pull_up gives 0.9 V, and a broken trace gives 0.
      return std::isinf(options_.trace_ohms) ? 0
                                             : kDivider * pull_up / (options_.trace_ohms + pull_up);
    }
    case 3:
      return options_.monitor_volts;
    case 4: {
      const double ohms = NtcOhms(celsius);
      return kDivider * ohms / (ohms + kNtcPullUp);
    }
    case 8:
      // Code 5 stands for 5 V and reads as 1 V here.
      return (chip_.Value(gosk::kSupplyCode) * 0.05 + 4.75) / 5;
    default:
      return 0;
  }
}

// Computed at each read and not stored when the conversion starts, so it follows the temperature
// of that moment.
uint16_t Gosk::AdcCode() const { return Code(ChannelVolts(adc_channel_), kFullScaleVolts); }

std::optional<uint32_t> Gosk::Read(uint32_t reg) {
  const bool busy = adc_stuck_busy || clock_.Now() < adc_ready_;
  switch (reg) {
    case gosk::kAdc:
      // The top two bits of the result share this byte with the busy flag and read as 0 while
      // busy. Code 0x2A5 reads as 0x02, then 0xA5.
      return (busy ? gosk::kAdcBusy : 0u) | (busy ? 0u : AdcCode() >> 8);
    case gosk::kAdc + 1:
      return busy ? 0u : AdcCode() & 0xFFu;
    case gosk::kHeadroom:
      // Split the other way round from the converter: the low two bits come first, then the upper
      // eight. Code 0x2A5 reads as 1, then 0xA9.
      return Code(options_.headroom_volts * 0.75, kFullScaleVolts) & 3u;
    case gosk::kHeadroom + 1:
      return Code(options_.headroom_volts * 0.75, kFullScaleVolts) >> 2;
    case gosk::kFsm:
      // A fault hides the enabled state.
      return faulted() ? gosk::kFsmFault : enabled() ? gosk::kFsmEnabled : gosk::kFsmStandby;
    default:
      if (reg >= gosk::kBrick && reg <= gosk::kFaults + 2) {
        return faults_[reg - gosk::kBrick];
      }
      return std::nullopt;
  }
}

void Gosk::Written(uint32_t reg, uint32_t value) {
  switch (reg) {
    case gosk::kAdc:
      if ((value & gosk::kAdcStart) != 0) {
        // The channel is in bits 2 to 6, so 0x10 selects channel 4. A new start also restarts the
        // busy time.
        adc_channel_ = (value & 0x7F) >> 2;
        adc_ready_ = clock_.Now() + kAdcTime;
      }
      break;
    case gosk::kHeadroom:
      headroom_selection_ = static_cast<uint8_t>(value);
      break;
    case gosk::kIntensity:
    case gosk::kEnable:
      Update();
      break;
    default:
      break;
  }
}

void Gosk::Update() {
  const bool strobed = !options_.strobe_wired || strobe.IsRaised();
  const bool on = powered() && enabled() && intensity() > 0 && !faulted() && strobed;
  // A new intensity while lit ends the current emission and begins another, so each recorded
  // emission has a single code. If nothing relevant changed, neither branch runs.
  if (lit_ && (!on || intensity() != lit_code_)) {
    Light(false);
  }
  if (on && !lit_) {
    Light(true);
  }
}

void Gosk::Light(bool on) {
  lit_ = on;
  if (!on) {
    heat_.SetPower(0);
    if (emissions != nullptr) {
      emissions->End(emission_);
    }
    return;
  }
  lit_code_ = intensity();
  const double milliamps = lit_code_ * kMilliampsPerCode;
  // Without a wired strobe the heat is scaled by an assumed duty, while the emission is still
  // recorded with the full current.
  const double duty = options_.strobe_wired ? 1 : options_.duty_without_strobe;
  heat_.SetPower(milliamps / 1000 * kForwardVolts * duty);
  if (emissions != nullptr) {
    emission_ = emissions->Begin(name_, 0, lit_code_, milliamps);
  }
}

}  // namespace sim

// The status LED on the NCP6904C's PWM: smoothing towards the target brightness, the module's
// correction and the debug overrides.

#include "irisk/drivers/board/CLEDDriverNCP6904C.h"

#include <algorithm>

#include "irisk/drivers/board/CPowerSupplyNCP6904C.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

/// The raw calibration value of a factor of 1.0, and the range that a raw value is held to.
constexpr uint32_t kUnitRaw = 1024;
constexpr uint32_t kMinimumRaw = 512;
constexpr uint32_t kMaximumRaw = 1280;
/// The duty of a dark LED and the span above it at full brightness: 51 to 1022.
constexpr uint32_t kDutyFloor = 51;
constexpr uint32_t kDutySpan = 972;
/// A raw calibration value's default duty: this divided by the value.
constexpr uint32_t kDefaultDutyScale = 785664;

}  // namespace

CLEDDriverNCP6904C::CLEDDriverNCP6904C(const char* name, CPowerSupplyNCP6904C* supply)
    : CLEDDriver(name, supply, 0u), supply_(supply) {}

void CLEDDriverNCP6904C::Info() const {
  CLEDDriver::Info();
  InfoPrint("  Correction Factor = %01d.%03d\n", correctionFactor_ >> 14,
            ((correctionFactor_ & 0x3FFF) * 1000) >> 14);
}

void CLEDDriverNCP6904C::StateClear() {
  state_ = 0;
  manualBrightness_ = 0;
  luxOverride_ = kNoOverride;
  correctionOverride_ = kNoOverride;
  overridePending_ = 0;
  debugPrint_ = 0;
}

int CLEDDriverNCP6904C::Init() {
  // Frequency code 0 changes nothing, and refreshes the supply's copy of the PWM registers.
  supply_->setPwmFreq(kNCP6904CPwmFrequencyKeep);
  StateClear();
  return 1;
}

uint16_t CLEDDriverNCP6904C::Target() const {
  if (manualBrightness_ != 0) {
    return manualBrightness_;
  }
  const int32_t lux = ambientLux_;
  if (lux < kDarkLux) {
    return 0;
  }
  if (lux > kFullLux) {
    return 0xFFFF;
  }
  return static_cast<uint16_t>((lux * 65535 - kDarkLux * 65535) / (kFullLux - kDarkLux));
}

int CLEDDriverNCP6904C::brightnessChange() {
  // A quarter of the way to the target each step.
  const auto next = static_cast<uint16_t>((Target() >> 2) + ((3u * state_) >> 2));
  if (next == state_ && overridePending_ == 0) {
    return 1;
  }
  overridePending_ = 0;
  SetBrightness(next);
  state_ = next;
  return 1;
}

int CLEDDriverNCP6904C::updateLED() { return brightnessChange(); }

int CLEDDriverNCP6904C::SetBrightness(uint16_t brightness) {
  const uint32_t factor =
      correctionOverride_ != kNoOverride ? correctionOverride_ : correctionFactor_;
  // A factor above 1.0 brightens only up to full: beyond it the duty would wrap to dark.
  const uint32_t corrected = std::min<uint32_t>((factor * brightness) >> 14, 0xFFFF);
  const uint32_t duty = ((corrected * kDutySpan) >> 16) + kDutyFloor;
  if (debugPrint_ != 0) {
    vrm::CLogger::Print("NVM correction factor : %x \n", correctionFactor_);
    vrm::CLogger::Print("override correction factor : %x \n", correctionOverride_);
    vrm::CLogger::Print("Ambient Lux : %x \n", ambientLux_);
    vrm::CLogger::Print("est LED brightNess : %x \n", brightness);
    vrm::CLogger::Print("corrected_Bightness : %x \n", corrected);
    vrm::CLogger::Print("DutyCycle : %x \n", duty);
  }
  supply_->setPwmDuty(static_cast<uint16_t>(duty));
  return 1;
}

int CLEDDriverNCP6904C::CorrectionFactorSet(uint16_t factor) {
  correctionFactor_ = factor;
  return 1;
}

uint16_t CLEDDriverNCP6904C::CalculateCilCorrectionFactor(uint16_t raw) {
  uint32_t value = raw == 0 || raw == 0xFFFF ? kUnitRaw : raw;
  value = std::clamp(value, kMinimumRaw, kMaximumRaw);
  // 2^24 / raw, rounded to the nearest.
  return static_cast<uint16_t>(((uint32_t{1} << 30) / value + 32) >> 6);
}

int CLEDDriverNCP6904C::SetPMUDefaultPWMDuty(uint16_t raw) {
  const uint32_t duty = raw == 0 ? 0 : kDefaultDutyScale / raw;
  supply_->setPwmDuty(static_cast<uint16_t>(duty));
  return 1;
}

int CLEDDriverNCP6904C::setManBrightness(uint16_t brightness) {
  manualBrightness_ = brightness;
  return 1;
}

int CLEDDriverNCP6904C::setAmbientLux(uint16_t lux) {
  if (luxOverride_ == kNoOverride) {
    ambientLux_ = lux;
  }
  return 1;
}

int CLEDDriverNCP6904C::setDebugOverrides(uint8_t print, uint16_t lux, uint16_t correction) {
  debugPrint_ = print != 0 ? 1 : 0;
  luxOverride_ = lux;
  if (lux != kNoOverride) {
    ambientLux_ = lux;
    overridePending_ = 1;
    vrm::CLogger::Print("using OVERRIDE Ambient Lux !!!! : %x\n", lux);
  } else {
    vrm::CLogger::Print("using Ambient Lux estimate from AE loop \n");
  }
  correctionOverride_ = correction;
  if (correction != kNoOverride) {
    correctionOverride_ = CalculateCilCorrectionFactor(correction);
    overridePending_ = 1;
    vrm::CLogger::Print("Using OVERRIDE LED correction factor !!!!\n");
    vrm::CLogger::Print("raw override NVM LED Cal value = %x\n", correction);
  } else {
    vrm::CLogger::Print("Using NVM LED correction factor\n");
  }
  if (overridePending_ != 0) {
    updateLED();
  }
  return 1;
}

}  // namespace irisk

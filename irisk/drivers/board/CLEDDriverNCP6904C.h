// The camera's status LED on the NCP6904C power IC's PWM output. Each update moves the brightness
// a quarter of the way towards its target (the manual brightness, or one that grows with the
// ambient light from 50 to 300 lux), corrects it by the module's factor and writes it as the PWM
// duty. It owns no task and no lock: every call runs on the caller's task.

#pragma once

#include <cstdint>

#include "irisk/bases/CLEDDriver.h"

namespace irisk {

class CPowerSupplyNCP6904C;

class CLEDDriverNCP6904C : public CLEDDriver {
 public:
  static constexpr uint16_t kNoOverride = 0xFFFF;
  // The ambient light over which the target rises from dark to full.
  static constexpr int32_t kDarkLux = 50;
  static constexpr int32_t kFullLux = 300;

  /// A child of `supply`, which owns it.
  CLEDDriverNCP6904C(const char* name, CPowerSupplyNCP6904C* supply);

  void Info() const override;

  int Init() override;
  int SetBrightness(uint16_t brightness) override;
  int CorrectionFactorSet(uint16_t factor) override;
  int SetPMUDefaultPWMDuty(uint16_t raw) override;
  uint16_t CalculateCilCorrectionFactor(uint16_t raw) override;
  int updateLED() override;
  int setManBrightness(uint16_t brightness) override;
  uint16_t getManBrightness() override { return manualBrightness_; }
  int setDebugOverrides(uint8_t print, uint16_t lux, uint16_t correction) override;
  int setAmbientLux(uint16_t lux) override;
  int brightnessChange() override;

  uint16_t BrightnessGet() const { return state_; }
  uint16_t CorrectionFactorGet() const { return correctionFactor_; }

 protected:
  /// The brightness that the present settings aim at.
  uint16_t Target() const;
  void StateClear();

  uint16_t correctionFactor_ = kUnitFactor;
  CPowerSupplyNCP6904C* supply_;
  uint16_t state_ = 0;
  uint16_t ambientLux_ = 0;  // read before any caller sets it, so it starts dark
  uint16_t manualBrightness_ = 0;
  uint16_t luxOverride_ = kNoOverride;
  uint16_t correctionOverride_ = kNoOverride;
  uint8_t overridePending_ = 0;
  uint8_t debugPrint_ = 0;
};

}  // namespace irisk

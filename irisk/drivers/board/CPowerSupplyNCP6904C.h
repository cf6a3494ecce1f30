// The camera modules' PMIC on I2C: four LDOs, a clock output, a status LED's PWM and two GPIOs.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/CPowerSupply.h"

namespace irisk {

class CIOController;

class CPowerSupplyNCP6904C : public CPowerSupply {
 public:
  static constexpr uint16_t kAddress = 0x10;
  static constexpr uint32_t kChip = 0x6904;
  static constexpr uint8_t kIdentity = 4;
  static constexpr int kShadowRegisters = 13;

  CPowerSupplyNCP6904C(const char* name, vrm::CObject* parent, CIOController* controller);
  ~CPowerSupplyNCP6904C() override;

  /// True only when the chip's identity register reads 4.
  static bool IsAttached(CIOController* controller);

  void Info() const override;
  int Standby(bool) override { return 1; }
  int CmdInit(bool reset) override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  int TurnOnAllRail() override;
  bool TurnOnPower(uint32_t channel, ePowerRail rail) override;
  bool TurnOffPower(uint32_t channel, ePowerRail rail) override;
  bool IsPowerOn(uint32_t channel, ePowerRail rail) override;
  CObject* LedDriver() override;

  virtual int EnableClock();
  virtual int DisableClock();
  /// The output nearest below: 24, 12, 6 or 3 MHz.
  virtual uint32_t ClockFrequencySet(uint32_t hz);
  virtual int GpioSet(uint32_t pin, bool on);
  virtual int GpioRead(uint32_t pin);

 protected:
  uint16_t address_ = kAddress;
  CIOController* bus_;
  CObject* ledDriver_ = nullptr;
  uint8_t shadow_[kShadowRegisters] = {};
  uint8_t clockDivider_ = 0;
  bool powerOn_ = false;
};

}  // namespace irisk

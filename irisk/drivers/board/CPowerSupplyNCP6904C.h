// The camera module's power IC on I2C (address 0x10): four LDOs, a reference clock output, the
// status LED's PWM and one GPIO. A board class derives from it and gives the rails' bitfields.
//
// Its register operations keep a shadow of registers 0x00 to 0x0C and do not check their writes;
// TurnOnPower and TurnOffPower report a failed step.

#pragma once

#include <cstdint>

#include "irisk/bases/CLEDDriver.h"
#include "irisk/drivers/board/CPowerSupply.h"

namespace irisk {

class CLEDDriverNCP6904C;
class CSMBusController;

/// The PWM frequency code of register 9, bits 7-2; 0 changes nothing.
enum eNCP6904C_PWMFrequency : uint8_t {
  kNCP6904CPwmFrequencyKeep = 0,
};

class CPowerSupplyNCP6904C : public CPowerSupply {
 public:
  static constexpr uint16_t kAddress = 0x10;
  static constexpr uint32_t kChip = 0x6904;
  static constexpr uint8_t kIdentity = 4;
  static constexpr int kShadowRegisters = 13;
  static constexpr uint16_t kMinimumDuty = 51;
  static constexpr uint16_t kMaximumDuty = 1023;

  /// Registers.
  enum eRegister : uint8_t {
    kId = 0x00,
    kLdoSettings = 0x01,
    kLdo1Settings = 0x02,
    kLdo2Settings = 0x03,
    kLdo3Settings = 0x04,
    kLdo4Settings = 0x05,
    kClkSettings = 0x06,
    kLedMinOnTime = 0x07,
    kLedPwm1 = 0x08,
    kLedPwm2 = 0x09,
    kMisc = 0x0A,
    kStatusSen = 0x0B,
    kStatusAck = 0x0C,
  };

  /// `variant` becomes the chip's bus address (16) when it answers with its identity. True only
  /// then; a failed read is not counted against the bus.
  static bool IsAttached(CSMBusController* controller, const char* name, uint16_t* variant,
                         vrm::CObject* parent);

  /// Reads the shadow from the chip.
  CPowerSupplyNCP6904C(const char* name, vrm::CObject* parent, CSMBusController* controller,
                       uint16_t address);
  ~CPowerSupplyNCP6904C() override;

  void Info() const override;
  int Standby(bool) override { return 1; }
  int CmdInit(bool reset) override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  int TurnOnAllRail() override;
  /// Reset line low, the rail's LDOs and the clock on, reset high, 10 ms: false when a step fails.
  bool TurnOnPower(uint32_t clock, ePowerRail rail) override;
  bool TurnOffPower(uint32_t clock, ePowerRail rail) override;
  bool IsPowerOn(uint32_t clock, ePowerRail rail) override;
  /// Made on the first call, named after this supply with "LEDDrv"; the supply owns it.
  CLEDDriver* LedDriver() override;

  virtual int EnableClock(uint32_t clock);
  virtual int DisableClock(uint32_t clock);
  /// The output nearest below: 24, 12, 6 or 3 MHz.
  virtual uint32_t ClockFrequencySet(uint32_t clock, uint32_t hz);
  /// State 1 and 2 drive the GPIO's two bits; true for those, false (nothing written) otherwise.
  virtual bool GpioSet(uint32_t pin, uint32_t state);
  /// Bit 0 of the shadow's misc register.
  virtual int GpioRead(uint32_t pin);

  /// LDO n (1 to 4); on platform 16 LDOs 3 and 4 also get their voltages.
  void configureLdo(uint32_t ldo, bool enable);
  /// Rails 0, 1 and 6: 1; any other rail 0, with nothing written.
  int setLdoEnable(ePowerRail rail, bool enable);
  /// The duty, limited to 51..1023, into registers 8 and 9.
  void setPwmDuty(uint16_t duty);
  void setPwmFreq(eNCP6904C_PWMFrequency frequency);

  uint8_t ShadowGet(eRegister reg) const { return shadow_[reg]; }

 protected:
  uint32_t RegisterRead(uint8_t reg, uint8_t* data, uint64_t length);
  uint32_t RegisterWrite(uint8_t reg, const uint8_t* data, uint64_t length);
  uint32_t ShadowWrite(eRegister reg, uint8_t value);

  uint16_t address_ = kAddress;
  CSMBusController* bus_;
  CLEDDriverNCP6904C* ledDriver_ = nullptr;
  uint8_t shadow_[kShadowRegisters] = {};
  uint8_t clockDivider_ = 1;
  bool powerOn_ = false;
};

}  // namespace irisk

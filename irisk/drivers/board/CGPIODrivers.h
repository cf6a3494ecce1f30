// The three kinds of GPIO controller that power, reset and clock the camera modules: the ISP's own
// pins, the Harro camera PMU's pins on SPMI (clock outputs, regulators and its ADC), and the Quib
// expander's one pin and buck regulator on I2C.

#pragma once

#include <cstdint>

#include "irisk/bases/CGPIODriver.h"

namespace irisk {

class CSpmiController;

class CGPIODriverISP : public CGPIODriver {
 public:
  static constexpr uint16_t kPins = 20;
  static constexpr uint64_t kBase = 0x2'2BAE'4000;
  /// Pins 0 to 3: one register each, 0x20 apart, active low in bit 0.
  static constexpr uint64_t kLowPins = 0x2'2BAE'4200;
  /// Pins 4 to 19: the pin configuration registers.
  static constexpr uint64_t kHighPins = 0x2'2BAE'8000;

  static inline CGPIODriverISP* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  CGPIODriverISP(const char* name, vrm::CObject* parent);
  ~CGPIODriverISP() override;

  int Configure(uint32_t, gpioAttrib) override { return 0; }
  int GpioSet(uint32_t pin, bool high) override;
  int GpioRead(uint32_t pin) override;
};

/// Drive strengths of the Harro's clock outputs, in mA.
enum eHarroClkExpanderClkOConfigDrvStrength : uint32_t {};

class CGPIODriverHarro : public CGPIODriver {
 public:
  static constexpr uint16_t kPins = 32;
  static constexpr uint16_t kSlave = 9;

  CGPIODriverHarro(const char* name, vrm::CObject* parent, CSpmiController* spmi);

  uint64_t SpecialFn(uint64_t command, uint64_t a, uint64_t b, uint64_t c) override;
  int IsActive() override;
  int Initialize(bool alreadyOn) override;
  int DeInitialize() override { return 0; }
  int Reset(bool alreadyOn) override { return Initialize(alreadyOn); }
  int Configure(uint32_t pin, gpioAttrib attributes) override;
  int PowerOnOffSlotConfigure(uint32_t pin, uint32_t slot) override;
  int ClockConfigure(uint32_t pin, bool enable, uint32_t strength) override;
  int GpioSet(uint32_t pin, bool on) override;
  int GpioRead(uint32_t pin) override;
  int SetVoltage(uint32_t output, int millivolts) override;
  float GetOutputs(uint32_t channel, bool flag) override;
  int GetAdcChannel(uint32_t output, int& voltageChannel, int& currentChannel) override;
  int GpioInterruptRegister(uint32_t pin, long semaphore) override;
  int GpioInterruptUnregister(uint32_t pin, long semaphore) override;
  int GpioInterruptClear(uint32_t pin) override;

  /// Stores the byte when the read works; returns the read's result.
  uint32_t SpmiByteRead(uint16_t reg, uint8_t& value, uint32_t timeout);
  uint8_t ClockDrvStrengthRegVal(eHarroClkExpanderClkOConfigDrvStrength milliamperes);

 protected:
  CSpmiController* spmi_;
  int16_t adcTrim_ = -1;
  uint8_t pinConfiguration_[32] = {};
  uint8_t pinSecondControl_[32] = {};
};

class CGPIODriverQuib : public CGPIODriver {
 public:
  static constexpr uint16_t kAddress = 0x75;
  static constexpr int32_t kVoltageUnknown = 0x7FFFFFFF;

  static inline CGPIODriverQuib* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  CGPIODriverQuib(const char* name, vrm::CObject* parent, CIOController* controller);
  ~CGPIODriverQuib() override;

  int Initialize(bool flag) override;
  int Reset(bool flag) override;
  int GpioSet(uint32_t pin, bool on) override;
  int GpioRead(uint32_t pin) override;
  int SetVoltage(uint32_t output, int millivolts) override;

 protected:
  int32_t voltage_ = kVoltageUnknown;
};

}  // namespace irisk

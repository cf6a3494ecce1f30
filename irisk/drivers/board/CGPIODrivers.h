// The three kinds of GPIO controller that power, reset and clock the camera modules: the ISP's own
// pins, the Harro camera PMU's pins on SPMI (clock outputs, regulators and its ADC), and the Quib
// expander's one pin and buck regulator on I2C.
//
// None holds a lock of its own: each operation is a short run of bus transfers on the caller's
// task, and the bus controller serialises them. The Harro's state changes wait on a semaphore that
// the SPMI controller signals from its interrupt path. GPIO calls answer 1 for success.

#pragma once

#include <cstdint>

#include "irisk/bases/CGPIODriver.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CSMBusController;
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
  /// 1; a pin outside 0 to 19 is not touched.
  int GpioSet(uint32_t pin, bool high) override;
  /// The level, 1 high; 0 for a pin outside 0 to 19.
  int GpioRead(uint32_t pin) override;
};

/// Drive strengths of the Harro's clock outputs, in mA. A0 has 1, 2, 4 and 8; B0 4, 6, 8 and 10.
enum eHarroClkExpanderClkOConfigDrvStrength : uint32_t {
  kHarroClk1mA = 1,
  kHarroClk2mA = 2,
  kHarroClk4mA = 4,
  kHarroClk6mA = 6,
  kHarroClk8mA = 8,
  kHarroClk10mA = 10,
};

/// The Harro camera PMU, SPMI slave 9: 32 pins, four clock outputs, power-on/off slots, output
/// voltages, an ADC, and interrupts on pins 4 to 16.
///
/// Pins 0 to 3 are levels in one register, 4 to 16 true GPIOs with a configuration byte and a
/// second control byte (both cached), 17 to 31 one level register each.
class CGPIODriverHarro : public CGPIODriver {
 public:
  static constexpr uint16_t kPins = 32;
  static constexpr uint16_t kSlave = 9;
  // Chip revision codes of register 0.
  static constexpr uint8_t kRevisionA0 = 0x00;
  static constexpr uint8_t kRevisionA0b = 0x81;
  static constexpr uint8_t kRevisionB0 = 0x10;
  static constexpr uint8_t kRevisionB0b = 0xC9;
  /// What a state wait that runs out gives.
  static constexpr int kTimedOut = 2;

  CGPIODriverHarro(const char* name, vrm::CObject* parent, CSpmiController* spmi);

  /// A debugging entry: clock-output configuration, ADC dumps. Returns 0.
  uint64_t SpecialFn(uint64_t command, uint64_t a, uint64_t b, uint64_t c) override;
  /// Whether the chip runs: its clock-pause register reads non-zero.
  int IsActive() override;
  /// Brings the chip from reset through idle to active and fills the pin caches: 0, the failing
  /// transfer's result, or 2 when a state change did not come.
  int Initialize(bool alreadyOn) override;
  int DeInitialize() override { return 0; }
  int Reset(bool alreadyOn) override { return Initialize(alreadyOn); }
  /// Pins 4 to 16: 0, or 1 for another pin or a failed read.
  int Configure(uint32_t pin, gpioAttrib attributes) override;
  /// 0, or 1 for a pin or slot that cannot be configured; else the failing transfer's result.
  int PowerOnOffSlotConfigure(uint32_t pin, uint32_t slot) override;
  /// Outputs 0 to 3, strength in mA: 0, or 1 for another output or a failed transfer.
  int ClockConfigure(uint32_t output, bool enable, uint32_t milliamperes) override;
  /// 1, or 0 when a transfer failed.
  int GpioSet(uint32_t pin, bool on) override;
  /// The level; 0 when the read fails.
  int GpioRead(uint32_t pin) override;
  /// Outputs 17 to 26: 1 when written, else 0.
  int SetVoltage(uint32_t output, int millivolts) override;
  /// One ADC conversion of `channel`, in mV, mA or degrees C; 0 on any error.
  float GetOutputs(uint32_t channel, bool print) override;
  /// The voltage and current channels of outputs 17 to 28: 1; else -1, -1 and 0.
  int GetAdcChannel(uint32_t output, int& voltageChannel, int& currentChannel) override;
  int GpioInterruptRegister(uint32_t pin, long semaphore) override;
  int GpioInterruptUnregister(uint32_t pin, long semaphore) override;
  int GpioInterruptClear(uint32_t pin) override;

  /// Stores the byte when the read works; returns the read's result.
  uint32_t SpmiByteRead(uint16_t reg, uint8_t& value, uint32_t timeout);
  /// The 2-bit code of a clock output's drive strength on this chip's revision.
  uint8_t ClockDrvStrengthRegVal(eHarroClkExpanderClkOConfigDrvStrength milliamperes);

  /// The revision code that the last Initialize read (0xFF before).
  uint8_t ChipRevisionGet() const { return static_cast<uint8_t>(state_); }
  bool IsRevisionB0() const;
  /// The OTP trim byte that the last Initialize read.
  uint8_t OtpTrimGet() const { return value_; }
  CSpmiController* SpmiGet() const { return spmi_; }

 protected:
  uint32_t SpmiByteWrite(uint16_t reg, uint8_t value);
  uint32_t SpmiBytesRead(uint16_t reg, uint8_t* data, uint64_t length);
  uint32_t SpmiBytesWrite(uint16_t reg, const uint8_t* data, uint64_t length);
  /// The ADC's raw result of one conversion, or -1 (logged).
  int32_t AdcConvert(uint32_t channel);
  void PinCachesFill();
  int StateWait(vrm::Semaphore semaphore, int ticks);
  bool IsInputPin(uint32_t pin) const;

  CSpmiController* spmi_;
  int16_t adcTrim_ = -1;
  uint8_t pinConfiguration_[kPins] = {};
  uint8_t pinSecondControl_[kPins] = {};
};

/// The Quib expander at I2C address 0x75: one pin and one buck regulator.
class CGPIODriverQuib : public CGPIODriver {
 public:
  static constexpr uint16_t kAddress = 0x75;
  static constexpr int32_t kVoltageUnknown = 0x7FFFFFFF;
  static constexpr int kMinimumMillivolts = 1440;

  static inline CGPIODriverQuib* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  CGPIODriverQuib(const char* name, vrm::CObject* parent, CSMBusController* bus);
  ~CGPIODriverQuib() override;

  /// 0, 2 when the chip does not answer, or the failing transfer's result.
  int Initialize(bool flag) override;
  int Reset(bool flag) override { return Initialize(flag); }
  /// Pin 0: 1, or 0 when the write fails.
  int GpioSet(uint32_t pin, bool on) override;
  int GpioRead(uint32_t pin) override;
  /// Output 0: 1 when the buck takes the voltage (or already has it), else 0.
  int SetVoltage(uint32_t output, int millivolts) override;
  /// The buck's voltage as it reads back, in mV; 0 when the read fails.
  float GetOutputs(uint32_t output, bool print) override;

 protected:
  uint32_t RegisterRead(uint16_t reg, uint8_t& value);
  uint32_t RegisterWrite(uint16_t reg, uint8_t value);
  CSMBusController* Bus() const;

  int32_t voltage_ = kVoltageUnknown;
};

}  // namespace irisk

// The interface of a GPIO controller: the ISP's own pins, the camera bridge's and an expander's.
// The defaults answer 1 where a controller does not support an operation, and 0 where there is
// nothing to do.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

/// A pin's attributes as Configure reads them.
struct gpioAttrib {
  static constexpr uint32_t kModeInput = 0;

  uint32_t word;

  uint32_t Mode() const { return word & 0x7; }
  uint32_t InputOption() const { return (word >> 4) & 0x7; }
  uint32_t PullCode() const { return (word >> 8) & 0x1F; }
  bool HasSecondControlByte() const { return (word >> 13) & 1; }
};

class CGPIODriver : public CDeviceDriverPeripheral {
 public:
  CGPIODriver(const char* name, vrm::CObject* parent, uint32_t deviceId, uint16_t pinCount)
      : CDeviceDriverPeripheral(name, parent, deviceId), pinCount_(pinCount) {}

  int Reset() override { return Reset(false); }
  int Standby(bool) override { return 0; }

  /// Whether the chip is already running (the camera bridge knows).
  virtual int IsActive() { return 0; }
  virtual int Init() { return Initialize(false); }
  virtual int Initialize(bool) { return 0; }
  virtual int DeInitialize() { return 0; }
  virtual int Reset(bool) { return 0; }
  virtual int Configure(uint32_t, gpioAttrib) { return 0; }
  virtual int ConfigurePin(uint32_t pin, gpioAttrib attributes) {
    return Configure(pin, attributes);
  }
  virtual int PowerOnOffSlotConfigure(uint32_t, uint32_t) { return 1; }
  virtual int ClockConfigure(uint32_t, bool, uint32_t) { return 1; }
  virtual uint16_t PinCountGet() const { return pinCount_; }
  virtual bool IsPinValid(uint32_t pin) const { return pin < pinCount_; }
  virtual int GpioSet(uint32_t pin, bool on) = 0;
  virtual int GpioRead(uint32_t pin) = 0;
  virtual int SetVoltage(uint32_t, int) { return 0; }
  virtual float GetOutputs(uint32_t, bool) { return 0.0f; }
  virtual int GetAdcChannel(uint32_t, int&, int&) { return 0; }
  virtual int GpioInterruptRegister(uint32_t, long) { return 1; }
  virtual int GpioInterruptUnregister(uint32_t, long) { return 1; }
  virtual int GpioInterruptClear(uint32_t) { return 1; }

 protected:
  /// Kept for the derived drivers.
  uint64_t state_ = ~uint64_t{0};
  uint8_t value_ = 0xFF;
  uint16_t pinCount_;
};

}  // namespace irisk

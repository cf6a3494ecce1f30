// Three small voice-coil focus drivers of one shape on bus address 0x0C, each moving a
// unidirectional coil with a 10-bit code: the DW9712 and DW9717A take a bare two-byte word, most
// significant byte first (bit 15 powers down, bits 13-4 the code), the DW9718 has one-byte
// registers with the code at 0x02-0x03.
//
// A logical position p (0 to 255) becomes the code minHWPos + ((maxHWPos - minHWPos + 1) x p >> 8),
// so 255 lands one to three codes below maxHWPos. The ramps into and out of standby make one step
// a call and return non-zero when they are done; their delays are nanoseconds.
//
// No lock of their own: the lens controller's task is the only caller after the probe, and the
// bus controller serialises the transfers.

#pragma once

#include <cstdint>

#include "irisk/bases/CAutoFocusDevice.h"

namespace irisk {

/// What the three drivers share: the code of a position, the bare-word send and the standby.
class CAutoFocusDW97 : public CAutoFocusDevice {
 public:
  static constexpr uint8_t kAddress = 0x0C;
  static constexpr uint16_t kMaxCode = 0x3FF;
  static constexpr uint16_t kPowerDown = 0x8000;
  static constexpr uint16_t kAnyActuator = 0xFFFF;  // the module does not name its actuator

  /// Leaving standby only marks the device active; entering it parks the coil unless it is at 0.
  /// The code is kept, for the ramp out of standby. 0.
  int Standby(bool enter) override;

 protected:
  CAutoFocusDW97(const char* name, vrm::CObject* parent, CSMBusController* bus);

  /// The code of a logical position, the position held to 255 and the code to the chip's field.
  uint16_t CodeOf(uint16_t position) const;
  /// A bare word, queued and sent: the trigger's status.
  uint32_t WordSend(uint16_t word);
  /// The write that parks the coil at standby.
  virtual void Park() { WordSend(kPowerDown); }
  /// (minHWPos / softLandingStep) steps of `stepNs`; 0 without a step.
  uint32_t RampDelay(uint32_t stepNs) const;
  /// Whether a probe may take the device: the module names `ownCode` or no actuator (no bus
  /// traffic otherwise), and something answers a read of `bytes` at 0x0C. A failed read is taken
  /// back out of the bus's error count: a module without this chip is no bus error.
  static bool Answers(CSMBusController* bus, const void* info, uint16_t ownCode, uint64_t bytes);
};

class CAutoFocusDW9712 : public CAutoFocusDW97 {
 public:
  static constexpr uint16_t kActuatorCode = 1;
  static constexpr uint32_t kRampStepNs = 1000000;

  /// The driver when a device answers at 0x0C and the module names this chip or none.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x9712; }
  int MoveToPosition(uint16_t position) override;
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return RampDelay(kRampStepNs); }
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return RampDelay(kRampStepNs); }

 private:
  using CAutoFocusDW97::CAutoFocusDW97;
};

class CAutoFocusDW9717A : public CAutoFocusDW97 {
 public:
  static constexpr uint16_t kActuatorCode = 5;
  static constexpr uint16_t kSetUpWord = 0x41C0;  // sent once, after construction

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x9717A; }
  int MoveToPosition(uint16_t position) override;

 private:
  using CAutoFocusDW97::CAutoFocusDW97;
};

class CAutoFocusDW9718 : public CAutoFocusDW97 {
 public:
  static constexpr uint16_t kActuatorCode = 0x84;
  static constexpr uint32_t kLandingStepNs = 800000;
  static constexpr uint32_t kWakeNs = 30000000;

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x9718; }
  /// The register set-up; the status of the last trigger.
  int Reset() override;
  int MoveToPosition(uint16_t position) override;
  uint32_t SettlingTimeGet() override { return 30000; }  // us
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return RampDelay(kLandingStepNs); }
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return RampDelay(kLandingStepNs); }

 private:
  using CAutoFocusDW97::CAutoFocusDW97;
  void Park() override { CodeWrite(0); }
  uint32_t RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes);
  uint32_t CodeWrite(uint16_t code) { return RegisterWrite(kCode, code, 2); }

  static constexpr uint8_t kControl = 0x00;
  static constexpr uint8_t kMode = 0x01;
  static constexpr uint8_t kCode = 0x02;  // two bytes
  static constexpr uint8_t kTiming = 0x04;
  static constexpr uint8_t kPeriod = 0x05;
};

}  // namespace irisk

// Three small voice-coil focus drivers of one shape: the DW9712 and DW9717A take a bare two-byte
// word, most significant byte first (bit 15 powers down, bits 13-4 the code), the DW9718 has
// one-byte registers with the code at 0x02-0x03.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusDW9712 : public CAutoFocusVoiceCoil {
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
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
};

class CAutoFocusDW9717A : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint16_t kActuatorCode = 5;
  static constexpr uint16_t kSetUpWord = 0x41C0;  // sent once, after construction

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x9717A; }
  int MoveToPosition(uint16_t position) override;

 private:
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
};

class CAutoFocusDW9718 : public CAutoFocusRegisterCoil {
 public:
  static constexpr uint16_t kActuatorCode = 0x84;

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x9718; }
  /// The register set-up; the status of the last trigger.
  int Reset() override;
  int MoveToPosition(uint16_t position) override { return MoveTo(position, false); }

 private:
  using CAutoFocusRegisterCoil::CAutoFocusRegisterCoil;
  uint32_t CodeWrite(uint16_t code, bool) override { return RegisterWrite(kCode, code, 2); }

  static constexpr uint8_t kControl = 0x00;
  static constexpr uint8_t kMode = 0x01;
  static constexpr uint8_t kCode = 0x02;  // two bytes
  static constexpr uint8_t kTiming = 0x04;
  static constexpr uint8_t kPeriod = 0x05;
};

}  // namespace irisk

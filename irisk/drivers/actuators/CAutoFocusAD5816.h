// The AD5816 focus driver at 0x0E, with the two module forms that set its optics: one-byte
// registers, the 10-bit focus code at 0x03-0x04, and the software slewing and gravity window of
// its base. Chips up to version 5 take a test-register sequence at bring-up and rest at code 1.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusGravityWindow.h"

namespace irisk {

class CAutoFocusAD5816 : public CAutoFocusGravityWindow {
 public:
  static constexpr uint8_t kAddress = 0x0E;
  static constexpr uint16_t kActuatorCode = 5;
  static constexpr uint32_t kLandingNs = 800000;
  static constexpr uint32_t kWakeNs = 30000000;

  /// The driver when the module names this chip or none (0 or 0xFFFF) and the chip answers its
  /// identity 0x24; it is brought up at once.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  void Info() const override;
  uint64_t IDGet() const override { return 0x5816; }
  /// The bring-up; the status of the write that sets the rest code.
  int Reset() override;
  /// Entering parks the coil at the rest code; leaving sends nothing. 0.
  int Standby(bool enter) override;
  uint32_t SettlingTimeGet() override { return 30000; }  // us
  /// Down through code 20 to 0, then standby: one call.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return RampDelay(kLandingNs); }
  /// One write to the window's lower end, or the rest code above it.
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return RampDelay(kLandingNs); }
  /// The focus code, written; it becomes currentDac.
  uint32_t MoveToDac(uint16_t dac) override;
  /// The optics that the two module forms give the chip.
  void ModuleSet();

 protected:
  CAutoFocusAD5816(const char* name, vrm::CObject* parent, CSMBusController* bus);
  /// The probe of one form: its own code, or none when `anyNamed`.
  static CAutoFocusAD5816* Probe(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                 const void* info, uint16_t ownCode,
                                 CAutoFocusAD5816* (*make)(const char*, vrm::CObject*,
                                                           CSMBusController*));
  uint8_t chipVersion = 0;
  uint32_t parkCode = 0;  // the rest code: 1 on chips up to version 5

 private:
  uint32_t RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes);
  void BringUp();
};

class CAutoFocusAD5816IMX149 final : public CAutoFocusAD5816 {
 public:
  static constexpr uint16_t kActuatorCode = 0x15;
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  using CAutoFocusAD5816::CAutoFocusAD5816;
};

class CAutoFocusAD5816OV5690 final : public CAutoFocusAD5816 {
 public:
  static constexpr uint16_t kActuatorCode = 0x25;
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  using CAutoFocusAD5816::CAutoFocusAD5816;
};

}  // namespace irisk

// The ROHM64290 focus driver, in the two forms that the module's sensor picks: a bare-word chip at
// 0x0C like the ROHM64241, every move slewed by its mode bit (0xC400 | code), with the software
// slewing and gravity window of its base.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusGravityWindow.h"

namespace irisk {

class CAutoFocusROHM64290 : public CAutoFocusGravityWindow {
 public:
  static constexpr uint32_t kDelayNs = 33333000;
  static constexpr uint32_t kStepNs = 1000000;

  CAutoFocusROHM64290(const char* name, vrm::CObject* parent, CSMBusController* bus,
                      uint64_t address);
  /// The coil is parked as the driver goes.
  ~CAutoFocusROHM64290() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x64290; }
  uint32_t InfinityToStandbyDelayGet() override { return kDelayNs; }
  /// The whole landing in one call, 20 codes a tick, then standby.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kDelayNs; }
  /// One write to the window's lower end; non-zero when the coil was there already.
  int StandbyToInfinity(uint32_t* delay) override;
  int Standby(bool enter) override;
  int FocusISRCEnableSet(bool on) override;
  /// A slewed move to a code.
  uint32_t MoveToDac(uint16_t dac) override;

 protected:
  static bool Probe(CSMBusController* bus, const void* info, uint16_t ownCode) {
    return Answers(bus, info, ownCode, 2, nullptr, true);
  }
  /// The defaults that both forms share.
  void ModuleSet();
  uint16_t GravityHeldCode() const override { return lastDacWritten; }

  uint8_t enableISRC = 0;
  uint8_t modeSelect = 0;  // 4 with ringing suppression

 private:
  void Enter();
};

class CAutoFocusROHM64290IMX149 final : public CAutoFocusROHM64290 {
 public:
  static constexpr uint16_t kActuatorCode = 0x17;
  /// The driver when the module names this actuator and a device answers at 0x0C.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  using CAutoFocusROHM64290::CAutoFocusROHM64290;
};

class CAutoFocusROHM64290OV5690 final : public CAutoFocusROHM64290 {
 public:
  static constexpr uint16_t kActuatorCode = 0x27;
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  using CAutoFocusROHM64290::CAutoFocusROHM64290;
};

}  // namespace irisk

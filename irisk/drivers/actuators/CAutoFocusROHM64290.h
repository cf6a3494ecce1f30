// The ROHM64290 focus driver, in the two forms that the module's sensor picks: a bare-word chip at
// 0x0C like the ROHM64241, every move slewed by its mode bit (0xC400 | code). It steers the lens in
// software near both ends of the travel, a few logical positions a call, and keeps the coil inside
// a window that narrows with the lens's tilt against gravity when DAC limiting is on.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusROHM64290 : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint32_t kDelayNs = 33333000;
  static constexpr uint32_t kStepNs = 1000000;
  static constexpr uint32_t kNominalEfl = 0x34CCC;  // 3.3 mm in 16.16

  CAutoFocusROHM64290(const char* name, vrm::CObject* parent, CSMBusController* bus,
                      uint64_t address);
  /// The coil is parked as the driver goes.
  ~CAutoFocusROHM64290() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x64290; }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool enable) override;
  int MoveToPosition(uint16_t position) override;
  /// The fraction is not used.
  void MoveToPosition(uint16_t position, uint16_t) override { MoveToPosition(position); }
  uint32_t InfinityToStandbyDelayGet() override { return kDelayNs; }
  /// The whole landing in one call, 20 codes a tick, then standby.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kDelayNs; }
  /// One write to the window's lower end; non-zero when the coil was there already.
  int StandbyToInfinity(uint32_t* delay) override;
  int Standby(bool enter) override;
  int FocusISRCEnableSet(bool on) override;
  void NativeFocusLimitsSet(uint16_t min, uint16_t max) override;
  uint32_t GetNominalEFL() override { return kNominalEfl; }
  void GetHyperFocalObjectDistance(int efl, float* coefficient, int* distance) override;
  /// The limits, and the window inside them: 40 um in from each end with DAC limiting on.
  void FocusLimitsSet(uint16_t min, uint16_t max) override;
  /// Gravity along the optical axis, in g (within -1 to 1; a value that is not a number is
  /// ignored): the window follows it while the device is active, and with `apply` the coil too.
  int UpdateZGravity(float gravityZ, bool apply) override;

  /// The code held inside the gravity window.
  virtual uint16_t applyAFDACLimits(uint16_t dac) const;
  /// A slewed move to a code.
  virtual uint32_t MoveToDac(uint16_t dac);
  /// The next position on the way to `position`, and its code in `currentDac`.
  virtual void SoftwareSlewRateControl(uint16_t position);

 protected:
  static bool Probe(CSMBusController* bus, const void* info, uint16_t ownCode) {
    return Answers(bus, info, ownCode, 2, nullptr, true);
  }
  /// The defaults that both forms share.
  void ModuleSet();

  uint8_t enableISRC = 0;
  uint8_t modeSelect = 0;  // 4 with ringing suppression
  uint16_t gravityBaseInf = 0;
  uint16_t gravityBaseMac = 0;
  uint16_t gravityLimitInf = 0;
  uint16_t gravityLimitMac = 0;
  float currentGravityZ = 0.0f;
  uint16_t lastDacWritten = 0;
  uint16_t margin = 0;  // 40 um in codes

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

// The focus drivers that steer the lens in software near both ends of its travel, a few logical
// positions a call, and keep the coil inside a window that narrows with the lens's tilt against
// gravity when DAC limiting is on: 40 um in from each end of the limits at full tilt.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusGravityWindow : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint32_t kNominalEfl = 0x34CCC;  // 3.3 mm in 16.16

  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool up) override {
    if (config != nullptr) {
      *config = RingingFreeSlew(up, 16667, 170);
    }
  }
  /// The next step toward `position`, written.
  int MoveToPosition(uint16_t position) override;
  /// The fraction is not used.
  void MoveToPosition(uint16_t position, uint16_t) override { MoveToPosition(position); }
  /// The limits, and the window inside them: 40 um in from each end with DAC limiting on.
  int FocusLimitsSet(uint16_t min, uint16_t max) override;
  int NativeFocusLimitsSet(uint16_t min, uint16_t max) override;
  /// Gravity along the optical axis, in g (within -1 to 1; a value that is not a number is
  /// ignored): the window follows it while the device is active, and with `apply` the coil too.
  int UpdateZGravity(float gravityZ, bool apply) override;
  uint32_t GetNominalEFL() override { return kNominalEfl; }
  void GetHyperFocalObjectDistance(int efl, float* coefficient, int* distance) override;

  /// The code held inside the gravity window.
  virtual uint16_t applyAFDACLimits(uint16_t dac) const;
  /// A move to a code.
  virtual uint32_t MoveToDac(uint16_t dac) = 0;
  /// The next position on the way to `position`, and its code in `currentDac`.
  virtual void SoftwareSlewRateControl(uint16_t position);

 protected:
  CAutoFocusGravityWindow(const char* name, vrm::CObject* parent, CSMBusController* bus,
                          uint8_t address = kAddress);
  /// The code that a new window holds the coil to.
  virtual uint16_t GravityHeldCode() const { return currentDac; }
  /// The sensitivity, chart and module-code lines of the information dump.
  void OpticsInfo() const;

  uint16_t gravityBaseInf = 0;
  uint16_t gravityBaseMac = 0;
  uint16_t gravityLimitInf = 0;
  uint16_t gravityLimitMac = 0;
  float currentGravityZ = 0.0f;
  uint16_t lastDacWritten = 0;
  uint16_t margin = 0;  // 40 um in codes
};

}  // namespace irisk

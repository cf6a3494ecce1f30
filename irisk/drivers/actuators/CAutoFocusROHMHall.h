// What the two Hall-sensing ROHM focus drivers share: a bipolar 11-bit coil DAC with 1024 at no
// current, the hold of a disabled focus, and standby and landing at the DAC's rest code.
#pragma once

#include <cstdint>

#include "irisk/bases/CAutoFocusDevice.h"

namespace irisk {

class CAutoFocusROHMHall : public CAutoFocusDevice {
 public:
  static constexpr uint16_t kDacZero = 1024;

  /// Disabled, the lens is held at `dac` and every position command writes that code.
  int FocusEnable(bool enable, uint16_t dac) override;
  /// Entering rests the coil at 1024, then sends the chip's own standby registers.
  int Standby(bool enter) override;
  /// The lens to the rest code in one write, or into standby once it is there: always 1.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return landingNs_; }

 protected:
  CAutoFocusROHMHall(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     uint32_t address, uint32_t landingNs)
      : CAutoFocusDevice(name, parent, bus, address), landingNs_(landingNs) {}

  /// Register 0x03, as the chip takes it.
  virtual void DacWrite(uint16_t dac) = 0;
  /// What the chip needs besides the rest code to go into standby.
  virtual void StandbyRegisters() {}

  uint8_t focusEnabled = 1;
  uint16_t holdDac = kDacZero;
  uint16_t targetDac = kDacZero;
  int16_t lastDacWritten = kDacZero;

 private:
  uint32_t landingNs_;
};

}  // namespace irisk

// Board Vq918: one front camera (channel 2) on the NCP6904C power chip, found on one of the ISP's
// I2C buses. Device discovery is skipped here, so registering a device leaves its rails off.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/CPowerSupplyNCP6904C.h"

namespace irisk {

class CPowerSupplyVq918 : public CPowerSupplyNCP6904C {
 public:
  /// Probes the chip on `controller`: the started supply, named the instance, or null when the
  /// chip does not answer.
  static CPowerSupply* IsAttached(CSMBusController* controller, const char* name,
                                  vrm::CObject* parent);

  CPowerSupplyVq918(const char* name, vrm::CObject* parent, CSMBusController* controller,
                    uint16_t address);

  bool SkipDeviceDiscovery() override { return true; }
  /// On the caller's task, not through the supply's task.
  bool TurnOnPower(uint32_t channel, ePowerRail rail) override;
  /// The whole front camera goes off with the chip's reset line low first.
  bool TurnOffPower(uint32_t channel, ePowerRail rail) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
};

}  // namespace irisk

// The base of the phase-detection pixel block's driver.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

class CPDPDrv : public CDeviceDriver {
 public:
  CPDPDrv(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}
  CPDPDrv(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base)
      : CDeviceDriver(name, parent, bank0Base, bank1Base) {}
};

}  // namespace irisk

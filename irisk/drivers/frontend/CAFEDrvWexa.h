// The generation-12 phase-detection front end of a focus front: the crosstalk-correction and
// pixel-extraction tables (FPX), the focus-pixel correction (FPC) and the focus engine's filter
// (AFE), programmed from the records that the phase-detection generators fill.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {

class CAFEDrvWexa : public CDeviceDriver {
 public:
  CAFEDrvWexa(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}

  int Reset() override { return 1; }
  int Standby(bool) override { return 0; }

  virtual int Enable(bool enable);
  /// The sixteen crosstalk tables, each from its own start index.
  virtual int SetFPXTables(const PDAF::ISP::FPX& fpx);
  virtual int SetFPX(const PDAF::ISP::FPX& fpx);
  virtual int BypassFPX();
  virtual int SetFPC(const PDAF::ISP::FPC& fpc);
  virtual int BypassFPC();
  virtual int SetAFE(const PDAF::ISP::AFE& afe);
  virtual int BypassAFE();

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
};

}  // namespace irisk

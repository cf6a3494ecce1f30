// The generation-12 phase-detection pixel block: it corrects the gain of every focus pixel from
// four 17 x 17 tables, over the layout of the focus pixels in the frame's window.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CPDPDrv.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {

class CPDPDrvWexa : public CPDPDrv {
 public:
  using CPDPDrv::CPDPDrv;

  int Reset() override { return 1; }
  int Standby(bool) override { return 1; }

  virtual int PDPBypass(bool bypass);
  /// Generates its own record and programs it unshifted.
  virtual int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input);
  /// Programs `pdp`, the layout origins moved by (dx, dy) pixels.
  virtual int PDPSetParams(const PDAF::ISP::PDP& pdp, int dx, int dy);
  virtual int PDPSetBlackLevel(int16_t level);

  const PDAF::ISP::PDP& Record() const { return record_; }

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  PDAF::ISP::PDP record_{};
};

}  // namespace irisk

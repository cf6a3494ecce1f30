// A resource manager that gives the focus-engine processing filter the two units a test made, in
// place of the board's.
#pragma once

#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/resources/CIspRTResourceManager.h"

namespace irisk {

class CTestAFEProcUnits : public CIspRTResourceManager {
 public:
  CTestAFEProcUnits(CAFEProcDrvWexa* a, CAFEProcDrvWexa* b)
      : CIspRTResourceManager("Resources", nullptr), units_{a, b} {}
  int32_t GetAFEProcIndex(uint32_t) override { return 0; }
  void GetAFEProcDrvHandle(uint32_t, CAFEProcDrvWexa** out) override {
    out[0] = units_[0];
    out[1] = units_[1];
  }

 private:
  CAFEProcDrvWexa* units_[2];
};

}  // namespace irisk

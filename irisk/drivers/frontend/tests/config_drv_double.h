// A configuration driver for tests that need one but not its registers.
#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CConfigDrv.h"

namespace irisk {

/// Every operation of the configuration driver does nothing and answers 0; only the handler
/// table is the base's own. Tests override what they need.
class CConfigDrvDouble : public CConfigDrv {
 public:
  CConfigDrvDouble() : CConfigDrv("ConfigDrv", nullptr, 0x22B800000) {}

  void ServiceRoutine(int) override {}
  void IRQSet(eHemrikInterruptSource) override {}
  void IRQEnable(eHemrikInterruptSource, uint32_t) override {}
  void IRQDisable(eHemrikInterruptSource, uint32_t) override {}
  int SourceGo(eDataSource, eRegisterBank, eRegisterBank) override { return 0; }
  int DataDestinationConfig(eDataSource, eDataDestination, eRegisterBank) override { return 0; }
  int InSel(eInSel, eDataDestination) override { return 0; }
  void TimerConfig(bool, uint8_t) override {}
  void TimeCodeGet(uint32_t*, uint32_t*) const override {}
  uint32_t AXIRFEError() const override { return 0; }
  uint32_t AXIRBEError() const override { return 0; }
  uint32_t AXIWFEError() const override { return 0; }
  uint32_t AXIWFEError2() const override { return 0; }
  uint32_t AXIWBEError() const override { return 0; }
  void Mask(eHemrikInterruptSource) override {}
  void Unmask(eHemrikInterruptSource) override {}
  int SensorReset(uint32_t, bool) override { return 0; }
  int SensorShutdown(uint32_t, bool) override { return 0; }
  int SensorMIPICSIClockGating(uint32_t, bool) override { return 0; }
  int SensorClockEnable(uint32_t, bool, uint32_t) override { return 0; }
  int BEIFConfig(uint32_t, eHemrikBEIFChromaAlignment, eHemrikBEIFPixFormat, int,
                 eHemrikBEIFConfigInSel) override {
    return 0;
  }
  int CheckProcessingDestinations(uint32_t) override { return 0; }
  uint32_t IspTimestampFrequency() override { return 0; }
  void IspClockOff() override {}
  uint32_t ClockToMicroSecondConvert(uint32_t) override { return 0; }
  uint32_t IspTimerFrequency() override { return 0; }
  uint32_t IspSMBFrequency() override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
};

}  // namespace irisk

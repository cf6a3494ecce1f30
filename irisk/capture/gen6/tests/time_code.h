// An ISP time code that follows the kernel's clock (one tick a millisecond, six time-code ticks a
// microsecond), so that the capture filter's pauses and waits can be timed without the chip.
#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CConfigDrv.h"
#include "rtxc/rtxc.h"

namespace irisk {

class CKernelTimeCode : public CConfigDrv {
 public:
  static constexpr uint64_t kTicksPerMs = 6000;

  CKernelTimeCode() : CConfigDrv("ConfigDrv", nullptr, 0x22B800000) {}

  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = static_cast<uint64_t>(KS_inqtime()) * kTicksPerMs;
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }

  void ServiceRoutine(int) override {}
  void IRQSet(eHemrikInterruptSource) override {}
  void IRQEnable(eHemrikInterruptSource, uint32_t) override {}
  void IRQDisable(eHemrikInterruptSource, uint32_t) override {}
  int SourceGo(eDataSource, eRegisterBank, eRegisterBank) override { return 0; }
  int DataDestinationConfig(eDataSource, eDataDestination, eRegisterBank) override { return 0; }
  int InSel(eInSel, eDataDestination) override { return 0; }
  void TimerConfig(bool, uint8_t) override {}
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
  uint32_t IspTimestampFrequency() override { return 6000000; }
  void IspClockOff() override {}
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks / 6; }
  uint32_t IspTimerFrequency() override { return 6000000; }
  uint32_t IspSMBFrequency() override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
};

}  // namespace irisk

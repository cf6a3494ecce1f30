// One of the processor's two generic timers, chosen by its interrupt number. The hardware does not
// reload itself: each interrupt starts the next period, which therefore runs a little late.

#pragma once

#include "base/registers.h"
#include "vrm/hw/CTimerManager.h"

namespace vrm {

class CPlatformTimerManager : public CTimerManager {
 public:
  CPlatformTimerManager(const char* name, CObject* parent, uint32_t minimumPeriodNs,
                        uint32_t maximumPeriodNs, int line, bool rtosTick);
  ~CPlatformTimerManager() override { Stop(); }

  /// Counts are units of 256 timer ticks since the timer was started.
  uint64_t CountGet() override;
  uint64_t CountInISRGet() override { return CountGet(); }
  uint64_t CountsToMs(uint64_t counts) override;

  void Info() const override;

 private:
  void HWReset() override;
  void HWStart() override;
  void HWStop() override;
  void HWClearIRQ() override;

  void ReloadCompute();
  void ControlSet(uint32_t bits) const;
  void Reload() const;

  bool isVirtual_;
  base::RegisterBlock events_;  // the controller, shifted so that the first timer's are ours
  uint32_t reload_ = 1;         // ticks per period
  uint32_t increment_ = 0;      // counts per period
};

}  // namespace vrm

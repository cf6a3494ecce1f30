// The general-purpose timer on Ulmex: the processor's virtual timer, as the kernel has the physical
// one. Counts are ticks of the kernel's timebase.

#pragma once

#include "arch/timer.h"
#include "platform/ulmex/CPlatformISRManager.h"
#include "ulmex/kernel/timebase.h"
#include "vrm/hw/CTimerManager.h"

namespace vrm {

class CPlatformTimerManager : public CTimerManager {
 public:
  CPlatformTimerManager(const char* name, CObject* parent)
      : CTimerManager(name, parent, kMinimumPeriodNs, kSecondNs,
                      CPlatformISRManager::kGeneralTimerSource, false) {}
  // Stops here because the HW overrides can no longer be reached from the base class's destructor.
  ~CPlatformTimerManager() override { Stop(); }

  uint64_t CountGet() override { return ulx_timebase_get_ticks(); }
  uint64_t CountInISRGet() override { return CountGet(); }
  uint64_t CountsToMs(uint64_t counts) override { return ulx_timebase_ticks_to_us(counts) / 1000; }

 private:
  static constexpr uint32_t kMinimumPeriodNs = 100;
  static constexpr uint32_t kSecondNs = 1'000'000'000;

  void HWReset() override {
    HWStop();
    // The product needs 64 bits: 24 MHz times a period of 1000000 ns, divided by 1000000000, gives
    // 24000 ticks.
    reload_ = static_cast<int32_t>(uint64_t{armv8_timebase.frequency} * PeriodNs() / kSecondNs);
  }
  void HWStart() override {
    // Loads a full period before enabling, or an old deadline could fire at once.
    HWClearIRQ();
    arch::VirtualTimer::SetControl(arch::timer_control::kEnable);
  }
  // Writes the mask bit without the enable bit, so the timer is off as well as masked.
  void HWStop() override { arch::VirtualTimer::SetControl(arch::timer_control::kMaskInterrupt); }
  // The timer's interrupt stays asserted while its deadline has passed; moving the deadline ahead
  // drops it and begins the next period.
  void HWClearIRQ() override { arch::VirtualTimer::SetTicksLeft(reload_); }

  int32_t reload_ = 0;
};

}  // namespace vrm

// An ISP time code that follows the kernel's clock (one tick a millisecond, six time-code ticks a
// microsecond), so that the capture filter's pauses and waits can be timed without the chip.
#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "rtxc/rtxc.h"

namespace irisk {

class CKernelTimeCode : public CConfigDrvDouble {
 public:
  static constexpr uint64_t kTicksPerMs = 6000;

  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = static_cast<uint64_t>(KS_inqtime()) * kTicksPerMs;
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }
  uint32_t IspTimestampFrequency() override { return 6000000; }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks / 6; }
  uint32_t IspTimerFrequency() override { return 6000000; }
};

}  // namespace irisk

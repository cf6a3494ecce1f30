// The ISP's time code for lens tests that run the servo on the native kernel's clock.
#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "rtxc/rtxc.h"

namespace irisk {

/// The ISP's time code on the kernel's clock: six counts a microsecond.
class CLoopTimeCode final : public CConfigDrvDouble {
 public:
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = static_cast<uint64_t>(KS_inqtime()) * 6000;
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }
  uint32_t IspTimestampFrequency() override { return 6000000; }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks / 6; }
};

}  // namespace irisk

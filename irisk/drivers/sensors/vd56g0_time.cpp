// The VD56G0 family's clocks.

#include "irisk/drivers/sensors/vd56g0_time.h"

#include "irisk/bases/isp_utilities.h"
#include "vrm/port/kernel.h"

namespace irisk::vd56g0_time {
namespace {

constexpr uint64_t kIspTicksPerMicrosecond = 6;  // of the ISP time code
/// The kernel's tick, as the board's timer drives it.
constexpr uint64_t kTickNs = 1000000;

}  // namespace

uint64_t NowUs() { return IspTimeCodeGet() / kIspTicksPerMicrosecond; }

int TicksOf(uint64_t ns) { return static_cast<int>(ns / kTickNs); }

void DelayNs(uint64_t ns) {
  if (const int ticks = TicksOf(ns); ticks > 0) {
    vrm::os::TaskDelay(ticks);
  }
}

}  // namespace irisk::vd56g0_time

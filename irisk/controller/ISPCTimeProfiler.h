// The time profiler of the command controller: marks on the ISP's time code, shown in
// microseconds.

#pragma once

#include "irisk/drivers/board/isp_utilities.h"
#include "vrm/debug/CTimeProfiler.h"

namespace irisk {

class ISPCTimeProfiler : public vrm::CTimeProfiler {
 public:
  ISPCTimeProfiler(const char* name, vrm::CObject* parent, int capacity)
      : CTimeProfiler(name, parent, capacity, IspTimeCodeGet, IspTimestampFrequency,
                      ClockToMicroSecondConvert) {}
};

}  // namespace irisk

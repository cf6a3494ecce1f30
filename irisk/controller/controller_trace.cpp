#include "irisk/controller/controller_trace.h"

#include "irisk/drivers/board/isp_utilities.h"
#include "vrm/debug/CTimeProfiler.h"

namespace irisk {

const char* TraceEventName(uint32_t code) {
  constexpr size_t kPrefix = sizeof "KTRACE_EVENT_" - 1;
  const char* name = GetString_eKTraceEventLog(code);
  return name != nullptr ? name + kPrefix : "UNKNOWN_EVENT";
}

void TraceEventMark(eControllerTraceEvent event) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(TraceEventName(static_cast<uint32_t>(event)));
  }
}

}  // namespace irisk

#include "irisk/controller/controller_trace.h"

#include <algorithm>
#include <iterator>

#include "vrm/debug/CTimeProfiler.h"

namespace irisk {
namespace {

struct sTraceName {
  eControllerTraceEvent event;
  const char* name;
};

constexpr sTraceName kNames[] = {
    {eControllerTraceEvent::kProfileStart, "PROFILE_START"},
    {eControllerTraceEvent::kStartDone, "CISP_CMD_START_Done"},
    {eControllerTraceEvent::kChannelStart, "CISP_CMD_CH_START"},
    {eControllerTraceEvent::kPowerOnStart, "POWER_ON_START"},
    {eControllerTraceEvent::kPoolManagerCreated, "DYNPOOL_CREATED"},
    {eControllerTraceEvent::kControllerReady, "MSC_READY"},
    {eControllerTraceEvent::kImageFlowHardwareStarted, "IMAGEFLOW_HW_STARTED"},
    {eControllerTraceEvent::kParallelJobStarted, "PARALLELTASK_JOB_STARTED"},
    {eControllerTraceEvent::kParallelJobDone, "PARALLELTASK_JOB_DONE"},
};

}  // namespace

const char* TraceEventName(uint32_t code) {
  const auto* entry = std::ranges::find_if(
      kNames, [code](const sTraceName& name) { return static_cast<uint32_t>(name.event) == code; });
  return entry != std::end(kNames) ? entry->name : "UNKNOWN_EVENT";
}

void TraceEventMark(eControllerTraceEvent event) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(TraceEventName(static_cast<uint32_t>(event)));
  }
}

}  // namespace irisk

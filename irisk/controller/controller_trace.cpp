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
    {eControllerTraceEvent::kProfileStart, "KTRACE_EVENT_PROFILE_START"},
    {eControllerTraceEvent::kStartDone, "KTRACE_EVENT_CISP_CMD_START_Done"},
    {eControllerTraceEvent::kChannelStart, "KTRACE_EVENT_CISP_CMD_CH_START"},
    {eControllerTraceEvent::kPowerOnStart, "KTRACE_EVENT_POWER_ON_START"},
    {eControllerTraceEvent::kPoolManagerCreated, "KTRACE_EVENT_DYNPOOL_CREATED"},
    {eControllerTraceEvent::kControllerReady, "KTRACE_EVENT_MSC_READY"},
    {eControllerTraceEvent::kImageFlowHardwareStarted, "KTRACE_EVENT_IMAGEFLOW_HW_STARTED"},
    {eControllerTraceEvent::kParallelJobStarted, "KTRACE_EVENT_PARALLELTASK_JOB_STARTED"},
    {eControllerTraceEvent::kParallelJobDone, "KTRACE_EVENT_PARALLELTASK_JOB_DONE"},
};

}  // namespace

const char* TraceEventName(uint32_t code) {
  const auto* entry = std::ranges::find_if(
      kNames, [code](const sTraceName& name) { return static_cast<uint32_t>(name.event) == code; });
  constexpr size_t kPrefix = sizeof "KTRACE_EVENT_" - 1;
  return entry != std::end(kNames) ? entry->name + kPrefix : "UNKNOWN_EVENT";
}

void TraceEventMark(eControllerTraceEvent event) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(TraceEventName(static_cast<uint32_t>(event)));
  }
}

}  // namespace irisk

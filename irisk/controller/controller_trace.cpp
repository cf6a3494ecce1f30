#include "irisk/bases/controller_trace.h"

#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/debug/CTimeProfiler.h"

namespace irisk {

const char* TraceEventName(uint32_t code) {
  constexpr size_t kPrefix = sizeof "KTRACE_EVENT_" - 1;
  const char* name = GetString_eKTraceEventLog(code);
  return name != nullptr ? name + kPrefix : "UNKNOWN_EVENT";
}

void BoardTraceToHost(uint32_t code) {
  constexpr uint32_t kClass = 8;
  constexpr uint32_t kType = 8;
  if (CRPCClient* client = CRPCClient::instance) {
    client->TracePost2Host(kClass, kType, code, static_cast<uint32_t>(vrm::os::TaskCurrent()), 0,
                           0);
  }
}

void TraceEventMark(uint32_t code) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(TraceEventName(code));
  }
  BoardTraceToHost(code);
}

}  // namespace irisk

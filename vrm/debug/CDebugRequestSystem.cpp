// The debug requests about the image as a whole: its reports and its performance counters.

#include <algorithm>

#include "vrm/bsp/heap.h"
#include "vrm/bsp/pmu.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CDebugRequest.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr uint32_t kCycleOverflow = 1u << 0;  // counter 0 counts the cycles

const char* Title() { return CEnvironment::instance->Name(); }
uint32_t CounterCount() { return std::min(pmuCounterProgrammableTotal(), kDebugCounters); }
const char* OverflowMark(uint32_t flag) { return flag != 0 ? "OVERFLOWED" : ""; }

void PoolLine(Outputter print, const char* kind, const auto& pool) {
  print("  %s: Total: %d, Available = %d\n", kind, static_cast<int>(pool.Capacity()),
        static_cast<int>(pool.Available()));
}

}  // namespace

bool CDebugAgent::CRequest::Configuration(sDebugReport& request) {
  CEnvironment::instance->Configuration(ReportOpen(request), true);
  return true;
}

bool CDebugAgent::CRequest::KernelStats(sDebugReport& request) {
  const bool perCpu = code_ == static_cast<unsigned>(eDebugRequest::kKernelStatsVariant);
  CTaskPool::instance->RTOSStats(perCpu, ReportOpen(request), Title(), true);
  return true;
}

bool CDebugAgent::CRequest::TaskList(sDebugReport& request) {
  CTaskPool::instance->List(ReportOpen(request), Title(), true);
  return true;
}

bool CDebugAgent::CRequest::HeapStats(sDebugReport& request) {
  const Outputter print = QuietReportOpen(request);
  CReportFrame frame(print, Title());
  heap_stats(print);
  return true;
}

bool CDebugAgent::CRequest::InterruptStats(sDebugReport& request) {
  const Outputter print = QuietReportOpen(request);
  if (CISRManager::instance != nullptr) {
    CISRManager::instance->Stats(print, Title(), true);
  }
  return true;
}

bool CDebugAgent::CRequest::KernelObjects(sDebugReport& request) {
  const Outputter print = QuietReportOpen(request);
  CReportFrame frame(print, Title());
  PoolLine(print, "Queues", *CQueuePool::instance);
  PoolLine(print, "Mailboxes", *CMailboxPool::instance);
  PoolLine(print, "Signals", *CSignalPool::instance);
  PoolLine(print, "Mutexes", *CResourcePool::instance);
  PoolLine(print, "Semaphores", *CSemaphorePool::instance);
  CSemaphorePool::instance->Status(print, nullptr, false);
  return true;
}

bool CDebugAgent::CRequest::MemoryMapLog(sDebugReport& request) {
  const Outputter print = QuietReportOpen(request);
  CReportFrame frame(print, Title());
  CMMU::instance->Log(print);
  return true;
}

bool CDebugAgent::CRequest::CountersStart(sDebugCountersStart& request) {
  {
    CReportFrame frame(Tracer(), agent_.Name());
    Tracer()("  START CPU PERFORMANCE MONITOR\n\n");
  }
  pmuEnable();
  pmuCounterCycleReset();
  pmuCycleDivider(1);
  pmuCounterProgrammableReset();
  pmuCounterCycleStart();
  for (uint32_t i = 0; i < CounterCount(); ++i) {
    if (request.events[i] != 0) {
      pmuCounterProgrammableConfig(i, request.events[i]);
      pmuCounterProgrammableStart(i);
    }
  }
  return true;
}

bool CDebugAgent::CRequest::CountersStop(sDebugCountersStop& request) {
  const uint32_t count = request.count = CounterCount();
  pmuCounterCycleStop();
  for (uint32_t i = 0; i < count; ++i) {
    pmuCounterProgrammableStop(i);
  }
  for (uint32_t i = 0; i < count; ++i) {
    request.values[i] = pmuCounterProgrammableRead(i);
  }
  request.cycles = pmuCounterCycleRead();
  request.overflow = pmuOverflowRead();
  pmuDisable();

  const Outputter print = Tracer();
  CReportFrame frame(print, agent_.Name());
  print("  STOP CPU PERFORMANCE MONITOR\n\n");
  print("    Cycles        = %12u [* 64] %s\n", request.cycles,
        OverflowMark(request.overflow & kCycleOverflow));
  for (uint32_t i = 0; i < count; ++i) {
    print("    Counter %02u = %12u [%s] %s\n", i, request.values[i],
          pmuCounterProgrammableString(i), OverflowMark(request.overflow & 1u << i));
  }
  return true;
}

bool CDebugAgent::CRequest::UnitTestStatus(sDebugUnitTestStatus& request) {
  bool complete = false;
  CEnvironment::instance->UnitTestStatusGet(&complete, &request.passes, &request.fails,
                                            &request.elapsedMs);
  request.complete = complete;

  const Outputter print = Tracer();
  CReportFrame frame(print, agent_.Name());
  print("Unit Test Status:\n");
  print(" Complete: %s\n", complete ? "Yes" : "No");
  print(" Passes: %4d\n", request.passes);
  print(" Fails:  %4d\n", request.fails);
  print(" Time Elapsed (ms): %d\n", request.elapsedMs);
  return true;
}

}  // namespace vrm

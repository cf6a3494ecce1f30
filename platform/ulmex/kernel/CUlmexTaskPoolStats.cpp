// The report of processor time, from the kernel's trace facility.

#include <algorithm>

#include "platform/ulmex/kernel/CUlmexTaskPool.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

constexpr int kCpuCount = 1;

float Share(int64_t part, int64_t total) {
  return static_cast<float>(part) * 100 / static_cast<float>(total);
}

}  // namespace

void CUlmexTaskPool::sAccount::Open(const char* accountName, uint32_t id) {
  *this = {.name = accountName, .traceId = id};
  Checkpoint();
  atStart = atCheckpoint;
  interval = {};
}

void CUlmexTaskPool::sAccount::Checkpoint() {
  const auto time = [this](uint32_t kind) -> int64_t {
    return ULX_tracekit_get_time(traceId, kind);
  };
  const sTimes now{time(ULX_TRACE_KIND_RUN), time(ULX_TRACE_KIND_MASKED), time(ULX_TRACE_KIND_FIQ)};
  interval = {now.execution - atCheckpoint.execution, now.interrupt - atCheckpoint.interrupt,
              now.fiq - atCheckpoint.fiq};
  atCheckpoint = now;
}

/// The four contexts that are not threads, and the threads that are older than the pool.
void CUlmexTaskPool::KernelAccountsOpen() {
  sAccount* account = kernelAccounts_;
  account++->Open("Sleep", ULX_TRACE_ID_SLEEP);
  account++->Open("Pause", ULX_TRACE_ID_PAUSE);
  account++->Open("Interrupt", ULX_TRACE_ID_INTERRUPT);
  account++->Open("Supervisor", ULX_TRACE_ID_SUPERVISOR);
  ULX_lock_guard lock(&_ulx_thread_list_lock);
  for (uint32_t id = 0; id < ulx_thread_table_size() && account != std::end(kernelAccounts_);
       ++id) {
    if (ULX_thread* thread = ulx_thread_from_id(id)) {
      account++->Open(ulx_thread_name(thread), id);
    }
  }
}

bool CUlmexTaskPool::CompareIntervalPercent(const sAccount* a, const sAccount* b) {
  return a->interval.execution > b->interval.execution;
}

void CUlmexTaskPool::RTOSStats(bool perCpu, Outputter print, const char* title, bool delimit) {
  if (print == nullptr) {
    return;
  }
  CReportFrame frame(print, title, delimit);
  // In the Terminator's order. Together they keep every task that is listed alive.
  ULX_lock_guard threadsLock(&_ulx_thread_list_lock);
  CScopedLock poolLock(lock_);
  const int64_t now = ULX_timebase_get_time();
  const int64_t sinceCheckpoint = now - std::exchange(checkpointTime_, now);

  CHeapArray<sAccount*> rows(std::size(kernelAccounts_) + threads_.size());
  sAccount** end = rows.begin();
  int64_t elapsed = 0;
  int64_t interval = 0;
  const auto take = [&](sAccount& account) {
    if (account.name == nullptr) {
      return;
    }
    account.Checkpoint();
    elapsed += account.atCheckpoint.execution - account.atStart.execution;
    interval += account.interval.execution;
    if (account.interval.execution != 0) {
      *end++ = &account;
    }
  };
  std::ranges::for_each(kernelAccounts_, take);
  sAccount** firstTask = end;
  std::ranges::for_each(threads_, take, &sThread::account);
  if (elapsed == 0 || interval == 0) {
    print("totalElapsed %lld or totalElapsedInterval %lld is invalid value\n", elapsed, interval);
    return;
  }
  std::sort(firstTask, end, CompareIntervalPercent);

  print("CPU num: %d\n", kCpuCount);
  print("duty : %u %%\n", ULX_power_get_duty_cycle());
  print("totalElapsed(from tracekit) %lld, totalElapsedDuringCheckpoint %lld\n", elapsed,
        now - startTime_);
  print("totalElapsedInterval(from tracekit) %lld, totalElapsedIntervalDuringCheckpoint %lld\n",
        interval, sinceCheckpoint);
  print("-----------interval------------\n");
  (perCpu ? PerCpuTablePrint : TablePrint)(print, {rows.begin(), end}, interval);
}

void CUlmexTaskPool::TablePrint(Outputter print, std::span<sAccount* const> rows, int64_t total) {
  print("%-30s %-20s %-20s %-20s %-10s\n", "Task", "exe_interval(%)", "execution(us)",
        "interrupt(us)", "fiq(us)");
  for (const sAccount* row : rows) {
    const auto [execution, interrupt, fiq] = row->interval;
    print("%-30s %-20.4f %-20lld %-20lld %-10lld\n", row->name, Share(execution, total), execution,
          interrupt, fiq);
  }
}

void CUlmexTaskPool::PerCpuTablePrint(Outputter print, std::span<sAccount* const> rows,
                                      int64_t total) {
  print("%-30s %-6s %-10s %-10s %-10s %-20s %-20s %-10s\n", "Task", "CPU_ID", "CPU_0(%)",
        "CPU_1(%)", "ALL_CPU(%)", "execution(us)", "interrupt(us)", "fiq(us)");
  float pinned[2] = {};
  for (const sAccount* row : rows) {
    const auto [execution, interrupt, fiq] = row->interval;
    const float share = Share(execution, total);
    const float ofOneCpu = 2 * share;
    if (row->cpu == 0) {
      pinned[0] += ofOneCpu;
      print("%-30s %-6s %-10.4f %-10s %-10.4f %-20lld %-20lld %-10lld\n", row->name, "0", ofOneCpu,
            "", share, execution, interrupt, fiq);
    } else if (row->cpu == 1) {
      pinned[1] += ofOneCpu;
      print("%-30s %-6s %-10s %-10.4f %-10.4f %-20lld %-20lld %-10lld\n", row->name, "1", "",
            ofOneCpu, share, execution, interrupt, fiq);
    } else {
      print("%-30s %-6s %-10s %-10s %-10.4f %-20lld %-20lld %-10lld\n", row->name, "0/1", "", "",
            share, execution, interrupt, fiq);
    }
  }
  print("\n");
  print("%-30s %-6s %-10.4f %-10.4f\n", "PiningThreadsTotal: ", "", pinned[0], pinned[1]);
}

}  // namespace vrm

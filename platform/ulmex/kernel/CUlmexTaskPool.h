// The task pool on Ulmex threads. A thread can only end itself; the kernel's Terminator then calls
// the pool back to free its stack and its slot.

#pragma once

#include <span>

#include "ulmex/kernel/semaphore.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {

class CUlmexTaskPool : public CTaskPool {
 public:
  static constexpr int kAnyCpu = -1;

  struct sHistoryRecord {
    enum eEvent : uint32_t { kCreate, kDelete };

    uint64_t threadId;
    char name[kNameSize];
    eEvent event;
    int priority;
  };

  CUlmexTaskPool(const char* name, CObject* parent, uint64_t count);
  ~CUlmexTaskPool() override { Drain(); }

  /// Asks the task to end: see runUntil, and terminateEndsCaller in the image's configuration.
  int Terminate(Task task) override;
  void WaitTillDie(Task task, int pollTicks) override;
  int PriorityGet(Task task) const override;
  /// The time that each task and each of the kernel's contexts has run since the last report.
  void RTOSStats(bool perCpu, Outputter print, const char* title, bool delimit) override;

  /// Books a task's time to CPU 0 or 1 in that report. It still runs on the one core there is.
  void CpuSet(Task task, int cpu);
  /// The last starts and ends of tasks, as a ring; empty unless the image keeps them.
  std::span<const sHistoryRecord> History() const { return {history_.data(), history_.size()}; }
  uint64_t HistoryCount() const { return historyCount_; }

 private:
  /// In microseconds.
  struct sTimes {
    int64_t execution;
    int64_t interrupt;
    int64_t fiq;
  };
  /// A thread or a context of the kernel, as the trace facility knows it.
  struct sAccount {
    void Open(const char* accountName, uint32_t id);
    void Checkpoint();

    const char* name = nullptr;  // null while not in use
    uint32_t traceId = 0;
    int cpu = kAnyCpu;
    sTimes atStart = {};
    sTimes atCheckpoint = {};
    sTimes interval = {};
  };
  /// What the port adds to a task's record.
  struct sThread {
    uint32_t id = 0;
    bool fpu = false;
    ULX_semaphore start;
    sAccount account;
  };

  size_t StackSizeFor(size_t requested) const override;
  void* StackAllocate(size_t size) override;
  bool TaskCreate(sTaskRecord& record, bool fpu) override;
  void TaskRun(sTaskRecord& record) override;
  sTaskStatus TaskStatus(const sTaskRecord& record) const override;

  sThread& ThreadOf(const sTaskRecord& record) const { return threads_[SlotOf(record)]; }
  static void TaskWrapper(void* record);
  static void TerminateCallback(uint32_t threadId, void* pool);
  void HistoryRecord(const sTaskRecord& record, sHistoryRecord::eEvent event);

  void KernelAccountsOpen();
  static bool CompareIntervalPercent(const sAccount* a, const sAccount* b);
  static void TablePrint(Outputter print, std::span<sAccount* const> rows, int64_t total);
  static void PerCpuTablePrint(Outputter print, std::span<sAccount* const> rows, int64_t total);

  CHeapArray<sThread> threads_;
  sAccount kernelAccounts_[8];
  int64_t startTime_;
  int64_t checkpointTime_;
  CHeapArray<sHistoryRecord> history_;
  uint64_t historyCount_ = 0;
};

}  // namespace vrm

// The task pool on RTXC. A task cannot free the stack that it stands on, so one that ends itself
// hands its id to the terminator, a task of the pool's in slot 0.

#pragma once

#include <algorithm>

#include "vrm/pools/CTaskPool.h"

namespace vrm {

class CRtxcTaskPool : public CTaskPool {
 public:
  CRtxcTaskPool(const char* name, CObject* parent, uint64_t count);
  /// Blocks until every task has ended.
  ~CRtxcTaskPool() override;

  int Terminate(Task task) override;
  int PriorityGet(Task task) const override;

 private:
  // A task that brings no stack memory of its own gets twice the size it asks for, and at least
  // 8 KiB. Measured in every run of the image's tests, the tasks that ask for a lot use well below
  // it, while a few that ask for little use up to three times that (4.5 KB of 1.5 KB), which the
  // floor covers. The guard at the bottom of each stack stops the image should a task outgrow it.
  static constexpr size_t kStackFactor = 2;
  static constexpr size_t kMinimumStack = 8192;

  size_t StackSizeFor(size_t requested) const override {
    return std::max(kStackFactor * requested, kMinimumStack);
  }
  bool TaskCreate(sTaskRecord& record, bool fpu) override;
  void TaskRun(sTaskRecord& record) override;
  sTaskStatus TaskStatus(const sTaskRecord& record) const override;

  static void TaskWrapper();
  static void Terminator();
  int End(Task task);

  CPooledQueue<Task> ending_{2};
};

}  // namespace vrm

// The task pool on RTXC. A task cannot free the stack that it stands on, so one that ends itself
// hands its id to the terminator, a task of the pool's in slot 0.

#pragma once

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
  static constexpr size_t kStackFactor = 6;

  size_t StackSizeFor(size_t requested) const override { return kStackFactor * requested; }
  bool TaskCreate(sTaskRecord& record, bool fpu) override;
  void TaskRun(sTaskRecord& record) override;
  sTaskStatus TaskStatus(const sTaskRecord& record) const override;

  static void TaskWrapper();
  static void Terminator();
  int End(Task task);

  CPooledQueue<Task> ending_{2};
};

}  // namespace vrm

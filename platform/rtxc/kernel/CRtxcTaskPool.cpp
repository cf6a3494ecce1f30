/*
 * Creates, runs and ends the pool's tasks on the kernel. A new task starts in TaskWrapper, which
 * calls the entry from its record and then ends the task. Every ending goes through End, which
 * holds the pool's lock: directly when another task asks for it, or by way of the ending_ queue
 * and the terminator when a task ends itself.
 */
#include "platform/rtxc/kernel/CRtxcTaskPool.h"

#include "rtxc/rtxc.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

constexpr int kTerminatorPriority = 34;
constexpr size_t kTerminatorStackSize = 512;

}  // namespace

CRtxcTaskPool::CRtxcTaskPool(const char* name, CObject* parent, uint64_t count)
    : CTaskPool(name, parent, count) {
  // Filled in by hand, because this task runs Terminator with the pool as its argument instead of
  // passing through TaskWrapper. The pool needs at least one slot for it.
  sTaskRecord& record = records_[0];
  record = {.used = true,
            .name = "TASKTERMINATOR",
            .priority = kTerminatorPriority,
            .stack = vrmMalloc(kTerminatorStackSize),
            .stackSize = kTerminatorStackSize,
            .task = KS_alloc_task()};
  VRM_ASSERT(record.stack != nullptr && record.task != 0);
  KS_deftask(record.task, record.priority, record.stack, record.stackSize, Terminator);
  KS_deftask_arg(record.task, this);
  KS_execute(record.task);
}

// The order matters: tasks that end themselves while the pool drains still need the terminator,
// and its stack can be freed only once it is gone.
CRtxcTaskPool::~CRtxcTaskPool() {
  Drain();
  KS_terminate(records_[0].task);
  vrmFree(records_[0].stack);
}

// Defines the task without starting it. The record receives the id only on success, and a failed
// definition gives the id back.
bool CRtxcTaskPool::TaskCreate(sTaskRecord& record, bool fpu) {
  const TASK task = KS_alloc_task();
  if (task == 0) {
    return false;
  }
  if (KS_deftask(task, record.priority, record.stack, record.stackSize, TaskWrapper) != RC_GOOD) {
    KS_terminate(task);
    return false;
  }
  KS_deftask_arg(task, record.argument);
  KS_deffpu(task, fpu);
  record.task = task;
  return true;
}

void CRtxcTaskPool::TaskRun(sTaskRecord& record) { KS_execute(record.task); }

void CRtxcTaskPool::TaskWrapper() {
  auto* pool = static_cast<CRtxcTaskPool*>(instance);
  pool->Find(0)->entry(KS_inqtask_arg());
  pool->Terminate(0);
}

// Zero means the caller. On that path the id is queued before the suspend, since a suspended task
// could no longer queue it. The -1 is for a caller that is not a live task of the pool.
int CRtxcTaskPool::Terminate(Task task) {
  if (task != 0 && task != KS_inqtask()) {
    return End(task);
  }
  if (IsAlive(0)) {
    ending_.Put(KS_inqtask());
    KS_suspend(0);
  }
  return -1;
}

void CRtxcTaskPool::Terminator() {
  auto* pool = static_cast<CRtxcTaskPool*>(KS_inqtask_arg());
  for (;;) {
    pool->End(pool->ending_.Take());
  }
}

// Returns -1 for an id without a record, such as that of a task already ended.
int CRtxcTaskPool::End(Task task) {
  CScopedLock lock(lock_);
  sTaskRecord* record = Find(task);
  if (record == nullptr) {
    return -1;
  }
  // The id is free as soon as the task is gone, and must not be found here under its next owner.
  KS_suspend(task);
  record->task = 0;
  KS_terminate(task);
  // Last, so that nothing is given back while the kernel still knows the task.
  Reclaim(*record);
  return 0;
}

int CRtxcTaskPool::PriorityGet(Task task) const { return KS_inqpriority(task); }

CTaskPool::sTaskStatus CRtxcTaskPool::TaskStatus(const sTaskRecord& record) const {
  return {.id = static_cast<uint32_t>(record.task),
          .controlBlock = rtxc_task_tcb(record.task),
          .state = rtxc_task_state(record.task),
          .stackUsed = rtxc_task_stack_watermark(record.task)};
}

}  // namespace vrm

void rtxc_stack_overflow(TASK task) {
  const vrm::CTaskPool* pool = vrm::CTaskPool::instance;
  const char* name = pool != nullptr ? pool->AbsoluteLabelGet(task) : nullptr;
  VRM_LOG_ERROR("task %s has outgrown its stack of %zu bytes", name != nullptr ? name : "?",
                rtxc_task_stack_size(task));
  VRM_ASSERT_TEXT(false, "stack overflow");
}

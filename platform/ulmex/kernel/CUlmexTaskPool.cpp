#include "platform/ulmex/kernel/CUlmexTaskPool.h"

#include <cstdio>

#include "base/bits.h"
#include "platform/ulmex/heap.h"
#include "platform/ulmex/kernel/objects.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm_config.h"

namespace vrm {
namespace {

constexpr size_t kHistorySize = 512;
constexpr size_t kStackGranule = 16;

uintptr_t Attribute(Task task, ULX_thread_attribute attribute) {
  uintptr_t value = 0;
  ULX_thread_get_attribute(UlmexThread(task), attribute, &value);
  return value;
}

}  // namespace

CUlmexTaskPool::CUlmexTaskPool(const char* name, CObject* parent, uint64_t count)
    : CTaskPool(name, parent, count),
      threads_(count),
      startTime_(ULX_timebase_get_time()),
      checkpointTime_(startTime_),
      history_(kUlmexPort.taskHistory ? kHistorySize : 0) {
  KernelAccountsOpen();
}

size_t CUlmexTaskPool::StackSizeFor(size_t requested) const {
  return base::AlignUp(std::max(kUlmexPort.stackFactor * requested, kUlmexPort.minimumStack),
                       kStackGranule);
}

void* CUlmexTaskPool::StackAllocate(size_t size) {
  return VrmAlignedAlloc(kUlmexPort.stackAlignment, size);
}

bool CUlmexTaskPool::TaskCreate(sTaskRecord& record, bool fpu) {
  const int64_t priority = kUlmexPort.priorityMap(record.priority);
  VRM_ASSERT(priority >= ULX_THREAD_PRIORITY_MIN);
  VRM_ASSERT(priority <= ULX_THREAD_PRIORITY_MAX);
  sThread& thread = ThreadOf(record) = {.fpu = fpu};

  const ULX_thread_end_callback atEnd{TerminateCallback, this};
  const ULX_thread_attribute types[] = {ULX_THRATTR_END_CALLBACK};
  const uintptr_t values[] = {reinterpret_cast<uintptr_t>(&atEnd)};
  ULX_thread* newTask =
      ULX_thread_create_with_attributes(record.name, TaskWrapper, &record, record.stack,
                                        record.stackSize, priority, 1, types, values);
  VRM_ASSERT(newTask != ULX_THREAD_NONE);
  record.task = TaskOf(newTask);
  thread.id = ULX_thread_get_id_from_thread_pointer(newTask);
  thread.account.Open(record.name, thread.id);
  HistoryRecord(record, sHistoryRecord::kCreate);
  return true;
}

void CUlmexTaskPool::TaskRun(sTaskRecord& record) { ULX_semaphore_signal(&ThreadOf(record).start); }

void CUlmexTaskPool::TaskWrapper(void* argument) {
  const auto& record = *static_cast<sTaskRecord*>(argument);
  sThread& thread = static_cast<CUlmexTaskPool*>(instance)->ThreadOf(record);
  ULX_thread_set_attribute(nullptr, ULX_THRATTR_FLOATING_POINT, !thread.fpu);
  ULX_semaphore_wait(&thread.start);
  record.entry(record.argument);
}

void CUlmexTaskPool::TerminateCallback(uint32_t threadId, void* argument) {
  auto* pool = static_cast<CUlmexTaskPool*>(argument);
  CScopedLock lock(pool->lock_);
  for (sTaskRecord& record : pool->records_) {
    if (record.task != 0 && pool->ThreadOf(record).id == threadId) {
      VRM_ASSERT_TEXT(record.used, "entry->used == true");
      pool->HistoryRecord(record, sHistoryRecord::kDelete);
      pool->ThreadOf(record) = {};
      pool->Reclaim(record);
      return;
    }
  }
}

int CUlmexTaskPool::Terminate(Task task) {
  {
    CScopedLock lock(lock_);
    sTaskRecord* record = Find(task);
    if (record == nullptr) {
      return -1;
    }
    record->run = false;
  }
  if (kUlmexPort.terminateEndsCaller && (task == 0 || task == os::TaskCurrent())) {
    _ulx_thread_terminate_self();
  }
  return 0;
}

void CUlmexTaskPool::WaitTillDie(Task task, int pollTicks) {
  // A thread can have only one joiner; a second must poll.
  if (IsAlive(task) && ULX_thread_join(UlmexThread(task)) != ULX_ST_OK) {
    CTaskPool::WaitTillDie(task, pollTicks);
  }
}

int CUlmexTaskPool::PriorityGet(Task task) const {
  const auto priority = static_cast<int>(Attribute(task, ULX_THRATTR_BASE_PRIORITY));
  // In the image's own numbers, unless someone has changed it behind the pool's back.
  const sTaskRecord* record = Find(task);
  const bool asSpawned = record != nullptr && kUlmexPort.priorityMap(record->priority) == priority;
  return asSpawned ? record->priority : priority;
}

CTaskPool::sTaskStatus CUlmexTaskPool::TaskStatus(const sTaskRecord& record) const {
  return {.id = ThreadOf(record).id,
          .controlBlock = UlmexThread(record.task),
          .state = static_cast<uint32_t>(Attribute(record.task, ULX_THRATTR_STATE)),
          .stackUsed = Attribute(record.task, ULX_THRATTR_STACK_USED)};
}

void CUlmexTaskPool::CpuSet(Task task, int cpu) {
  CScopedLock lock(lock_);
  if (const sTaskRecord* record = Find(task)) {
    ThreadOf(*record).account.cpu = cpu;
  }
}

void CUlmexTaskPool::HistoryRecord(const sTaskRecord& record, sHistoryRecord::eEvent event) {
  if (history_.size() == 0) {
    return;
  }
  const uint64_t number = __atomic_fetch_add(&historyCount_, 1, __ATOMIC_RELAXED);
  sHistoryRecord& entry = history_[number % history_.size()];
  entry = {.threadId = ThreadOf(record).id, .event = event, .priority = record.priority};
  TextCopy(entry.name, sizeof(entry.name), record.name);

  char text[128];
  const int length = snprintf(text, sizeof(text),
                              event == sHistoryRecord::kCreate ? "Create,%lu,%s" : "Delete,%lu,%s",
                              entry.threadId, entry.name);
  ULX_tracekit_trace_buffer_add_user_string(text, length + 1);
}

}  // namespace vrm

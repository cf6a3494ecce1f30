// Start-up, the ready list, waiting and waking.

#include <cstring>

#include "rtxc/kernel.h"

uint8_t isrcnt;

namespace rtxc {

constinit Kernel rtxc_kernel{};

namespace {

constexpr uint32_t kWaitReasons = ~(TASK_INACTIVE | TASK_SUSPENDED);

// Contexts are saved in the task and handlers have their own stack; what this needs room for is
// the report of an outgrown stack, which formats lines of the log (about 1.3 KB).
alignas(16) uint8_t idleStack[4096];
Task idleTask{};

/// Whether a live task has written into the guard at the bottom of its stack. One that has ended is
/// not looked at: its stack may be back in its owner's hands.
bool GuardTouched(const Task& task) {
  if ((task.state & TASK_INACTIVE) != 0 || task.stackSize < kStackGuardBytes) {
    return false;
  }
  constexpr uint64_t kUnusedWord = ~uint64_t{0} / 0xFF * kUnusedStack;  // the byte eight times
  uint64_t touched = 0;
#pragma GCC unroll 8
  for (size_t offset = 0; offset < kStackGuardBytes; offset += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, task.stack + offset, sizeof word);
    touched |= word ^ kUnusedWord;
  }
  return touched != 0;
}

/// A handler may not report it, nor may a task that has outgrown its stack go on using it: the idle
/// task reports it, before any other task runs.
[[gnu::noinline]] void Outgrown(const Task& task) {
  kernel.outgrown = &task;
  SetPriority(&idleTask, kMostUrgentPriority - 1);
}

/// On the idle task, with IRQs masked. The image stops in rtxc_stack_overflow; should it return,
/// the idle task goes back to the end of the ready list.
void ReportOutgrown() {
  kernel.stackOverflowReported = true;
  rtxc_stack_overflow(kernel.tasks.IdOf(kernel.outgrown));
  if (idleTask.priority != kIdlePriority) {
    SetPriority(&idleTask, kIdlePriority);
    Reschedule();
  }
}

/// The idle task's share of the stack guard: what another check has found, or else every task's
/// guard.
void GuardsWalk() {
  for (const Task& task : kernel.tasks) {
    IrqMask mask;
    if (kernel.outgrown == nullptr && GuardTouched(task)) {
      kernel.outgrown = &task;
    }
    if (kernel.outgrown != nullptr) {
      if (!kernel.stackOverflowReported) {
        ReportOutgrown();
      }
      return;
    }
  }
}

void Idle() {
  for (;;) {
    GuardsWalk();
    AwaitInterrupt();
  }
}

template <typename Object>
void Create(Table<Object>& table, size_t count) {
  delete[] table.objects;
  table = {new Object[count + 1](), count};
}

void MakeReady(Task* task, PRIORITY priority) {
  task->priority = task->definedPriority = priority;
  task->allocated = true;
  task->state = 0;
  kernel.ready.Insert(task);
}

/// What only some kinds of wait leave behind.
[[gnu::noinline]] void UnlinkSpecialWait(Task* task) {
  if (task->state & TASK_SEMAPHORE_LIST_WAIT) {
    StopWatching(task);
  } else if (task->state & TASK_RESOURCE_WAIT) {
    UpdateInheritance(task->waitingOn.resource->owner);
  } else {
    task->waitingOn.message->sender = nullptr;
  }
}

}  // namespace

void Block(Task* task, uint32_t reason) {
  if (task->state == 0) {
    kernel.ready.Remove(task);
  }
  task->state |= reason;
}

void Unblock(Task* task, uint32_t reasons) {
  const uint32_t before = task->state;
  task->state &= ~reasons;
  if (before != 0 && task->state == 0) {
    kernel.ready.Insert(task);
  }
}

long Wait(uint32_t reason, TaskList* list, TICKS ticks) {
  Task* self = kernel.running;
  kernel.ready.head = self->next;
  self->state = reason;
  self->waitList = list;
  if (list != nullptr) {
    list->Insert(self);
  }
  if (ticks > 0) {
    StartTimeout(self, ticks);
  }
  if (reason == TASK_RESOURCE_WAIT) {
    UpdateInheritance(self->waitingOn.resource->owner);
  }
  SwitchTask();
  return self->outcome;
}

void EndWait(Task* task, long outcome) {
  task->outcome = outcome;
  if (task->waitList != nullptr) {
    task->waitList->Remove(task);
    task->waitList = nullptr;
  }
  if (task->timeout.expire != nullptr) {
    CancelAlarm(&task->timeout);
  }
  if (task->state & (TASK_SEMAPHORE_LIST_WAIT | TASK_RESOURCE_WAIT | TASK_ACK_WAIT)) {
    UnlinkSpecialWait(task);
  }
  Unblock(task, kWaitReasons);
}

void StartTimeout(Task* task, TICKS ticks) {
  const auto expire = [](void* owner) { EndWait(static_cast<Task*>(owner), RC_TIMEOUT); };
  StartAlarm(&task->timeout, ticks, expire, task);
}

void StackGuardCheck(const Task& task) {
  if (kernel.outgrown == nullptr && GuardTouched(task)) [[unlikely]] {
    Outgrown(task);
  }
}

void StackGuardTick() {
  const long count = static_cast<long>(kernel.tasks.count);
  if (kernel.outgrown != nullptr || count == 0) {
    return;
  }
  const long turn = kernel.guardTurn < count ? kernel.guardTurn + 1 : 1;
  kernel.guardTurn = turn;
  if (GuardTouched(kernel.tasks[turn])) [[unlikely]] {
    Outgrown(kernel.tasks[turn]);
  }
}

void SetPriority(Task* task, PRIORITY priority) {
  TaskList* list = task->state == 0 ? &kernel.ready : task->waitList;
  task->priority = priority;
  if (list != nullptr) {
    list->Remove(task);
    list->Insert(task);
  }
  if (task->state & TASK_SEMAPHORE_LIST_WAIT) [[unlikely]] {
    WatchersUpdate(task);  // it may now be more urgent, or less, than another watcher
  }
}

}  // namespace rtxc

using namespace rtxc;

void rtxc_mailbox_create(size_t count) { Create(kernel.mailboxes, count); }
void rtxc_partition_create(size_t count) { kernel.partitionCount = count; }
void rtxc_queue_create(size_t count) { Create(kernel.queues, count); }
void rtxc_resource_create(size_t count) { Create(kernel.resources, count); }
void rtxc_semaphore_create(size_t count) { Create(kernel.semaphores, count); }
void rtxc_signal_create(size_t count) { kernel.signalCount = count; }
void rtxc_task_create(size_t count) { Create(kernel.tasks, count); }
void rtxc_timer_create(size_t count) { Create(kernel.timers, count); }

void rtxcinit() {
  IrqMask mask;
  isrcnt = 0;
  kernel.now = 0;
  kernel.alarms = nullptr;
  kernel.guardTurn = 0;
  kernel.outgrown = nullptr;
  kernel.stackOverflowReported = false;
  kernel.ready = {};
  PrepareContext(&idleTask.context, idleStack, sizeof(idleStack), Idle);
  MakeReady(&idleTask, kIdlePriority);
  kernel.running = &kernel.tasks[0];
  AdoptContext(&kernel.running->context);
  MakeReady(kernel.running, kBootPriority);
}

void* KS_ISRexit(void* /*frame*/, SEMA semaphore) {
  Signal(semaphore);
  kernel.running = kernel.ready.head;
  return &kernel.running->context;
}

TASK KS_inqtask() {
  const Task* task = kernel.running;
  return task == nullptr || task == &idleTask ? 0 : kernel.tasks.IdOf(task);
}

// The life of a task.

#include <algorithm>
#include <cstring>

#include "rtxc/kernel.h"

using namespace rtxc;

namespace {

// An id of 0 names the running task, so tasks can refer to themselves without asking for their id.
Task* Get(TASK id) { return id == 0 ? kernel.running : &kernel.tasks[id]; }

bool IsPriority(PRIORITY priority) {
  return priority >= kMostUrgentPriority && priority <= kLeastUrgentPriority;
}

// KS_execute prepares contexts to start here, so an entry function that returns ends its task.
void RunTask() {
  kernel.running->entry();
  KS_terminate(0);
}

}  // namespace

TASK KS_alloc_task() {
  IrqMask mask;
  for (Task& task : kernel.tasks) {
    if (!task.allocated) {
      task.allocated = true;
      return kernel.tasks.IdOf(&task);
    }
  }
  // Given to KS_deftask, this 0 means the running task, which is refused because it is not
  // inactive.
  return 0;
}

KSRC KS_deftask(TASK id, PRIORITY priority, void* stack, size_t stackSize, void (*entry)()) {
  Task* task = Get(id);
  if (task->state != TASK_INACTIVE || !IsPriority(priority) || stack == nullptr) {
    return RC_ILLEGAL_ARGUMENT;
  }
  task->allocated = true;
  task->priority = task->definedPriority = priority;
  task->stack = static_cast<uint8_t*>(stack);
  task->stackSize = stackSize;
  task->entry = entry;
  task->argument = nullptr;
  task->declaresFloatingPoint = false;
  // GuardTouched and the watermark both look for bytes that differ from this fill, so it has to
  // precede PrepareContext.
  std::memset(stack, kUnusedStack, stackSize);
  return RC_GOOD;
}

void KS_deftask_arg(TASK id, void* argument) { Get(id)->argument = argument; }
void KS_deffpu(TASK id, int used) { Get(id)->declaresFloatingPoint = used != 0; }

void KS_execute(TASK id) {
  IrqMask mask;
  Task* task = Get(id);
  if (task->state != TASK_INACTIVE || task->entry == nullptr) {
    return;
  }
  PrepareContext(&task->context, task->stack, task->stackSize, RunTask);
  Unblock(task, TASK_INACTIVE);
  Reschedule();
}

void KS_suspend(TASK id) {
  IrqMask mask;
  Task* task = Get(id);
  if (task->state != TASK_INACTIVE) {
    StackGuardCheck(*task);
    // Suspension adds to a wait already under way: the task stays in its wait list, and runs again
    // only when both reasons are gone.
    Block(task, TASK_SUSPENDED);
    Reschedule();
  }
}

void KS_resume(TASK id) {
  IrqMask mask;
  Unblock(Get(id), TASK_SUSPENDED);
  Reschedule();
}

void KS_terminate(TASK id) {
  IrqMask mask;
  Task* task = Get(id);
  StackGuardCheck(*task);  // the last chance: the stack may go back to its owner
  if (task->state & TASK_ACK_WAIT) {
    WithdrawMessage(task->waitingOn.message);  // it lies on the stack that is about to go
  }
  // This follows the guard check, which skips inactive tasks, and precedes EndWait, which would
  // otherwise bring the state to 0 and make the task ready again.
  Block(task, TASK_INACTIVE);
  EndWait(task, RC_TIMEOUT);
  ReleaseAllResources(task);
  // Plain assignment drops a suspension too; KS_deftask and KS_execute accept exactly
  // TASK_INACTIVE.
  task->state = TASK_INACTIVE;
  task->allocated = false;
  task->entry = nullptr;
  Reschedule();
}

void KS_delay(TASK id, TICKS ticks) {
  IrqMask mask;
  Task* task = Get(id);
  // A handler may not pass 0, which would delay whichever task it interrupted.
  if (ticks <= 0 || task->state != 0 || (id == 0 && isrcnt != 0)) {
    return;
  }
  Block(task, TASK_DELAY_WAIT);
  StartTimeout(task, ticks);
  Reschedule();
}

void KS_yield() {
  IrqMask mask;
  // The priority stays the same; removing and inserting the task again is what lets its equals go
  // first.
  SetPriority(kernel.running, kernel.running->priority);
  Reschedule();
}

void KS_defpriority(TASK id, PRIORITY priority) {
  IrqMask mask;
  if (IsPriority(priority)) {
    Task* task = Get(id);
    task->definedPriority = priority;
    // The priority in force may be lent by a task waiting for a resource, so it is worked out
    // anew, not overwritten.
    UpdateInheritance(task);
    Reschedule();
  }
}

PRIORITY KS_inqpriority(TASK id) { return Get(id)->definedPriority; }
void* KS_inqtask_arg(TASK id) { return Get(id)->argument; }
const void* rtxc_task_tcb(TASK id) { return Get(id); }
uint32_t rtxc_task_state(TASK id) { return Get(id)->state; }
size_t rtxc_task_stack_size(TASK id) { return Get(id)->stackSize; }

// Counts from the lowest altered byte to the top: 1024 bytes with the lowest 800 untouched give
// 224.
size_t rtxc_task_stack_watermark(TASK id) {
  const Task* task = Get(id);
  uint8_t* top = task->stack + task->stackSize;
  return top - std::find_if(task->stack, top, [](uint8_t byte) { return byte != kUnusedStack; });
}

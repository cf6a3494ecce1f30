// Binary semaphores. A task that waits for one stands in its list of waiters; a task that waits for
// any of several "watches" each of them.

#include "rtxc/kernel.h"

namespace rtxc {
namespace {

bool Watches(const Task& task, SEMA id) {
  if ((task.state & TASK_SEMAPHORE_LIST_WAIT) == 0) {
    return false;
  }
  const SEMA* entry = task.waitingOn.semaphores;
  while (*entry != 0 && *entry != id) {
    ++entry;
  }
  return *entry != 0;
}

Task* MoreUrgent(Task* first, Task* second) {
  return first == nullptr || (second != nullptr && second->priority < first->priority) ? second
                                                                                       : first;
}

/// Slow, but two tasks hardly ever watch one semaphore.
Task* FindWatcher(SEMA id) {
  Task* found = nullptr;
  for (size_t i = 0; i <= kernel.tasks.count; ++i) {
    if (Watches(kernel.tasks[i], id)) {
      found = MoreUrgent(found, &kernel.tasks[i]);
    }
  }
  return found;
}

bool IsAwaited(const Semaphore& semaphore) {
  return (reinterpret_cast<uintptr_t>(semaphore.waiters.head) |
          reinterpret_cast<uintptr_t>(semaphore.watcher)) != 0;
}

Task* NextToWake(const Semaphore& semaphore) {
  return MoreUrgent(semaphore.waiters.head, semaphore.watcher);
}

void Wake(SEMA id) {
  Task* task = NextToWake(kernel.semaphores[id]);
  EndWait(task, (task->state & TASK_SEMAPHORE_LIST_WAIT) ? id : long{RC_GOOD});
}

// The slow halves restore the mask themselves, so that the fast halves need no stack frame.

[[gnu::noinline]] KSRC SignalAwaited(SEMA id, IrqState irqs) {
  Wake(id);
  Reschedule();
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

/// Whether the semaphore was set, which clears it.
bool TakeSignal(Semaphore& semaphore) {
  if (semaphore.signalled.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  semaphore.signalled.store(0, std::memory_order_relaxed);
  return true;
}

/// Looks again with IRQs masked: a handler may have signalled it since.
[[gnu::noinline]] KSRC WaitUnsignalled(Semaphore& semaphore, TICKS ticks) {
  IrqMask mask;
  if (TakeSignal(semaphore)) {
    return RC_GOOD;
  }
  return MayWait(ticks) ? static_cast<KSRC>(Wait(TASK_SEMAPHORE_WAIT, &semaphore.waiters, ticks))
                        : RC_TIMEOUT;
}

/// Clearing a clear semaphore changes nothing, so the fast path swaps in 0 whatever it finds.
inline KSRC Take(SEMA id, TICKS ticks) {
  Semaphore& semaphore = kernel.semaphores[id];
  if (semaphore.signalled.exchange(0, std::memory_order_acquire) == 0) [[unlikely]] {
    return WaitUnsignalled(semaphore, ticks);
  }
  return RC_GOOD;
}

}  // namespace

void Signal(SEMA id) {
  if (id == 0) {
    return;
  }
  if (IsAwaited(kernel.semaphores[id])) {
    Wake(id);
  } else {
    kernel.semaphores[id].signalled.store(1, std::memory_order_relaxed);
  }
}

void WatchersUpdate(const Task* task) {
  for (const SEMA* id = task->waitingOn.semaphores; *id != 0; ++id) {
    kernel.semaphores[*id].watcher = FindWatcher(*id);
  }
}

void StopWatching(Task* task) {
  const SEMA* list = task->waitingOn.semaphores;
  static constexpr SEMA kEmptyList = 0;
  task->waitingOn.semaphores = &kEmptyList;
  // A task's list can hold a hundred semaphores or more: the table is looked up once for all.
  Semaphore* const semaphores = kernel.semaphores.objects;
  for (; *list != 0; ++list) {
    Semaphore& semaphore = semaphores[*list];
    semaphore.watcher = --semaphore.watchers == 0 ? nullptr : FindWatcher(*list);
  }
}

}  // namespace rtxc

using namespace rtxc;

KSRC KS_signal(SEMA id) {
  Semaphore& semaphore = kernel.semaphores[id];
  const IrqState irqs = MaskIrqs();
  if (IsAwaited(semaphore)) {
    return SignalAwaited(id, irqs);
  }
  semaphore.signalled.store(1, std::memory_order_relaxed);
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

KSRC KS_ISRsignal(SEMA id) { return KS_signal(id); }
KSRC KS_wait(SEMA id) { return Take(id, kWithoutLimit); }
KSRC KS_waitt(SEMA id, TICKS ticks) { return Take(id, ticks); }

SEMA KS_waitm(const SEMA* list) {
  IrqMask mask;
  // A list can hold a hundred semaphores or more, and the atomic test of each would otherwise
  // make the compiler fetch the table again for the next.
  Semaphore* const semaphores = kernel.semaphores.objects;
  for (const SEMA* id = list; *id != 0; ++id) {
    if (TakeSignal(semaphores[*id])) {
      return *id;
    }
  }
  if (!MayWait(kWithoutLimit)) {
    return 0;
  }
  Task* self = kernel.running;
  const PRIORITY priority = self->priority;
  for (const SEMA* id = list; *id != 0; ++id) {
    Semaphore& semaphore = semaphores[*id];
    if (semaphore.watcher == nullptr || priority < semaphore.watcher->priority) {
      semaphore.watcher = self;  // as MoreUrgent(watcher, self) chooses
    }
    ++semaphore.watchers;
  }
  self->waitingOn.semaphores = list;
  return Wait(TASK_SEMAPHORE_LIST_WAIT, nullptr, kWithoutLimit);
}

void KS_pend(SEMA id) { kernel.semaphores[id].signalled.store(0, std::memory_order_relaxed); }

void KS_pendm(const SEMA* list) {
  for (; *list != 0; ++list) {
    KS_pend(*list);
  }
}

TASK KS_inqsema(SEMA id) {
  IrqMask mask;
  const Semaphore& semaphore = kernel.semaphores[id];
  if (semaphore.signalled.load(std::memory_order_relaxed) != 0) {
    return SEMA_DONE;
  }
  const Task* waiter = NextToWake(semaphore);
  return waiter == nullptr || waiter == &kernel.tasks[0] ? SEMA_PENDING : kernel.tasks.IdOf(waiter);
}

// Recursive locks with priority inheritance.

#include <algorithm>

#include "rtxc/kernel.h"

namespace rtxc {
namespace {

// The newest lock goes to the front of the task's list. `nesting` is left alone and must already
// be 0.
void Grant(Resource& resource, Task* task) {
  resource.owner = task;
  resource.nextHeld = task->held;
  task->held = &resource;
}

// The resource must have an owner. Locks released in reverse order are found at the first step;
// any other order walks the list.
void Disown(Resource& resource) {
  Resource** link = &resource.owner->held;
  while (*link != &resource)
    [[unlikely]] { link = &(*link)->nextHeld; }
  *link = resource.nextHeld;
  resource.owner = nullptr;
}

// Ownership goes straight to the most urgent waiter, so no other task can take the lock before the
// heir runs. The heir needs no inheritance update, as those left behind it are no more urgent. The
// resource must be disowned first, and rescheduling is left to the caller.
void PassOn(Resource& resource) {
  Task* heir = resource.waiters.head;
  if (heir != nullptr) {
    Grant(resource, heir);
    EndWait(heir, RC_GOOD);
  }
}

// Smaller is more urgent, and each waiter list is sorted, so its head is enough. A task defined at
// 20 whose inheriting resources have first waiters at 12 and 5 is due 5.
PRIORITY DuePriority(const Task* task) {
  PRIORITY priority = task->definedPriority;
  for (const Resource* held = task->held; held != nullptr; held = held->nextHeld) {
    if (held->inheritance && held->waiters.head != nullptr) {
      priority = std::min(priority, held->waiters.head->priority);
    }
  }
  return priority;
}

inline bool TryLock(Resource& resource) {
  if (resource.owner == nullptr) [[likely]] {
    Grant(resource, kernel.running);
  } else if (resource.owner == kernel.running) {
    ++resource.nesting;
  } else {
    return false;
  }
  return true;
}

// The slow halves restore the mask themselves, so that the fast halves need no stack frame.

[[gnu::noinline]] KSRC WaitForOwner(Resource& resource, IrqState irqs) {
  long outcome = RC_TIMEOUT;
  if (MayWait(kWithoutLimit)) {
    kernel.running->waitingOn.resource = &resource;
    outcome = Wait(TASK_RESOURCE_WAIT, &resource.waiters, kWithoutLimit);
  }
  RestoreIrqMask(irqs);
  return static_cast<KSRC>(outcome);
}

[[gnu::noinline]] void UnlockContended(Resource& resource) {
  PassOn(resource);
  // With the resource gone from its list, the caller may fall back to a less urgent priority. This
  // comes before Reschedule, which compares by the order of the ready list.
  UpdateInheritance(kernel.running);
  Reschedule();
}

}  // namespace

void UpdateInheritance(Task* task) {
  for (;;) {
    const PRIORITY due = DuePriority(task);
    // An unchanged priority changes nothing for the owners further on, so the walk ends.
    // Otherwise, if a task at 5 waits for one at 20 that itself waits for one at 30, both holders
    // become 5 in turn.
    if (due == task->priority) {
      return;
    }
    SetPriority(task, due);
    if ((task->state & TASK_RESOURCE_WAIT) == 0) {
      return;
    }
    task = task->waitingOn.resource->owner;
  }
}

void ReleaseAllResources(Task* task) {
  while (Resource* resource = task->held) {
    // Grant does not reset this, and the heir would otherwise have to unlock more often than it
    // locked.
    resource->nesting = 0;
    Disown(*resource);
    PassOn(*resource);
  }
}

}  // namespace rtxc

using namespace rtxc;

KSRC KS_defres(RESOURCE id, int inheritance) {
  IrqMask mask;
  Resource& resource = kernel.resources[id];
  // Inheritance thus cannot change while a holder's priority may depend on it.
  if (resource.owner != nullptr) {
    return RC_BUSY;
  }
  resource.inheritance = inheritance != 0;
  return RC_GOOD;
}

KSRC KS_lock(RESOURCE id) {
  IrqMask mask;
  return TryLock(kernel.resources[id]) ? RC_GOOD : RC_BUSY;
}

KSRC KS_lockw(RESOURCE id) {
  Resource& resource = kernel.resources[id];
  const IrqState irqs = MaskIrqs();
  if (!TryLock(resource)) {
    return WaitForOwner(resource, irqs);
  }
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

KSRC KS_unlock(RESOURCE id) {
  IrqMask mask;
  Resource& resource = kernel.resources[id];
  if (resource.owner != kernel.running) {
    return RC_NOT_OWNER;
  }
  // After three locks by one task this is 2: two unlocks count it down and the third releases.
  if (resource.nesting != 0) {
    --resource.nesting;
    return RC_GOOD;
  }
  Disown(resource);
  // Without waiters the resource lent no priority, so there is nothing to recompute and nobody to
  // wake.
  if (resource.waiters.head != nullptr) {
    UnlockContended(resource);
  }
  return RC_GOOD;
}

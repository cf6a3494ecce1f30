// Recursive locks with priority inheritance.

#include <algorithm>

#include "rtxc/kernel.h"

namespace rtxc {
namespace {

void Grant(Resource& resource, Task* task) {
  resource.owner = task;
  resource.nextHeld = task->held;
  task->held = &resource;
}

void Disown(Resource& resource) {
  Resource** link = &resource.owner->held;
  while (*link != &resource) {
    link = &(*link)->nextHeld;
  }
  *link = resource.nextHeld;
  resource.owner = nullptr;
}

void PassOn(Resource& resource) {
  Task* heir = resource.waiters.head;
  if (heir != nullptr) {
    Grant(resource, heir);
    EndWait(heir, RC_GOOD);
  }
}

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
  if (resource.owner == nullptr) {
    Grant(resource, kernel.running);
  } else if (resource.owner == kernel.running) {
    ++resource.nesting;
  } else {
    return false;
  }
  return true;
}

[[gnu::noinline]] KSRC WaitForOwner(Resource& resource) {
  if (!MayWait(kWithoutLimit)) {
    return RC_TIMEOUT;
  }
  kernel.running->waitingOn.resource = &resource;
  return static_cast<KSRC>(Wait(TASK_RESOURCE_WAIT, &resource.waiters, kWithoutLimit));
}

[[gnu::noinline]] void UnlockContended(Resource& resource) {
  PassOn(resource);
  UpdateInheritance(kernel.running);
  Reschedule();
}

}  // namespace

void UpdateInheritance(Task* task) {
  for (;;) {
    const PRIORITY due = DuePriority(task);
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
    resource->nesting = 0;
    Disown(*resource);
    PassOn(*resource);
  }
}

}  // namespace rtxc

using namespace rtxc;

KSRC KS_defres(RESOURCE id, int inheritance) {
  arch::IrqMask mask;
  Resource& resource = kernel.resources[id];
  if (resource.owner != nullptr) {
    return RC_BUSY;
  }
  resource.inheritance = inheritance != 0;
  return RC_GOOD;
}

KSRC KS_lock(RESOURCE id) {
  arch::IrqMask mask;
  return TryLock(kernel.resources[id]) ? RC_GOOD : RC_BUSY;
}

KSRC KS_lockw(RESOURCE id) {
  arch::IrqMask mask;
  Resource& resource = kernel.resources[id];
  return TryLock(resource) ? RC_GOOD : WaitForOwner(resource);
}

KSRC KS_unlock(RESOURCE id) {
  arch::IrqMask mask;
  Resource& resource = kernel.resources[id];
  if (resource.owner != kernel.running) {
    return RC_NOT_OWNER;
  }
  if (resource.nesting != 0) {
    --resource.nesting;
    return RC_GOOD;
  }
  Disown(resource);
  if (resource.waiters.head != nullptr) {
    UnlockContended(resource);
  }
  return RC_GOOD;
}

// The kernel's inner state, and the steps that all services share. Everything here needs IRQs
// masked.
//
// Outside a handler the running task is the head of the ready list. That list ends with the idle
// task, which never waits.

#pragma once

#include <atomic>

#include "arch/cpu.h"
#include "base/port.h"
#include "rtxc/rtxc.h"
#include PORT_HEADER(rtxc, context.h)

namespace rtxc {

inline constexpr PRIORITY kMostUrgentPriority = 1;
inline constexpr PRIORITY kLeastUrgentPriority = 255;
inline constexpr PRIORITY kBootPriority = 256;
inline constexpr PRIORITY kIdlePriority = 257;
inline constexpr TICKS kWithoutLimit = -1;

/// A place in the list of things to do at a later tick.
struct Alarm {
  Alarm* next;
  uint64_t deadline;
  void (*expire)(void* owner);  // null while not in the list
  void* owner;
};

/// Most urgent first; equals in order of arrival.
struct TaskList {
  void Insert(Task* task);
  void Remove(Task* task);

  Task* head;
};

struct Resource;

struct Task {
  Context context;  // first: the exception code finds it at the task's address
  Task* next;       // in the ready list, or in waitList
  PRIORITY priority;
  uint32_t state = TASK_INACTIVE;

  TaskList* waitList;
  union {
    const SEMA* semaphores;
    Resource* resource;
    const void* source;  // of an entry that waits for room
    void* destination;   // of an entry that is waited for
    RTXCMSG* message;
  } waitingOn;
  long outcome;  // of the wait: a KSRC, or the semaphore of a list
  Alarm timeout;

  PRIORITY definedPriority;
  Resource* held;  // a list
  bool allocated;
  bool declaresFloatingPoint;
  void (*entry)();
  void* argument;
  uint8_t* stack;
  size_t stackSize;
};

/// Padded to a power of two, which makes finding one cheaper.
struct alignas(32) Semaphore {
  // 1 or 0. Taken without masking IRQs, by one atomic step that finds it at the semaphore's own
  // address; everything else that changes a semaphore masks them. A word, which unlike a bool or
  // a byte needs no second test after the swap.
  std::atomic<uint32_t> signalled;
  TaskList waiters;
  Task* watcher;  // the most urgent of the tasks that have it in a list
  uint32_t watchers;
};

struct Resource {
  Task* owner;
  Resource* nextHeld;
  TaskList waiters;
  uint32_t nesting;  // locks beyond the first
  bool inheritance;
};

struct Queue {
  uint8_t* begin;
  uint8_t* end;
  uint8_t* oldest;
  uint8_t* vacant;
  size_t width;
  uint32_t count;
  uint32_t depth;
  TaskList waiters;  // for room while it is full, for an entry while it is empty
  bool hasEvents;
  SEMA events[QE + 1];
};

struct Mailbox {
  RTXCMSG* head;
  SEMA semaphore;
};

struct Timer {
  Alarm alarm;
  TICKS period;
  SEMA semaphore;
  bool allocated;
};

/// Objects by id. Entry 0 exists too, so that "none" needs no test on the fast paths.
template <typename Object>
struct Table {
  Object& operator[](long id) const { return objects[id]; }
  Object* begin() const { return objects + 1; }
  Object* end() const { return objects + 1 + count; }
  long IdOf(const Object* object) const { return object - objects; }

  Object* objects;
  size_t count;
};

struct Kernel {
  Task* running;  // the exception code relies on the places of these two
  TaskList ready;

  Table<Task> tasks;  // task 0 is the boot context
  Table<Semaphore> semaphores;
  Table<Resource> resources;
  Table<Queue> queues;
  Table<Mailbox> mailboxes;
  Table<Timer> timers;
  // No service works on these two kinds, so they have a number and no table.
  size_t partitionCount;
  size_t signalCount;

  uint64_t now;
  Alarm* alarms;  // earliest first
  uint32_t ticksPerSecond = 1000;

  long guardTurn;              // the task whose stack guard the last tick looked at
  const Task* outgrown;        // the first task found to have outgrown its stack
  bool stackOverflowReported;  // by the idle task
};

extern "C" Kernel rtxc_kernel;
inline constexpr Kernel& kernel = rtxc_kernel;

inline void TaskList::Insert(Task* task) {
  Task** link = &head;
  while (*link != nullptr && (*link)->priority <= task->priority) {
    link = &(*link)->next;
  }
  task->next = *link;
  *link = task;
}

inline void TaskList::Remove(Task* task) {
  Task** link = &head;
  while (*link != task) {
    link = &(*link)->next;
  }
  *link = task->next;
}

/// Masks IRQs for a scope. Nests.
class [[nodiscard]] IrqMask {
 public:
  IrqMask() : state_(MaskIrqs()) {}
  IrqMask(const IrqMask&) = delete;
  IrqMask& operator=(const IrqMask&) = delete;
  ~IrqMask() { RestoreIrqMask(state_); }

 private:
  const IrqState state_;
};

/// KS_deftask fills a stack with this byte. A live task that has written into the lowest
/// kStackGuardBytes of its stack has outgrown it.
inline constexpr uint8_t kUnusedStack = 0xA5;
inline constexpr size_t kStackGuardBytes = 64;

/// Looks at the guard at the bottom of a live task's stack. The first task found to have touched
/// one is reported through rtxc_stack_overflow by the idle task, which this makes the most urgent,
/// so the caller reschedules; no guard is looked at after that. The switch looks at none: the tick
/// does, as a task is suspended or ended, and the idle task whenever it runs.
void StackGuardCheck(const Task& task);
/// The tick's share: the next task in the table each tick, so that every live task is looked at
/// within as many ticks as the table has tasks.
void StackGuardTick();

/// Lets the most urgent task run. In a handler that is left to KS_ISRexit.
inline void Reschedule() {
  if (kernel.ready.head != kernel.running && isrcnt == 0) {
    SwitchTask();
  }
}

/// Adds a reason for which the task cannot run, or takes some away.
void Block(Task* task, uint32_t reason);
void Unblock(Task* task, uint32_t reasons);

/// Makes the caller wait in `list`, which may be null, and returns the outcome: RC_TIMEOUT when the
/// ticks run out. Set waitingOn first, and only where MayWait.
long Wait(uint32_t reason, TaskList* list, TICKS ticks);
inline bool MayWait(TICKS ticks) { return ticks != 0 && isrcnt == 0; }
/// Unlinks the task from what it waits for. Does not reschedule.
void EndWait(Task* task, long outcome);
/// Ends the task's wait with RC_TIMEOUT after `ticks`.
void StartTimeout(Task* task, TICKS ticks);
void SetPriority(Task* task, PRIORITY priority);

void StartAlarm(Alarm* alarm, TICKS ticks, void (*expire)(void*), void* owner);
void CancelAlarm(Alarm* alarm);

/// KS_signal that does not reschedule; nothing for semaphore 0.
void Signal(SEMA semaphore);
void StopWatching(Task* task);
/// Finds anew the most urgent watcher of each semaphore that the task watches.
void WatchersUpdate(const Task* task);

/// Gives the task its own priority or that of its most urgent waiter, and so on down the chain of
/// those that it waits for.
void UpdateInheritance(Task* task);
void ReleaseAllResources(Task* task);
void WithdrawMessage(RTXCMSG* message);

// What a port supplies, besides Context, SwitchTask() and the IRQ mask (IrqState, MaskIrqs() and
// RestoreIrqMask()).

/// Prepares a context whose first switch calls `entry` with IRQs enabled.
void PrepareContext(Context* context, void* stack, size_t stackSize, void (*entry)());
/// Makes `context` stand for the code that is running now.
void AdoptContext(Context* context);
/// The idle task's way to pass the time until something is ready.
void AwaitInterrupt();

}  // namespace rtxc

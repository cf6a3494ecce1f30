// The framework's only view of a kernel. An image links one back end: platform/rtxc/kernel (which
// also runs natively, on fibers) or platform/ulmex/kernel.
//
// Handles are opaque and 0 is none. Semaphores, locks, queues and mailboxes are numbered from 1 to
// their configured count; code takes them from the pools in vrm/pools. A call that takes a
// time-out blocks unless it is kNoWait. Only calls that say so may be used in an interrupt handler.

#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

class CObject;
class CTaskPool;

using Semaphore = long;
using Resource = long;  // a lock
using Queue = long;
using Mailbox = long;
using Timer = long;
using Task = long;

/// Time-outs count ticks of 1 ms; any negative one waits without limit.
inline constexpr int kNoWait = 0;
inline constexpr int kForever = -1;

/// How many objects of each kind the kernel makes at start-up.
struct sResourceConfiguration {
  uint64_t partitions = 0;
  uint64_t semaphores = 255;
  uint64_t signals = 127;
  uint64_t tasks = 63;
  uint64_t resources = 255;
  uint64_t timers = 16;
  uint64_t mailboxes = 39;
  uint64_t queues = 319;
};

/// Begins every record that goes through a mailbox. The kernel owns it while the record is under
/// way.
struct sMailboxLink {
  uint64_t kernel[4];
};

namespace os {

/// Makes the kernel's objects; the caller becomes its least urgent task.
void KernelStart(const sResourceConfiguration& counts);

/// The task pool that suits this kernel's way of starting and ending tasks.
CTaskPool* TaskPoolCreate(const char* name, CObject* parent, uint64_t count);

bool InInterrupt();

// Tasks.

Task TaskCurrent();
void TaskDelay(int ticks);
/// Lets the ready tasks of the caller's priority run first.
void TaskYield();

// Semaphores are binary.

/// Sets up a semaphore before its first use, not signalled.
void SemaphoreInit(Semaphore semaphore);
/// Hands the signal to the most urgent waiter, or leaves it set. Safe in an interrupt handler.
void SemaphoreSignal(Semaphore semaphore);
/// Consumes the signal; false when it did not come in time.
bool SemaphoreWait(Semaphore semaphore, int timeout = kForever);
/// Waits for any of a 0-terminated list, consumes it and returns it. The first in the list wins.
Semaphore SemaphoreWaitAny(const Semaphore* list);
/// Drops the signal if it is set.
void SemaphoreClear(Semaphore semaphore);

struct sSemaphoreState {
  bool signalled;
  Task waiter;  // the next to be woken
};
sSemaphoreState SemaphoreState(Semaphore semaphore);

// Resources are recursive locks whose holder inherits the priority of its waiters.

void ResourceInit(Resource resource);
void ResourceLock(Resource resource);
bool ResourceTryLock(Resource resource);
/// Does nothing unless the caller holds the lock.
void ResourceUnlock(Resource resource);

// Queues copy entries of one size.

enum class eQueueEvent { kNotEmpty, kNotFull, kFull, kEmpty };

/// `storage` holds `depth` entries of `width` bytes, of which the first `count` start out queued.
void QueueInit(Queue queue, size_t width, size_t depth, void* storage, size_t count = 0);
bool QueuePut(Queue queue, const void* entry, int timeout);
bool QueueGet(Queue queue, void* entry, int timeout);
size_t QueueCount(Queue queue);
/// Signals `semaphore` (0: none) whenever the condition holds after a change, and at once if it
/// holds now.
void QueueEventSet(Queue queue, eQueueEvent event, Semaphore semaphore);

// Mailboxes pass records by address, in order.

/// Signals `semaphore` (0: none) for as long as records are waiting.
void MailboxSemaphoreSet(Mailbox mailbox, Semaphore semaphore);
/// Sends the record and, unless `timeout` is kNoWait, waits for its acknowledgement. False when it
/// could not be queued, or was not acknowledged in time: see MailboxHolds.
bool MailboxSend(Mailbox mailbox, sMailboxLink* record, Semaphore reply, int timeout);
/// After a failed send: whether the record went out all the same and is the receiver's to finish.
/// Its acknowledgement then wakes nobody.
bool MailboxHolds(const sMailboxLink* record);
/// The oldest record, or null. Does not wait.
sMailboxLink* MailboxReceive(Mailbox mailbox);
/// Wakes the record's own sender, if it still waits.
void MailboxAcknowledge(sMailboxLink* record);

// Timers signal a semaphore.

Timer TimerAllocate();
void TimerFree(Timer timer);
/// Fires after `ticks` and then every `period`; with period 0, once.
void TimerStart(Timer timer, int ticks, int period, Semaphore semaphore);
void TimerStop(Timer timer);

// For the timer manager that drives the kernel's clock. A kernel with a clock of its own has no
// use for them.

/// Called from the tick interrupt.
void TickAnnounce();
void TickRateSet(uint32_t ticksPerSecond);
/// The source of the kernel's time stamps; null removes it.
void TimestampSourceSet(uint64_t (*source)());

}  // namespace os
}  // namespace vrm

// The framework's kernel port on RTXC, whose ids are the port's handles.

#include "platform/rtxc/kernel/CRtxcTaskPool.h"
#include "platform/rtxc/kernel/irqc.h"
#include "rtxc/rtxc.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/port/kernel.h"

void* irqc(void* frame) {
  vrm::CISRManager::instance->ServiceRoutine();
  // Comes after the handlers, so that a task they have woken can be the one resumed.
  return frame != nullptr ? KS_ISRexit(frame, 0) : nullptr;
}

namespace vrm::os {
namespace {

// The same for every message, so none overtakes another by priority.
constexpr PRIORITY kMessagePriority = 1;
constexpr int kPriorityInheritance = 1;

// The kernel's message header is laid over the link at the start of a record. A larger header
// would overwrite what follows the link.
static_assert(sizeof(RTXCMSG) <= sizeof(sMailboxLink));
// QueueEventSet casts the event straight to the kernel's number, so the values have to agree.
static_assert(static_cast<int>(eQueueEvent::kNotEmpty) == QNE &&
              static_cast<int>(eQueueEvent::kNotFull) == QNF &&
              static_cast<int>(eQueueEvent::kFull) == QF &&
              static_cast<int>(eQueueEvent::kEmpty) == QE);

// Nothing is copied: the link's own storage becomes the message, and MailboxReceive casts it back.
// A record must therefore stay in place until its receiver is done with it.
RTXCMSG* Message(sMailboxLink* record) { return reinterpret_cast<RTXCMSG*>(record); }

}  // namespace

// All object tables are created with their counts before rtxcinit, which comes last.
void KernelStart(const sResourceConfiguration& counts) {
  rtxc_mailbox_create(counts.mailboxes);
  rtxc_partition_create(counts.partitions);
  rtxc_queue_create(counts.queues);
  rtxc_resource_create(counts.resources);
  rtxc_semaphore_create(counts.semaphores);
  rtxc_signal_create(counts.signals);
  rtxc_task_create(counts.tasks);
  rtxc_timer_create(counts.timers);
  rtxcinit();
}

CTaskPool* TaskPoolCreate(const char* name, CObject* parent, uint64_t count) {
  return new CRtxcTaskPool(name, parent, count);
}

bool InInterrupt() { return isrcnt != 0; }

Task TaskCurrent() { return KS_inqtask(); }
// As in KS_suspend, task 0 is the calling one.
void TaskDelay(int ticks) { KS_delay(0, ticks); }
void TaskYield() { KS_yield(); }

// The same call as SemaphoreClear: the semaphore starts out pending, so a wait blocks until the
// first signal.
void SemaphoreInit(Semaphore semaphore) { KS_pend(semaphore); }
void SemaphoreSignal(Semaphore semaphore) { KS_signal(semaphore); }
void SemaphoreClear(Semaphore semaphore) { KS_pend(semaphore); }
Semaphore SemaphoreWaitAny(const Semaphore* list) { return KS_waitm(list); }

// A negative timeout waits without limit: -1 goes to KS_wait, while 0 and 5 go to KS_waitt. False
// means that the wait ended without the signal.
bool SemaphoreWait(Semaphore semaphore, int timeout) {
  return (timeout < 0 ? KS_wait(semaphore) : KS_waitt(semaphore, timeout)) == RC_GOOD;
}

// The kernel answers with either a state code or the id of a waiting task. Pending with no waiter
// gives waiter 0; if task 7 waits, signalled is false and waiter is 7.
sSemaphoreState SemaphoreState(Semaphore semaphore) {
  const TASK answer = KS_inqsema(semaphore);
  return {.signalled = answer == SEMA_DONE, .waiter = answer == SEMA_PENDING ? 0 : answer};
}

void ResourceInit(Resource resource) { KS_defres(resource, kPriorityInheritance); }
void ResourceLock(Resource resource) { KS_lockw(resource); }
bool ResourceTryLock(Resource resource) { return KS_lock(resource) == RC_GOOD; }
void ResourceUnlock(Resource resource) { KS_unlock(resource); }

// The entries live in the caller's storage, which must last as long as the queue and hold width
// times depth bytes: 128 for 8 entries of 16.
void QueueInit(Queue queue, size_t width, size_t depth, void* storage, size_t count) {
  KS_defqueue(queue, width, depth, storage, count);
}

// Unlike SemaphoreWait, this hands the timeout on unchanged, negative values included.
bool QueuePut(Queue queue, const void* entry, int timeout) {
  return KS_enqueuet(queue, entry, timeout) == RC_GOOD;
}

bool QueueGet(Queue queue, void* entry, int timeout) {
  return KS_dequeuet(queue, entry, timeout) == RC_GOOD;
}

size_t QueueCount(Queue queue) { return KS_inqqueue(queue); }

// The kernel takes the semaphore before the event, the reverse of the order here.
void QueueEventSet(Queue queue, eQueueEvent event, Semaphore semaphore) {
  KS_defqsema(queue, semaphore, static_cast<int>(event));
}

void MailboxSemaphoreSet(Mailbox mailbox, Semaphore semaphore) {
  KS_defmboxsema(mailbox, semaphore);
}

// With kNoWait the reply semaphore is not used and the result is always true. Otherwise the sender
// waits for the receiver's MailboxAcknowledge, and false means that it did not come in time.
bool MailboxSend(Mailbox mailbox, sMailboxLink* record, Semaphore reply, int timeout) {
  if (timeout == kNoWait) {
    KS_send(mailbox, Message(record), kMessagePriority, 0);
    return true;
  }
  return KS_sendt(mailbox, Message(record), kMessagePriority, reply, timeout) == RC_GOOD;
}

bool MailboxHolds(const sMailboxLink*) { return true; }  // a mailbox is never full

sMailboxLink* MailboxReceive(Mailbox mailbox) {
  return reinterpret_cast<sMailboxLink*>(KS_receive(mailbox));
}

void MailboxAcknowledge(sMailboxLink* record) { KS_ack(Message(record)); }

Timer TimerAllocate() { return KS_alloc_timer(); }
void TimerFree(Timer timer) { KS_free_timer(timer); }
void TimerStop(Timer timer) { KS_stop_timer(timer); }

void TimerStart(Timer timer, int ticks, int period, Semaphore semaphore) {
  KS_start_timer(timer, ticks, period, semaphore);
}

void TickAnnounce() { KS_ISRtick(); }
void TickRateSet(uint32_t ticksPerSecond) { rtxc_timer_ticks_per_second_set(ticksPerSecond); }

// Registered for tasks and for interrupt handlers, so the source must be callable from both.
void TimestampSourceSet(uint64_t (*source)()) {
  rtxc_logger_timestamp_register(source);
  rtxc_logger_timestamp_within_isr_register(source);
}

}  // namespace vrm::os

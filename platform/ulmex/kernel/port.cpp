// The framework's kernel port on Ulmex, whose objects belong to their user: here, to tables that
// the handles index. A task's handle is its thread.

#include <algorithm>

#include "platform/ulmex/kernel/CUlmexTaskPool.h"
#include "platform/ulmex/kernel/VrmQueue.h"
#include "platform/ulmex/kernel/objects.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/core/CHeapArray.h"

namespace vrm {
namespace {

constexpr uint32_t kMailboxDepth = 32;

struct sTimer {
  _ulx_timer_call call;
  Semaphore semaphore;
  int period;  // until the first expiry has made it the call's
  bool allocated;
};

/// Entry 0 of each is not used.
struct sTables {
  CHeapArray<ULX_semaphore> semaphores;
  CHeapArray<os_mutex> mutexes;
  CHeapArray<VrmQueue> queues;
  CHeapArray<os_mailbox_queue> mailboxes;
  CHeapArray<sTimer> timers;
};
sTables* tables;

static_assert(sizeof(os_mailbox_message) <= sizeof(sMailboxLink));

int64_t Microseconds(int ticks) { return int64_t{ticks} * 1000; }

os_mailbox_message* Message(const sMailboxLink* record) {
  return reinterpret_cast<os_mailbox_message*>(const_cast<sMailboxLink*>(record));
}

void TimerExpire(void* user) {
  auto* timer = static_cast<sTimer*>(user);
  if (timer->period > 0) {
    ULX_timer_call_every(&timer->call, Microseconds(std::exchange(timer->period, 0)));
  }
  os::SemaphoreSignal(timer->semaphore);
}

}  // namespace

ULX_semaphore* UlmexSemaphore(Semaphore semaphore) {
  return semaphore != 0 ? &tables->semaphores[semaphore] : nullptr;
}

os_mutex* UlmexMutex(Resource resource) {
  return resource != 0 ? &tables->mutexes[resource] : nullptr;
}

_ulx_timer_call* UlmexTimerCall(Timer timer) {
  return timer != 0 ? &tables->timers[timer].call : nullptr;
}

namespace os {

void KernelStart(const sResourceConfiguration& counts) {
  tables = new sTables{
      CHeapArray<ULX_semaphore>(counts.semaphores + 1), CHeapArray<os_mutex>(counts.resources + 1),
      CHeapArray<VrmQueue>(counts.queues + 1), CHeapArray<os_mailbox_queue>(counts.mailboxes + 1),
      CHeapArray<sTimer>(counts.timers + 1)};
  for (os_mailbox_queue& mailbox : tables->mailboxes) {
    const ULX_status status = os_mailbox_queue_init(&mailbox, kMailboxDepth);
    VRM_ASSERT(status == ULX_ST_OK);
  }
  if (!ulx_scheduler_is_running()) {
    ULX_thread_create("System Thread", nullptr, nullptr, nullptr, 0, ULX_THREAD_PRIORITY_MIN);
  }
}

CTaskPool* TaskPoolCreate(const char* name, CObject* parent, uint64_t count) {
  return new CUlmexTaskPool(name, parent, count);
}

bool InInterrupt() { return !ULX_arch_in_thread_context(); }

Task TaskCurrent() {
  return ulx_scheduler_is_running() ? TaskOf(_ulx_thread_get_current_thread_pointer()) : 0;
}

void TaskDelay(int ticks) { ULX_scheduler_pause(Microseconds(ticks)); }
void TaskYield() { ULX_scheduler_pause(1); }  // the shortest sleep goes behind its equals

void SemaphoreInit(Semaphore semaphore) { ULX_semaphore_init(UlmexSemaphore(semaphore)); }
void SemaphoreSignal(Semaphore semaphore) { ULX_semaphore_signal(&tables->semaphores[semaphore]); }
void SemaphoreClear(Semaphore semaphore) { ULX_semaphore_try(&tables->semaphores[semaphore]); }

bool SemaphoreWait(Semaphore semaphore, int timeout) {
  ULX_semaphore* object = UlmexSemaphore(semaphore);
  return (timeout < 0 ? ULX_semaphore_wait(object)
                      : ULX_semaphore_wait_timeout(object, Microseconds(timeout))) == ULX_ST_OK;
}

Semaphore SemaphoreWaitAny(const Semaphore* list) {
  size_t length = 0;
  while (list[length++] != 0) {
  }
  auto** objects = static_cast<ULX_semaphore**>(__builtin_alloca(length * sizeof(ULX_semaphore*)));
  std::transform(list, list + length, objects, UlmexSemaphore);
  ULX_semaphore* signalled = nullptr;
  const ULX_status status = ULX_semaphore_wait_multiple(&signalled, objects);
  VRM_ASSERT(status == ULX_ST_OK);
  return signalled - tables->semaphores.data();
}

sSemaphoreState SemaphoreState(Semaphore semaphore) {
  const ULX_semaphore* object = &tables->semaphores[semaphore];
  return {.signalled = ULX_semaphore_status(object) == ULX_ST_SIGNALED,
          .waiter = TaskOf(ulx_semaphore_first_waiter(object))};
}

void ResourceInit(Resource resource) { *UlmexMutex(resource) = {}; }
void ResourceLock(Resource resource) { os_lock_recursive(UlmexMutex(resource)); }
void ResourceUnlock(Resource resource) { os_unlock_recursive(UlmexMutex(resource)); }

bool ResourceTryLock(Resource resource) {
  return ULX_ST_IS_SUCCESS(os_trylock_recursive(UlmexMutex(resource)));
}

void QueueInit(Queue queue, size_t width, size_t depth, void* storage, size_t count) {
  VrmQueueInit(&tables->queues[queue], storage, width, depth, count);
}

bool QueuePut(Queue queue, const void* entry, int timeout) {
  VrmQueue* object = &tables->queues[queue];
  return (timeout < 0 ? VrmQueueEnqueuew(object, entry)
                      : VrmQueueEnqueuet(object, entry, timeout)) == ULX_ST_OK;
}

bool QueueGet(Queue queue, void* entry, int timeout) {
  VrmQueue* object = &tables->queues[queue];
  return (timeout < 0 ? VrmQueueDequeuew(object, entry)
                      : VrmQueueDequeuet(object, entry, timeout)) == ULX_ST_OK;
}

size_t QueueCount(Queue queue) { return VrmQueueCount(&tables->queues[queue]); }

void QueueEventSet(Queue queue, eQueueEvent event, Semaphore semaphore) {
  VrmQueueRegisterSema(&tables->queues[queue], event, UlmexSemaphore(semaphore));
}

void MailboxSemaphoreSet(Mailbox mailbox, Semaphore semaphore) {
  os_mailbox_defsema(&tables->mailboxes[mailbox], UlmexSemaphore(semaphore));
}

bool MailboxSend(Mailbox mailbox, sMailboxLink* record, Semaphore /*reply*/, int timeout) {
  os_mailbox_queue* queue = &tables->mailboxes[mailbox];
  if (timeout == kNoWait) {
    return os_mailbox_queue_send(queue, nullptr, Message(record)) == ULX_ST_OK;
  }
  // Senders may share their reply semaphore, and the wrong one would then be woken.
  ULX_semaphore acknowledged;
  return (timeout < 0 ? os_mailbox_queue_sendw(queue, Message(record), &acknowledged)
                      : os_mailbox_queue_sendt(queue, Message(record), &acknowledged,
                                               Microseconds(timeout))) == ULX_ST_OK;
}

bool MailboxHolds(const sMailboxLink* record) { return Message(record)->queued; }

sMailboxLink* MailboxReceive(Mailbox mailbox) {
  os_mailbox_message* message = nullptr;
  os_mailbox_queue_receive(&tables->mailboxes[mailbox], &message);
  return reinterpret_cast<sMailboxLink*>(message);
}

void MailboxAcknowledge(sMailboxLink* record) { os_mailbox_ack(Message(record)); }

Timer TimerAllocate() {
  ULX_interrupt_guard masked;
  for (size_t id = 1; id < tables->timers.size(); ++id) {
    if (!std::exchange(tables->timers[id].allocated, true)) {
      return static_cast<Timer>(id);
    }
  }
  return 0;
}

void TimerFree(Timer timer) {
  TimerStop(timer);
  tables->timers[timer].allocated = false;
}

void TimerStart(Timer timer, int ticks, int period, Semaphore semaphore) {
  TimerStop(timer);
  sTimer& object = tables->timers[timer];
  object.call.callback = TimerExpire;
  object.call.user = &object;
  object.semaphore = semaphore;
  object.period = period;
  ULX_timer_call_after(&object.call, Microseconds(ticks));
}

void TimerStop(Timer timer) { ULX_timer_cancel(UlmexTimerCall(timer)); }

// Ulmex keeps its own time.
void TickAnnounce() {}
void TickRateSet(uint32_t) {}
void TimestampSourceSet(uint64_t (*)()) {}

}  // namespace os
}  // namespace vrm

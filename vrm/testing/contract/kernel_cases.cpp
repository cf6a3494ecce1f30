// The kernel port and the pools.

#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CTimerPool.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

// Exercises semaphores, locks, queues, mailboxes, timers and tasks directly through the kernel
// calls and pools, with no I/O object between. Helper tasks run above or below the case's own
// priority, and the order in which they get on is read from a trail or from which waits succeed. A
// helper's destructor waits for its task, so inner scopes make sure that the trail is complete
// before it is checked. Timed checks leave a margin around the expected moment.
void SemaphoresAreBinary() {
  CPooledSemaphore semaphore;
  semaphore.Signal();
  semaphore.Signal();
  REQUIRE(os::SemaphoreState(semaphore).signalled);
  REQUIRE(semaphore.Wait(kNoWait));
  REQUIRE(!semaphore.Wait(kNoWait));
  REQUIRE(!semaphore.Wait(3));
  semaphore.Signal();
  semaphore.Clear();
  REQUIRE(!semaphore.Wait(kNoWait));
}

void AnUrgentWaiterRunsAtOnceAndALazyOneLater() {
  CTrail trail;
  CPooledSemaphore urgent, lazy;
  {
    CHelperTask first(kUrgentPriority, [&] { urgent.Wait(), trail.Mark('u'); });
    CHelperTask second(kLazyPriority, [&] { lazy.Wait(), trail.Mark('l'); });
    Settle();
    REQUIRE(os::SemaphoreState(urgent).waiter == first.Id());
    // The lazy waiter is signalled first and still comes last, so priority decides and not the
    // order of the signals.
    lazy.Signal();
    urgent.Signal();
    trail.Mark('c');
  }
  REQUIRE(trail.Is("ucl"));
}

void WaitingForAnyTakesOneSignalAtATime() {
  CPooledSemaphore a, b, c;
  const Semaphore list[] = {a, b, c, 0};
  c.Signal();
  b.Signal();
  // c was signalled first, but b stands earlier in the zero-ended list and wins. The signal of c
  // stays for the next call.
  REQUIRE(os::SemaphoreWaitAny(list) == b);
  REQUIRE(os::SemaphoreWaitAny(list) == c);
  CHelperTask helper(kLazyPriority, [&] { c.Signal(), a.Signal(); });
  // The helper runs once the case blocks here. Its first signal ends the wait, so c is returned
  // although a stands earlier in the list.
  REQUIRE(os::SemaphoreWaitAny(list) == c);
  REQUIRE(os::SemaphoreWaitAny(list) == a);
}

void LocksNestAndLendTheirHolderPriority() {
  CTrail trail;
  CPooledResource lock;
  CPooledSemaphore go;
  {
    CHelperTask holder(kLazyPriority, [&] {
      CScopedLock outer(lock);
      { CScopedLock inner(lock); }
      go.Wait();
      trail.Mark('h');
    });
    Settle();
    // Fails only if the holder still owns the lock after its inner scope has ended, so one unlock
    // must not undo both locks.
    REQUIRE(!os::ResourceTryLock(lock));
    os::ResourceUnlock(lock);  // not ours, so nothing happens
    CHelperTask waiter(kUrgentPriority, [&] {
      CScopedLock held(lock);
      trail.Mark('w');
    });
    // The urgent waiter is blocked on the lock and lends its priority to the lazy holder, which
    // therefore runs at once. Without that, 'c' would come before 'h'.
    go.Signal();
    trail.Mark('c');
  }
  REQUIRE(trail.Is("hwc"));
}

void QueuesKeepOrderAndBlockAtBothEnds() {
  CPooledQueue<int> queue(2);
  int value = 0;
  REQUIRE(!queue.Get(&value, kNoWait) && !queue.Get(&value, 2));
  REQUIRE(queue.Put(0, kNoWait) && queue.Put(1, 2));
  REQUIRE(!queue.Put(9, kNoWait) && !queue.Put(9, 2) && queue.Count() == 2);
  for (const int priority : {kUrgentPriority, kLazyPriority}) {
    // The first round begins with 0 and 1 already queued, the second with an empty queue. The
    // urgent producer blocks on a full queue, while the lazy one makes the case block on an empty
    // one.
    const int first = priority == kUrgentPriority ? 0 : 2;
    CHelperTask producer(priority, [&] {
      for (int i = 2; i < 9; ++i) {
        queue.Put(i);
      }
    });
    for (int i = first; i < 9; ++i) {
      REQUIRE(queue.Take() == i);
    }
  }
}

void QueueEventsFollowTheirCondition() {
  CPooledQueue<int> queue(2);
  CPooledSemaphore notEmpty, full, empty;
  os::QueueEventSet(queue, os::eQueueEvent::kEmpty, empty);
  os::QueueEventSet(queue, os::eQueueEvent::kFull, full);
  // Setting an event signals at once if its condition already holds, as it does for the empty
  // queue.
  REQUIRE(empty.Wait(kNoWait) && !full.Wait(kNoWait));
  queue.Put(1);
  queue.Put(2);
  REQUIRE(full.Wait(kNoWait));
  os::QueueEventSet(queue, os::eQueueEvent::kNotEmpty, notEmpty);
  REQUIRE(notEmpty.Wait(kNoWait));
  queue.Take();
  // One item is left after the Take, so the not-empty event is signalled again.
  REQUIRE(notEmpty.Wait(kNoWait) && !empty.Wait(kNoWait));
  queue.Take();
  REQUIRE(!notEmpty.Wait(kNoWait) && empty.Wait(kNoWait));
}

void AnAcknowledgementWakesItsOwnSender() {
  CTrail trail;
  CPooledMailbox mailbox;
  CPooledSemaphore waiting, reply;
  sMailboxLink first, second;
  os::MailboxSemaphoreSet(mailbox, waiting);
  {
    CHelperTask a(kUrgentPriority,
                  [&] { os::MailboxSend(mailbox, &first, reply, kForever), trail.Mark('a'); });
    CHelperTask b(kUrgentPriority,
                  [&] { os::MailboxSend(mailbox, &second, reply, kForever), trail.Mark('b'); });
    REQUIRE(waiting.Wait(kNoWait) && os::MailboxReceive(mailbox) == &first);
    // Taking the first letter signals the semaphore again, because a second one is still waiting.
    REQUIRE(waiting.Wait(kNoWait) && os::MailboxReceive(mailbox) == &second);
    REQUIRE(!waiting.Wait(kNoWait) && os::MailboxReceive(mailbox) == nullptr);
    // Both senders wait on the same reply semaphore and are answered in reverse. Each must wake
    // for its own letter, hence "ba".
    os::MailboxAcknowledge(&second);
    os::MailboxAcknowledge(&first);
  }
  REQUIRE(trail.Is("ba"));
  // `waiting` is destroyed before the mailbox, so the mailbox has to let go of it first.
  os::MailboxSemaphoreSet(mailbox, 0);
}

void TimersFireOnceOrPeriodically() {
  CPooledSemaphore fired;
  const Timer timer = CTimerPool::instance->Acquire();
  os::TimerStart(timer, 10, 0, fired);
  // Set for 10 with no period: nothing by 7, fired by 13, and not a second time.
  REQUIRE(!fired.Wait(7) && fired.Wait(6) && !fired.Wait(15));
  os::TimerStart(timer, 2, 4, fired);
  // First after 2, then every 4; each wait allows 2 more than is due.
  REQUIRE(fired.Wait(4) && fired.Wait(6) && fired.Wait(6));
  os::TimerStop(timer);
  REQUIRE(!fired.Wait(10));
  CTimerPool::instance->Return(timer);
}

void TasksAreNamedAndReclaimed() {
  CTaskPool& tasks = *CTaskPool::instance;
  // This name is refused, and so is the next task's stack of 2^40 bytes; 0 means that no task was
  // made.
  REQUIRE(tasks.Spawn(
              "IDLETASK", kLazyPriority, kStackSize, [](void*) {}, nullptr) == 0);
  REQUIRE(tasks.Spawn(
              "HUGE", kLazyPriority, size_t{1} << 40, [](void*) {}, nullptr) == 0);
  // More than the table holds, so their slots must come back.
  for (int round = 0; round < 200; ++round) {
    bool ran = false;
    const auto entry = [](void* flag) {
      // Task 0 stands for the caller, so the worker inspects and finally ends itself.
      CTaskPool& pool = *CTaskPool::instance;
      *static_cast<bool*>(flag) = pool.InqTaskArg(0) == flag && pool.runUntil() &&
                                  std::strcmp(pool.LabelGet(0), "WORKER") == 0;
      pool.Terminate(0);
    };
    const Task task = tasks.Spawn("WORKER", kLazyPriority, kStackSize, entry, &ran);
    // The lazy worker has not run yet, so it must still count as alive here.
    REQUIRE(task != 0 && tasks.IsAlive(task) && tasks.PriorityGet(task) == kLazyPriority);
    // Also keeps `ran` in existence until the worker has finished writing to it.
    tasks.WaitTillDie(task);
    REQUIRE(ran && !tasks.IsAlive(task) && tasks.Terminate(task) == -1);
  }
}

void AnotherTaskCanBeEnded() {
  CHelperTask victim(kUrgentPriority, [] {
    while (CTaskPool::instance->runUntil()) {
      os::TaskDelay(1);
    }
  });
  // The victim loops until it is ended, and its destructor waits for that, so the case finishes
  // only if Terminate takes effect.
  REQUIRE(CTaskPool::instance->Terminate(victim.Id()) == 0);
}

constexpr sCase kCases[] = {
    CONTRACT_CASE(SemaphoresAreBinary),
    CONTRACT_CASE(AnUrgentWaiterRunsAtOnceAndALazyOneLater),
    CONTRACT_CASE(WaitingForAnyTakesOneSignalAtATime),
    CONTRACT_CASE(LocksNestAndLendTheirHolderPriority),
    CONTRACT_CASE(QueuesKeepOrderAndBlockAtBothEnds),
    CONTRACT_CASE(QueueEventsFollowTheirCondition),
    CONTRACT_CASE(AnAcknowledgementWakesItsOwnSender),
    CONTRACT_CASE(TimersFireOnceOrPeriodically),
    CONTRACT_CASE(TasksAreNamedAndReclaimed),
    CONTRACT_CASE(AnotherTaskCanBeEnded),
};

}  // namespace

std::span<const sCase> KernelCases() { return kCases; }

}  // namespace vrm::contract

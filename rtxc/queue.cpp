// Queues of fixed-size entries. A waiting task is served by the call that makes that possible, so
// nobody can get in between.

#include <cstring>

#include "rtxc/kernel.h"

using namespace rtxc;

namespace {

/// Most entries are a word or two, for which a call costs more than the copy. Whether it was one.
inline bool CopySmall(void* to, const void* from, size_t width) {
  // With a constant size the compiler can expand memcpy into plain loads and stores. Any other
  // width is left to the caller.
  if (width == 16) {
    std::memcpy(to, from, 16);
  } else if (width == 8) {
    std::memcpy(to, from, 8);
  } else {
    return false;
  }
  return true;
}

inline void Copy(void* to, const void* from, size_t width) {
  if (!CopySmall(to, from, width)) {
    std::memcpy(to, from, width);
  }
}

/// Returns the entry at `position` and moves that on.
inline uint8_t* Step(const Queue& queue, uint8_t*& position) {
  uint8_t* entry = position;
  // The position wraps as soon as it reaches the end, so it always names a real slot. With width 8
  // and depth 3 it goes from begin + 16 to begin, never to begin + 24.
  position = entry + queue.width == queue.end ? queue.begin : entry + queue.width;
  return entry;
}

// The caller has made sure that there is room; nothing here checks.
inline void Append(Queue& queue, const void* entry) {
  ++queue.count;
  Copy(Step(queue, queue.vacant), entry, queue.width);
}

bool Holds(const Queue& queue, int condition) {
  switch (condition) {
    case QNE:
      return queue.count != 0;
    case QNF:
      return queue.count != queue.depth;
    case QF:
      return queue.count == queue.depth;
    default:
      return queue.count == 0;
  }
}

// Several conditions can hold at once: one entry in a queue of depth 1 makes it both not empty and
// full. Each is signalled after any change that leaves it true, not just when it becomes true.
// Rescheduling waits until all signals are given, so that a woken task finds them complete.
[[gnu::noinline]] void SignalEvents(const Queue& queue) {
  for (int condition = QNE; condition <= QE; ++condition) {
    if (queue.events[condition] != 0 && Holds(queue, condition)) {
      Signal(queue.events[condition]);
    }
  }
  Reschedule();
}

// The slow halves restore the mask themselves, so that the fast halves need no stack frame.

[[gnu::noinline]] KSRC SignalEventsThenReturn(const Queue& queue, IrqState irqs) {
  SignalEvents(queue);
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

// Only the address of the entry is kept. AdmitSender copies from it while the caller waits, so on
// RC_GOOD the entry is already in the queue and nothing is tried again. With 0 ticks or in a
// handler the answer is RC_TIMEOUT at once.
[[gnu::noinline]] KSRC WaitForRoom(Queue& queue, const void* entry, TICKS ticks, IrqState irqs) {
  long outcome = RC_TIMEOUT;
  if (MayWait(ticks)) {
    kernel.running->waitingOn.source = entry;
    outcome = Wait(TASK_ENQUEUE_WAIT, &queue.waiters, ticks);
  }
  RestoreIrqMask(irqs);
  return static_cast<KSRC>(outcome);
}

// The counterpart of WaitForRoom: HandToReceiver writes straight to `entry` before it ends the
// wait, so on RC_GOOD the caller has its data and need not look at the queue.
[[gnu::noinline]] KSRC WaitForEntry(Queue& queue, void* entry, TICKS ticks, IrqState irqs) {
  long outcome = RC_TIMEOUT;
  if (MayWait(ticks)) {
    kernel.running->waitingOn.destination = entry;
    outcome = Wait(TASK_DEQUEUE_WAIT, &queue.waiters, ticks);
  }
  RestoreIrqMask(irqs);
  return static_cast<KSRC>(outcome);
}

// The entry bypasses the storage. The queue was empty and stays so, hence count and positions do
// not move and no event is signalled.
[[gnu::noinline]] KSRC HandToReceiver(Queue& queue, const void* entry, IrqState irqs) {
  Task* receiver = queue.waiters.head;
  Copy(receiver->waitingOn.destination, entry, queue.width);
  EndWait(receiver, RC_GOOD);
  Reschedule();
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

// Called just after an entry was taken from a full queue. With depth 4 the count goes 4, 3, 4, so
// tasks still waiting for room are right to wait on, and "not full" is not signalled. The events
// function is called even if there are no events, because it also does the rescheduling that the
// woken sender needs.
[[gnu::noinline]] KSRC AdmitSender(Queue& queue, IrqState irqs) {
  Task* sender = queue.waiters.head;
  Append(queue, sender->waitingOn.source);
  EndWait(sender, RC_GOOD);
  return SignalEventsThenReturn(queue, irqs);
}

/// What is left once an entry has been added or taken.

inline KSRC Enqueued(const Queue& queue, IrqState irqs) {
  if (queue.hasEvents) {
    return SignalEventsThenReturn(queue, irqs);
  }
  RestoreIrqMask(irqs);
  return RC_GOOD;
}

inline KSRC Dequeued(Queue& queue, IrqState irqs) {
  // Tasks wait for room only while the queue is full, and each removal admits one at once, so a
  // waiter found here is a sender.
  if (queue.waiters.head != nullptr) {
    return AdmitSender(queue, irqs);
  }
  return Enqueued(queue, irqs);
}

// The copies of wider entries are apart, so that the fast paths make no call of their own.

[[gnu::noinline]] KSRC CopyThenEnqueued(Queue& queue, void* to, const void* from, IrqState irqs) {
  std::memcpy(to, from, queue.width);
  return Enqueued(queue, irqs);
}

[[gnu::noinline]] KSRC CopyThenDequeued(Queue& queue, void* to, const void* from, IrqState irqs) {
  std::memcpy(to, from, queue.width);
  return Dequeued(queue, irqs);
}

/// `refusal` is the answer of the form that does not wait, or RC_GOOD for the others.
inline KSRC Enqueue(QUEUE id, const void* entry, TICKS ticks, KSRC refusal) {
  Queue& queue = kernel.queues[id];
  const IrqState irqs = MaskIrqs();
  if (queue.count == queue.depth) {
    // Tells the two forms apart: KS_enqueue passes RC_QUEUE_FULL and gets it back, while the
    // waiting forms pass RC_GOOD and go on to wait.
    if (refusal != RC_GOOD) {
      RestoreIrqMask(irqs);
      return refusal;
    }
    return WaitForRoom(queue, entry, ticks, irqs);
  }
  // There is room, so whoever waits is waiting for an entry.
  if (queue.waiters.head != nullptr) {
    return HandToReceiver(queue, entry, irqs);
  }
  // The slot is counted before it is filled. Only the IRQ mask, held until after the copy, keeps a
  // reader from it.
  ++queue.count;
  uint8_t* slot = Step(queue, queue.vacant);
  if (!CopySmall(slot, entry, queue.width)) {
    return CopyThenEnqueued(queue, slot, entry, irqs);
  }
  return Enqueued(queue, irqs);
}

inline KSRC Dequeue(QUEUE id, void* entry, TICKS ticks, KSRC refusal) {
  Queue& queue = kernel.queues[id];
  const IrqState irqs = MaskIrqs();
  if (queue.count == 0) {
    if (refusal != RC_GOOD) {
      RestoreIrqMask(irqs);
      return refusal;
    }
    return WaitForEntry(queue, entry, ticks, irqs);
  }
  // The slot is given up before it is read. In a full queue it is the very slot that `vacant`
  // names, so Dequeued, which may admit a sender into it, must come after the copy.
  --queue.count;
  const uint8_t* slot = Step(queue, queue.oldest);
  if (!CopySmall(entry, slot, queue.width)) {
    return CopyThenDequeued(queue, entry, slot, irqs);
  }
  return Dequeued(queue, irqs);
}

}  // namespace

KSRC KS_defqueue(QUEUE id, size_t width, size_t depth, void* storage, size_t count) {
  IrqMask mask;
  Queue& queue = kernel.queues[id];
  // Waiting tasks hold links into the queue's list, which the assignment below would drop.
  if (count > depth || queue.waiters.head != nullptr) {
    return RC_ILLEGAL_ARGUMENT;
  }
  auto* begin = static_cast<uint8_t*>(storage);
  // Members not named here become zero, so earlier KS_defqsema settings are lost and have to be
  // made again. When all the storage starts out queued, `vacant` wraps: with width 8 and depth 4,
  // a count of 3 gives begin + 24 and a count of 4 gives begin.
  queue = {.begin = begin,
           .end = begin + width * depth,
           .oldest = begin,
           .vacant = count == depth ? begin : begin + width * count,
           .width = width,
           .count = static_cast<uint32_t>(count),
           .depth = static_cast<uint32_t>(depth)};
  return RC_GOOD;
}

void KS_defqsema(QUEUE id, SEMA semaphore, int condition) {
  IrqMask mask;
  if (condition < QNE || condition > QE) {
    return;
  }
  Queue& queue = kernel.queues[id];
  queue.events[condition] = semaphore;
  // Ids are 0 for none, so the combined bits are nonzero as soon as one condition has a semaphore.
  // Passing semaphore 0 removes a condition.
  queue.hasEvents = queue.events[QNE] | queue.events[QNF] | queue.events[QF] | queue.events[QE];
  if (Holds(queue, condition)) {
    Signal(semaphore);
    Reschedule();
  }
}

// The 0 ticks are never looked at, since a refusal other than RC_GOOD returns first.
KSRC KS_enqueue(QUEUE id, const void* entry) { return Enqueue(id, entry, 0, RC_QUEUE_FULL); }
KSRC KS_enqueuew(QUEUE id, const void* entry) { return KS_enqueuet(id, entry, kWithoutLimit); }
KSRC KS_enqueuet(QUEUE id, const void* entry, TICKS ticks) {
  return Enqueue(id, entry, ticks, RC_GOOD);
}

KSRC KS_dequeue(QUEUE id, void* entry) { return Dequeue(id, entry, 0, RC_QUEUE_EMPTY); }
KSRC KS_dequeuew(QUEUE id, void* entry) { return KS_dequeuet(id, entry, kWithoutLimit); }
KSRC KS_dequeuet(QUEUE id, void* entry, TICKS ticks) { return Dequeue(id, entry, ticks, RC_GOOD); }

size_t KS_inqqueue(QUEUE id) { return kernel.queues[id].count; }

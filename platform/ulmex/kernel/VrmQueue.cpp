#include "platform/ulmex/kernel/VrmQueue.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"

namespace vrm {
namespace {

using enum os::eQueueEvent;

bool Holds(const VrmQueue& queue, os::eQueueEvent event) {
  const bool empty = queue.count == 0;
  const bool full = queue.count == queue.depth;
  return event == kNotEmpty ? !empty : event == kNotFull ? !full : event == kFull ? full : empty;
}

void Follow(ULX_semaphore* semaphore, bool condition) {
  if (condition) {
    ULX_semaphore_signal(semaphore);
  } else {
    ULX_semaphore_try(semaphore);
  }
}

/// Holds the queue for one change, and afterwards signals all that has come to hold.
class CChange {
 public:
  explicit CChange(VrmQueue& queue) : queue_(queue) { ULX_lock_lock(&queue_.lock); }
  ~CChange() {
    // A thread that is woken here may delete the queue, so it must not run before the unlock.
    ULX_scheduler_guard notYet;
    Follow(&queue_.items, Holds(queue_, kNotEmpty));
    Follow(&queue_.space, Holds(queue_, kNotFull));
    for (const os::eQueueEvent event : {kNotEmpty, kNotFull, kFull, kEmpty}) {
      ULX_semaphore* semaphore = queue_.events[static_cast<int>(event)];
      if (made_ && semaphore != nullptr && Holds(queue_, event)) {
        ULX_semaphore_signal(semaphore);
      }
    }
    ULX_lock_unlock(&queue_.lock);
  }

  ULX_status Made() {
    made_ = true;
    return ULX_ST_OK;
  }

 private:
  VrmQueue& queue_;
  bool made_ = false;
};

std::byte* Slot(const VrmQueue& queue, uint32_t age) {
  return queue.buffer + (queue.readIndex + age) % queue.depth * queue.itemSize;
}

template <typename Attempt>
ULX_status Retry(ULX_semaphore* chance, Attempt attempt) {
  while (attempt() != ULX_ST_OK) {
    ULX_semaphore_wait(chance);
  }
  return ULX_ST_OK;
}

template <typename Attempt>
ULX_status RetryFor(uint32_t milliseconds, ULX_semaphore* chance, Attempt attempt) {
  const int64_t deadline = ULX_timebase_get_time() + int64_t{milliseconds} * 1000;
  while (attempt() != ULX_ST_OK) {
    const int64_t left = std::max<int64_t>(deadline - ULX_timebase_get_time(), 0);
    if (ULX_semaphore_wait_timeout(chance, left) != ULX_ST_OK) {
      return ULX_ST_TIMEOUT;
    }
  }
  return ULX_ST_OK;
}

}  // namespace

ULX_status VrmQueueInit(VrmQueue* queue, void* buffer, size_t itemSize, uint32_t depth,
                        uint32_t initialCount) {
  *queue = {.buffer = static_cast<std::byte*>(buffer),
            .itemSize = itemSize,
            .depth = depth,
            .count = initialCount};
  Follow(&queue->items, Holds(*queue, kNotEmpty));
  Follow(&queue->space, Holds(*queue, kNotFull));
  return ULX_ST_OK;
}

ULX_status VrmQueueEnqueue(VrmQueue* queue, const void* item) {
  CChange change(*queue);
  if (Holds(*queue, kFull)) {
    return ULX_ST_FULL;
  }
  std::memcpy(Slot(*queue, queue->count++), item, queue->itemSize);
  return change.Made();
}

ULX_status VrmQueueDequeue(VrmQueue* queue, void* out) {
  CChange change(*queue);
  if (Holds(*queue, kEmpty)) {
    return ULX_ST_EMPTY;
  }
  std::memcpy(out, Slot(*queue, 0), queue->itemSize);
  queue->readIndex = (queue->readIndex + 1) % queue->depth;
  --queue->count;
  return change.Made();
}

ULX_status VrmQueueEnqueuew(VrmQueue* queue, const void* item) {
  return Retry(&queue->space, [=] { return VrmQueueEnqueue(queue, item); });
}

ULX_status VrmQueueDequeuew(VrmQueue* queue, void* out) {
  return Retry(&queue->items, [=] { return VrmQueueDequeue(queue, out); });
}

ULX_status VrmQueueEnqueuet(VrmQueue* queue, const void* item, uint32_t milliseconds) {
  return RetryFor(milliseconds, &queue->space, [=] { return VrmQueueEnqueue(queue, item); });
}

ULX_status VrmQueueDequeuet(VrmQueue* queue, void* out, uint32_t milliseconds) {
  return RetryFor(milliseconds, &queue->items, [=] { return VrmQueueDequeue(queue, out); });
}

void VrmQueueRegisterSema(VrmQueue* queue, os::eQueueEvent event, ULX_semaphore* semaphore) {
  ULX_lock_guard lock(&queue->lock);
  queue->events[static_cast<int>(event)] = semaphore;
  if (semaphore != nullptr && Holds(*queue, event)) {
    ULX_semaphore_signal(semaphore);
  }
}

}  // namespace vrm

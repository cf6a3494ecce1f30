#include "platform/ulmex/kernel/os_mailbox.h"

#include <algorithm>
#include <utility>

#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"

namespace vrm {
namespace {

void NotifyIfWaiting(os_mailbox_queue* queue) {
  if (queue->notify != nullptr && !ULX_queue_empty(&queue->addresses)) {
    ULX_semaphore_signal(queue->notify);
  }
}

/// The message may be gone as soon as it is in the queue, so it is marked beforehand.
template <typename Add>
ULX_status Send(os_mailbox_queue* queue, os_mailbox_message* message, ULX_semaphore* reply,
                Add add) {
  if (queue == nullptr || message == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  *message = {.reply = reply, .queued = true};
  const ULX_status status = add(&queue->addresses, &message);
  if (status == ULX_ST_OK) {
    NotifyIfWaiting(queue);
  } else {
    *message = {};
  }
  return status;
}

template <typename Remove>
ULX_status Receive(os_mailbox_queue* queue, os_mailbox_message** out, Remove remove) {
  if (queue == nullptr || out == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_status status = remove(&queue->addresses, out);
  NotifyIfWaiting(queue);
  return status;
}

ULX_status CountRecursion(os_mutex* mutex, ULX_status status) {
  if (status == ULX_ST_ALREADY_OWNED) {
    ++mutex->recursion;
  }
  return status;
}

}  // namespace

ULX_status os_mailbox_queue_init(os_mailbox_queue* queue, uint32_t depth) {
  if (queue == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  queue->notify = nullptr;
  return ULX_queue_init(&queue->addresses, depth, sizeof(os_mailbox_message*));
}

ULX_status os_mailbox_queue_destroy(os_mailbox_queue* queue) {
  ULX_queue_destroy(&queue->addresses);
  return ULX_ST_OK;
}

void os_mailbox_defsema(os_mailbox_queue* queue, ULX_semaphore* semaphore) {
  queue->notify = semaphore;
  NotifyIfWaiting(queue);
}

ULX_status os_mailbox_queue_send(os_mailbox_queue* queue, ULX_semaphore* reply,
                                 os_mailbox_message* message) {
  return Send(queue, message, reply, ULX_queue_try_add);
}

ULX_status os_mailbox_queue_sendw(os_mailbox_queue* queue, os_mailbox_message* message,
                                  ULX_semaphore* reply) {
  const ULX_status status =
      reply != nullptr ? Send(queue, message, reply, ULX_queue_add) : ULX_ST_INVALID_PARAMETER;
  return status == ULX_ST_OK ? ULX_semaphore_wait(reply) : status;
}

ULX_status os_mailbox_queue_sendt(os_mailbox_queue* queue, os_mailbox_message* message,
                                  ULX_semaphore* reply, int64_t duration) {
  const int64_t deadline = ULX_timebase_get_time() + duration;
  const auto add = [=](ULX_queue* addresses, const void* item) {
    return ULX_queue_add_timeout(addresses, item, duration);
  };
  const ULX_status status =
      reply != nullptr ? Send(queue, message, reply, add) : ULX_ST_INVALID_PARAMETER;
  if (status != ULX_ST_OK) {
    return status;
  }
  const int64_t left = std::max<int64_t>(deadline - ULX_timebase_get_time(), 0);
  if (ULX_semaphore_wait_timeout(reply, left) == ULX_ST_OK) {
    return ULX_ST_OK;
  }
  ULX_scheduler_guard noAcknowledgementMeanwhile;
  message->reply = nullptr;
  return ULX_semaphore_try(reply) == ULX_ST_OK ? ULX_ST_OK : ULX_ST_TIMEOUT;
}

ULX_status os_mailbox_queue_receive(os_mailbox_queue* queue, os_mailbox_message** out) {
  return Receive(queue, out, ULX_queue_try_remove);
}

ULX_status os_mailbox_queue_receivew(os_mailbox_queue* queue, os_mailbox_message** out) {
  return Receive(queue, out, ULX_queue_remove);
}

void os_mailbox_ack(os_mailbox_message* message) {
  ULX_scheduler_guard noTimeOutMeanwhile;
  if (ULX_semaphore* reply = std::exchange(message->reply, nullptr)) {
    ULX_semaphore_signal(reply);
  }
}

ULX_status os_lock_recursive(os_mutex* mutex) {
  return CountRecursion(mutex, ULX_lock_lock(&mutex->lock));
}

ULX_status os_trylock_recursive(os_mutex* mutex) {
  return CountRecursion(mutex, ULX_lock_try(&mutex->lock));
}

void os_unlock_recursive(os_mutex* mutex) {
  if (ULX_lock_owner(&mutex->lock) != _ulx_thread_get_current_thread_pointer()) {
    return;
  }
  if (mutex->recursion != 0) {
    --mutex->recursion;
  } else {
    ULX_lock_unlock(&mutex->lock);
  }
}

}  // namespace vrm

// The end of a thread. It cannot free the stack it runs on, so it hands itself to the Terminator.

#include <algorithm>
#include <cstring>
#include <span>

#include "ulmex/kernel/port.h"
#include "ulmex/kernel/thread_internal.h"
#include "ulmex/kernel/thread_mutex.h"
#include "ulmex/kernel/workloop.h"

namespace {

constexpr int64_t kSuspendPollMicroseconds = 1000;

constinit ULX_workloop terminator;
constinit ULX_queue_service ended_threads;
constinit ULX_once_flag queue_created;

/// An address that nobody else waits on.
const void* join_channel(const ULX_thread* joiner) { return &joiner->end_callback; }

void dispose(void* element, void*) {
  ULX_thread* thread;
  memcpy(&thread, element, sizeof(thread));
  // Once it is suspended it is also off the processor, since this thread is on it.
  while (thread->rt_state != ULX_THRSTATE_SUSPENDED) {
    ULX_scheduler_pause(kSuspendPollMicroseconds);
  }

  const ULX_thread* joiner;
  {
    ULX_lock_guard lock(&_ulx_thread_list_lock);
    const uint32_t id = thread->id;
    const ULX_thread_end_callback end_callback = thread->end_callback;
    joiner = thread->joiner;
    _ulx_thread_table.entries[id] = nullptr;
    ulx_thread_free(thread);
    if (end_callback.function != nullptr) {
      end_callback.function(id, end_callback.user);
    }
  }
  if (joiner != nullptr) {
    ulx_thread_wakeup(join_channel(joiner));
  }
}

/// On failure the work item stays disabled, and ended threads merely stay suspended.
void create_queue() {
  ulx_workloop_queue_service_init(&ended_threads, 1, sizeof(ULX_thread*), dispose, nullptr);
}

/// Queues the thread for disposal, waiting while the queue is full.
ULX_status hand_over(ULX_thread* thread) {
  ULX_call_once(&queue_created, create_queue);
  if (!ended_threads.item.enabled) {
    return ULX_ST_NOT_READY;
  }
  const ULX_status status = ULX_queue_add(&ended_threads.queue, &thread);
  if (ULX_ST_IS_SUCCESS(status)) {
    ulx_workitem_signal(&ended_threads.item);
  }
  return status;
}

}  // namespace

void ulx_thread_start(void* argument, ULX_thread_entry entry) {
  entry(argument);
  _ulx_thread_terminate_self();
  ULX_abort("ThEx:%u", ULX_thread_get_current_id());
}

void ULX_terminator_thread_init(void* stack, size_t stack_size, unsigned priority) {
  if (terminator.thread != nullptr ||
      ULX_ST_IS_ERROR(
          ULX_workloop_create(&terminator, "Terminator", stack, stack_size, priority))) {
    return;
  }
  ULX_call_once(&queue_created, create_queue);
  ulx_workloop_add_item(&terminator, &ended_threads.item);
}

ULX_status _ulx_thread_terminate_self() {
  ULX_thread* self = ulx_current_thread();
  if (ulx_is_placeholder(self)) {
    return ULX_ST_NO_THREAD;
  }
  hand_over(self);
  ulx_thread_set_state(self, ULX_THRSTATE_SUSPENDED);
  return ULX_ST_FAILED;
}

ULX_status ULX_thread_terminate(ULX_thread* thread) {
  const ULX_thread* self = ulx_current_thread();
  if (thread == nullptr || thread == self || ulx_is_placeholder(thread)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (ulx_is_placeholder(self)) {
    return ULX_ST_NO_THREAD;
  }
  return hand_over(thread);
}

ULX_status ULX_thread_join(ULX_thread* thread) {
  ULX_thread* self = ulx_current_thread();
  if (thread == nullptr || thread == self) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (ulx_is_placeholder(self)) {
    return ULX_ST_NO_THREAD;
  }
  {
    ULX_lock_guard lock(&_ulx_thread_list_lock);
    const std::span table(_ulx_thread_table.entries, _ulx_thread_table.size);
    if (std::ranges::find(table, thread) == table.end()) {
      return ULX_ST_OK;
    }
    if (thread->joiner != nullptr) {
      return ULX_ST_IN_USE;
    }
    thread->joiner = self;
    ulx_thread_set_wait_object(join_channel(self));
  }
  return ulx_thread_block_current();
}

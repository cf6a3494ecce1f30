// Work loops. The item list changes only under the loop lock; an item's pending flag may be set
// from anywhere.

#include "ulmex/kernel/workloop.h"

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/thread_mutex.h"
#include "ulmex/kernel/timebase.h"

/// A callback in progress. Removing its item clears `item`, because the item may then be freed.
struct ulx_workloop_frame {
  ULX_workitem* item;
  ulx_workloop_frame* outer;
};

namespace {

constinit ULX_once_flag key_created;
ULX_thread_key current_loop_key = ULX_THREAD_KEYS;  // not a key until created

bool is_due(const ULX_workitem* item) { return item->enabled && ulx_atomic_load(&item->pending); }

bool anything_due(const ULX_workloop* loop) {
  for (const ULX_workitem* item : loop->items) {
    if (is_due(item)) {
      return true;
    }
  }
  return false;
}

void wake_loop_if_due(const ULX_workitem* item) {
  if (ULX_workloop* loop = item->loop; loop != nullptr && is_due(item)) {
    ULX_semaphore_signal(&loop->semaphore);
  }
}

void record_run(ULX_workitem_statistics* statistics, uint64_t start) {
  statistics->last_start = start;
  statistics->last_end = ULX_timebase_get_time();
  statistics->run_time += statistics->last_end - start;
  ++statistics->run_count;
}

/// Returns whether the item is still in the loop.
bool run_item(ULX_workloop* loop, ULX_workitem* item, bool* again) {
  ulx_workloop_frame frame{item, loop->current};
  loop->current = &frame;
  ulx_atomic_store(&item->pending, false);
  const uint64_t start = item->statistics != nullptr ? ULX_timebase_get_time() : 0;
  const int result = item->callback(item->user);
  loop->current = frame.outer;
  if (frame.item == nullptr || item->loop != loop) {
    return false;
  }
  if (item->statistics != nullptr) {
    record_run(item->statistics, start);
  }
  if (result != 0) {
    ulx_atomic_store(&item->pending, true);
    *again = true;
  }
  return true;
}

/// Returns whether an item has asked to run again.
bool run_pass(ULX_workloop* loop) {
  ULX_semaphore_try(&loop->semaphore);  // this pass serves every signal so far
  bool again = false;
  for (ULX_workitem* item = loop->items.first(); item != nullptr;) {
    const bool restart = is_due(item) && (!run_item(loop, item, &again) || loop->priority_mode);
    item = restart ? loop->items.first() : loop->items.next(item);
  }
  return again;
}

void loop_thread(void* argument) {
  auto* loop = static_cast<ULX_workloop*>(argument);
  ULX_call_once(&key_created, [] { ULX_thread_key_create(&current_loop_key); });
  ULX_thread_key_set(current_loop_key, loop);
  while (loop->running) {
    ULX_workloop_run_pending(loop, true);
  }
}

}  // namespace

ULX_status ULX_workloop_create(ULX_workloop* loop, const char* name, void* stack, size_t stack_size,
                               unsigned priority) {
  *loop = {.running = true};
  if (stack_size != 0) {
    loop->thread = ULX_thread_create(name, loop_thread, loop, stack, stack_size, priority);
  }
  return loop->thread != nullptr ? ULX_ST_OK : ULX_ST_NO_THREAD;
}

void ULX_workloop_run_pending(ULX_workloop* loop, bool blocking) {
  ULX_workloop_guard lock(loop);
  if (blocking && !anything_due(loop)) {
    ULX_workloop_unlocked unlocked(loop);
    ULX_semaphore_wait(&loop->semaphore);
  }
  const bool was_busy = loop->busy;
  loop->busy = true;
  while (run_pass(loop)) {
  }
  loop->busy = was_busy;
}

ULX_workloop* ULX_workloop_current() {
  return static_cast<ULX_workloop*>(ULX_thread_key_get(current_loop_key));
}

void ULX_workloop_item_init(ULX_workitem* item, ULX_work_callback callback, void* user) {
  *item = {.enabled = true, .user = user, .callback = callback};
}

void ULX_workloop_item_enable(ULX_workitem* item, bool on) {
  item->enabled = on;
  wake_loop_if_due(item);
}

ULX_status ulx_workloop_add_item(ULX_workloop* loop, ULX_workitem* item) {
  ULX_workloop_guard lock(loop);
  if (item->loop != nullptr) {
    return ULX_ST_IN_USE;
  }
  ulx_atomic_store(&item->loop, loop);
  loop->priority_mode |= item->priority != ULX_WORK_NO_PRIORITY;
  loop->items.insert_before_first(
      item, [item](const ULX_workitem* other) { return other->priority < item->priority; });
  wake_loop_if_due(item);
  return ULX_ST_OK;
}

ULX_status ulx_workloop_remove_item(ULX_workitem* item) {
  ULX_workloop* loop = item->loop;
  if (loop == nullptr) {
    return ULX_ST_NOT_READY;
  }
  ULX_workloop_guard lock(loop);
  if (item->loop != loop) {
    return ULX_ST_NOT_READY;  // its callback removed it while this thread waited for the lock
  }
  loop->items.remove(item);
  item->loop = nullptr;
  for (ulx_workloop_frame* frame = loop->current; frame != nullptr; frame = frame->outer) {
    if (frame->item == item) {
      frame->item = nullptr;
    }
  }
  return ULX_ST_OK;
}

ULX_status ulx_workitem_signal(ULX_workitem* item) {
  if (!item->enabled) {
    return ULX_ST_NOT_READY;
  }
  // Read first: once it is pending, the item may run and be freed at any moment.
  ULX_workloop* loop;
  {
    ULX_interrupt_guard masked;
    loop = item->loop;
    item->pending = true;
  }
  if (loop != nullptr) {
    ULX_semaphore_signal(&loop->semaphore);
  }
  return ULX_ST_OK;
}

void ulx_workloop_lock(ULX_workloop* loop) {
  ULX_lock_lock(&loop->lock);
  ++loop->lock_depth;
}

void ulx_workloop_unlock(ULX_workloop* loop) {
  if (--loop->lock_depth == 0) {
    ULX_lock_unlock(&loop->lock);
  }
}

ULX_workloop_unlocked::ULX_workloop_unlocked(ULX_workloop* loop) : loop_(loop) {
  if (ULX_lock_owner(&loop->lock) == _ulx_thread_get_current_thread_pointer()) {
    depth_ = loop->lock_depth;
    loop->lock_depth = 0;
    ULX_lock_unlock(&loop->lock);
  }
}

ULX_workloop_unlocked::~ULX_workloop_unlocked() {
  if (depth_ != 0) {
    ULX_lock_lock(&loop_->lock);
    loop_->lock_depth = depth_;
  }
}

ULX_status ULX_workloop_run_action(ULX_workloop* loop, ULX_status (*action)(void* argument),
                                   void* argument) {
  ULX_workloop_guard lock(loop);
  return action(argument);
}

ULX_status ulx_workloop_queue_service_init(ULX_queue_service* service, uint32_t depth,
                                           size_t element_size,
                                           void (*callback)(void* element, void* user),
                                           void* user) {
  *service = {.buffer = ulx_malloc(element_size), .callback = callback, .user = user};
  if (service->buffer == nullptr ||
      ULX_ST_IS_ERROR(ULX_queue_init(&service->queue, depth, element_size))) {
    ulx_free(service->buffer);
    service->buffer = nullptr;
    return ULX_ST_NO_MEMORY;
  }
  ULX_workloop_item_init(&service->item, ulx_workloop_queue_service, service);
  return ULX_ST_OK;
}

int ulx_workloop_queue_service(void* argument) {
  auto* service = static_cast<ULX_queue_service*>(argument);
  if (ULX_queue_try_remove(&service->queue, service->buffer) != ULX_ST_OK) {
    return 0;
  }
  service->callback(service->buffer, service->user);
  return 1;
}

// Work loops: a thread that runs the callbacks of signalled work items, so that deferred work
// needs no thread per source.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/fifo.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/status.h"
#include "ulmex/kernel/tailq.h"

struct ULX_workloop;
struct ulx_workloop_frame;

/// Runs on the loop's thread with the loop lock held. Non-zero asks to be run again.
using ULX_work_callback = int (*)(void* user);

/// A loop whose items all have this priority runs them in the order they were added.
inline constexpr uint8_t ULX_WORK_NO_PRIORITY = 15;

/// Times in microseconds.
struct ULX_workitem_statistics {
  uint64_t run_time = 0;
  uint32_t run_count = 0;
  uint64_t last_start = 0;
  uint64_t last_end = 0;
};

struct ULX_workitem {
  bool enabled = false;
  bool pending = false;
  uint8_t priority = ULX_WORK_NO_PRIORITY;  // higher runs first; set before adding
  void* user = nullptr;
  ULX_work_callback callback = nullptr;
  ULX_workloop* loop = nullptr;
  ULX_workitem_statistics* statistics = nullptr;  // optional
  ulx_tailq_link<ULX_workitem> link = {};
};

struct ULX_workloop {
  ULX_thread* thread = nullptr;
  ULX_lock lock;
  uint32_t lock_depth = 0;
  ULX_semaphore semaphore;
  bool priority_mode = false;
  bool running = false;
  bool busy = false;                      // a pass is under way
  ulx_workloop_frame* current = nullptr;  // the callbacks in progress, innermost first
  ulx_tailq<ULX_workitem, &ULX_workitem::link> items;
};

/// Starts the loop's thread; the stack is as for `ULX_thread_create`.
ULX_status ULX_workloop_create(ULX_workloop* loop, const char* name, void* stack, size_t stack_size,
                               unsigned priority);

/// Prepares an item: enabled, not pending, without priority and in no loop.
void ULX_workloop_item_init(ULX_workitem* item, ULX_work_callback callback, void* user);
/// A disabled item refuses signals and does not run, but keeps a signal it has. Any context.
void ULX_workloop_item_enable(ULX_workitem* item, bool on);

/// ULX_ST_IN_USE if the item is in a loop. Threads only.
ULX_status ulx_workloop_add_item(ULX_workloop* loop, ULX_workitem* item);
/// ULX_ST_NOT_READY if it is in none. A callback may remove, and then free, its own item.
ULX_status ulx_workloop_remove_item(ULX_workitem* item);
/// Has the callback run once, however often it is signalled before. Any context.
ULX_status ulx_workitem_signal(ULX_workitem* item);

/// The loop lock keeps callbacks from running. It is recursive.
void ulx_workloop_lock(ULX_workloop* loop);
void ulx_workloop_unlock(ULX_workloop* loop);

class ULX_workloop_guard {
 public:
  explicit ULX_workloop_guard(ULX_workloop* loop) : loop_(loop) { ulx_workloop_lock(loop); }
  ~ULX_workloop_guard() { ulx_workloop_unlock(loop_); }
  ULX_workloop_guard(const ULX_workloop_guard&) = delete;
  ULX_workloop_guard& operator=(const ULX_workloop_guard&) = delete;

 private:
  ULX_workloop* loop_;
};

/// Gives the loop lock up for a scope, however deeply the caller holds it, if at all.
class ULX_workloop_unlocked {
 public:
  explicit ULX_workloop_unlocked(ULX_workloop* loop);
  ~ULX_workloop_unlocked();
  ULX_workloop_unlocked(const ULX_workloop_unlocked&) = delete;
  ULX_workloop_unlocked& operator=(const ULX_workloop_unlocked&) = delete;

 private:
  ULX_workloop* loop_;
  uint32_t depth_ = 0;
};

/// Calls `action` on the caller's thread under the loop lock, and returns its result.
ULX_status ULX_workloop_run_action(ULX_workloop* loop, ULX_status (*action)(void* argument),
                                   void* argument);

/// The loop whose thread is calling, or null.
ULX_workloop* ULX_workloop_current();
/// Runs what is pending; with `blocking`, sleeps first if nothing is. A callback that has to wait
/// keeps its own loop going this way.
void ULX_workloop_run_pending(ULX_workloop* loop, bool blocking);

/// A work item that drains a queue. Producers add to `queue` and then signal `item`.
struct ULX_queue_service {
  ULX_workitem item;
  ULX_queue queue;
  void* buffer = nullptr;  // receives one element at a time
  void (*callback)(void* element, void* user) = nullptr;
  void* user = nullptr;
};

/// Allocates queue and buffer and prepares the item, which the caller then adds to a loop.
ULX_status ulx_workloop_queue_service_init(ULX_queue_service* service, uint32_t depth,
                                           size_t element_size,
                                           void (*callback)(void* element, void* user), void* user);
/// The work callback of a ULX_queue_service.
int ulx_workloop_queue_service(void* service);

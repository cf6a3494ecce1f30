// The thread record and the scheduler's state. Internal.
//
// The scheduler lock guards all lists here and the waiter lists of semaphores. A thread is in the
// ready list of its effective priority exactly while it is runnable, even as it runs.

#pragma once

#include <cstdint>

#include "ulmex/abi/thread_table.h"
#include "ulmex/kernel/masking.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/tailq.h"
#include "ulmex/kernel/thread.h"

inline constexpr size_t ULX_KEYS_PER_BLOCK = 4;

struct ULX_thread : ULX_thread_head {
  ulx_tailq_link<ULX_thread> link;  // in a ready list, the blocked list or the lock-waiter list
  uint32_t id;
  uint8_t priority;  // the base priority, or a higher one lent through a lock
  uint8_t base_priority;
  ULX_thread_state rt_state;
  ULX_thread_policy policy;
  bool floating_point;
  bool owns_stack;
  const volatile void* rt_wait_obj;  // a wait channel, a lock or a semaphore wait frame
  ULX_register_frame* context;
  ulx_trace_record* trace;
  void* first_keys[ULX_KEYS_PER_BLOCK];
  void** key_blocks[ULX_THREAD_KEYS / ULX_KEYS_PER_BLOCK];  // the first is `first_keys`
  ULX_thread_end_callback end_callback;
  ULX_thread* joiner;

  bool is_runnable() const { return rt_state == ULX_THRSTATE_RUNNABLE; }
};

using ulx_thread_list = ulx_tailq<ULX_thread, &ULX_thread::link>;

struct ulx_scheduler_state {
  /// The running thread: a number, so that it can hold the placeholder from the start.
  uintptr_t _ulx_current_threads = 4;
  uint64_t runnable_bitmap = 0;  // the priorities whose ready list is not empty
  uint32_t runnable_count = 0;
  ULX_spin_lock spin_lock;
  bool reschedule_requested = false;
  bool reschedule_deferred = false;  // by the scheduler lock
  bool locked = false;
  bool slice_restart = false;
  uint32_t quantum_us = 0;  // 0 without time slicing
  ulx_thread_list blocked;
  ulx_thread_list lock_waiters;
  ulx_thread_list _ulx_thread_runnable_list[ULX_THREAD_PRIORITY_URGENT + 1];  // by priority
};
extern ulx_scheduler_state ulx_scheduler;

extern "C" ULX_thread_table _ulx_thread_table;

inline ULX_thread* ulx_current_thread() {
  return reinterpret_cast<ULX_thread*>(ulx_scheduler._ulx_current_threads);
}

inline bool ulx_is_placeholder(const ULX_thread* thread) {
  return thread == ULX_THREAD_INIT_THREAD;
}

inline ULX_thread* ulx_thread_or_current(ULX_thread* thread) {
  return thread != nullptr ? thread : ulx_current_thread();
}

// The scheduler and the semaphores share one spin lock, which is named for the semaphores' waits.
[[gnu::always_inline]] inline ULX_status ulx_semaphore_lock_irq() {
  return ulx_spin_take(&ulx_scheduler.spin_lock);
}

[[gnu::always_inline]] inline void ulx_semaphore_unlock_irq(ULX_status status) {
  if (status == ULX_ST_OK) {
    ulx_spin_release(&ulx_scheduler.spin_lock);
  }
}

/// Holds the scheduler's spin lock for a scope, and switches threads after it if asked to.
class ulx_sched_guard {
 public:
  [[gnu::always_inline]] ulx_sched_guard() : status_(ulx_semaphore_lock_irq()) {}
  [[gnu::always_inline]] ~ulx_sched_guard() {
    ulx_semaphore_unlock_irq(status_);
    if (reschedule_) {
      ulx_thread_switch();
    }
  }
  ulx_sched_guard(const ulx_sched_guard&) = delete;
  ulx_sched_guard& operator=(const ulx_sched_guard&) = delete;

  void reschedule_if(bool condition) { reschedule_ |= condition; }
  void reschedule() { reschedule_ = true; }

 private:
  ULX_status status_;
  bool reschedule_ = false;
};

// The calls from here on need the scheduler's spin lock.

inline void ulx_runq_insert(ULX_thread* thread) {
  ulx_scheduler._ulx_thread_runnable_list[thread->priority].append(thread);
  ulx_scheduler.runnable_bitmap |= uint64_t{1} << thread->priority;
  ++ulx_scheduler.runnable_count;
}

inline void ulx_runq_remove(ULX_thread* thread) {
  ulx_thread_list& list = ulx_scheduler._ulx_thread_runnable_list[thread->priority];
  list.remove(thread);
  if (list.empty()) {
    ulx_scheduler.runnable_bitmap &= ~(uint64_t{1} << thread->priority);
  }
  --ulx_scheduler.runnable_count;
}

/// Whether a thread that has become runnable displaces the running one. Equals never do.
inline bool ulx_thread_should_preempt(const ULX_thread* thread) {
  const ULX_thread* current = ulx_current_thread();
  return thread != current && !ulx_is_placeholder(current) &&
         (!current->is_runnable() || current->priority < thread->priority);
}

/// Readies a thread that is in no list, and returns whether it should preempt.
inline bool ulx_thread_make_runnable(ULX_thread* thread) {
  thread->rt_wait_obj = nullptr;
  thread->rt_state = ULX_THRSTATE_RUNNABLE;
  ulx_runq_insert(thread);
  return ulx_thread_should_preempt(thread);
}

/// Takes a runnable thread off its ready list.
inline void ulx_thread_make_waiting(ULX_thread* thread, ULX_thread_state state,
                                    const volatile void* wait_object) {
  ulx_runq_remove(thread);
  thread->rt_state = state;
  thread->rt_wait_obj = wait_object;
}

/// The larger of the base priority and those of the waiters for the thread's locks.
uint8_t ulx_thread_effective_priority(const ULX_thread* thread);
/// Recomputes that, and requeues the thread if it has changed. Returns whether it has.
bool ulx_thread_update_priority(ULX_thread* thread);
/// Moves a waiting thread to where its new priority belongs among each semaphore's waiters.
void ulx_semaphore_reorder_waiter(ULX_thread* thread);

// These take the locks they need.

ULX_status ulx_thread_set_state(ULX_thread* thread, uintptr_t state);
/// Starts or stops the running thread's time slice, if the image has time slicing.
void ulx_scheduler_set_slice(bool on);
/// Frees what the kernel allocated for a thread that is in no list and not in the table.
void ulx_thread_free(ULX_thread* thread);
/// Stops the firmware because a thread cannot be switched away from here.
[[noreturn]] void ulx_thread_refuse_switch(bool irqs_masked);

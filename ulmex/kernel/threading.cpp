// The scheduler: choosing a thread, switching to it, time slices, wait channels and sleep.

#include <bit>

#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/thread_internal.h"
#include "ulmex/kernel/timer.h"

// Wakeups and changes of state or priority edit the ready and blocked lists under the scheduler's
// spin lock, and their guard calls ulx_thread_switch after releasing it. That call records a
// request and, in a thread, makes a supervisor call, whose handler selects the first thread of the
// highest ready list that is not empty. In an interrupt handler the request just stays set until
// ulx_arch_irq acts on it after the dispatch. To wait on a channel, a thread names it, tests its
// condition and then blocks, in that order, so that a wakeup in between is not lost.
constinit ulx_scheduler_state ulx_scheduler;

namespace {

constexpr uint64_t kSpsrIrqMasked = 1 << 7;

void end_slice(void*) {
  ulx_sched_guard guard;
  // Set even if the thread keeps the processor, so that the next choose_thread arms the timer
  // again.
  ulx_scheduler.slice_restart = true;
  ULX_thread* current = ulx_current_thread();
  // The timer may have been armed for a thread that ran earlier, hence the look at the policy.
  if (ulx_is_placeholder(current) || !current->is_runnable() ||
      current->policy != ULX_POLICY_TIME_SLICED) {
    return;
  }
  ulx_thread_list& peers = ulx_scheduler._ulx_thread_runnable_list[current->priority];
  // Only a thread that is alone in its list is both first and without a successor. With a peer, a
  // list of A (running) and B becomes B, A, and the switch resumes B.
  if (peers.first() != current || ulx_thread_list::next(current) != nullptr) {
    peers.remove(current);
    peers.append(current);
    guard.reschedule();
  }
}

constinit _ulx_timer_call slice_timer{.callback = end_slice};

/// Returns the thread to resume. With none ready that is the current one, to wait in place.
ULX_thread* choose_thread() {
  ULX_thread* current = ulx_current_thread();
  ULX_thread* next = current;
  if (ulx_scheduler.runnable_bitmap != 0) {
    // The highest set bit is the most urgent priority: with threads ready at 5 and 20, bit_width
    // gives 21, and list 20 is used. A running thread keeps its place in its list, so it is chosen
    // again while it is at the head.
    next =
        ulx_scheduler._ulx_thread_runnable_list[std::bit_width(ulx_scheduler.runnable_bitmap) - 1]
            .first();
  }
  if (next != current) {
    ulx_scheduler._ulx_current_threads = reinterpret_cast<uintptr_t>(next);
    ulx_port_select_context(next->context);
  }
  // A thread that has stopped being runnable is due a new slice even if it stays the current one.
  // While nothing is ready, the flag stays set until a later call finds a runnable thread.
  if (next != current || !current->is_runnable()) {
    ulx_scheduler.slice_restart = true;
  }
  if (ulx_scheduler.slice_restart && next->is_runnable()) {
    ulx_scheduler.slice_restart = false;
    if (ulx_scheduler.quantum_us != 0 && next->policy == ULX_POLICY_TIME_SLICED) {
      ULX_timer_call_after(&slice_timer, ulx_scheduler.quantum_us);
    }
  }
  return next;
}

/// Runs with IRQs masked, so that none can slip in between the test and the wait.
[[gnu::noinline]] void wait_in_place(const ULX_thread* thread) {
  while (!thread->is_runnable()) {
    _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_PAUSE, true, true);
    // The wait ends on a pending interrupt even though IRQs are masked. Its handler runs only in
    // the short window below, where it may ready this thread or switch to another; in the latter
    // case the loop goes on when this one is resumed.
    _ulx_arch_wait_for_interrupt();
    _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_THREAD, false, true);
    ULX_restore_interrupts(1);
    arch::InstructionBarrier();  // the pending interrupt is taken no later than here
    ULX_disable_interrupts();
  }
}

/// Dispatches an IRQ and returns whether a handler has asked for a switch.
bool _ulx_arch_interrupt() {
  const ULX_trace_context interrupted =
      _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_INTERRUPT, true, true);
  ulx_icu_methods(ulx_interrupt_controller).dispatch(ulx_interrupt_controller, false);
  _ulx_tracekit_transition_context(interrupted, false, false);
  return ulx_scheduler.reschedule_requested;
}

void wake_channel(void* channel) { ulx_thread_wakeup(channel); }

}  // namespace

// Handlers run with IRQs masked, which is all that the scheduler's spin lock would add.
void _ulx_arch_svc_handler() {
  _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_SUPERVISOR, true, true);
  ulx_port_unmask_serror();
  if (!ulx_scheduler.reschedule_requested) {
    _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_THREAD, false, false);
    return;
  }
  // Cleared before the choice, so that a request made after this switch is seen as a new one.
  ulx_scheduler.reschedule_requested = false;
  const ULX_thread* previous = ulx_current_thread();
  const ULX_thread* next = choose_thread();
  // A thread that gave way in ulx_thread_switch resumes with IRQs still masked, one that an IRQ
  // interrupted with them open. Its saved status register tells which.
  _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_THREAD, next != previous,
                                   (next->context->spsr & kSpsrIrqMasked) != 0);
}

void ulx_arch_irq() {
  if (_ulx_arch_interrupt()) {
    _ulx_arch_svc_handler();
  }
}

void _ulx_arch_fast_interrupt() {
  // The request flag is not tested here, so a switch that a handler asks for waits for the next
  // IRQ or supervisor call.
  ulx_icu_methods(ulx_interrupt_controller).dispatch(ulx_interrupt_controller, true);
}

void ulx_thread_refuse_switch(bool irqs_masked) {
  const ULX_thread* current = ulx_current_thread();
  ULX_abort("ThIntr:%u,%u,%u,%u", ULX_thread_get_current_id(), irqs_masked, ulx_scheduler.locked,
            !ulx_is_placeholder(current) && !current->is_runnable());
}

void ulx_thread_switch() {
  const ULX_thread* current = ulx_current_thread();
  if (ulx_is_placeholder(current)) {
    return;
  }
  // The flag stays on this thread's stack: others use the spin lock's word before it runs again.
  const uint32_t flag = ulx_mask();
  const bool in_thread = ulx_port_in_thread_context();
  if (ulx_scheduler.locked) {
    // A runnable thread can carry on and switch when the scheduler is unlocked. One that has left
    // its ready list cannot, so blocking under the scheduler lock is fatal.
    if (in_thread && !current->is_runnable()) {
      ulx_thread_refuse_switch(flag == 0);
    }
    ulx_scheduler.reschedule_deferred = true;
  } else {
    ulx_scheduler.reschedule_deferred = false;
    ulx_scheduler.reschedule_requested = true;
    if (in_thread) {
      // A flag of 0 means that the caller had masked IRQs itself. Switching would let other
      // threads run in the middle of its masked section.
      if (flag == 0) {
        ulx_thread_refuse_switch(true);
      }
      ulx_port_supervisor_call();
      // The handler comes back here when this thread is chosen again, which makes it runnable, or
      // at once if no thread is ready. Only the second case needs the wait.
      if (!current->is_runnable()) {
        wait_in_place(current);
      }
    }
  }
  ulx_unmask(flag);
}

void _ulx_scheduler_init_quantum(uint32_t flags, uint32_t quantum_us) {
  {
    ulx_sched_guard guard;
    // With a quantum of 0, no slice is timed while the static threads are being created.
    ulx_scheduler.quantum_us = 0;
    ulx_scheduler.reschedule_deferred = false;
    ulx_scheduler.locked = false;
    ulx_scheduler.slice_restart = true;
  }
  if ((flags & ULX_SCHEDULER_SKIP_STATIC_THREADS) == 0) {
    ulx_thread_create_static_threads();
  }
  ulx_scheduler.quantum_us = quantum_us;
}

void ulx_scheduler_set_slice(bool on) {
  if (ulx_scheduler.quantum_us == 0) {
    return;
  }
  if (on) {
    ULX_timer_call_after(&slice_timer, ulx_scheduler.quantum_us);
  } else {
    ULX_timer_cancel(&slice_timer);
  }
}

bool ulx_scheduler_is_running() { return !ulx_is_placeholder(ulx_current_thread()); }

size_t ulx_scheduler_runnable_count() { return ulx_scheduler.runnable_count; }

bool ULX_scheduler_lock() {
  ULX_interrupt_guard masked;
  const bool previous = ulx_scheduler.locked;
  ulx_scheduler.locked = true;
  return previous;
}

void ULX_scheduler_unlock(bool previous) {
  // Nested locks work through the returned value: the outer call gets false and the inner one
  // true, so the inner unlock does nothing and the outer one unlocks.
  if (!previous) {
    ulx_sched_guard guard;
    ulx_scheduler.locked = false;
    guard.reschedule_if(ulx_scheduler.reschedule_deferred);
  }
}

bool ulx_thread_update_priority(ULX_thread* thread) {
  const uint8_t priority = ulx_thread_effective_priority(thread);
  if (priority == thread->priority) {
    return false;
  }
  if (thread->is_runnable()) {
    // Removal and insertion both find the list through the thread's priority, so the field must
    // change between them. The thread ends up last among its new peers.
    ulx_runq_remove(thread);
    thread->priority = priority;
    ulx_runq_insert(thread);
  } else {
    thread->priority = priority;
    if (thread->rt_state == ULX_THRSTATE_SEMAPHORE_WAIT) {
      ulx_semaphore_reorder_waiter(thread);
    }
  }
  return true;
}

void ulx_thread_set_priority(ULX_thread* thread, unsigned priority) {
  thread = ulx_thread_or_current(thread);
  if (ulx_is_placeholder(thread) || priority > ULX_THREAD_PRIORITY_URGENT) {
    return;
  }
  ulx_sched_guard guard;
  thread->base_priority = priority;
  // A waiter for one of the thread's locks can hide the change: if the base drops from 10 to 5
  // while a waiter has 20, the effective priority stays 20 and nothing is requeued.
  guard.reschedule_if(ulx_thread_update_priority(thread));
}

ULX_status ulx_thread_set_state(ULX_thread* thread, uintptr_t state) {
  if (state != ULX_THRSTATE_RUNNABLE && state != ULX_THRSTATE_SUSPENDED &&
      state != ULX_THRSTATE_BLOCKED && state != ULX_THRSTATE_STOPPED) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ulx_sched_guard guard;
  const ULX_thread_state old_state = thread->rt_state;
  if (state == old_state) {
    return ULX_ST_OK;
  }
  if (old_state == ULX_THRSTATE_SEMAPHORE_WAIT || old_state == ULX_THRSTATE_LOCK_WAIT) {
    return ULX_ST_BUSY;  // only the object can end such a wait
  }

  if (old_state == ULX_THRSTATE_RUNNABLE) {
    // Blocking needs a wait object that is still set. ulx_thread_wakeup clears it for a thread
    // that has not blocked yet, and this call then returns ULX_ST_OK without waiting.
    if (state != ULX_THRSTATE_BLOCKED) {
      ulx_thread_make_waiting(thread, static_cast<ULX_thread_state>(state), nullptr);
      guard.reschedule_if(thread == ulx_current_thread());
    } else if (thread->rt_wait_obj != nullptr) {
      ulx_thread_make_waiting(thread, ULX_THRSTATE_BLOCKED, thread->rt_wait_obj);
      ulx_scheduler.blocked.append(thread);
      guard.reschedule();
    }
  } else if (state == ULX_THRSTATE_RUNNABLE || state == ULX_THRSTATE_STOPPED) {
    // Suspended and stopped threads are in no list, so only a blocked one must be unlinked before
    // it can enter a ready list.
    if (old_state == ULX_THRSTATE_BLOCKED) {
      ulx_scheduler.blocked.remove(thread);
    }
    thread->rt_state = static_cast<ULX_thread_state>(state);
    if (state == ULX_THRSTATE_RUNNABLE) {
      guard.reschedule_if(ulx_thread_make_runnable(thread));
    }
  }
  // Requests that no branch takes, such as suspending a blocked thread, also end here and change
  // nothing.
  return ULX_ST_OK;
}

void ulx_thread_set_wait_object(const volatile void* channel) {
  if (ULX_thread* current = ulx_current_thread(); !ulx_is_placeholder(current)) {
    current->rt_wait_obj = channel;
  }
  arch::CompilerBarrier();  // the caller tests its condition only after this
}

ULX_status ulx_thread_block_current() {
  return ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_BLOCKED);
}

ULX_status ulx_thread_wakeup(const volatile void* channel) {
  ULX_status status = ULX_ST_NO_WAITER;
  ulx_sched_guard guard;

  // Threads that have named the channel but not yet blocked.
  for (uint64_t lists = ulx_scheduler.runnable_bitmap; lists != 0; lists &= lists - 1) {
    // Each pass takes the lowest set bit, which the loop then clears: a bitmap of 0b100100 visits
    // priority 2 and then 5.
    for (ULX_thread* thread : ulx_scheduler._ulx_thread_runnable_list[std::countr_zero(lists)]) {
      if (thread->rt_wait_obj == channel) {
        thread->rt_wait_obj = nullptr;
        status = ULX_ST_OK;
      }
    }
  }

  for (ULX_thread* next = ulx_scheduler.blocked.first(); next != nullptr;) {
    ULX_thread* thread = next;
    // Fetched first, because readying the thread reuses its link for the ready list.
    next = ulx_thread_list::next(thread);
    if (thread->rt_wait_obj == channel) {
      ulx_scheduler.blocked.remove(thread);
      // The guard gathers the answers, so at most one switch follows, after all waiters are ready.
      guard.reschedule_if(ulx_thread_make_runnable(thread));
      status = ULX_ST_OK;
    }
  }
  return status;
}

ULX_status ULX_scheduler_pause(int64_t microseconds) {
  if (microseconds <= 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // The record lies in this frame and its address is the channel, so no other pause shares it. It
  // must be disarmed before the function returns.
  _ulx_timer_call timer{.callback = wake_channel, .user = &timer};
  // Named before the timer is armed: if it fires before the block, the wakeup clears the channel
  // and the thread does not sleep.
  ulx_thread_set_wait_object(&timer);
  ULX_timer_call_after(&timer, microseconds);
  const ULX_status status = ulx_thread_block_current();
  ULX_timer_cancel(&timer);  // still armed if another thread has resumed this one early
  return status;
}

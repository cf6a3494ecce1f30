// Binary semaphores in one word.
//
// The word is empty, signalled, or names the waiters: one thread directly, or a list of waiter
// records (nubs), most urgent first. Only the step between empty and signalled is made without the
// scheduler's spin lock.

#include "ulmex/kernel/semaphore.h"

#include <span>

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/thread_internal.h"
#include "ulmex/kernel/timer.h"

namespace {

constexpr uintptr_t ULX_SEMAPHORE_STATE_EMPTY = 0;
constexpr uintptr_t ULX_SEMAPHORE_STATE_SIGNALED = 1 << 0;
constexpr uintptr_t ULX_SEMAPHORE_WAITER_TYPE_THREAD = 0;
constexpr uintptr_t ULX_SEMAPHORE_WAITER_TYPE_NUB = 1 << 1;
constexpr uintptr_t kFlags = 7;

constexpr size_t kNubsPerBlock = 8;

/// One thread's place among one semaphore's waiters.
struct Nub {
  ULX_thread* thread;
  ULX_semaphore* semaphore;
  Nub* next_of_thread;
  Nub* next;  // on the semaphore, or in the pool
};

/// On the waiting thread's stack; its wait object.
struct WaitFrame {
  ULX_semaphore* signalled = nullptr;
  Nub* nubs = nullptr;
};

using SemaphoreList = std::span<ULX_semaphore* const>;

Nub* free_nubs = nullptr;
size_t free_nub_count = 0;

bool has_waiter(uintptr_t word) { return word > kFlags; }

bool has_nubs(uintptr_t word) { return (word & ULX_SEMAPHORE_WAITER_TYPE_NUB) != 0; }

Nub* first_nub(const ULX_semaphore* semaphore) {
  return reinterpret_cast<Nub*>(semaphore->word & ~kFlags);
}

void set_first_nub(ULX_semaphore* semaphore, Nub* nub) {
  semaphore->word = nub == nullptr
                        ? ULX_SEMAPHORE_STATE_EMPTY
                        : reinterpret_cast<uintptr_t>(nub) | ULX_SEMAPHORE_WAITER_TYPE_NUB;
}

WaitFrame* frame_of(const ULX_thread* thread) {
  return static_cast<WaitFrame*>(const_cast<void*>(thread->rt_wait_obj));
}

void free_nub(Nub* nub) {
  nub->next = free_nubs;
  free_nubs = nub;
  ++free_nub_count;
}

/// The heap may sleep, so this runs without the spin lock; the count may fall again before use.
ULX_status grow_pool_to(size_t count) {
  while (free_nub_count < count) {
    auto* block = static_cast<Nub*>(ulx_malloc(kNubsPerBlock * sizeof(Nub)));
    if (block == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
    ulx_sched_guard guard;
    for (Nub& nub : std::span(block, kNubsPerBlock)) {
      free_nub(&nub);
    }
  }
  return ULX_ST_OK;
}

/// Places the record after all waiters that are at least as urgent.
void link_nub(Nub* nub) {
  Nub* first = first_nub(nub->semaphore);
  Nub** place = &first;
  while (*place != nullptr && (*place)->thread->priority >= nub->thread->priority) {
    place = &(*place)->next;
  }
  nub->next = *place;
  *place = nub;
  set_first_nub(nub->semaphore, first);
}

void unlink_nub(const Nub* nub) {
  if (!has_nubs(nub->semaphore->word)) {
    return;  // it was cleared while the thread waited on it
  }
  Nub* first = first_nub(nub->semaphore);
  for (Nub** place = &first; *place != nullptr; place = &(*place)->next) {
    if (*place == nub) {
      *place = nub->next;
      break;
    }
  }
  set_first_nub(nub->semaphore, first);
}

/// Whether the record may stay where it is after its thread's priority changed. Moving one that
/// is still in order would put it behind waiters of its priority that came after it.
bool is_in_order(const Nub* nub) {
  const Nub* previous = nullptr;
  const Nub* other = first_nub(nub->semaphore);
  for (; other != nullptr && other != nub; other = other->next) {
    previous = other;
  }
  if (other == nullptr) {
    return true;  // the semaphore was cleared while the thread waited on it
  }
  const unsigned priority = nub->thread->priority;
  return (previous == nullptr || previous->thread->priority >= priority) &&
         (nub->next == nullptr || nub->next->thread->priority <= priority);
}

void add_nub(ULX_semaphore* semaphore, ULX_thread* thread) {
  Nub* nub = free_nubs;
  free_nubs = nub->next;
  --free_nub_count;
  WaitFrame* frame = frame_of(thread);
  *nub = {.thread = thread, .semaphore = semaphore, .next_of_thread = frame->nubs};
  frame->nubs = nub;
  link_nub(nub);
}

/// Takes up to two records: a direct waiter needs one as well.
void add_listed_waiter(ULX_semaphore* semaphore, ULX_thread* thread) {
  if (const uintptr_t word = semaphore->word; has_waiter(word) && !has_nubs(word)) {
    semaphore->word = ULX_SEMAPHORE_STATE_EMPTY;
    add_nub(semaphore, reinterpret_cast<ULX_thread*>(word));
  }
  add_nub(semaphore, thread);
}

[[gnu::noinline]] ULX_thread* remove_listed_waiter(const ULX_semaphore* semaphore) {
  ULX_thread* thread = first_nub(semaphore)->thread;
  for (Nub* nub = frame_of(thread)->nubs; nub != nullptr; nub = nub->next_of_thread) {
    unlink_nub(nub);
    free_nub(nub);
  }
  return thread;
}

[[gnu::noinline]] ULX_status signal_waiter(ULX_semaphore* semaphore) {
  ulx_sched_guard guard;
  const uintptr_t word = semaphore->word;
  if (!has_waiter(word)) {
    semaphore->word = ULX_SEMAPHORE_STATE_SIGNALED;
    return ULX_ST_NO_WAITER;
  }
  ULX_thread* thread;
  if (has_nubs(word)) {
    thread = remove_listed_waiter(semaphore);
  } else {
    thread = reinterpret_cast<ULX_thread*>(word);
    semaphore->word = ULX_SEMAPHORE_STATE_EMPTY;
  }
  frame_of(thread)->signalled = semaphore;
  guard.reschedule_if(ulx_thread_make_runnable(thread));
  return ULX_ST_OK;
}

bool take_signal(ULX_semaphore* semaphore) {
  return ulx_atomic_swap_if(&semaphore->word, ULX_SEMAPHORE_STATE_SIGNALED,
                            ULX_SEMAPHORE_STATE_EMPTY);
}

/// The caller, or null for the boot context, which cannot wait.
ULX_thread* waiting_thread() {
  if (!ulx_port_in_thread_context()) {
    ulx_thread_refuse_switch(true);
  }
  return ulx_is_placeholder(ulx_current_thread()) ? nullptr : ulx_current_thread();
}

ULX_status ulx_semaphore_wait_common(SemaphoreList list, ULX_semaphore** out_semaphore) {
  const size_t nubs_needed = 2 * list.size();
  WaitFrame frame;
  while (true) {
    {
      ulx_sched_guard guard;
      for (ULX_semaphore* semaphore : list) {
        if (take_signal(semaphore)) {
          *out_semaphore = semaphore;
          return ULX_ST_OK;
        }
      }
      ULX_thread* self = waiting_thread();
      if (self == nullptr) {
        return ULX_ST_NO_THREAD;
      }
      if (free_nub_count >= nubs_needed) {
        ulx_thread_make_waiting(self, ULX_THRSTATE_SEMAPHORE_WAIT, &frame);
        for (ULX_semaphore* semaphore : list) {
          add_listed_waiter(semaphore, self);
        }
        guard.reschedule();
        break;
      }
    }
    if (const ULX_status status = grow_pool_to(nubs_needed); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  *out_semaphore = frame.signalled;
  return ULX_ST_OK;
}

[[gnu::noinline]] ULX_status wait_for_one(ULX_semaphore* semaphore) {
  ULX_thread* self = waiting_thread();
  if (self == nullptr) {
    return ULX_ST_NO_THREAD;
  }
  WaitFrame frame;
  {
    ulx_sched_guard guard;
    if (semaphore->word == ULX_SEMAPHORE_STATE_EMPTY) {
      semaphore->word = reinterpret_cast<uintptr_t>(self) | ULX_SEMAPHORE_WAITER_TYPE_THREAD;
      ulx_thread_make_waiting(self, ULX_THRSTATE_SEMAPHORE_WAIT, &frame);
      guard.reschedule();
      return ULX_ST_OK;  // by way of the guard, which returns only after the signal
    }
  }
  return ulx_semaphore_wait_common({&semaphore, 1}, &frame.signalled);
}

void signal_timeout(void* semaphore) {
  ULX_semaphore_signal(static_cast<ULX_semaphore*>(semaphore));
}

}  // namespace

void ulx_semaphore_reorder_waiter(ULX_thread* thread) {
  for (Nub* nub = frame_of(thread)->nubs; nub != nullptr; nub = nub->next_of_thread) {
    if (has_nubs(nub->semaphore->word) && !is_in_order(nub)) {
      unlink_nub(nub);
      link_nub(nub);
    }
  }
}

ULX_status ULX_semaphore_init(ULX_semaphore* semaphore) {
  semaphore->word = ULX_SEMAPHORE_STATE_EMPTY;
  return ULX_ST_OK;
}

ULX_status ULX_semaphore_uninit(ULX_semaphore* semaphore) { return ULX_semaphore_init(semaphore); }

ULX_status ULX_semaphore_signal(ULX_semaphore* semaphore) {
  uintptr_t word = ULX_SEMAPHORE_STATE_EMPTY;
  __atomic_compare_exchange_n(&semaphore->word, &word, ULX_SEMAPHORE_STATE_SIGNALED, false,
                              __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return has_waiter(word) ? signal_waiter(semaphore) : ULX_ST_NO_WAITER;
}

ULX_status ULX_semaphore_try(ULX_semaphore* semaphore) {
  return take_signal(semaphore) ? ULX_ST_OK : ULX_ST_BUSY;
}

ULX_status ULX_semaphore_status(const ULX_semaphore* semaphore) {
  const uintptr_t word = ulx_atomic_load(&semaphore->word);
  if (has_waiter(word)) {
    return ULX_ST_WAITER_PRESENT;
  }
  return word == ULX_SEMAPHORE_STATE_SIGNALED ? ULX_ST_SIGNALED : ULX_ST_NO_WAITER;
}

ULX_thread* ulx_semaphore_first_waiter(const ULX_semaphore* semaphore) {
  ULX_interrupt_guard masked;
  const uintptr_t word = semaphore->word;
  if (!has_waiter(word)) {
    return nullptr;
  }
  return has_nubs(word) ? first_nub(semaphore)->thread : reinterpret_cast<ULX_thread*>(word);
}

ULX_status ULX_semaphore_wait(ULX_semaphore* semaphore) {
  return take_signal(semaphore) ? ULX_ST_OK : wait_for_one(semaphore);
}

ULX_status ULX_semaphore_wait_multiple(ULX_semaphore** out_semaphore, ULX_semaphore* const list[]) {
  size_t count = 0;
  while (list != nullptr && list[count] != nullptr) {
    ++count;
  }
  if (count == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_semaphore* unwanted;
  return ulx_semaphore_wait_common({list, count}, out_semaphore ? out_semaphore : &unwanted);
}

ULX_status ULX_semaphore_wait_timeout(ULX_semaphore* semaphore, int64_t microseconds) {
  if (microseconds < 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (take_signal(semaphore)) {
    return ULX_ST_OK;
  }
  if (microseconds == 0) {
    return ULX_ST_TIMEOUT;
  }
  ULX_semaphore timeout;
  _ulx_timer_call timer{.callback = signal_timeout, .user = &timeout};
  ULX_timer_call_after(&timer, microseconds);
  ULX_semaphore* const both[] = {semaphore, &timeout};
  ULX_semaphore* signalled = nullptr;
  const ULX_status status = ulx_semaphore_wait_common(both, &signalled);
  ULX_timer_cancel(&timer);
  return signalled == &timeout ? ULX_ST_TIMEOUT : status;
}

ULX_status ULX_semaphore_preallocate(size_t threads, size_t semaphores_each) {
  return grow_pool_to(threads * semaphores_each);
}

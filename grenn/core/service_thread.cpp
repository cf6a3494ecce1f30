#include "grenn/core/service_thread.h"

#include <utility>

#include "arch/cpu.h"
#include "grenn/core/events.h"
#include "grenn/core/state.h"
#include "ulmex/kernel/scheduler.h"

namespace grenn {

ServiceThread grenn_background;
ServiceThread grenn_interrupt;
ServiceThread grenn_power;
ServiceThread grenn_recovery;
ServiceThread grenn_sampler;

void grenn_event_raise(ServiceThread& thread, uint32_t bits) {
  thread.events.fetch_or(bits, std::memory_order_acq_rel);
  ulx_thread_wakeup(&thread.events);
}

uint32_t grenn_event_wait(ServiceThread& thread) {
  uint32_t taken = 0;
  ulx_thread_wait_until(&thread.events, [&] {
    taken = thread.events.exchange(0, std::memory_order_acq_rel);
    return taken != 0;
  });
  return taken;
}

namespace {

struct ThreadContext {
  ServiceThread* thread;
  Context context;
};
constexpr ThreadContext kThreadContexts[] = {
    {&grenn_interrupt, Context::kInterrupt},
    {&grenn_sampler, Context::kSampler},
    {&grenn_power, Context::kPower},
    {&grenn_recovery, Context::kRecovery},
};

}  // namespace

Context grenn_current_context() {
  if ((READ_SYSTEM_REGISTER(spsel) & 1) != 0) {
    return Context::kException;
  }
  const ULX_thread* current = _ulx_thread_get_current_thread_pointer();
  if (current == nullptr) {
    return Context::kBackground;
  }
  for (const auto& [thread, context] : kThreadContexts) {
    if (thread->thread == current) {
      return context;
    }
  }
  return Context::kBackground;
}

uint32_t grenn_event_admit(ServiceThread& thread, const PauseRule& rule, uint32_t local) {
  if (thread.suspended == 0) {
    return local;
  }
  // Even in a word with the resume bit the rest waits: a handler ahead of the resume in the table
  // would otherwise run while parked, before the resume's own clean-up, or despite a drop. The
  // resume raises what waits again at once.
  const uint32_t now = local & rule.dispatched_while_paused;
  thread.deferred |= local & ~now & (thread.drop == 0 ? ~0u : rule.kept_through_drop);
  return now;
}

void grenn_event_dispatch(ServiceThread& thread, const PauseRule& rule,
                          std::span<const EventEntry> table, uint32_t local) {
  for (const EventEntry& entry : table) {
    if (local == 0) {
      return;
    }
    if ((local & entry.mask) == 0) {
      // Nothing ran: a pause bit that came meanwhile is seen after the next handler or taken by
      // the next wait, as if it had come a moment later.
      continue;
    }
    entry.handler(entry.argument, &local);
    local &= ~entry.mask;
    if ((thread.events.load(std::memory_order_acquire) & rule.pause_bit) != 0) {
      const uint32_t kept = local & rule.kept_at_pause;
      if (thread.drop == 0) {
        thread.deferred |= local & ~kept;
      }
      local = kept;
    }
  }
}

void grenn_pause_begin(ServiceThread& thread, uint32_t pause_bit, uint32_t* local) {
  thread.drop = grenn_state.host.quiesce->restart_copy != 0;
  // Taken and cleared in one step: a bit that an interrupt posted between a read and a clear
  // would be lost.
  const uint32_t live = thread.events.exchange(0, std::memory_order_acq_rel);
  if (thread.drop == 0) {
    // OR, not assign: a pass that saw this pause bit coming has already deferred its untaken bits.
    thread.deferred |= (*local & ~pause_bit) | live;
  }
  *local = 0;
  thread.suspended = 1;
}

ULX_status grenn_pause_end(ServiceThread& thread) {
  return ULX_semaphore_signal(&thread.pause_semaphore);
}

bool grenn_resume_begin(ServiceThread& thread, uint32_t* local, uint32_t* discarded) {
  if (thread.drop == 0) {
    return false;
  }
  const uint32_t cleared = *local | thread.events.exchange(0, std::memory_order_acq_rel) |
                           std::exchange(thread.deferred, 0);
  *local = 0;
  if (discarded != nullptr) {
    *discarded = cleared;
  }
  return true;
}

ULX_status grenn_resume_end(ServiceThread& thread) {
  if (thread.drop == 0 && thread.deferred != 0) {
    grenn_event_raise(thread, thread.deferred);
  }
  thread.deferred = 0;
  thread.suspended = 0;
  return ULX_semaphore_signal(&thread.pause_semaphore);
}

void grenn_pause_threads() {
  struct Step {
    ServiceThread* thread;
    uint32_t bit;
  };
  const Step kRaise[] = {{&grenn_interrupt, events::interrupt::kPause},
                         {&grenn_power, events::Bit(events::power::kPause)},
                         {&grenn_background, events::background::kPause},
                         {&grenn_sampler, events::sampler::kPause}};
  for (const Step& step : kRaise) {
    grenn_event_raise(*step.thread, step.bit);
  }
  for (const Step& step : kRaise) {
    ULX_semaphore_wait(&step.thread->pause_semaphore);
  }
}

void grenn_resume_threads() {
  struct Step {
    ServiceThread* thread;
    uint32_t bit;
  };
  const Step kRaise[] = {{&grenn_sampler, events::sampler::kResume},
                         {&grenn_background, events::background::kResume},
                         {&grenn_power, events::Bit(events::power::kResume)},
                         {&grenn_interrupt, events::interrupt::kResume}};
  for (const Step& step : kRaise) {
    grenn_event_raise(*step.thread, step.bit);
    ULX_semaphore_wait(&step.thread->pause_semaphore);
  }
}

}  // namespace grenn

// The five service threads. Each takes its event word and runs its table; the pause and resume
// bits of the quiesce processing are the same in all four that can be paused.

#include "grenn/core/threads.h"

#include <iterator>

#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/sources.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/power.h"
#include "grenn/recovery/post_recovery.h"
#include "grenn/recovery/quiesce.h"
#include "grenn/scheduler/dispatcher.h"
#include "grenn/scheduler/queue_table.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/timer.h"

namespace grenn {
namespace {

using events::Bit;
namespace bg = events::background;
namespace irq = events::interrupt;
namespace pwr = events::power;
namespace smp = events::sampler;
namespace rec = events::recovery;

// Nothing but the resume bit runs while parked, and with no bits kept at a pause, whatever the
// interrupted pass had left is deferred, or discarded if the pause drops.
constexpr PauseRule kInterruptRule{irq::kPause, irq::kResume, irq::kResume, 0};
// The idle report of a sleep outlives a restart's drop: the background thread waits for its answer.
constexpr PauseRule kPowerRule{Bit(pwr::kPause), Bit(pwr::kResume),
                               Bit(pwr::kResume) | Bit(pwr::kSocHot), Bit(pwr::kSocHot),
                               Bit(pwr::kIdleOther)};
constexpr PauseRule kSamplerRule{smp::kPause, smp::kResume, smp::kResume, 0};
constexpr uint32_t kProgressTimer = 0x40000000;
// Each value is both the timer's argument and the grenn_power event bit it raises: 64 is posted
// unchanged as bit 6.
constexpr uint32_t kPowerTimers[] = {64, 128, 256, 512};

// The stacks are static because the thread bodies never return and so outlive
// grenn_threads_create. AArch64 wants the stack pointer 16-byte aligned.
alignas(16) uint8_t recovery_stack[kServiceStackBytes];
alignas(16) uint8_t interrupt_stack[kServiceStackBytes];
alignas(16) uint8_t power_stack[kServiceStackBytes];
alignas(16) uint8_t sampler_stack[kServiceStackBytes];

// Pause and resume handlers. The threads' own steps lie between the common ones.

}  // namespace

// One handler serves both table rows: any bit other than kPause takes the resume path.
uint32_t grenn_background_pause(uint32_t bit, uint32_t* local) {
  ServiceThread& self = grenn_background;
  if (bit == bg::kPause) {
    grenn_pause_begin(self, bit, local);
    if (self.drop != 0) {
      grenn_progress_timer_disarm();
    }
    abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
    if ((runtime.capture_options2 & abi::kCaptureHostList) == 0) {
      runtime.capture_paused = 1;
      runtime.capture_active = 0;
    }
    // The signal comes last because it releases the waiter in grenn_pause_threads, which may then
    // count on the steps above being done.
    return grenn_pause_end(self);
  }
  bool sleep_owed = false;
  // True only after a dropping pause; an ordinary resume keeps the scheduler and power state and
  // goes straight to grenn_resume_end.
  if (grenn_resume_begin(self, local)) {
    colth_scheduler_reset(1);
    // Read before the word is overwritten, since the pending sleep is recorded only there. An old
    // value of 0x42 (kOn and kStopForSleep) becomes 0x04, and 0x42 & 0x40 makes the sleep owed.
    const uint32_t old = grenn_state.gpu_power;
    grenn_state.gpu_power = gpu_power::kOff;  // a full restart left the GPU off
    // The sleep that was asked for before the restart still has to be granted. grenn_power answers
    // only once it is resumed itself, after this thread, so the handshake waits for the end.
    sleep_owed = (old & gpu_power::kStopForSleep) != 0;
    if (sleep_owed) {
      grenn_power_off_for_sleep_request();
    }
    grenn_state.post_recovery = 1;
  }
  const ULX_status status = grenn_resume_end(self);
  abi::QuiesceBlock& quiesce = *grenn_state.host.quiesce;
  // Saved before the state goes idle, because the test below must know whether a quiesce was
  // really under way.
  const uint32_t old_state = quiesce.state;
  quiesce.state = abi::kQuiesceIdle;
  grenn_state.recovery_running = 0;
  if (old_state != abi::kQuiesceIdle && grenn_state.host.power->current != 0 &&
      grenn_state.recovery_abort == 0) {
    // GPU events that arrived during the quiesce are looked at again.
    grenn_event_raise(grenn_interrupt, irq::kSchedule);
  }
  if (sleep_owed) {
    grenn_sleep_handshake();
  }
  return status;
}

namespace {

// After a drop the interrupt side's power word is set down, in step with the off state that the
// background resume writes. Otherwise grenn_post_recovery runs before grenn_resume_end replays the
// deferred bits, so their handlers find its work done. Both paths run with the two locks that
// grenn_interrupt_thread holds.
uint32_t grenn_interrupt_pause(uint32_t bit, uint32_t* local) {
  ServiceThread& self = grenn_interrupt;
  if (bit == irq::kPause) {
    grenn_pause_begin(self, bit, local);
    return grenn_pause_end(self);
  }
  if (grenn_resume_begin(self, local)) {
    grenn_state.interrupt_power = interrupt_power::kDown;
  } else {
    grenn_post_recovery();
  }
  return grenn_resume_end(self);
}

// Power-up and power-down assign the word and so also clear a pending sleep stop, while the stop
// is ORed on. From kUp (2) a stop gives 10, and a later power-down gives 4.
uint32_t grenn_interrupt_state_event(uint32_t bit, uint32_t*) {
  if (bit == irq::kPoweredUp) {
    grenn_state.interrupt_power = interrupt_power::kUp;
  } else if (bit == irq::kPoweredDown) {
    grenn_state.interrupt_power = interrupt_power::kDown;
  } else {
    grenn_state.interrupt_power |= interrupt_power::kStopForSleep;
  }
  return 0;
}

uint32_t grenn_power_pause(uint32_t bit, uint32_t* local) {
  ServiceThread& self = grenn_power;
  if (bit == Bit(pwr::kPause)) {
    grenn_pause_begin(self, bit, local);
    if (self.drop != 0) {
      grenn_power_timers_disarm();
    }
    return grenn_pause_end(self);
  }
  uint32_t discarded = 0;
  if (grenn_resume_begin(self, local, &discarded)) {
    // kPowerRule keeps this bit in the deferred word through a drop, and grenn_resume_begin hands
    // it back in `discarded`. It must be raised after that call, which empties the live word;
    // grenn_resume_end leaves the live word alone, so the next wait takes the bit with the thread
    // no longer suspended.
    if ((discarded & Bit(pwr::kIdleOther)) != 0) {
      grenn_event_raise(self, Bit(pwr::kIdleOther));
    }
    grenn_thermal_apply_pending_cap();
  }
  return grenn_resume_end(self);
}

uint32_t grenn_sampler_pause(uint32_t bit, uint32_t* local) {
  ServiceThread& self = grenn_sampler;
  if (bit == smp::kPause) {
    grenn_pause_begin(self, bit, local);
    abi::ConfigBlock& config = *grenn_state.host.config;
    grenn_trace(1554, config.source_sampling);
    grenn_sources_each_ring(colthHALPerfCtrSourceSamplerRecovery);
    config.source_sampling = 0;
    grenn_sources.ready = 0;
    grenn_sampling_active.store(0);
    if (config.previous_values != 0 && config.previous_size != 0) {
      // The host reads the derived counters' previous values while the firmware is parked.
      ULX_cache_clean_invalidate(reinterpret_cast<void*>(config.previous_values),
                                 config.previous_size);
    }
    // Acknowledged only after the rings are dealt with and the cache is cleaned, so whoever waits
    // finds the values in memory.
    return grenn_pause_end(self);
  }
  // The result is not needed, as the sampler has nothing of its own to rebuild, but the call still
  // clears the stale bits of a dropping pause.
  grenn_resume_begin(self, local);
  return grenn_resume_end(self);
}

// Clearing `local` ends the pass, because the dispatcher returns once no bits are left. A tick
// taken in the same word as the stop therefore doesn't run before the semaphore is signalled.
uint32_t grenn_sampler_stop(uint32_t, uint32_t* local) {
  *local = 0;
  grenn_sampler.events.store(0);
  return ULX_semaphore_signal(&grenn_state.sampler_stopped);
}

// Row order is execution order. A word with kPoweredUp, kPoweredDown and kStopForSleep sets the
// power word to 2, then 4, then 12. These rows precede the two grenn_gpu_event_service rows, so
// that handler sees the updated word. A pause clears `local`, leaving the rows below it for the
// resume to replay.
constexpr EventEntry kInterruptTable[] = {
    {irq::kGpuInterrupt, grenn_gpu_interrupt_service, 0},
    {irq::kResume, grenn_interrupt_pause, irq::kResume},
    {irq::kPause, grenn_interrupt_pause, irq::kPause},
    {irq::kPoweredUp, grenn_interrupt_state_event, irq::kPoweredUp},
    {irq::kPoweredDown, grenn_interrupt_state_event, irq::kPoweredDown},
    {irq::kStopForSleep, grenn_interrupt_state_event, irq::kStopForSleep},
    {irq::kTaEvents, grenn_gpu_event_service, 0},
    {irq::kSchedule, grenn_gpu_event_service, 3},
};

// The mask is the shifted bit but the argument is the bit number, so grenn_power_event receives a
// number. The pause and resume rows pass the mask instead, since grenn_power_pause compares
// against masks.
constexpr EventEntry Power(unsigned bit) { return {Bit(bit), grenn_power_event, bit}; }

// kSocHot stands ahead of the pause and resume rows: it is the one other bit that kPowerRule runs
// while parked, and if it arrives together with the resume it is handled first.
constexpr EventEntry kPowerTable[] = {
    Power(pwr::kSocHot),
    {Bit(pwr::kResume), grenn_power_pause, Bit(pwr::kResume)},
    {Bit(pwr::kPause), grenn_power_pause, Bit(pwr::kPause)},
    Power(pwr::kStart),
    Power(pwr::kPowerOn),
    Power(pwr::kIdleOther),
    Power(pwr::kEndOnPhase),
    Power(pwr::kIdle),
    Power(pwr::kOffPhaseEnd),
    Power(pwr::kIdleAtStart),
    Power(pwr::kRelease),
    Power(pwr::kHostKick),
    Power(pwr::kUpperState),
    Power(pwr::kLimiterAlarm),
    Power(pwr::kPeriod),
    Power(pwr::kRearmAlarms),
    Power(pwr::kEstimatorCopy),
    Power(pwr::kEstimatorChanged),
    Power(pwr::kStress),
    Power(pwr::kTraceOnly),
};

constexpr EventEntry kSamplerTable[] = {
    {smp::kResume, grenn_sampler_pause, smp::kResume},
    {smp::kPause, grenn_sampler_pause, smp::kPause},
    {smp::kStop, grenn_sampler_stop, 0},
    {smp::kTick, grenn_sampler_tick, 0},
};

// The array reference lets the compiler deduce the table's length, which the dispatcher's span
// then carries. A zero from grenn_event_admit means that everything taken was deferred or dropped,
// so the loop just waits again.
template <size_t kEntries>
[[noreturn]] void serve(ServiceThread& self, const PauseRule& rule,
                        const EventEntry (&table)[kEntries]) {
  while (true) {
    const uint32_t local = grenn_event_admit(self, rule, grenn_event_wait(self));
    if (local != 0) {
      grenn_event_dispatch(self, rule, table, local);
    }
  }
}

void grenn_interrupt_thread(void*) {
  while (true) {
    const uint32_t local =
        grenn_event_admit(grenn_interrupt, kInterruptRule, grenn_event_wait(grenn_interrupt));
    // Skips the locks when a parked thread had nothing it may run.
    if (local == 0) {
      continue;
    }
    // Taken after the wait, so the thread never sleeps for events while holding them, and in the
    // order State lays down. Every handler in the table runs with both held; they are released at
    // the end of each iteration.
    ULX_lock_guard registers(&grenn_state.register_lock);
    ULX_lock_guard pstate(&grenn_state.pstate_lock);
    grenn_event_dispatch(grenn_interrupt, kInterruptRule, kInterruptTable, local);
  }
}

void grenn_power_thread(void*) { serve(grenn_power, kPowerRule, kPowerTable); }
void grenn_sampler_thread(void*) { serve(grenn_sampler, kSamplerRule, kSamplerTable); }

/// Marks a quiesce as under way.
void mark_quiesce() {
  grenn_state.host.quiesce->state = abi::kQuiesceDrained;
  // From here grenn_recovery_aborting() is true, so busy-waits that test it give up rather than
  // wait on the GPU.
  grenn_state.recovery_abort = 1;
  // The background thread's resume clears this and returns the quiesce state to idle.
  grenn_state.recovery_running = 1;
}

/// The first DM 2 slot whose stop has been pending for ten checks, reported as stalled.
void report_stalled_compute() {
  abi::ComputeStatus& compute = *grenn_state.host.compute;
  for (uint32_t slot = 0; slot < std::size(compute.slots); ++slot) {
    abi::ComputeSlot& record = compute.slots[slot];
    // With stop_requested at 1, a stop_wait of 9 is passed over and 10 is reported. The count then
    // restarts from zero, so the same slot isn't reported again at the next check.
    if (record.stop_requested == 1 && record.stop_wait >= 10) {
      record.stop_wait = 0;
      abi::QuiesceBlock& quiesce = *grenn_state.host.quiesce;
      quiesce.slot_found = 1;
      quiesce.slot = slot;
      quiesce.report_valid = 1;
      quiesce.dm = 2;
      quiesce.report_kind = abi::kReportStalledCompute;
      mark_quiesce();
      // The quiesce block has room for one slot number, so further stalled slots are left for a
      // later call.
      return;
    }
  }
}

// This thread has no pause rule and grenn_pause_threads raises nothing for it, so it uses the wait
// directly, without admission or a table. The wait has already cleared the word, so when both bits
// are set the fault branch alone runs and one ColthQuiesce call serves both.
void grenn_recovery_thread(void*) {
  while (true) {
    const uint32_t old = grenn_event_wait(grenn_recovery);
    abi::QuiesceBlock& quiesce = *grenn_state.host.quiesce;
    if ((old & rec::kFault) != 0) {
      quiesce.state = abi::kQuiesceDrained;
      mark_quiesce();
      grenn_collect_interrupt_status(grenn_fault_status);
      grenn_trace(0x113, old, grenn_fault_status.status);
      ColthQuiesce();
      grenn_trace(0x114, old);
    } else if ((old & rec::kQuiesce) != 0) {
      // Traced before mark_quiesce can overwrite the state, so the record shows what the request
      // found.
      grenn_trace(0x113, old, quiesce.restart_request != 0, quiesce.state, grenn_any_hold());
      if (quiesce.restart_request != 0) {
        mark_quiesce();
      } else {
        report_stalled_compute();
      }
      // Runs even when no stalled slot was found; in that case nothing above has marked a quiesce.
      ColthQuiesce();
      grenn_trace(0x114, old);
    }
  }
}

}  // namespace

// The pointer argument carries a plain integer and is never dereferenced. The callback only posts
// a bit, leaving the work to the owning thread, and a value that matches no timer is ignored.
void grenn_timer_event(void* argument) {
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
  for (const uint32_t timer : kPowerTimers) {
    if (value == timer) {
      return grenn_event_raise(grenn_power, value);
    }
  }
  if (value == kProgressTimer) {
    grenn_event_raise(grenn_background, bg::kProgress);
  }
}

void grenn_threads_create() {
  struct Row {
    const char* name;
    ServiceThread* record;
    ULX_thread_entry body;
    uint8_t* stack;
    unsigned priority;
  };
  const Row kRows[] = {
      {"grenn_recovery", &grenn_recovery, grenn_recovery_thread, recovery_stack, kRecoveryPriority},
      {"grenn_interrupt", &grenn_interrupt, grenn_interrupt_thread, interrupt_stack,
       kInterruptPriority},
      {"grenn_power", &grenn_power, grenn_power_thread, power_stack, kPowerPriority},
      {"grenn_sampler", &grenn_sampler, grenn_sampler_thread, sampler_stack, kSamplerPriority},
  };
  for (const Row& row : kRows) {
    // grenn_current_context compares against this pointer; until it is stored, the new thread is
    // reported as kBackground.
    row.record->thread =
        ULX_thread_create(row.name, row.body, nullptr, row.stack, kServiceStackBytes, row.priority);
    ULX_REQUIRE(row.record->thread != nullptr);
  }
}

}  // namespace grenn

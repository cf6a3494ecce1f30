// grenn_background's body: the cache-flush queue at every wake, the background table, and the
// decision to power the GPU down. It owns the GPU power-state word and the progress timer.

#include "arch/cpu.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/gpu/capture.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/slots.h"
#include "grenn/kick/sources.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/power.h"
#include "grenn/recovery/progress.h"
#include "grenn/recovery/quiesce.h"
#include "grenn/recovery/watchdog.h"
#include "grenn/rings/host_rings.h"
#include "grenn/scheduler/arbitration.h"
#include "grenn/scheduler/dm_operations.h"
#include "grenn/scheduler/preemption.h"
#include "grenn/scheduler/queue_table.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"

namespace grenn {
namespace {

namespace bg = events::background;
namespace pwr = events::power;
using events::Bit;

constexpr PauseRule kBackgroundRule{bg::kPause, bg::kResume, bg::kResume, 0};
// Any of these bits still in the event word means that work or a pause change is waiting, so the
// GPU does not count as idle.
constexpr uint32_t kIdleBlockers = bg::kKicks | bg::kPause | bg::kResume;
constexpr unsigned kTicksPerMicrosecond = 24;
constexpr unsigned kDumpRegisterPipes = 32;

abi::PowerStateBlock& power_block() { return *grenn_state.host.power; }

// Pairs with an event raised to grenn_power just before. A wait without such an event would block
// this thread, and a raise of kPowerOn, kIdle or kIdleOther without its wait would leave a signal
// for the next one.
void wait_acknowledge() { ULX_semaphore_wait(&grenn_state.power_acknowledge); }

/// Any run state of the three DMs' slots that is not zero.
bool any_slot_running() {
  const HostRecords& host = grenn_state.host;
  for (const abi::VertexSlot& slot : host.vertex->slots) {
    if (slot.run_state != 0) {
      return true;
    }
  }
  for (const abi::PixelSlot& slot : host.pixel->slots) {
    if (slot.state != 0) {
      return true;
    }
  }
  for (const abi::ComputeSlot& slot : host.compute->slots) {
    if (slot.run_state != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Looks at the state of the hold records and not at their ticks, so clearing the ticks when a DM
// goes idle does not release a hold.
bool grenn_any_hold() {
  const HostRecords& host = grenn_state.host;
  bool held = host.vertex->hold.state != 0;
  for (const abi::HoldRecord& hold : host.pixel->holds) {
    held = held || hold.state != 0;
  }
  for (const abi::HoldRecord& hold : host.compute->holds) {
    held = held || hold.state != 0;
  }
  return held;
}

bool grenn_vertex_busy() {
  for (const abi::VertexSlot& slot : grenn_state.host.vertex->slots) {
    // Two substates count as idle. Any other one means that the vertex work still needs the pixel
    // and compute DMs, which changes how stops and kicks are handled below.
    if (slot.ta_substate != abi::kTaIdle && slot.ta_substate != abi::kTaHostIdle) {
      return true;
    }
  }
  return false;
}

namespace {

void arm_progress_timer() {
  // Set before the timer can fire, because the tick handler ignores ticks while this flag is zero.
  // The first tick comes one full interval from now.
  grenn_state.progress_armed = 1;
  const uint64_t interval = ulx_timebase_us_to_ticks(grenn_state.progress_interval_us);
  _ulx_timer_call& timer = grenn_state.progress_timer;
  timer.deadline = ulx_timebase_get_ticks() + interval;
  timer.period = interval;
  ULX_interrupt_guard masked;
  ulx_timer_insert(&timer);
}

}  // namespace

void grenn_sleep_handshake() {
  wait_acknowledge();
  // Permission to sleep is given only if the power block confirms that the GPU is off. The thread
  // then blocks until the wake semaphore is signalled; otherwise it returns at once.
  if (power_block().current == 0) {
    ULX_semaphore_signal(&grenn_state.sleep_permission);
    ULX_semaphore_wait(&grenn_state.wake);
  }
}

void grenn_progress_timer_disarm() {
  // Clearing the flag as well as cancelling the timer matters: a tick that was posted before the
  // cancel still reaches the handler, which then ignores it.
  grenn_state.progress_armed = 0;
  ULX_timer_cancel(&grenn_state.progress_timer);
}

void grenn_power_off_for_sleep_request() {
  // Replaces the whole state word, so pending stop bits end here. The caller must still make the
  // handshake, as grenn_power_off_for_sleep does.
  grenn_state.gpu_power = gpu_power::kOffForSleep;
  grenn_event_raise(grenn_power, Bit(pwr::kIdleOther));
}

void grenn_power_off_for_sleep() {
  grenn_power_off_for_sleep_request();
  grenn_sleep_handshake();
}

namespace {

void power_down_idle() {
  grenn_state.consecutive_idle = 0;
  // The order matters: ticks stop first, then ColthPrepareIdle flushes through GPU registers, and
  // only then is grenn_power told that the GPU may go.
  grenn_progress_timer_disarm();
  ColthPrepareIdle();
  grenn_state.gpu_power = gpu_power::kOff;
  grenn_event_raise(grenn_power, Bit(pwr::kIdle));
  wait_acknowledge();
}

constexpr uint32_t kStopForPowerDown = 5;  // the stop value of a power-down's stops
// One bit per kick slot: 3 covers slots 0 and 1 of DM 0, and 7 covers slots 0 to 2 of DMs 1 and 2.
constexpr uint32_t kAllSlots[3] = {3, 7, 7};

bool excluded(unsigned dm) { return ((grenn_state.config.exclusion >> dm) & 1) != 0; }

/// Stops every kick slot of the DM, unless the host excludes the DM from stops.
void stop_all_slots(unsigned dm) { ColthStopChannelSlots(dm, 0, kAllSlots[dm], kStopForPowerDown); }

void request_stop(unsigned dm) {
  grenn_trace(0x407, dm);
  // Sets the request flag alone; the running slots are stopped separately. prepare_power_down
  // waits until this flag is set for all rows.
  grenn_slot_row(dm).stop_requested = 1;
}

/// Asks the three DMs to stop their kick slots before a power-down. While vertex work is in its
/// TA stages the pixel DM keeps running, so that the vertex work can finish.
void grenn_stop_units_request() {
  request_stop(0);
  // With vertex work under way, DMs 1 and 2 get no request yet. The kicks raised here let their
  // ring passes run again, and prepare_power_down makes the requests once the vertex work is
  // through.
  if (grenn_vertex_busy()) {
    grenn_event_raise(grenn_background, bg::kKicks);
  } else {
    request_stop(1);
    request_stop(2);
    stop_all_slots(1);
  }
  stop_all_slots(0);
  stop_all_slots(2);
}

}  // namespace

void grenn_power_kick() {
  // Kicks call this whenever they may go through, so a GPU that is already on must cost nothing
  // and keep its state.
  if ((grenn_state.gpu_power & gpu_power::kOn) != 0) {
    return;
  }
  grenn_state.time_offset = grenn_state.host.hardware->time_offset;
  ColthConfigCopy();
  ColthUnitOpsRegister();
  // A sleep request that came in earlier survives the power-up, so the main loop still acts on it
  // afterwards.
  grenn_state.gpu_power = (grenn_state.gpu_power & gpu_power::kStopForSleep) | gpu_power::kOn;
  grenn_event_raise(grenn_power, Bit(pwr::kPowerOn));
  wait_acknowledge();
  ColthSlotTablesInit();
  for (unsigned dm = 0; dm < 3; ++dm) {
    grenn_slot_row(dm).dm_started = 1;
  }
  if (grenn_state.host.quiesce->state == abi::kQuiesceDrained) {
    grenn_state.recovery_abort = 1;
  }
  grenn_state_reset(false);
  // The acknowledge alone does not prove that the power came up, and the init sequence below needs
  // a GPU that is on.
  if (power_block().current == 0) {
    ULX_abort("GPU is not powered on after power kick!");
  }
  ColthAInitSequence();
  colth_scheduler_reset(0);
  grenn_state.post_recovery = 0;
  // The saved and fault status of the previous on-phase are dropped before interrupts are enabled,
  // so that old values are not taken for new ones.
  grenn_saved_status = {};
  grenn_fault_status = {};
  grenn_gpu().Write(gpu::kInterruptEnable, grenn_interrupt_enable_value());
  grenn_interrupts_enable();
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if (runtime.capture_active != 0) {
    grenn_apply_register_list();
    // Bit 1 of the options keeps the capture's register list but leaves out the arming.
    if ((runtime.capture_options2 & 2) == 0) {
      grenn_cpms_arm();
    }
  }
  if (grenn_state.host.config->source_sampling != 0) {
    ULX_lock_guard registers(&grenn_state.register_lock);
    grenn_trace(1550, 0);
    colth_sampler_bringup();
  }
  // Last, because a tick uses the GPU's registers and the scheduler, which have to be set up by
  // then.
  arm_progress_timer();
}

namespace {

uint32_t grenn_host_kick(uint32_t dm, uint32_t*) {
  grenn_trace(0x100, dm);
  if ((grenn_state.gpu_power & gpu_power::kOff) != 0) {
    grenn_event_raise(grenn_power, Bit(pwr::kHostKick));
  }
  grenn_hold_release();
  // New work may start only while no quiesce is under way and no DM has a hold in force.
  const auto unheld = [] {
    return grenn_state.host.quiesce->state == abi::kQuiesceIdle && !grenn_any_hold();
  };
  // During a transition the first test fails even without holds. The second chance below ignores
  // the transition, but not a quiesce or a hold.
  bool clear = (grenn_state.gpu_power & gpu_power::kTransitions) == 0 && unheld();
  // Vertex work in its TA stages finishes only when the pixel and compute work it feeds runs, so
  // their kicks still go through while the GPU prepares a power-down.
  if (!clear && dm != 0 && grenn_vertex_busy()) {
    grenn_hold_release();
    clear = unheld();
  }
  if (clear) {
    grenn_power_kick();
    ColthProcessHostRings(dm);
  } else {
    // The refused kick is not posted again here. The host ring is left as it is until a later kick
    // bit, such as those that kAwake raises.
    grenn_trace(0x207, grenn_state.gpu_power);
  }
  grenn_trace(0x101, dm);
  return 0;
}

uint32_t grenn_power_step(uint32_t bit, uint32_t*) {
  std::atomic<uint32_t>& state = grenn_state.gpu_power;
  grenn_trace(0x100, bit);
  switch (bit) {
    case bg::kSleepRequested:
      grenn_state.sleep_requested_at = grenn_host_time();
      grenn_trace(542, state);
      if ((state & gpu_power::kOn) != 0) {
        // While the GPU is on, the sleep is only noted and the units are asked to stop;
        // prepare_power_down completes it on a later pass of the main loop. An off GPU can go
        // straight to the handshake.
        state |= gpu_power::kStopForSleep;
        grenn_event_raise(grenn_interrupt, events::interrupt::kStopForSleep);
        grenn_stop_units_request();
      } else if ((state & gpu_power::kOff) != 0) {
        grenn_power_off_for_sleep();
      } else if ((state & gpu_power::kPoweringDown) != 0) {
        // A power-down already runs. The bit makes its last step, kDelayedPowerDown, go on to
        // sleep instead of to kOff.
        state |= gpu_power::kStopForSleep;
      }
      break;
    case bg::kAwake:
      // Drops what was left of the sleep request. The GPU is not powered on here; the kicks raised
      // next do that if they may go through.
      state = gpu_power::kOff;
      grenn_event_raise(grenn_background, bg::kKicks);
      grenn_trace(544, colth_work_pending() ? 1 : 0);
      break;
    case bg::kPowerDownRequested:
      // Four starting states lead to the same goal. A running GPU has to stop its units first, one
      // that is off enters kPoweringDown at once, and one that is already on its way just has the
      // event repeated.
      if ((state & gpu_power::kOn) != 0) {
        state |= gpu_power::kStopForPowerDown;
        grenn_stop_units_request();
      } else if ((state & gpu_power::kOffForSleep) != 0) {
        // The sleep path was already taken, so the sleep bit is set again to make
        // kDelayedPowerDown return to it.
        state = gpu_power::kStopForSleep | gpu_power::kPoweringDown;
        grenn_event_raise(grenn_power, Bit(pwr::kEndOnPhase));
      } else if ((state & gpu_power::kOff) != 0) {
        state = (state & gpu_power::kStopForSleep) | gpu_power::kPoweringDown;
        grenn_event_raise(grenn_power, Bit(pwr::kEndOnPhase));
      } else if ((state & gpu_power::kPoweringDown) != 0) {
        grenn_event_raise(grenn_power, Bit(pwr::kEndOnPhase));
      }
      break;
    case bg::kDelayedPowerDown:
      if ((state & gpu_power::kStopForSleep) != 0) {
        grenn_power_off_for_sleep();
      } else {
        state = gpu_power::kOff;
        // The off-phase is over. With work waiting, or with power management turned off, the kicks
        // are raised so that the GPU can come back on.
        if (!colth_work_pending() && grenn_state.config.power_management != 0) {
          grenn_event_raise(grenn_power, Bit(pwr::kIdle));
          wait_acknowledge();
        } else {
          grenn_event_raise(grenn_background, bg::kKicks);
        }
      }
      break;
    default:
      break;
  }
  grenn_trace(0x101, bit);
  return 0;
}

// The return type matches the %llx of the log lines, whatever 64-bit type the register read
// yields.
unsigned long long value_of(base::Register64 reg) { return grenn_gpu().Read(reg); }

void register_dump() {
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.dump_request == 0) {
    return;
  }
  {
    // A pipe is selected by one register write and read by others, so the locks stay held for the
    // whole dump; another selection in between would mix up the pipes.
    ULX_lock_guard registers(&grenn_state.register_lock);
    ULX_lock_guard sampler(&grenn_state.sampler_lock);
    const base::RegisterBlock gpu = grenn_gpu();
    const uint32_t pipes = grenn_state.host.hardware->pipe_count;
    for (uint32_t pipe = 0; pipe < pipes && pipe < kDumpRegisterPipes; ++pipe) {
      // Each pipe takes nine log lines, and lines that find the log ring full are dropped.
      grenn_log("===================================");
      grenn_log("   USC Pipe %u State Overview", pipe);
      grenn_log("===================================");
      gpu.Write(gpu::kPipeSelect, pipe);
      grenn_log("GRENN_CR_USC_VDM_SERV: 0x%llx", value_of(gpu::kServiceState[0]));
      grenn_log("GRENN_CR_USC_PDM_SERV: 0x%llx", value_of(gpu::kServiceState[1]));
      grenn_log("GRENN_CR_USC_CDM_SERV: 0x%llx", value_of(gpu::kServiceState[2]));
      gpu.Write(gpu::kPipeSelect2, pipe);
      grenn_log("GRENN_CR_USC_VDM_DEBUG_STATUS: 0x%llx", value_of(gpu::kDebugStatus[0]));
      grenn_log("GRENN_CR_USC_PDM_DEBUG_STATUS: 0x%llx", value_of(gpu::kDebugStatus[1]));
      grenn_log("GRENN_CR_USC_CDM_DEBUG_STATUS: 0x%llx", value_of(gpu::kDebugStatus[2]));
    }
  }
  // Cleared after the last pipe, so one request gives one dump.
  config.dump_request = 0;
}

/// Stops the kicks of every channel that has more work waiting to issue.
void stop_pending_channels(uint32_t value) {
  for (unsigned dm = 0; dm < 3; ++dm) {
    uint32_t channels[3];
    uint64_t commands[3];
    uint32_t slots[3];
    uint32_t mask = 0;
    {
      ULX_lock_guard registers(&grenn_state.register_lock);
      const unsigned count = ColthRunningCommands(dm, channels, commands, slots);
      const ChannelSet ready = grenn_scheduler.marks.ready.Load();
      for (unsigned i = 0; i < count; ++i) {
        // With channels 5 and 9 running in slots 0 and 2 and only channel 9 ready, the mask is 1
        // << 2 = 4, and channel 5 keeps running.
        mask |= ready.Has(channels[i]) ? 1u << slots[i] : 0;
      }
    }
    // The register lock is already released here; the mask is a snapshot taken under it.
    if (mask != 0) {
      ColthStopChannelSlots(dm, 0, mask, value);
    }
  }
}

/// The stop of all running compute slots that the configuration asks for every so many ticks.
void preempt_compute_on_schedule(uint32_t tick) {
  const ConfigCopy& config = grenn_state.config;
  // Zero turns the stops off and has to be tested first, as it would divide by zero. A value of 10
  // stops slots 0 to 2 at ticks 10, 20, 30 and so on.
  if (config.compute_preemption != 0 && tick % config.compute_preemption == 0) {
    ColthStopComputeSlots(7);
  }
}

/// The stop tests of whole DMs and of channels with work waiting, every so many ticks.
void stop_tests_on_schedule(uint32_t tick) {
  constexpr uint32_t kStopTestValue = 4;
  constexpr uint32_t kStopPendingChannels = 1u << 4;
  const ConfigCopy& config = grenn_state.config;
  // Bits 0 to 2 name whole DMs and bit 4 the channels with work waiting. A value of 0x12 stops
  // slots 0 to 2 of DM 1 and then the pending channels.
  const uint32_t tests = config.options[1];
  if (tests == 0 || config.stop_test_period == 0 || tick % config.stop_test_period != 0) {
    return;
  }
  for (unsigned dm = 0; dm < 3; ++dm) {
    if (((tests >> dm) & 1) != 0) {
      ColthStopChannelSlots(dm, 0, dm == 0 ? 3 : 7, kStopTestValue);
    }
  }
  if ((tests & kStopPendingChannels) != 0) {
    stop_pending_channels(kStopTestValue);
  }
}

/// The periodic tick while the GPU is on.
uint32_t ColthAcceleratorCheckGPUProgress(uint32_t, uint32_t*) {
  // A tick posted before the GPU went off or the timer was disarmed can still arrive; it must not
  // touch the registers.
  if ((grenn_state.gpu_power & gpu_power::kOn) == 0 || grenn_state.progress_armed == 0) {
    return 0;
  }
  const uint32_t tick = ++grenn_state.progress_tick;
  grenn_trace(0x105, tick);
  // Copied anew on each tick, so changes that the host makes take effect without a power cycle.
  ColthConfigCopy();
  const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
  preempt_compute_on_schedule(tick);
  // With a check period of 4 the checks run at ticks 4, 8, 12 and 16: the table sweep at 8 and 16,
  // the time-slice check at 4 and 12.
  if (hardware.check_period != 0 && tick % hardware.check_period == 0) {
    colth_dm_share_update(0);
    {
      ULX_lock_guard registers(&grenn_state.register_lock);
      if (tick % 8 == 0) {
        colth_queue_table_sweep();
      } else {
        colth_time_slices_check();
      }
    }
    grenn_hold_release();
    // The compute watchdog rests while stop tests are configured.
    if (grenn_state.config.options[1] == 0) {
      ColthComputeWatchdog();
    }
    ColthProgressWatch();
    ColthStopWaitCheck();
  }
  stop_tests_on_schedule(tick);
  if (hardware.command_period != 0 && tick % hardware.command_period == 0) {
    ULX_lock_guard registers(&grenn_state.register_lock);
    grenn_gpu().Write(gpu::kCommand, gpu::kCommandFlushAll);
    while ((grenn_gpu().Read(gpu::kCommandStatus) & gpu::kCommandBusy) != 0 &&
           !grenn_recovery_aborting()) {
    }
  }
  grenn_gating_tick();
  grenn_util_report();
  if (hardware.power_tick_period != 0 && tick % hardware.power_tick_period == 0) {
    grenn_event_raise(grenn_power, Bit(pwr::kStress));
  }
  const bool quiet = !colth_work_pending() && (grenn_background.events.load() & kIdleBlockers) == 0;
  // Counts quiet ticks in a row, and one tick with work starts again from zero. check_idle
  // compares the count with the configured threshold.
  grenn_state.consecutive_idle = quiet ? grenn_state.consecutive_idle + 1 : 0;
  const abi::ConfigBlock& config = *grenn_state.host.config;
  // The long-idle count also asks that no slot is running. A tick that does not qualify leaves it
  // unchanged.
  if (quiet && !any_slot_running() && config.long_idle_b != 0 && config.long_idle_a == 1) {
    ++grenn_state.long_idle;
  }
  grenn_trace(0x106, tick);
  register_dump();
  return 0;
}

// The last value of a row is the handler's first argument: grenn_power_step gets its own bit to
// switch on, and grenn_host_kick the DM number.
constexpr EventEntry kBackgroundTable[] = {
    {bg::kResume, grenn_background_pause, bg::kResume},
    {bg::kPause, grenn_background_pause, bg::kPause},
    {bg::kDelayedPowerDown, grenn_power_step, bg::kDelayedPowerDown},
    {bg::kPowerDownRequested, grenn_power_step, bg::kPowerDownRequested},
    {bg::kAwake, grenn_power_step, bg::kAwake},
    {bg::kSleepRequested, grenn_power_step, bg::kSleepRequested},
    {bg::kProgress, ColthAcceleratorCheckGPUProgress, 0},
    {bg::kKickDm1, grenn_host_kick, 1},
    {bg::kKickDm0, grenn_host_kick, 0},
    {bg::kKickDm2, grenn_host_kick, 2},
};

/// Before a power-down: the stop requests of the DMs, and when all have stopped, the hand-over.
void prepare_power_down() {
  // Runs on each wake while a stop is wanted, and returns early until everything has stopped. DM 0
  // is not in the loop, because grenn_stop_units_request has already asked it.
  std::atomic<uint32_t>& state = grenn_state.gpu_power;
  const bool schedule = !grenn_recovery_aborting();
  for (unsigned dm = 1; dm < 3; ++dm) {
    uint32_t& requested = grenn_slot_row(dm).stop_requested;
    if (grenn_vertex_busy()) {
      // The vertex work needs the other DMs to finish: they may run again.
      if (requested != 0) {
        grenn_trace(0x407, dm);
        // Withdrawing the request also blocks the hand-over below, which needs it from all rows; a
        // later wake asks again once the vertex work is done.
        requested = 0;
        if (schedule) {
          grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
        }
      }
    } else if (requested == 0) {
      request_stop(dm);
      stop_all_slots(dm);
      // An excluded DM keeps its slots running, but the scheduler still looks at it again.
      if (excluded(dm) && schedule) {
        grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
      }
    }
  }
  for (const SlotRow& row : grenn_slot_rows) {
    // A row is ready when its stop was requested and is no longer pending. The slots are tested
    // separately, since kicks may still be running after that.
    if (row.stop_requested == 0 || row.stop_pending != 0) {
      return;
    }
  }
  if (any_slot_running()) {
    return;
  }
  grenn_progress_timer_disarm();
  ColthPrepareIdle();
  // A power-down goes first when both stops are wanted. The sleep bit stays set, and
  // kDelayedPowerDown later completes the sleep.
  if ((state & gpu_power::kStopForPowerDown) != 0) {
    state = (state & gpu_power::kStopForSleep) | gpu_power::kPoweringDown;
    grenn_event_raise(grenn_power, Bit(pwr::kEndOnPhase));
  } else {
    state = gpu_power::kOffForSleep;
    // Traces how long it took from the sleep request to the stopped GPU.
    grenn_trace(0x21f, static_cast<uint32_t>(grenn_host_time() - grenn_state.sleep_requested_at));
    grenn_event_raise(grenn_power, Bit(pwr::kIdleOther));
    grenn_sleep_handshake();
  }
}

void check_idle() {
  // Read anew, as prepare_power_down may just have changed it. The masked comparison fails if any
  // other bit of the mask is set beside kOn, so a GPU on its way down is left alone.
  const uint32_t state = grenn_state.gpu_power;
  if ((state & 0x1e) != gpu_power::kOn || any_slot_running() || colth_work_pending() ||
      (grenn_background.events.load() & kIdleBlockers) != 0) {
    return;
  }
  const abi::ConfigBlock& config = *grenn_state.host.config;
  // What the scheduler counts in flight on each DM, for the trace only.
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const uint32_t in_flight[3] = {runtime.in_flight[0], runtime.in_flight[1], runtime.in_flight[2]};
  // With the long-idle option on, enough quiet ticks in a row do not suffice; the long-idle count
  // must reach its own threshold too.
  const bool long_idle_wait = config.long_idle_b != 0 && config.long_idle_a != 0 &&
                              grenn_state.long_idle < grenn_state.config.long_idle_threshold;
  if (grenn_state.config.power_management != 0 &&
      grenn_state.consecutive_idle >= grenn_state.config.idle_threshold && !long_idle_wait) {
    grenn_trace(0x104, in_flight[0], in_flight[1], in_flight[2]);
    power_down_idle();
    return;
  }
  grenn_trace(0x11a, grenn_state.consecutive_idle, in_flight[0], in_flight[1], in_flight[2]);
  abi::PowerStateBlock& power = power_block();
  // Only the first idle pass closes the busy period, so its ticks are not added twice. The 32-bit
  // difference stays right across a wrap: from 0xfffffff0 to 0x10 it gives 32.
  if (power.idle == 0) {
    power.idle_start = grenn_host_time();
    power.busy_ticks +=
        static_cast<uint32_t>(power.idle_start) - static_cast<uint32_t>(power.busy_start);
    power.idle = 1;
  }
}

}  // namespace

void grenn_main_loop() {
  ServiceThread& self = grenn_background;
  // Work may already be waiting when the thread starts, with no event to announce it, so the kicks
  // are raised by hand. Otherwise grenn_power learns that the GPU starts idle.
  if (colth_work_pending()) {
    ColthIdleEnd();
    grenn_flush_queue_drain();
    grenn_event_raise(self, bg::kKicks);
  } else {
    grenn_event_raise(grenn_power, Bit(pwr::kIdleAtStart));
  }
  while (true) {
    const uint32_t old = grenn_event_wait(self);
    grenn_flush_queue_drain();  // on every wake, also the bare one
    // kWake has no handler and has done its job by waking the thread, so it is removed first.
    const uint32_t local = grenn_event_admit(self, kBackgroundRule, old & ~bg::kWake);
    if (self.suspended != 0 && local == 0) {
      continue;  // paused: what came waits for the resume, and nothing is powered down
    }
    grenn_event_dispatch(self, kBackgroundRule, kBackgroundTable, local);
    const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
    // Events are handled by now; only the power-down decisions are skipped when the host has not
    // enabled them or the quiesce has drained.
    if (hardware.power_enable_a == 0 || hardware.power_enable_b == 0 ||
        grenn_state.host.quiesce->state == abi::kQuiesceDrained) {
      continue;
    }
    const uint32_t state = grenn_state.gpu_power;
    if ((state & gpu_power::kOn) != 0 &&
        (state & (gpu_power::kStopForPowerDown | gpu_power::kStopForSleep)) != 0) {
      prepare_power_down();
    }
    // Reached after progress ticks too, so an idle GPU is noticed without any new work arriving.
    check_idle();
  }
}

}  // namespace grenn

// grenn_power's handler and the sequences it runs. The power-state block is the host's window on
// every decision; the semaphores are the main loop's side of each transition.

#include "grenn/power/power.h"

#include <algorithm>

#include "arch/cpu.h"
#include "grenn/abi/power.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/sources.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/controller.h"
#include "ulmex/abi/power.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/power/power.h"

namespace grenn {
namespace {

namespace pwr = events::power;
using base::Register32;
using events::Bit;

constexpr uint32_t kMurno = static_cast<uint32_t>(abi::Block::kMurno);
constexpr uint32_t kPreInactive = static_cast<uint32_t>(abi::Block::kPreInactive);
constexpr uint32_t kSleepStatus = static_cast<uint32_t>(abi::Block::kSleepStatus);
constexpr uint32_t kStateMask = 0x1f;
// Both host time and the timebase are divided by this to get microseconds, so 2400 ticks are 100
// microseconds.
constexpr uint32_t kTicksPerMicrosecond = 24;
constexpr uint32_t kApAwake = 2;
constexpr uint32_t kApAsleep = 1;

/// A one-shot timer that raises one of grenn_power's bits.
struct PowerTimer {
  _ulx_timer_call call;
  // Kept beside the RTOS call because a cancelled timer may already have raised its event bit. The
  // handlers for these bits check this flag first and ignore the event when it is 0.
  uint8_t armed;
};

// The two switches gate different sums: counters lets take_snapshot charge growth, time lets
// grenn_murno_request add to state_time. The cycles and murno fields hold the previous snapshot,
// from which the next growth is measured.
struct Accounting {
  bool counters;  // adds the counters' growth to the state left
  bool time;      // adds the time spent to the state left
  uint64_t cycles[2];
  uint32_t murno;
  StateGrowth growth[abi::kMaxStates];
};

// Two independent references to the same pair of counters. The period pair moves forward with each
// grenn_energy_read_period, while the event pair is a plain snapshot, renewed at start, at
// power-down and by grenn_energy_read_event.
struct EnergySnapshots {
  uint64_t period[2];
  uint64_t event[2];
};

struct PowerVariables {
  // Whether a hold on RTOS power is outstanding on behalf of this code. It keeps grenn_power_up
  // from taking a second hold and drop_hold from releasing one twice.
  bool hold_taken;
  uint32_t hold_copy;
  uint32_t ap_awake;
  uint64_t release_delay_us;
  PowerTimer period, off_phase, alternation, release;
  Accounting accounting;
  EnergySnapshots energy;
} power;

abi::PowerStateBlock& block() { return *grenn_state.host.power; }
const abi::HardwareRecord& hardware() { return *grenn_state.host.hardware; }
base::RegisterBlock murno_block() { return grenn_block(kMurno); }

void signal_acknowledge() { ULX_semaphore_signal(&grenn_state.power_acknowledge); }

// Takes an absolute host time, unlike arm, which takes a delay. A due time already past becomes a
// delay of 0, since the unsigned difference would otherwise be huge; due 2400 ticks ahead gives
// 100 microseconds.
void arm_at(PowerTimer& timer, uint64_t due) {
  const uint64_t now = grenn_host_time();
  const uint64_t ticks = due > now ? due - now : 0;
  // The flag is set before the timer starts, because a delay of 0 may raise the event at once and
  // its handler drops events of an unarmed timer.
  timer.armed = 1;
  ULX_interrupt_guard masked;
  ULX_timer_call_after(&timer.call, static_cast<int64_t>(ticks / kTicksPerMicrosecond));
}

void arm(PowerTimer& timer, uint64_t microseconds) {
  timer.armed = 1;
  ULX_interrupt_guard masked;
  ULX_timer_call_after(&timer.call, static_cast<int64_t>(microseconds));
}

void disarm(PowerTimer& timer) {
  timer.armed = 0;
  ULX_timer_cancel(&timer.call);
}

// Binds a timer to the event it raises: the callback's user pointer carries the bit mask itself,
// not an address. This has to happen before the timer is armed for the first time.
void point(PowerTimer& timer, uint32_t bit) {
  timer.call.callback = grenn_timer_event;
  timer.call.user = reinterpret_cast<void*>(uintptr_t{Bit(bit)});
  timer.armed = 0;
}

uint64_t read_counter(base::Register64 reg) {
  const base::RegisterBlock gpu = grenn_gpu();
  const base::Register32 low{reg.offset};
  const base::Register32 high{reg.offset + 4};
  // The halves are read separately, so a carry between the reads could pair an old high word with
  // a new low word. If high reads 0, low then wraps to 5 and high reads 1, the words disagree and
  // the pair is read again with 1 as the expected high word.
  uint32_t first = gpu.Read(high);
  while (true) {
    const uint32_t value = gpu.Read(low);
    const uint32_t second = gpu.Read(high);
    if (second == first) {
      return base::Join32(second, value);
    }
    first = second;
  }
}

/// Both energy counters, latched and read high, low, high until the high words agree.
void read_energy(uint64_t (&into)[2]) {
  murno_block().ClearBits(murno::kCounterLatch, 0xff);
  for (unsigned counter = 0; counter < 2; ++counter) {
    const base::Register32 low = murno::kEnergy[counter];
    const base::Register32 high = low.At(1, 4);
    uint32_t first = murno_block().Read(high);
    while (true) {
      const uint32_t value = murno_block().Read(low);
      const uint32_t second = murno_block().Read(high);
      if (second == first) {
        into[counter] = base::Join32(second, value);
        break;
      }
      first = second;
    }
  }
}

// Keeps the current state and the cached frequency in step, so changes of state go through here.
// State 0 means powered down, and a state outside the table takes the frequency of entry 0.
void set_current(uint32_t state) {
  block().current = state;
  grenn_state.frequency = hardware().frequencies[state < abi::kMaxStates ? state : 0];
}

/// The three counters of the moment, with their growth charged to the current state.
void take_snapshot(bool charge) {
  Accounting& accounting = power.accounting;
  const uint64_t cycles[2] = {read_counter(gpu::kCycles2), read_counter(gpu::kCycles)};
  const uint32_t murno_count = murno_block().Read(murno::kStateCounter);
  const uint32_t state = block().current;
  // Growth is charged to the state still in block().current, so the snapshot has to come before
  // set_current moves on. State 0 is never charged.
  if (charge && state != 0 && state < abi::kMaxStates) {
    StateGrowth& growth = accounting.growth[state];
    growth.reference += cycles[0] - accounting.cycles[0];
    growth.cycles += cycles[1] - accounting.cycles[1];
    // The unsigned difference survives one wrap of the 32-bit counter: from 0xfffffff0 to 0x10 it
    // is 0x20.
    growth.murno += murno_count - accounting.murno;
  }
  // The references move even when nothing was charged. A call with charge false therefore discards
  // the growth up to now and starts a new interval.
  accounting.cycles[0] = cycles[0];
  accounting.cycles[1] = cycles[1];
  accounting.murno = murno_count;
}

/// Waits for Murno to reach the state, with the poll's messages for this register.
void wait_for_state(uint32_t state, uint32_t limit_us) {
  constexpr const char* kName = "colthPollMurnoRegIgnoreRecovery";
  const uint64_t start = ulx_timebase_get_ticks();
  const auto elapsed = [start] {
    return static_cast<unsigned>((ulx_timebase_get_ticks() - start) / kTicksPerMicrosecond);
  };
  const auto reached = [state] {
    return (murno_block().Read(murno::kPerformanceState) & kStateMask) == state;
  };
  while (!reached()) {
    if (elapsed() <= limit_us) {
      continue;
    }
    const uint32_t got = murno_block().Read(murno::kPerformanceState);
    // A timeout is either fatal or reported once, depending on the hardware record. In the second
    // case the loop below waits without a limit, so whenever this function returns the register
    // has shown the wanted state.
    if (hardware().fatal_poll != 0) {
      ULX_abort(
          "PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus]",
          " from ", kName, elapsed(), 0, 0x1000, state, got, limit_us);
    }
    grenn_log(
        "ERROR: PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x "
        "max:%uus], continue wait",
        " from ", kName, elapsed(), 0, 0x1000, state, got, limit_us);
    while (!reached()) {
    }
    grenn_log("PIO poll%s%s finally succeeded after %uus [type:%d reg:0x%x value:0x%x max:%uus]",
              " from ", kName, elapsed(), 0, 0x1000, murno_block().Read(murno::kPerformanceState),
              limit_us);
    return;
  }
}

void statistics_state_change(uint32_t first, uint32_t second) {
  const abi::PowerStateBlock& p = block();
  colthStatisticsAdd(11, {first, second, p.target_reason, p.current, p.window_chosen, p.request},
                     {grenn_host_time(), p.period_start});
}

// Idle reports of bits 2 and 16: flavour 4 or 5.
void power_down_now(uint32_t flavour) {
  block().state = flavour;
  grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredDown);
  if (grenn_state.host.config->idle_clear != 0) {
    grenn_state.host.config->idle_clear = 0;
  }
  grenn_power_down(0, /*immediate=*/true, /*recovery=*/false);
  // With untracked power the state goes back to running, so the next idle report takes the default
  // branch of idle_report and powers down again instead of merely settling.
  if (hardware().untracked_power != 0) {
    block().state = abi::kPowerRunning;
  }
  // Signalled last, so whoever waits on the semaphore continues after the power-down sequence is
  // complete.
  signal_acknowledge();
}

// What an idle report does depends on the state it finds. In the off phase the GPU is already
// down, so only the state and the release timer change; in the on phase nothing changes until the
// phase ends. Each path signals the acknowledge exactly once, which a new case has to keep up, or
// the waiter would hang or run one step ahead.
void idle_report(uint32_t bit) {
  const uint32_t flavour = bit == pwr::kIdle ? abi::kPowerIdle : abi::kPowerIdleOther;
  const auto settle = [](uint32_t state) {
    block().state = state;
    grenn_power_arm_release_timer();
    signal_acknowledge();
  };
  switch (block().state) {
    case abi::kPowerOnPhase:
      return signal_acknowledge();
    case abi::kPowerOffPhase:
      return settle(flavour);
    case abi::kPowerIdle:
      // A repeated report of the same kind leaves the release timer alone, so it keeps its
      // original deadline.
      if (bit == pwr::kIdle) {
        return signal_acknowledge();
      }
      if (power.release.armed != 0) {
        grenn_trace(516, 0);
      }
      disarm(power.release);
      return settle(abi::kPowerIdleOther);
    case abi::kPowerIdleOther:
      return settle(abi::kPowerIdle);
    default:  // running, alternating or unknown
      return power_down_now(flavour);
  }
}

// Closes the on phase by powering down. If the GPU is already in the off phase nothing is left to
// do, and if the state is neither phase the decision is passed to the background thread as a
// delayed power-down.
void end_on_phase() {
  abi::PowerStateBlock& p = block();
  if (p.state == abi::kPowerOffPhase) {
    return;
  }
  p.off_phase = 0;
  if (p.state != abi::kPowerOnPhase) {
    grenn_event_raise(grenn_background, events::background::kDelayedPowerDown);
    return;
  }
  // The off time counts only in mode 2. A non-zero value makes grenn_power_down arm the off-phase
  // timer; 0 makes it cancel the alternation and arm the release timer instead.
  const uint32_t off = p.mode == 2 ? p.off_time : 0;
  p.state = abi::kPowerOffPhase;
  grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredDown);
  grenn_power_down(off, false, false);
  if (hardware().untracked_power != 0) {
    p.state = abi::kPowerRunning;
  }
}

/// The AP's power states as the RTOS power machine reports them: the GPU firmware only tells
/// asleep from awake.
void ap_power_callback(void*, uint32_t from, uint32_t to) {
  // Changes that involve nap match neither branch and leave ap_awake as it was; they are still
  // traced.
  if (from == ULX_POWER_SLEEP && to == ULX_POWER_ON) {
    power.ap_awake = kApAwake;
  } else if (from == ULX_POWER_ON && to == ULX_POWER_SLEEP) {
    power.ap_awake = kApAsleep;
  }
  grenn_trace(530, from, to);
}

void start_power_management() {
  // The hold is recorded here without a call to ULX_power_hold. The first grenn_power_up therefore
  // takes no further hold, and the first release gives this one back.
  power.hold_taken = true;
  if (grenn_power_managed()) {
    point(power.period, pwr::kPeriod);
    point(power.off_phase, pwr::kOffPhaseEnd);
    point(power.alternation, pwr::kUpperState);
    if (hardware().sleep_integration != 0) {
      if (block().energy_counters != 0) {
        // Gives both references a starting value, so the first difference does not count energy
        // from before the start.
        read_energy(power.energy.period);
        read_energy(power.energy.event);
      }
      ULX_power_register_callback(grenn_rtos_power_callback, nullptr);
      ULX_power_add_callback(ap_power_callback, nullptr);
      ULX_semaphore_init(&grenn_state.sleep_permission);
      ULX_semaphore_init(&grenn_state.wake);
      point(power.release, pwr::kRelease);
      grenn_murno_wake_setup();
      // The state is taken from the register rather than assumed, so the block agrees with the
      // hardware before the first request compares against it.
      set_current(murno_block().Read(murno::kPerformanceState) & 0xf);
      power.ap_awake = kApAwake;
    }
  }
  // The same reload runs in grenn_rtos_power_callback after a sleep; the words in the runtime
  // block are the ones saved there on the way into sleep.
  murno_block().ClearBits(murno::kCounterLatch, 0xff);
  for (unsigned i = 0; i < std::size(grenn_state.host.runtime->murno_words); ++i) {
    murno_block().Write(murno::kKeptWords.At(i, 4), grenn_state.host.runtime->murno_words[i]);
  }
}

// Runs when the release timer has fired. A kick or power-down that disarmed the timer in the
// meantime makes the flag 0, and the hold then stays.
void drop_hold() {
  if (power.release.armed == 0) {
    return;
  }
  power.release.armed = 0;
  grenn_trace(516, 1);
  if (power.hold_taken) {
    ULX_power_hold(false);
    power.hold_copy = ULX_power_hold_count();
    power.hold_taken = false;
  }
}

void upper_state_due() {
  abi::PowerStateBlock& p = block();
  // Rejects an event from a cancelled timer, and one left from an earlier arming when upper_due
  // has since moved later.
  if (power.alternation.armed == 0 || grenn_host_time() < p.upper_due) {
    return;
  }
  power.alternation.armed = 0;
  p.upper_entered = grenn_host_time();
  p.selected = 1;
  if (p.upper != p.current) {
    // Residency is added first because it charges the time so far to the current state, which
    // grenn_set_pstate is about to replace.
    grenn_residency_add();
    grenn_set_pstate(p.upper);
  }
  p.state = abi::kPowerRunning;
}

// Picks a pseudo-random state from the cycle counter, always between 1 and state_count, so it
// never asks for a power-down. With a count of 0x1234 and 6 states, 0x1234 ^ 0x12 is 0x1226 or
// 4646, the remainder is 2 and state 3 is requested. The request bypasses grenn_set_pstate, so the
// published state does not follow.
void stress_step() {
  const uint64_t x = read_counter(gpu::kCycles);
  const uint32_t states = hardware().state_count;
  if (states == 0) {
    return;
  }
  grenn_murno_request(static_cast<uint32_t>((x ^ (x >> 8)) % states) + 1, 2, 250, true);
}

[[noreturn]] void soc_hot() {
  const abi::PowerStateBlock& p = block();
  // The state is lowered before the abort because ULX_abort does not return. The caller checks
  // that the GPU is on, since grenn_drop_to_lowest would otherwise request state 1 on a GPU that
  // is powered down.
  grenn_drop_to_lowest();
  ULX_abort(
      "%s: !!! Fatal Error: GPU SoCHot interrupt received. Enabled sensor mask = 0x%llx. "
      "Alarm%u Threshold = %u celcius",
      "ColthSoCHotHandleAlarmInterrupt", static_cast<unsigned long long>(p.soc_hot_sensors),
      p.soc_hot_alarm, p.soc_hot_threshold);
}

}  // namespace

// Returns the growth of both counters together since the last call or rereference, then makes the
// new readings the reference. From references 100 and 200 to readings 150 and 260 the result is 50
// + 60 = 110. Each call consumes its interval, so a second reader would take energy away from the
// first.
uint64_t grenn_energy_read_period() {
  uint64_t now[2];
  read_energy(now);
  const uint64_t value = (now[0] - power.energy.period[0]) + (now[1] - power.energy.period[1]);
  power.energy.period[0] = now[0];
  power.energy.period[1] = now[1];
  return value;
}

void grenn_energy_read_event() { read_energy(power.energy.event); }

// Moves the period reference to the present without reporting the growth, so that energy is left
// out of the next grenn_energy_read_period. The mask keeps an interrupt from seeing one counter
// updated and the other not.
void grenn_energy_rereference() {
  ULX_interrupt_guard masked;
  read_energy(power.energy.period);
}

// Points at the live snapshot, not a copy; the next event reading or power-down overwrites what
// the caller sees.
const uint64_t* grenn_energy_event_pair() { return power.energy.event; }

bool grenn_power_managed() {
  return hardware().power_enable_a != 0 && hardware().power_enable_b != 0;
}

namespace {

/// Without managed power only the start, the power-on that the main loop's kick waits for and the
/// state moves of the idle and on-phase reports are done.
bool runs_unmanaged(uint32_t bit) {
  switch (bit) {
    case pwr::kStart:
    case pwr::kPowerOn:
    case pwr::kIdle:
    case pwr::kIdleOther:
    case pwr::kEndOnPhase:
    case pwr::kIdleAtStart:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t grenn_power_event(uint32_t bit, uint32_t*) {
  abi::PowerStateBlock& p = block();
  grenn_trace(523, bit, p.mode, p.state, p.target);
  const bool managed = grenn_power_managed();
  // Without managed power a bit that may not run is replaced by a value that matches no case, so
  // it ends in the default branch with both traces still written.
  switch (managed || runs_unmanaged(bit) ? bit : ~0u) {
    case pwr::kStart:
      start_power_management();
      break;
    case pwr::kPowerOn:
      // A GPU that is already on needs just the powered-up interrupt, which grenn_power_up raises
      // itself in the other case. The acknowledge follows both ways.
      if (p.current != 0) {
        grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredUp);
      } else {
        grenn_power_up(1, false);
      }
      signal_acknowledge();
      break;
    case pwr::kIdle:
    case pwr::kIdleOther:
      idle_report(bit);
      break;
    case pwr::kEndOnPhase:
      end_on_phase();
      break;
    case pwr::kIdleAtStart:
      p.state = abi::kPowerIdle;
      grenn_power_arm_release_timer();
      break;
    // Work has arrived, so the pending release is cancelled and the hold on RTOS power stays.
    case pwr::kHostKick:
      if (power.release.armed != 0) {
        disarm(power.release);
        grenn_trace(516, 0);
      }
      break;
    case pwr::kPeriod:
      if (power.period.armed != 0 && managed) {
        // Cleared before the call, so that an arming made while the period is handled is not wiped
        // out afterwards.
        power.period.armed = 0;
        grenn_pm_period();
      }
      break;
    case pwr::kOffPhaseEnd:
      if (power.off_phase.armed != 0) {
        power.off_phase.armed = 0;
        grenn_event_raise(grenn_background, events::background::kDelayedPowerDown);
      }
      break;
    case pwr::kUpperState:
      upper_state_due();
      break;
    case pwr::kRelease:
      drop_hold();
      break;
    case pwr::kLimiterAlarm:
      p.limiter_engaged = 1;
      break;
    case pwr::kEstimatorCopy:
      if (p.second_counters != 0 && managed) {
        for (unsigned i = 0; i < std::size(p.estimator_words); ++i) {
          // The copy in the power-state block matters beyond this event: grenn_murno_wake_setup
          // reloads the registers from it after a sleep.
          p.estimator_words[i] = grenn_state.host.config->estimator_words[i];
          murno_block().Write(murno::kEstimatorWords.At(i, 4), p.estimator_words[i]);
        }
      }
      break;
    case pwr::kEstimatorChanged:
      p.estimator_changed = 1;
      break;
    case pwr::kStress:
      if (managed) {
        stress_step();
      }
      break;
    case pwr::kSocHot:
      grenn_trace(525, 0);
      grenn_trace(526, p.thermal.target);
      if (p.current != 0) {
        colth_temperature_trace();
        soc_hot();
      }
      break;
    case pwr::kRearmAlarms:
      grenn_thermal_rearm();
      break;
    default:
      break;
  }
  grenn_trace(524, bit, p.mode, p.state, p.target);
  return 0;
}

void grenn_power_arm_release_timer() {
  // No timer is needed when the RTOS callback is already blocked on sleep_permission, because the
  // sleep that the release would allow is then under way.
  if (hardware().sleep_integration == 0 || !grenn_power_managed() ||
      ulx_semaphore_first_waiter(&grenn_state.sleep_permission) != nullptr) {
    return;
  }
  grenn_trace(515, 0);
  // Widened to 64 bits before the multiplication so that a large setting cannot overflow. A
  // release_delay of 5 gives 5000 microseconds, or 50000 on emulated hardware.
  uint64_t delay = uint64_t{grenn_state.config.release_delay} * 1000;
  if (hardware().emulated != 0) {
    delay *= 10;
  }
  power.release_delay_us = delay;
  arm(power.release, delay);
}

void grenn_power_arm_period(uint64_t due) {
  // Without a period from the host there is no controller to run.
  if (block().period != 0) {
    arm_at(power.period, due);
  }
}
// upper_state_due checks the clock against p.upper_due when the timer fires, so the time passed
// here has to agree with that field.
void grenn_power_arm_alternation(uint64_t due) { arm_at(power.alternation, due); }
void grenn_power_cancel_alternation() { disarm(power.alternation); }

void grenn_power_timers_disarm() {
  // The list names each timer explicitly; a timer added to PowerVariables has to be added here as
  // well.
  for (PowerTimer* timer : {&power.period, &power.off_phase, &power.alternation, &power.release}) {
    disarm(*timer);
  }
}

// Charges the time since the last call to the current state, times the weight: 2400 ticks at
// weight 2 add 4800. It has to run before the current state or the weight changes, or the elapsed
// time goes to the wrong one.
void grenn_residency_add() {
  abi::PowerStateBlock& p = block();
  // The clock is cut to 32 bits, which wrap after about 179 seconds at 24 ticks per microsecond.
  const auto now = static_cast<uint32_t>(grenn_host_time());
  const uint32_t state = p.current < abi::kMaxStates ? p.current : 0;
  p.residency[state] += (now - p.residency_time) * p.residency_weight;
  p.residency_time = now;
}

void grenn_accounting_sample() {
  ULX_interrupt_guard masked;
  take_snapshot(power.accounting.counters);
}

bool grenn_time_accounting() { return power.accounting.time; }
void grenn_time_accounting_stop() { power.accounting.time = false; }
std::span<StateGrowth, abi::kMaxStates> grenn_state_growth() { return power.accounting.growth; }

// Moves the hardware to a state in three steps: request it under pstate_lock, wait with the lock
// released, then commit it under the lock again. Until the commit block().current still names the
// old state, except for a power-down, where it becomes 0 before the request. Kinds 0 and 2 first
// wait for an earlier request to finish; grenn_power_down passes 1 and skips that wait. With
// account set, the time spent in the old state is also booked.
void grenn_murno_request(uint32_t state, uint32_t kind, uint32_t limit_us, bool account) {
  abi::PowerStateBlock& p = block();
  const bool emulated = hardware().emulated != 0;
  const uint32_t previous = p.current;
  uint64_t requested_at = 0;
  {
    ULX_lock_guard lock(&grenn_state.pstate_lock);
    if (kind == 0 || kind == 2) {
      colthPioPoll(kMurno, murno::kPerformanceState.offset, 0, murno::kRequestPending, limit_us,
                   "colthPollMurnoReg");
    }
    if (p.current == 0 && state != 0) {
      murno_block().Read(murno::kCounterLatch);
    }
    if (state == 0) {
      if (hardware().pre_inactive != 0 && !emulated) {
        grenn_block(kPreInactive).Write(murno::kPreInactive, 2);
        colthPioPoll(kPreInactive, murno::kPreInactive.offset, 0, 2, 1000,
                     "ColthHALPreInactivePowerStateChange");
        arch::DataSyncBarrier();
      }
      set_current(0);
    }
    // The estimator learns of a higher state before the request and of a lower one after the state
    // is reached, at the end of this function. Going from 2 to 5 or from 5 to 2, it is thus set
    // for state 5 throughout the change.
    if (state > p.current && p.current != 0) {
      grenn_estimator_update(2, state);
    }
    {
      // The time and the counters are taken with interrupts masked so that both describe the same
      // moment, the end of the stay in the old state.
      ULX_interrupt_guard masked;
      requested_at = grenn_host_time();
      take_snapshot(power.accounting.counters);
    }
    murno_block().Write(murno::kPerformanceState, state | murno::kRequestPending);
    if (!emulated) {
      grenn_block(kPreInactive).Write(murno::kPreInactive, 1);
      arch::DataSyncBarrier();
    }
    grenn_state.host.runtime->scheduler_changed = 1;
  }
  wait_for_state(state, limit_us);
  {
    ULX_lock_guard lock(&grenn_state.pstate_lock);
    if (state != 0) {
      set_current(state);
    }
    ULX_interrupt_guard masked;
    if (state == 0) {
      power.accounting.counters = false;
    } else {
      // Only new references are taken here, so counter growth during the transition is charged to
      // neither state.
      take_snapshot(false);
    }
  }
  if (account) {
    if (power.accounting.time && previous != 0 && previous < abi::kMaxStates) {
      // The stay ends at the request and the next one starts once the new state is reached. With
      // last_change 1000, a request at 3400 and arrival at 3450, the old state gets 2400 ticks and
      // the 50 between go to neither.
      p.state_time[previous] += requested_at - p.last_change;
    }
    p.last_change = grenn_host_time();
    if (p.current == 0) {
      power.accounting.time = false;
    }
  }
  if (state != 0 && state < previous) {
    grenn_estimator_update(2, state);
  }
}

// Requests a state and publishes it to the host, keeping the lowest state seen in lowest_state. It
// does not touch residency, so callers run grenn_residency_add first.
void grenn_set_pstate(uint32_t state) {
  const uint32_t previous = block().current;
  grenn_murno_request(state, 2, 250, true);
  statistics_state_change(1, 0);
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (state < config.lowest_state) {
    config.lowest_state = state;
  }
  config.published_state = state;
  arch::DataSyncBarrier();
  grenn_trace(512, state, previous);
}

void grenn_drop_to_lowest() {
  if (block().current != 1) {
    grenn_residency_add();
    grenn_set_pstate(1);
  }
}

namespace {

// Powered up again after a power-down within the controller's life: carry on in the period that
// was running, or close it when whole periods went by while the GPU was off.
void power_up_resume_period(uint64_t now) {
  abi::PowerStateBlock& p = block();
  // Counts the whole periods since the running one began: with a period of 2400, a start at 10000
  // and now at 15000, k is 2. The test for 0 avoids a division by zero when the host has set no
  // period.
  const uint64_t k = p.period != 0 ? (now - p.period_start) / p.period : 0;
  const uint32_t weight = p.residency_weight;
  // With the weight at 0 the call adds nothing but still moves residency_time to now, so the time
  // the GPU was off is not charged to any state. The weight is then restored, as at least 1.
  p.residency_weight = 0;
  grenn_residency_add();
  p.residency_weight = weight != 0 ? weight : 1;
  if (k >= 1) {
    grenn_pm_close_period(static_cast<uint32_t>(k), now);
    grenn_power_arm_period(p.period_end);
    grenn_trace(520, p.util_request, p.catch_up.result, p.shortfall_limit,
                static_cast<uint64_t>(p.die_temperature));
    return;
  }
  grenn_gpu_busy_update(true, 0);
  uint32_t state = abi::kPowerRunning;
  switch (p.mode) {
    case 0:
      break;
    case 2:
      p.selected = 1;
      break;
    case 1:
      // If the upper state is not yet due, the alternation timer is armed again, because a final
      // power-down cancels it. If the due time passed while the GPU was off, the upper state is
      // entered directly.
      if (now < p.upper_due) {
        grenn_power_arm_alternation(p.upper_due);
        state = abi::kPowerAlternating;
      } else {
        p.selected = 1;
        p.upper_entered = now;
      }
      break;
    default:
      ULX_abort("%s: !!! Fatal Error: Unknown Power state mode!", "colthPowerHandlePowerUp");
  }
  p.state = state;
  // At least 1, because a request for state 0 would power the GPU down again.
  const uint32_t wanted = std::max<uint32_t>(p.selected != 0 ? p.upper : p.lower, 1);
  if (wanted != p.current) {
    grenn_residency_add();
    grenn_set_pstate(wanted);
  }
  grenn_power_arm_period(p.period_end > now ? p.period_end : now + p.period);
}

}  // namespace

// Takes the RTOS hold before anything else, so the system is kept awake while the GPU is on. The
// first managed power-up starts the controller's period clock, later ones pick up the running
// period, and a recovery merely updates the busy state, since its power-down left the period timer
// running. A recovery also raises no powered-up interrupt.
void grenn_power_up(uint32_t fallback_state, bool recovery) {
  abi::PowerStateBlock& p = block();
  if (!power.hold_taken) {
    ULX_power_hold(true);
    power.hold_copy = ULX_power_hold_count();
    power.hold_taken = true;
  }
  const bool managed = grenn_power_managed();
  if (managed) {
    grenn_murno_request(fallback_state, 2, 1000, true);
  } else {
    set_current(1);
  }
  if (!recovery) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredUp);
  }
  uint64_t now = grenn_host_time();
  if (managed) {
    {
      ULX_lock_guard lock(&grenn_state.pstate_lock);
      // Reads back the state the hardware is in, which replaces the requested one before it is
      // published.
      set_current(murno_block().Read(murno::kPerformanceState) & 0xf);
    }
    {
      ULX_interrupt_guard masked;
      // The time is taken again because the request above may have waited; power_on_time and the
      // published state are written together under the mask.
      now = grenn_host_time();
      p.power_on_time = now;
      grenn_state.host.config->published_state = p.current;
    }
    const uint64_t off = now - p.power_off_time;
    grenn_trace(512, 0, p.current, off >> 32, off & 0xffffffff);
    colthStatisticsAdd(2, {}, {off});
    statistics_state_change(p.mode == 2, 0);
    grenn_estimator_update(1, p.current);
    grenn_thermal_setup();
    if (p.started == 0) {
      p.previous_period_start = p.period_start = now;
      p.period_end = p.first_period_end = now + p.period;
      p.last_energy_sample = now;
      p.residency_weight = 1;
      p.mode = 0;
      p.state = abi::kPowerRunning;
      p.busy_start = p.power_on_time;
      p.idle_start = 0;
      p.busy_ticks = 0;
      p.idle = 0;
      p.started = 1;
      grenn_power_arm_period(p.period_end);
    } else if (recovery) {
      grenn_gpu_busy_update(true, 0);
    } else {
      power_up_resume_period(now);
    }
  }
  {
    // Accounting starts after all state changes above, with fresh references, so neither the off
    // time nor the power-up itself is charged to a state.
    ULX_interrupt_guard masked;
    p.last_change = grenn_host_time();
    if (p.current == 0) {
      power.accounting.time = false;
    }
    power.accounting.counters = true;
    take_snapshot(false);
    power.accounting.time = true;
  }
  ++p.power_ups;
}

// Saves what the GPU holds, closes the time accounts, publishes state 0 and then requests it; the
// register reads at the top have to stay ahead of that request. Afterwards off_ticks decides which
// timer runs, and a recovery leaves the timers as they are.
void grenn_power_down(uint32_t off_ticks, bool immediate, bool recovery) {
  abi::PowerStateBlock& p = block();
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if (runtime.cpms[0].drain_pending != 0) {
    if (runtime.capture_mode == 1) {
      grenn_gpu().ClearBits(gpu::kCounterBlockControl, 1);
    }
    grenn_gpu().Write(gpu::kSamplingPeriod, 0);
    grenn_cpms_drain();
    runtime.cpms[0].results[0] = grenn_gpu().Read(gpu::kCpmsResultA);
    runtime.cpms[0].results[1] = grenn_gpu().Read(gpu::kCpmsResultB[1]);
    runtime.cpms[0].drain_pending = 0;
  }
  if (grenn_state.host.config->source_sampling != 0) {
    // The engines stop with the GPU; their ring pointers go back to the host's records.
    grenn_trace(1551, grenn_sources.active);
    grenn_sources_each_ring(colthHALPerfCtrSourceSamplerPowerOff);
    grenn_sources.ready = 0;
    grenn_sampling_active.store(0);
  }
  grenn_residency_add();
  // Kept so that untracked power can put it back at the end; the next power-up then measures its
  // off time as if this power-down had not happened.
  const uint64_t previous_off = p.power_off_time;
  const uint64_t now = grenn_host_time();
  p.power_off_time = now;
  // Closes a busy span that is still open, so busy_ticks includes the work up to this moment. If
  // the GPU was already idle, idle_start keeps its earlier value.
  if (p.idle == 0) {
    p.idle_start = now;
    p.busy_ticks += static_cast<uint32_t>(now - p.busy_start);
    p.idle = 1;
  }
  if (p.energy_counters != 0 && grenn_power_managed()) {
    ULX_interrupt_guard masked;
    read_energy(power.energy.event);
  }
  // The host sees state 0 before the request goes out; the barrier keeps the two in that order.
  grenn_state.host.config->published_state = 0;
  arch::DataSyncBarrier();
  colthStatisticsAdd(3, {}, {p.power_off_time - p.power_on_time});
  grenn_trace(512, 0, p.current, off_ticks);
  if (!recovery) {
    disarm(power.period);
  }
  if (grenn_power_managed()) {
    grenn_murno_request(0, 1, 1000, true);
  } else {
    set_current(0);
  }
  statistics_state_change(!immediate, immediate);
  if (!recovery) {
    // A timed off phase is expected to end soon, so the release timer is not started and the hold
    // stays; 48000 ticks arm the timer for 2000 microseconds. Without an off time the release
    // timer starts instead.
    if (off_ticks != 0) {
      arm(power.off_phase, off_ticks / kTicksPerMicrosecond);
    } else {
      disarm(power.alternation);
      grenn_power_arm_release_timer();
    }
  }
  arch::DataSyncBarrier();
  if (hardware().untracked_power != 0) {
    p.power_off_time = previous_off;
  }
}

void grenn_cpms_drain() {
  const base::RegisterBlock gpu = grenn_gpu();
  if (gpu.Read(gpu::kCpmsActive) == 0) {
    return;
  }
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if ((runtime.capture_options & 4) != 0) {
    murno_block().Write(murno::kCpmsB, 0);
    gpu.Write(gpu::kCpmsSave, 0x40f01);
    const uint32_t factor = grenn_state.host.config->cpms_factor;
    // A factor of 0 counts as 125 and larger ones are capped at 65535. The limit is 65
    // microseconds per unit but at least 1000: the default gives 8125, while a factor of 10 gives
    // 650 and is raised to 1000.
    const uint64_t n = factor == 0 ? 125 : (factor > 0xffff ? 0xffff : factor);
    const uint64_t limit_us = 65 * n > 1000 ? 65 * n : 1000;
    const uint64_t start = ulx_timebase_get_ticks();
    while ((gpu.Read(gpu::kCpmsSave) & 1) != 0) {
      if ((ulx_timebase_get_ticks() - start) / kTicksPerMicrosecond > limit_us) {
        // A timeout here is logged and the drain goes on, unlike the two waits below, which have
        // no time limit and end early only when a recovery is aborting.
        grenn_log("ERROR: CPMS poll timeout.");
        break;
      }
    }
    murno_block().Write(murno::kCpmsA, 0);
  }
  for (unsigned i = 0; i < 7; ++i) {
    gpu.Write(gpu::kCpmsRequests.At(i, 8), 0);
  }
  gpu.Write(base::Register64{0x10b38}, 0);
  while ((gpu.Read(gpu::kCpmsStatus) & 0xff00ff001fffff) != 0 && !grenn_recovery_aborting()) {
  }
  while ((gpu.Read(gpu::kCpmsBusy) & 0x7f) != 0 && !grenn_recovery_aborting()) {
  }
  gpu.Write(gpu::kCpmsActive, 0);
  grenn_state.host.runtime->cpms[0].results[1] = gpu.Read(gpu::kCpmsResultB[1]);
}

// Runs at start and after each wake from RTOS sleep, so register settings that must hold after a
// sleep belong here.
void grenn_murno_wake_setup() {
  murno_block().Write(murno::kWake, 1);
  murno_block().ClearBits(murno::kSleepControl, 0x6);
  abi::PowerStateBlock& p = block();
  if (p.energy_counters != 0 && grenn_power_managed()) {
    murno_block().Modify(murno::kEnergyMode, 3, 1);
    for (unsigned i = 0; i < std::size(p.estimator_words); ++i) {
      murno_block().Write(murno::kEstimatorWords.At(i, 4), p.estimator_words[i]);
    }
  }
}

// Decides whether the GPU counts as busy and records the moment when that changes. Work of
// priority 3 alone counts as idle unless special work is in flight. Calls that do not change the
// answer leave busy_start, idle_start and busy_ticks untouched.
void grenn_gpu_busy_update(bool active, uint32_t priority) {
  abi::PowerStateBlock& p = block();
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  bool busy = active && priority != 3;
  if (!busy) {
    const uint32_t total = runtime.in_flight[0] + runtime.in_flight[1] + runtime.in_flight[2];
    if (total != 0) {
      uint64_t lanes = 0;
      // Each word holds four 16-bit lanes, one per priority, with priority 3 in the top 16 bits.
      // If the combined value is 0x0001000000000000, only the lowest priority has work; a further
      // bit in the lower 48 makes the GPU busy.
      for (const unsigned word : {0u, 3u, 6u, 7u, 8u}) {
        lanes |= runtime.per_priority[word];
      }
      if (active) {
        lanes |= uint64_t{0xffff} << (16 * priority);
      }
      const bool only_lowest = (lanes >> 48) != 0 && (lanes & 0xffff'ffff'ffff) == 0;
      busy = !only_lowest || runtime.special_in_flight[0] + runtime.special_in_flight[1] +
                                     runtime.special_in_flight[2] !=
                                 0;
    }
  }
  const uint64_t now = grenn_host_time();
  if (busy && p.idle != 0) {
    p.busy_start = now;
    // The arm flag is consumed by the first change from idle to busy, so first_busy keeps that one
    // time.
    if (p.first_busy_arm != 0 && p.first_busy == 0) {
      p.first_busy = now;
      p.first_busy_arm = 0;
    }
  } else if (!busy && p.idle == 0) {
    p.idle_start = now;
    p.busy_ticks += static_cast<uint32_t>(now - p.busy_start);
  }
  p.idle = busy ? 0 : 1;
}

void grenn_rtos_power_callback(void*, uint32_t old_state, uint32_t new_state) {
  abi::ConfigBlock& config = *grenn_state.host.config;
  const uint32_t state = block().state;
  if ((old_state == ULX_POWER_SLEEP || old_state == ULX_POWER_NAP) && new_state == ULX_POWER_ON) {
    grenn_state.time_offset = hardware().time_offset;
    colthStatisticsAdd(12, {1}, {grenn_host_time()});
    grenn_trace(513, 1, old_state, state);
    // Register contents are reloaded after a sleep but not after a nap, whose entry below saves
    // none. The reload comes before config.awake is set, so the host does not see the firmware
    // awake with the words still missing.
    if (old_state == ULX_POWER_SLEEP) {
      murno_block().ClearBits(murno::kCounterLatch, 0xff);
      for (unsigned i = 0; i < std::size(grenn_state.host.runtime->murno_words); ++i) {
        murno_block().Write(murno::kKeptWords.At(i, 4), grenn_state.host.runtime->murno_words[i]);
      }
      grenn_murno_wake_setup();
      ULX_semaphore_signal(&grenn_state.wake);
      grenn_event_raise(grenn_background, events::background::kAwake);
    }
    grenn_flush_queue_drain();
    config.awake = 1;
    arch::DataSyncBarrier();
  } else if (old_state == ULX_POWER_ON && new_state == ULX_POWER_SLEEP) {
    grenn_trace(513, 0, ULX_POWER_SLEEP, state);
    grenn_event_raise(grenn_background, events::background::kSleepRequested);
    // Blocks the RTOS transition until permission to sleep is given. The waiter itself is visible
    // to grenn_power_arm_release_timer, which then arms nothing. The GPU has to be off by the time
    // the wait ends, or the check below aborts.
    ULX_semaphore_wait(&grenn_state.sleep_permission);
    if (block().current != 0 && grenn_power_managed()) {
      ULX_abort("GPU is Powered On while we are about to Power down Murno");
    }
    config.sleep_word = 0;
    arch::DataSyncBarrier();
    grenn_trace(545, 0, ULX_POWER_SLEEP, state);
    murno_block().SetBits(murno::kSleepControl, 4);
    murno_block().Write(murno::kSleepRequest, 1);
    colthPioPoll(kSleepStatus, murno::kSleepStatus.offset, murno::kAsleep, 0xfffc, 1000,
                 "ColthHALMurnoSleep");
    murno_block().Write(murno::kSleepRequest, 0);
    // These words are what the wake path writes back, so both loops have to cover the same
    // registers in the same order.
    for (unsigned i = 0; i < std::size(grenn_state.host.runtime->murno_words); ++i) {
      grenn_state.host.runtime->murno_words[i] = murno_block().Read(murno::kKeptWords.At(i, 4));
    }
    colthStatisticsAdd(12, {0}, {grenn_host_time()});
    config.awake = 0;
    arch::DataSyncBarrier();
  } else if (old_state == ULX_POWER_ON && new_state == ULX_POWER_NAP) {
    grenn_trace(513, 0, ULX_POWER_NAP, state);
    colthStatisticsAdd(12, {0}, {grenn_host_time()});
    config.awake = 0;
  } else if (old_state == ULX_POWER_SLEEP && new_state == ULX_POWER_NAP) {
    // Sleep and nap are entered from on and left to on; a direct step between them would skip the
    // save or reload above, so it is fatal.
    ULX_abort("Transitioning from ULX_POWER_SLEEP to ULX_POWER_NAP directly");
  } else if (old_state == ULX_POWER_NAP && new_state == ULX_POWER_SLEEP) {
    ULX_abort("Transitioning from ULX_POWER_NAP to ULX_POWER_SLEEP directly");
  }
}

}  // namespace grenn

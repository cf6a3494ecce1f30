// grenn_power's handler: a case for each of its event bits, from the start of power management and
// the host's power-on and idle reports to the controller's timers and the thermal alarms. The
// power-state block is the host's window on every decision; the acknowledge semaphore is the main
// loop's side of each transition. Without managed power only the start, the power-on and the state
// moves of the reports are done.

#include "grenn/core/events.h"

#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/power/controller.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/power/power.h"

namespace grenn {

PowerVariables power;

namespace {

namespace pwr = events::power;

constexpr uint32_t kApAwake = 2;
constexpr uint32_t kApAsleep = 1;

void signal_acknowledge() { ULX_semaphore_signal(&grenn_state.power_acknowledge); }

// Idle reports of bits 2 and 16: flavour 4 or 5.
void power_down_now(uint32_t flavour) {
  // The state changes before the power-down starts. Where untracked_power is set it then goes back
  // to running, so the next idle report takes the default case of idle_report and powers down
  // again instead of passing for a repeat.
  block().state = flavour;
  grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredDown);
  if (grenn_state.host.config->idle_clear != 0) {
    grenn_state.host.config->idle_clear = 0;
  }
  grenn_power_down(0, /*immediate=*/true, /*recovery=*/false);
  if (hardware().untracked_power != 0) {
    block().state = abi::kPowerRunning;
  }
  signal_acknowledge();
}

// What a report does depends mainly on the state it finds, since the GPU may already be down. Each
// path signals the acknowledge semaphore exactly once, so a new case must do the same: no signal
// leaves a waiter blocked, and a second one leaves a count that lets a later wait through too
// early.
void idle_report(uint32_t bit) {
  const uint32_t flavour = bit == pwr::kIdle ? abi::kPowerIdle : abi::kPowerIdleOther;
  const auto settle = [](uint32_t state) {
    block().state = state;
    grenn_power_arm_release_timer();
    signal_acknowledge();
  };
  switch (block().state) {
    case abi::kPowerOnPhase:
      // The on phase keeps its state here; the power-down that ends it belongs to end_on_phase.
      return signal_acknowledge();
    case abi::kPowerOffPhase:
      // end_on_phase has already powered the GPU down, so only the state and the release timer
      // change.
      return settle(flavour);
    case abi::kPowerIdle:
      // A repeated report leaves a release timer that is already running with its old deadline.
      if (bit == pwr::kIdle) {
        return signal_acknowledge();
      }
      if (power.release.armed != 0) {
        grenn_trace(516, 0);
      }
      disarm(power.release);
      return settle(abi::kPowerIdleOther);
    case abi::kPowerIdleOther:
      // The bit is not consulted here: either report moves the state to kPowerIdle.
      return settle(abi::kPowerIdle);
    default:  // running, alternating or unknown
      return power_down_now(flavour);
  }
}

// Ends the on phase of the alternation. A repeat during the off phase returns at once, so the GPU
// is not powered down twice; in a state that is neither phase the matter is handed to the
// background thread as a delayed power-down. Nothing here signals the acknowledge semaphore.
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
  // Only mode 2 has a timed off phase; in other modes the power-down gets a time of 0.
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
  // Only the direct moves between sleep and on change ap_awake. A move through another power state
  // leaves it as it was and is merely traced.
  if (from == ULX_POWER_SLEEP && to == ULX_POWER_ON) {
    power.ap_awake = kApAwake;
  } else if (from == ULX_POWER_ON && to == ULX_POWER_SLEEP) {
    power.ap_awake = kApAsleep;
  }
  grenn_trace(530, from, to);
}

void start_power_management() {
  // Set even without managed power. drop_hold reads this flag to decide whether there is a hold to
  // give back.
  power.hold_taken = true;
  if (grenn_power_managed()) {
    point(power.period, pwr::kPeriod);
    point(power.off_phase, pwr::kOffPhaseEnd);
    point(power.alternation, pwr::kUpperState);
    if (hardware().sleep_integration != 0) {
      if (block().energy_counters != 0) {
        read_energy(power.energy.period);
        read_energy(power.energy.event);
      }
      ULX_power_register_callback(grenn_rtos_power_callback, nullptr);
      ULX_power_add_callback(ap_power_callback, nullptr);
      ULX_semaphore_init(&grenn_state.sleep_permission);
      ULX_semaphore_init(&grenn_state.wake);
      point(power.release, pwr::kRelease);
      grenn_murno_wake_setup();
      // The state the register already shows becomes the current one, so that a later kPowerOn
      // finds a nonzero state if the GPU is up and only reports it.
      set_current(murno_block().Read(murno::kPerformanceState) & 0xf);
      power.ap_awake = kApAwake;
    }
  }
  restore_murno_words();
}

// Gives the power hold back when the release timer fires. An event that arrives with the timer no
// longer armed does nothing, and hold_taken is cleared with the release, so one hold is not
// released twice. The count is read after the release and so includes it.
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

// The event alone does not prove that the time has come: a timer no longer armed or a time before
// upper_due returns without a change. An early event leaves the timer marked as armed, so a later
// one can still act.
void upper_state_due() {
  abi::PowerStateBlock& p = block();
  if (power.alternation.armed == 0 || grenn_host_time() < p.upper_due) {
    return;
  }
  power.alternation.armed = 0;
  p.upper_entered = grenn_host_time();
  p.selected = 1;
  // With the GPU already at the upper state no handshake is needed, yet the state below still
  // becomes running.
  if (p.upper != p.current) {
    grenn_residency_add();
    grenn_set_pstate(p.upper);
  }
  p.state = abi::kPowerRunning;
}

// Picks a state from the cycle counter, folding higher bits into the low ones. The result runs
// from 1 to the state count, so it never asks for state 0. With a counter of 0x1234 and 6 states,
// 0x1234 ^ 0x12 is 4646, the remainder is 2 and state 3 is requested. The request bypasses
// grenn_set_pstate, so the state published to the host stays as it was.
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
  // The drop comes first because the abort does not return.
  grenn_drop_to_lowest();
  ULX_abort(
      "%s: !!! Fatal Error: GPU SoCHot interrupt received. Enabled sensor mask = 0x%llx. "
      "Alarm%u Threshold = %u celcius",
      "ColthSoCHotHandleAlarmInterrupt", static_cast<unsigned long long>(p.soc_hot_sensors),
      p.soc_hot_alarm, p.soc_hot_threshold);
}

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
  // A bit that may not run without managed power becomes ~0u and falls to the default case, so it
  // is still traced on entry and exit.
  switch (managed || runs_unmanaged(bit) ? bit : ~0u) {
    case pwr::kStart:
      start_power_management();
      break;
    case pwr::kPowerOn:
      // A nonzero state means the GPU is already up, so only the interrupt thread is told. Both
      // ways end in the acknowledgement.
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
      // Unlike idle_report, this neither powers down nor signals the semaphore.
      p.state = abi::kPowerIdle;
      grenn_power_arm_release_timer();
      break;
    case pwr::kHostKick:
      // drop_hold acts only while this timer is armed, so cancelling it here keeps the hold.
      if (power.release.armed != 0) {
        disarm(power.release);
        grenn_trace(516, 0);
      }
      break;
    case pwr::kPeriod:
      if (power.period.armed != 0 && managed) {
        // Cleared before the call, so that a timer armed again during the period's work is not
        // wiped afterwards.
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
          // The register is written from the copy and not from the host's word, so the two agree
          // even if the host changes its word in between.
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
      // With the GPU at state 0 the alarm is only traced. Otherwise soc_hot does not return.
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

}  // namespace grenn

// The performance-state handshake with Murno. A request waits for the previous one to finish
// where its kind asks, writes the state with its pending bit, and waits until Murno's register
// shows the state; the counters and the time are charged to the state that was left. Setting a
// state also publishes it to the host.

#include "arch/cpu.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {
namespace {

constexpr uint32_t kPreInactive = static_cast<uint32_t>(abi::Block::kPreInactive);
// Only the low five bits are compared with the requested state; the register's other bits do not
// affect the wait.
constexpr uint32_t kStateMask = 0x1f;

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

}  // namespace

void set_current(uint32_t state) {
  block().current = state;
  // A state outside the table takes the frequency of entry 0, while the state block keeps the
  // number as given.
  grenn_state.frequency = hardware().frequencies[state < abi::kMaxStates ? state : 0];
}

void statistics_state_change(uint32_t first, uint32_t second) {
  const abi::PowerStateBlock& p = block();
  colthStatisticsAdd(11, {first, second, p.target_reason, p.current, p.window_chosen, p.request},
                     {grenn_host_time(), p.period_start});
}

// The lock is held for the write and again for the bookkeeping, but not during the wait between
// them. Going to 0, the current state is cleared before the register is written; a nonzero state
// becomes current only after Murno shows it.
void grenn_murno_request(uint32_t state, uint32_t kind, uint32_t limit_us, bool account) {
  abi::PowerStateBlock& p = block();
  const bool emulated = hardware().emulated != 0;
  const uint32_t previous = p.current;
  uint64_t requested_at = 0;
  {
    ULX_lock_guard lock(&grenn_state.pstate_lock);
    // Kinds 0 and 2 wait for the pending bit of the previous request to clear; other kinds write
    // without that wait.
    if (kind == 0 || kind == 2) {
      colthPioPoll(kMurno, murno::kPerformanceState.offset, 0, murno::kRequestPending, limit_us,
                   "colthPollMurnoReg");
    }
    if (p.current == 0 && state != 0) {
      // The value is dropped: the read is made for its effect on the counters as the GPU leaves
      // state 0.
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
    // The estimator is updated before a raise and after a drop: going from 2 to 5 it runs here,
    // going from 5 to 2 at the end of the function. Moves from or to state 0 do neither.
    if (state > p.current && p.current != 0) {
      grenn_estimator_update(2, state);
    }
    {
      // With interrupts masked, the time and the counters belong to the same moment.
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
      take_snapshot(false);
    }
  }
  // Time is charged up to the request, and the next interval starts after the wait. With
  // last_change 1000, a request at 5000 and the end at 5400, the old state gets 4000 and the 400
  // of the handshake go to no state.
  if (account) {
    if (power.accounting.time && previous != 0 && previous < abi::kMaxStates) {
      p.state_time[previous] += requested_at - p.last_change;
    }
    p.last_change = grenn_host_time();
    if (p.current == 0) {
      power.accounting.time = false;
    }
  }
  // Compared with the saved state, because p.current already holds the new one.
  if (state != 0 && state < previous) {
    grenn_estimator_update(2, state);
  }
}

void grenn_set_pstate(uint32_t state) {
  const uint32_t previous = block().current;
  grenn_murno_request(state, 2, 250, true);
  statistics_state_change(1, 0);
  abi::ConfigBlock& config = *grenn_state.host.config;
  // Only ever lowered here, so it keeps the lowest state set since the word was last given a
  // value.
  if (state < config.lowest_state) {
    config.lowest_state = state;
  }
  config.published_state = state;
  arch::DataSyncBarrier();
  grenn_trace(512, state, previous);
}

void grenn_drop_to_lowest() {
  // State 0 also differs from 1 and would be raised to it, so a caller that must leave a
  // powered-down GPU alone checks first, as the kSocHot case does.
  if (block().current != 1) {
    grenn_residency_add();
    grenn_set_pstate(1);
  }
}

}  // namespace grenn

// GPU power: grenn_power's handler of its event bits, the power-up and power-down sequences, the
// performance-state handshake with Murno and grenn's side of the kernel's power machine. All but
// the callbacks run on grenn_power, or on the recovery thread when it resets the GPU.
#pragma once

#include <cstdint>
#include <span>

#include "grenn/abi/init.h"

namespace grenn {

/// grenn_power's handler for the bit numbers of its table.
uint32_t grenn_power_event(uint32_t bit, uint32_t* local);

/// Both hardware-record words non-zero: performance states, sensors and Murno to drive.
bool grenn_power_managed();

void grenn_power_up(uint32_t fallback_state, bool recovery);
void grenn_power_down(uint32_t off_ticks, bool immediate, bool recovery);
/// Changes the state of a powered GPU and publishes it.
void grenn_set_pstate(uint32_t state);
/// The handshake itself. Kinds 0 and 2 wait for a previous request first.
void grenn_murno_request(uint32_t state, uint32_t kind, uint32_t limit_us, bool account);
void grenn_drop_to_lowest();
void grenn_cpms_drain();
void grenn_murno_wake_setup();
/// Adds the ticks since the last update to the residency of the state being left.
void grenn_residency_add();
void grenn_power_arm_release_timer();
/// The controller's timers, by the host time at which they are due.
void grenn_power_arm_period(uint64_t due);
void grenn_power_arm_alternation(uint64_t due);
void grenn_power_cancel_alternation();
/// Cancels all four of grenn_power's timers, as a full restart does.
void grenn_power_timers_disarm();

/// The firmware's cap on the thermal limiter's target in centi-degrees, 0 for none. It waits for
/// the next full restart, whose resume of grenn_power applies it.
extern uint32_t grenn_thermal_pending_cap;
/// The thermal target that the host asked to have used as is, 0 when it did not ask.
extern uint32_t grenn_thermal_host_target;
/// The full restart's step: records the host's own target, or lowers the target and the release
/// temperature to the pending cap; the cap is then gone. grenn_power only.
void grenn_thermal_apply_pending_cap();

/// What the three accounting counters grew by while the GPU was at one performance state: the
/// GPU's reference counter (timebase rate), its cycle counter and Murno's state counter.
struct StateGrowth {
  uint64_t reference;
  uint64_t cycles;
  uint64_t murno;
};
/// Samples the three counters with IRQs masked and, while counter accounting is active, charges
/// their growth since the last sample to the current state.
void grenn_accounting_sample();
/// Time accounting: the time spent at a state is added to its entry of the power-state block.
bool grenn_time_accounting();
void grenn_time_accounting_stop();
/// The growth charged to each state since the controller last took it; the controller clears it.
std::span<StateGrowth, abi::kMaxStates> grenn_state_growth();

/// Latches Murno's two energy counters and returns their growth since the last period; the
/// period's snapshot moves on. Call with IRQs masked.
uint64_t grenn_energy_read_period();
/// Latches them into the snapshot of the last event (power management start, power-down).
void grenn_energy_read_event();
/// That snapshot: the two counters.
const uint64_t* grenn_energy_event_pair();
/// Reads both energy counters as the new start of the running period: the time the host held
/// the GPU is not charged to it.
void grenn_energy_rereference();
/// Programs the GPU's power estimator: kind 1 all of it at power-up, 2 the model of a state
/// about to be entered or just entered, 3 the model of the current state each period. Only with
/// energy counters and managed power.
void grenn_estimator_update(uint32_t kind, uint32_t state);

/// Tracks the GPU's busy and idle stretches for the controller.
void grenn_gpu_busy_update(bool active, uint32_t priority);

/// Registered with the kernel's power machine: Murno sleeps and wakes with the coprocessor.
void grenn_rtos_power_callback(void* user, uint32_t old_state, uint32_t new_state);

}  // namespace grenn

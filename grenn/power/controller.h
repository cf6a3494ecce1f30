// The performance-state controller: once a period it measures the GPU's utilisation, asks for a
// state, caps the request with the limiters and realises the result by one state, two adjacent
// states or state 1 and off. Runs on grenn_power.
#pragma once

#include <cstdint>

namespace grenn {

/// One period, when the period timer has fired.
void grenn_pm_period();

/// Closes the period that was running when the GPU went off, `periods` (>= 1) whole periods
/// ago, and catches the controllers up on the periods after it; then selects and applies the
/// target for the period that runs now. Runs in the power-up.
void grenn_pm_close_period(uint32_t periods, uint64_t now);

void grenn_util_controller();
void grenn_host_floor();
/// The period's accounting of the performance states: state and time are what the period
/// leaves, now the moment of the accounting.
void grenn_pm_account_period(uint32_t state, uint64_t time, uint64_t now);
/// The power limiters, each over `periods` periods at once.
void grenn_average_power_limiter(uint32_t periods);
void grenn_window_limiter(uint32_t periods);
void grenn_catch_up_limiter(uint32_t periods);
void grenn_pm_select_target();
void grenn_pm_apply_target();
void grenn_energy_period(uint64_t period_ticks);

/// The sensors' statistics since the last collection, for the host; and their current readings
/// as trace events.
void colth_temperature_collect();
void colth_temperature_trace();

/// The thermal limiter: sensor set-up at power-up, and its step in every period.
void grenn_thermal_setup();
void grenn_thermal_period();
/// The limiter over periods that the GPU spent off, with a cool die as its input; only while the
/// limiter is engaged.
void grenn_thermal_catch_up(uint32_t periods);
/// Arm the SoC-hot alarm on its sensors; arm alarm 0 on the limiter's sensors.
void grenn_thermal_arm_socthot();
void grenn_thermal_arm_limiter();
/// The host changed the sensors' offsets: arm both alarms again.
void grenn_thermal_rearm();

}  // namespace grenn

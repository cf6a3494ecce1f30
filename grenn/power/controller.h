// The performance-state controller: once a period it measures the GPU's utilisation, asks for a
// state, caps the request with the limiters and realises the result by one state, two adjacent
// states or state 1 and off. Runs on grenn_power.
#pragma once

#include <cstdint>

namespace grenn {

/// One period, when the period timer has fired.
void grenn_pm_period();

void grenn_util_controller();
void grenn_host_floor();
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
/// Arm the SoC-hot alarm on its sensors; arm alarm 0 on the limiter's sensors.
void grenn_thermal_arm_socthot();
void grenn_thermal_arm_limiter();
/// The host changed the sensors' offsets: arm both alarms again.
void grenn_thermal_rearm();

}  // namespace grenn

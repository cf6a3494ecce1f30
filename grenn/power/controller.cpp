#include "grenn/power/controller.h"

#include <algorithm>
#include <span>

#include "arch/cpu.h"
#include "grenn/abi/power.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/power/pi_limiter.h"
#include "grenn/power/power.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timer.h"

namespace grenn {
namespace {

constexpr uint32_t kTicksPerMicrosecond = 24;
constexpr uint32_t kReasonFloor = 9;
constexpr uint32_t kReasonHold = 11;
constexpr uint32_t kCodeThermal = 3;
constexpr uint32_t kCodeAveragePower = 8;
constexpr uint32_t kCodeShortfall = 4;
constexpr uint32_t kCodeCapA = 6;
constexpr uint32_t kCodeCapB = 7;
constexpr uint32_t kCodeCatchUp = 1;
constexpr uint32_t kUpdating = 1;
constexpr size_t kBlockBytes = 15720;

abi::PowerStateBlock& block() { return *grenn_state.host.power; }
const abi::HardwareRecord& hardware() { return *grenn_state.host.hardware; }
uint32_t states() { return std::min<uint32_t>(hardware().state_count, abi::kMaxStates - 1); }

std::span<const uint32_t> budgets() {
  return {grenn_state.budgets.data(), static_cast<size_t>(states()) + 1};
}

void go_to(uint32_t state) {
  if (state != block().current) {
    grenn_residency_add();
    grenn_set_pstate(state);
  }
}

void average_power_limiter() {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.power_flag != 0) {
    config.power_flag = 0;
    p.average_power_limiter.target = config.power_target;
    p.average_power_limiter.proportional_gain[0] = config.power_proportional_gain;
    p.average_power_limiter.integral_gain[0] = config.power_integral_gain;
    p.average_power_limiter.output_override = config.power_output_override;
    p.average_power_limiter.result_override = config.power_result_override;
  }
  grenn_pi_limiter(p.average_power_limiter, LimiterKind::kBudget, p.average_power, 1, budgets());
}

void account_period() {
  abi::PowerStateBlock& p = block();
  const uint32_t n = states();
  uint64_t total = 0;
  for (uint32_t s = 1; s <= n; ++s) {
    total += p.state_time[s];
  }
  float average = 0;
  for (uint32_t s = 1; s <= n && total != 0; ++s) {
    average += static_cast<float>(p.state_time[s]) / static_cast<float>(total) *
               static_cast<float>(hardware().frequencies[s]);
  }
  p.average_frequency = average;
  // Without the host's shortfall step, the limit lets every state through.
  p.shortfall_limit = n * 100;
  grenn_trace(531, p.shortfall_limit);
  for (uint32_t s = 0; s <= n; ++s) {
    p.state_time[s] = 0;
  }
}

}  // namespace

void grenn_energy_period(uint64_t period_ticks) {
  abi::PowerStateBlock& p = block();
  const uint32_t n = states();
  if (p.energy_counters != 0 && grenn_power_managed()) {
    uint64_t now = 0;
    uint64_t value = 0;
    {
      ULX_interrupt_guard masked;
      now = grenn_host_time();
      value = grenn_energy_read_period();
    }
    for (uint32_t s = 1; s <= n; ++s) {
      p.history[p.history_index % std::size(p.history)] += p.residency[s];
      p.residency[s] = 0;
    }
    p.energy += static_cast<float>(value) / 100000;
    const auto elapsed = static_cast<uint32_t>(now - p.last_energy_sample);
    p.average_power =
        elapsed != 0 ? static_cast<float>(value * 240) / static_cast<float>(elapsed) : 0;
    value *= 10;
    p.last_energy_sample = now;
    colthStatisticsAdd(0, {}, {value});
    p.energy_units += value;
    grenn_state.host.config->energy = p.energy_units;
    grenn_trace(514, 0, static_cast<uint64_t>(p.energy), elapsed / kTicksPerMicrosecond, value);
    return;
  }
  // Sum the table's power over the residencies first: the history takes them away.
  float sum = 0;
  for (uint32_t s = 1; s <= n; ++s) {
    sum += p.state_power[s] * static_cast<float>(p.residency[s]);
  }
  const uint32_t slot = p.history_index % std::size(p.history);
  for (uint32_t s = 1; s <= n; ++s) {
    p.history[slot] += p.residency[s];
    p.residency[s] = 0;
  }
  const auto value = static_cast<uint64_t>(sum / 24);
  p.energy += static_cast<float>(value) / 1000000;
  p.average_power = period_ticks != 0 ? sum / static_cast<float>(period_ticks) : 0;
  p.last_energy_sample = grenn_host_time();
  colthStatisticsAdd(0, {}, {value});
  p.energy_units += value;
  grenn_state.host.config->energy = p.energy_units;
  grenn_trace(514, 0, static_cast<uint64_t>(p.energy), period_ticks / kTicksPerMicrosecond, value);
}

void grenn_util_controller() {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.util_flag != 0) {
    config.util_flag = 0;
    p.util_target =
        config.utilisation_target != 0 ? config.utilisation_target : p.util_default_target;
    p.util_request_override = config.request_override;
    const auto tau = [](uint32_t value) { return value != 0 ? value : 1; };
    if (config.util_enables[0] != 0) {
      p.util_alpha[0] = (tau(config.util_tau) - 1.0f) / tau(config.util_tau);
      p.util_gain[0] = 1.0f / tau(config.util_tau);
    }
    if (config.util_enables[2] != 0) {
      p.util_integral_gain[0] = config.util_integral_gain;
    }
    if (config.util_enables[4] != 0) {
      p.util_proportional_gain[0] = config.util_proportional_gain;
    }
  }
  uint32_t busy = p.busy_ticks;
  if (p.idle != 0) {
    p.idle_start = p.period_start;
  } else {
    busy += static_cast<uint32_t>(p.period_start - p.busy_start);
    p.busy_start = p.period_start;
  }
  p.busy_ticks = 0;
  const uint32_t length = p.closing_length;
  const uint32_t u = std::min<uint32_t>(length != 0 ? uint64_t{busy} * 100 / length : 0, 100);
  if (!(u <= p.util_target && p.util_request <= p.util_floor)) {
    p.util_hold = 0;
    p.util_last = u;
    const float y =
        grenn_filter(p.util_filtered, static_cast<float>(u), p.util_alpha[0], p.util_gain[0], 1);
    const float target = static_cast<float>(p.util_target);
    const float error = y - target;
    const float integral = std::clamp(p.util_integral + p.util_integral_gain[0] * error,
                                      p.util_bounds[0], p.util_bounds[1]);
    float output = std::clamp(
        integral + p.util_proportional_gain[0] * (y - (target - static_cast<float>(p.util_offset))),
        p.util_bounds[0], p.util_bounds[1]);
    if (p.util_output_override != 0) {
      output = p.util_output_override;
    }
    p.util_filtered = y;
    p.util_error = error;
    p.util_integral = integral;
    p.util_output = output;
  }
  p.util_request =
      p.util_request_override != 0
          ? p.util_request_override
          : p.util_floor + static_cast<uint32_t>(std::max(0.0f, p.util_output) * p.util_scale);
  if (p.util_request == p.util_floor) {
    p.util_hold = 2;
    p.util_last = u;
    p.util_filtered = static_cast<float>(p.util_target);
    p.util_error = p.util_integral = p.util_output = 0;
  }
  grenn_trace(541, u, static_cast<uint64_t>(p.util_filtered), p.util_target,
              static_cast<uint64_t>(p.util_output));
}

void grenn_host_floor() {
  abi::PowerStateBlock& p = block();
  const abi::ConfigBlock& config = *grenn_state.host.config;
  p.floor_value = config.floor_value;
  p.floor_override = config.floor_override;
  uint32_t floor = p.floor_override;
  if (floor == 0) {
    const uint32_t n = states();
    const float e = p.floor_reference != 0
                        ? static_cast<float>(p.floor_scale) *
                              (static_cast<float>(p.floor_value) / p.floor_reference)
                        : 0;
    const auto& table = grenn_state.frequencies;
    uint32_t s = n;
    while (s > 0 && static_cast<float>(table[s]) > e) {
      --s;
    }
    // At the top state there is no next entry to interpolate towards.
    floor =
        s >= n ? n * 100
               : s * 100 + (table[s + 1] != table[s]
                                ? static_cast<uint32_t>((e - table[s]) * 100 /
                                                        static_cast<float>(table[s + 1] - table[s]))
                                : 0);
    floor = std::clamp(floor, static_cast<uint32_t>(p.floor_bounds[0]),
                       std::max(static_cast<uint32_t>(p.floor_bounds[0]),
                                static_cast<uint32_t>(p.floor_bounds[1])));
  }
  p.floor = floor;
  grenn_trace(533, p.floor_value, floor);
}

void grenn_pm_select_target() {
  abi::PowerStateBlock& p = block();
  const abi::ConfigBlock& config = *grenn_state.host.config;
  uint32_t a = p.util_request;
  uint32_t reason = p.util_hold == 1 ? kReasonHold : 0;
  p.request = a;
  if (a < p.floor) {
    reason = kReasonFloor;
    a = p.floor;
  }
  uint32_t cap = p.catch_up.result;
  uint32_t code = kCodeCatchUp;
  const auto apply = [&](uint32_t value, uint32_t limiter) {
    if (value <= cap) {
      cap = value;
      code = limiter;
    }
  };
  if (p.limiter_engaged != 0) {
    apply(p.thermal.result, kCodeThermal);
  }
  apply(p.average_power_limiter.result, kCodeAveragePower);
  if (p.catch_up.result_override == 0) {
    apply(p.shortfall_limit, kCodeShortfall);
    if (config.cap_a != 0) {
      apply(config.cap_a, kCodeCapA);
    }
    if (config.cap_b != 0) {
      apply(config.cap_b, kCodeCapB);
    }
    grenn_trace(522, config.cap_b, config.cap_a);
  }
  p.request_reason = reason;
  p.limiter_code = code;
  p.limiter_value = cap;
  uint32_t t = std::min(a, cap);
  p.target_reason = cap < a ? code : reason;
  if (config.host_maximum != 0 && config.host_maximum < t) {
    t = config.host_maximum;
    p.target_reason = 0;
  }
  p.target = t;
  p.mode = t >= 100 && t % 100 == 0 ? 0 : t < 100 ? 2 : 1;
  p.lower = t / 100;
  p.upper = p.lower + (p.mode != 0 ? 1 : 0);
  p.state = abi::kPowerRunning;
  p.share = 1.0f;
  p.off_time = 0;
  p.upper_due = 0;
  p.upper_entered = 0;
  p.selected = 0;
}

void grenn_pm_apply_target() {
  abi::PowerStateBlock& p = block();
  const uint64_t now = grenn_host_time();
  const uint64_t length = p.period_end - p.period_start;
  switch (p.mode) {
    case 0:
      grenn_power_cancel_alternation();
      return go_to(std::max<uint32_t>(p.lower, 1));
    case 1: {
      const float share = static_cast<float>(p.target % 100) / 100;
      p.share = share;
      p.upper_due =
          p.period_start + static_cast<uint64_t>((1 - share) * static_cast<float>(length));
      if (now < p.upper_due) {
        p.state = abi::kPowerAlternating;
        grenn_power_arm_alternation(p.upper_due);
        return go_to(std::max<uint32_t>(p.lower, 1));
      }
      p.selected = 1;
      return go_to(p.upper);
    }
    default: {
      grenn_power_cancel_alternation();
      const float share = static_cast<float>(p.target) / 100;
      p.share = share;
      const uint32_t fixed = grenn_state.config.fixed_off_time;
      const uint64_t m = fixed != 0
                             ? uint64_t{fixed} * kTicksPerMicrosecond
                             : static_cast<uint64_t>((1 - share) * static_cast<float>(length));
      const uint64_t e = now - p.period_start;
      if (e < m) {
        p.off_time = static_cast<uint32_t>(m - e);
        if (p.off_phase == 0) {
          p.off_phase = 1;
          p.off_phase_start = p.period_start;
          grenn_event_raise(grenn_interrupt, events::interrupt::kStopForSleep);
          grenn_event_raise(grenn_background, events::background::kPowerDownRequested);
        }
        p.state = abi::kPowerOnPhase;
        return;
      }
      p.selected = 1;
      return go_to(p.upper);
    }
  }
}

void grenn_pm_period() {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  {
    ULX_interrupt_guard masked;
    const uint64_t now = grenn_host_time();
    p.previous_period_start = p.period_start;
    p.period_start = now;
    config.update_counter |= kUpdating;
    p.closing_length = static_cast<uint32_t>(now - p.previous_period_start);
  }
  grenn_residency_add();
  account_period();
  colth_temperature_collect();
  grenn_energy_period(p.closing_length);
  average_power_limiter();
  grenn_util_controller();
  grenn_host_floor();
  grenn_thermal_period();
  grenn_trace(520, p.util_request, p.catch_up.result, p.shortfall_limit,
              static_cast<uint64_t>(p.die_temperature));
  ULX_cache_clean(&p, kBlockBytes);
  p.period_end = p.period_start + p.period;
  grenn_estimator_update(3, p.current);
  grenn_pm_select_target();
  grenn_trace(527, p.target_reason, p.target, p.period_start, p.period_end);
  arch::DataSyncBarrier();
  config.update_counter = (config.update_counter + 2) & ~kUpdating;
  grenn_pm_apply_target();
  grenn_power_arm_period(p.period_end);
}

}  // namespace grenn

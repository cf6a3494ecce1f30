// The controller's period: the order of its steps once a period, and the catch-up after a
// power-down that outlasted whole periods. While a period's results are written the update counter
// is odd, and it moves on by two for each period done, so that the host reads a whole period or
// reads again.

#include "grenn/power/controller.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "arch/cpu.h"
#include "grenn/abi/config.h"
#include "grenn/abi/power.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"

namespace grenn {
namespace {

constexpr uint32_t kResetAfterPeriods = 5;
constexpr uint32_t kUpdating = 1;
constexpr size_t kBlockBytes = 15720;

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

namespace {

void begin_update(abi::ConfigBlock& config) { config.update_counter |= kUpdating; }

/// Done with `periods` periods: the host may read the controllers again.
void end_update(abi::ConfigBlock& config, uint32_t periods) {
  arch::DataSyncBarrier();
  config.update_counter = (config.update_counter + 2 * periods) & ~kUpdating;
}

void select_target_traced() {
  abi::PowerStateBlock& p = block();
  grenn_pm_select_target();
  grenn_trace(527, p.target_reason, p.target, p.period_start, p.period_end);
}

/// The utilisation controller as it stands at its floor, after a long time off.
void util_reset(abi::PowerStateBlock& p) {
  p.util_filtered = static_cast<float>(p.util_target);
  p.util_error = p.util_integral = p.util_output = 0;
  p.util_request = p.util_request_override != 0 ? p.util_request_override : p.util_floor;
}

/// The periods after the first one that the GPU spent off: no power and a cool die.
void catch_up(abi::PowerStateBlock& p, abi::ConfigBlock& config, uint32_t periods, uint32_t d) {
  p.average_power = 0;
  begin_update(config);
  if (p.window_enable == 0) {
    grenn_catch_up_limiter(d);
  }
  p.measured_frequency = 0;
  memset(p.reserved14, 0, sizeof p.reserved14);
  p.shortfall_limit = states() * 100;
  grenn_trace(531, 0, 0, 0, p.shortfall_limit);
  grenn_average_power_limiter(d);
  grenn_window_limiter(d);
  p.util_last = 0;
  if (periods > kResetAfterPeriods) {
    util_reset(p);
  }
  grenn_thermal_catch_up(d);
  ULX_cache_clean(&p, kBlockBytes);
  end_update(config, d);
}

}  // namespace

void grenn_pm_period() {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  uint64_t now = 0;
  {
    ULX_interrupt_guard masked;
    now = grenn_host_time();
    p.previous_period_start = p.period_start;
    p.period_start = now;
    begin_update(config);
    p.closing_length = static_cast<uint32_t>(now - p.previous_period_start);
  }
  grenn_residency_add();
  grenn_pm_account_period(p.current, now, now);
  colth_temperature_collect();
  grenn_energy_period(p.closing_length);
  grenn_average_power_limiter(1);
  grenn_window_limiter(1);
  grenn_util_controller();
  grenn_host_floor();
  grenn_thermal_period();
  grenn_trace(520, p.util_request, p.catch_up.result, p.shortfall_limit,
              static_cast<uint64_t>(p.die_temperature));
  ULX_cache_clean(&p, kBlockBytes);
  p.period_end = p.period_start + p.period;
  grenn_estimator_update(3, p.current);
  select_target_traced();
  end_update(config, 1);
  grenn_pm_apply_target();
  grenn_power_arm_period(p.period_end);
}

void grenn_pm_close_period(uint32_t periods, uint64_t now) {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  // The period that was running when the GPU went off, closed as an ordinary one.
  p.previous_period_start = p.period_start;
  p.period_start += p.period;
  p.closing_length = p.period;
  begin_update(config);
  grenn_pm_account_period(0, now, now);
  grenn_util_controller();
  grenn_host_floor();
  p.last_energy_sample = now - p.closing_length;
  grenn_energy_period(p.closing_length);
  grenn_average_power_limiter(1);
  grenn_window_limiter(1);
  grenn_thermal_period();
  ULX_cache_clean(&p, kBlockBytes);
  end_update(config, 1);
  std::span<StateGrowth, abi::kMaxStates> growth = grenn_state_growth();
  std::fill(growth.begin(), growth.end(), StateGrowth{});

  const uint32_t d = periods - 1;
  if (d > 0) {
    catch_up(p, config, periods, d);
  }
  p.period_start += uint64_t{d} * p.period;
  p.previous_period_start = p.period_start - p.period;
  p.period_end = p.period_start + p.period;
  if (p.period_end >= now) {
    select_target_traced();
    grenn_gpu_busy_update(true, 0);
    grenn_pm_apply_target();
  }
}

}  // namespace grenn

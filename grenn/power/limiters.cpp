// The power limiters that cap the performance request: the average-power limiter, the windowed
// limiter (a set of window filters of the period's power, each with its own limit, followed by a
// PI stage that holds the power at the tightest limit that is exceeded) and the catch-up limiter
// that stands in for them while the GPU was off. Each keeps its state in the power-state block;
// the host's new parameters arrive through flag words of the configuration block.
//
// Runs on grenn_power, or on the thread that runs a power-up.

#include <algorithm>
#include <cstring>

#include "grenn/abi/config.h"
#include "grenn/abi/power.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/power/controller.h"
#include "grenn/power/pi_limiter.h"
#include "grenn/power/power_internal.h"

namespace grenn {
namespace {

constexpr uint32_t kTicksPerMillisecond = 24'000;

/// A first-order filter with time constant `tau` periods.
struct Filter {
  float alpha;
  float gain;
};
Filter filter_of(uint32_t tau) {
  const float t = static_cast<float>(std::max<uint32_t>(tau, 1));
  return {(t - 1) / t, 1 / t};
}

void copy_window_parameters(abi::PowerStateBlock& p, abi::ConfigBlock& config) {
  // The host's records hold four windows; a larger count would read the words after them.
  const uint32_t count = std::min<uint32_t>(config.window_count, abi::kHostWindows);
  grenn_log("Window limiter: new values, %u windows", count);
  p.window_count = count;
  for (uint32_t w = 0; w < count; ++w) {
    const abi::WindowLimit& host = config.windows[w];
    abi::WindowFilter& window = p.windows[w];
    const Filter f = filter_of(host.tau);
    window.alpha = f.alpha;
    window.gain = f.gain;
    window.max_periods = 4 * std::max<uint32_t>(host.tau, 1);
    window.limit = host.limit;
    window.threshold = host.threshold;
    window.filtered = 0;
  }
  const Filter output = filter_of(config.window_output_tau);
  p.window_alpha = output.alpha;
  p.window_gain = output.gain;
  p.window_max_periods = 4 * std::max<uint32_t>(config.window_output_tau, 1);
  p.window_filtered = 0;

  abi::PiLimiter& stage = p.window_stage;
  const Filter second = filter_of(config.window_tau);
  stage.alpha[0] = second.alpha;
  stage.gain[0] = second.gain;
  stage.max_periods = 4 * std::max<uint32_t>(config.window_tau, 1);
  stage.integral_gain[0] = config.window_integral_gain;
  stage.proportional_gain[0] = config.window_proportional_gain;
  stage.minimum = config.window_minimum;
  stage.filtered = 0;
  // The second stage's time constant in milliseconds.
  stage.scale = p.period / kTicksPerMillisecond * config.window_tau;
}

}  // namespace

void grenn_average_power_limiter(uint32_t periods) {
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
  grenn_pi_limiter(p.average_power_limiter, LimiterKind::kBudget, p.average_power, periods,
                   budgets());
}

void grenn_window_limiter(uint32_t periods) {
  abi::PowerStateBlock& p = block();
  if (p.window_enable == 0) {
    return;
  }
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.window_flag != 0) {
    config.window_flag = 0;
    copy_window_parameters(p, config);
  }
  const float x = p.average_power;
  p.window_host_no_limit = config.window_no_limit;

  // The tightest limit among the windows whose filtered power is past its threshold.
  uint32_t limit = p.window_no_limit;
  uint32_t chosen = 0;
  const uint32_t count = std::min<uint32_t>(p.window_count, abi::kPowerWindows);
  for (uint32_t w = 0; w < count; ++w) {
    abi::WindowFilter& window = p.windows[w];
    window.filtered = grenn_filter(window.filtered, x, window.alpha, window.gain,
                                   std::min(periods, window.max_periods));
    if (window.filtered > static_cast<float>(window.threshold) && window.limit < limit) {
      limit = window.limit;
      chosen = w + 1;
    }
  }
  p.window_limit = limit;
  p.window_chosen = chosen;

  // The chosen limit is smoothed, so that a window crossing its threshold eases the cap in.
  const uint32_t m = std::min(limit, p.window_host_no_limit);
  p.window_filtered = grenn_filter(p.window_filtered, static_cast<float>(m), p.window_alpha,
                                   p.window_gain, std::min(periods, p.window_max_periods));
  abi::PiLimiter& stage = p.window_stage;
  stage.target = config.window_override != 0 ? config.window_override
                                             : static_cast<uint32_t>(p.window_filtered);
  stage.result_override = config.window_result_override;
  grenn_pi_limiter(stage, LimiterKind::kBudget, x, periods, budgets());

  const auto filtered_input = static_cast<uint32_t>(stage.filtered);
  config.window_input = filtered_input;
  colthStatisticsAdd(
      9,
      {static_cast<uint32_t>(p.windows[0].filtered), static_cast<uint32_t>(p.windows[1].filtered),
       static_cast<uint32_t>(p.windows[2].filtered), static_cast<uint32_t>(p.windows[3].filtered),
       static_cast<uint32_t>(p.windows[4].filtered), filtered_input},
      {});
  grenn_trace(521, stage.target, static_cast<uint64_t>(x), filtered_input, stage.result);
}

void grenn_catch_up_limiter(uint32_t periods) {
  abi::PowerStateBlock& p = block();
  grenn_pi_limiter(p.catch_up, LimiterKind::kCatchUp, 0, periods, budgets());
}

}  // namespace grenn

// The performance target of a period. The utilisation controller turns the period's busy share
// into a request, the host's floor raises it, the limiters cap it, and the target that results is
// realised by one state, two adjacent states (mode 1) or state 1 and off (mode 2). A target is in
// hundredths of a state: 250 is half the period at state 2 and half at state 3.

#include <algorithm>
#include <bit>

#include "base/arithmetic.h"
#include "grenn/abi/config.h"
#include "grenn/abi/power.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/power/controller.h"
#include "grenn/power/pi_limiter.h"
#include "grenn/power/power_internal.h"

namespace grenn {
namespace {

// The reasons end up in request_reason and the codes in limiter_code, while target_reason can hold
// a value of either group or 0. A new constant therefore needs a number that neither group uses.
constexpr uint32_t kReasonFloor = 9;
constexpr uint32_t kReasonHold = 11;
constexpr uint32_t kCodeThermal = 3;
constexpr uint32_t kCodeAveragePower = 8;
constexpr uint32_t kCodeShortfall = 4;
constexpr uint32_t kCodeCapA = 6;
constexpr uint32_t kCodeCapB = 7;
constexpr uint32_t kCodeCatchUp = 1;
constexpr uint32_t kCodeWindowed = 2;

// Time is charged to the old state before the new one is set, because grenn_residency_add works on
// the state being left. Swapping the two calls would book the elapsed ticks to the wrong state.
// Asking for the current state does nothing.
void go_to(uint32_t state) {
  if (state != block().current) {
    grenn_residency_add();
    grenn_set_pstate(state);
  }
}

}  // namespace

namespace {

void copy_util_parameters(abi::PowerStateBlock& p, abi::ConfigBlock& config) {
  // Cleared before the words are read, so that a flag set again during the copy is still seen at
  // the next period.
  config.util_flag = 0;
  p.util_target =
      config.utilisation_target != 0 ? config.utilisation_target : p.util_default_target;
  p.util_request_override = config.request_override;
  // Each tunable has its own enable word, and one that is not enabled keeps the value it had.
  const auto enabled = [&](unsigned item) { return config.util_enables[item] != 0; };
  const auto set_tau = [&](unsigned set, uint32_t value) {
    // The two weights add up to one: a tau of 4 gives 0.75 for the old value and 0.25 for the new.
    // A tau of 0 counts as 1, which avoids the division by zero.
    const float tau = static_cast<float>(value != 0 ? value : 1);
    p.util_alpha[set] = (tau - 1) / tau;
    p.util_gain[set] = 1 / tau;
  };
  if (enabled(0)) {
    set_tau(0, config.util_tau);
  }
  if (enabled(1)) {
    set_tau(1, config.util_tau_alternate);
  }
  if (enabled(2)) {
    p.util_integral_gain[0] = config.util_integral_gain;
  }
  if (enabled(3)) {
    p.util_integral_gain[1] = config.util_integral_gain_alternate;
  }
  if (enabled(4)) {
    p.util_proportional_gain[0] = config.util_proportional_gain;
  }
  if (enabled(5)) {
    p.util_proportional_gain[1] = config.util_proportional_gain_alternate;
  }
  if (enabled(6)) {
    p.util_alternate = config.util_alternate;
  }
}

/// The busy share of the period being closed, in percent, before it is capped at 100.
uint32_t period_utilisation(abi::PowerStateBlock& p) {
  // The caller must already have moved period_start to the end of the period being closed. A
  // stretch still running is split there: the part before it counts now, the rest next time. With
  // 100000 busy ticks, a stretch begun 50000 ticks before the boundary and a length of 200000, the
  // result is 75.
  uint32_t busy = p.busy_ticks;
  if (p.idle != 0) {
    p.idle_start = p.period_start;
  } else {
    busy += static_cast<uint32_t>(p.period_start - p.busy_start);
    p.busy_start = p.period_start;
  }
  p.busy_ticks = 0;
  const uint32_t length = p.closing_length;
  // Widened before the multiplication, as 32 bits would overflow beyond about 42.9 million busy
  // ticks, or 1.8 seconds.
  return static_cast<uint32_t>(base::DivideOrZero(uint64_t{busy} * 100, length));
}

/// One step of the utilisation filter and the PI terms after it; false when the step was
/// refused and nothing is stored.
bool util_step(abi::PowerStateBlock& p, uint32_t u) {
  // The second gain set serves a falling load only: the new share must lie below the filtered
  // value yet not below the threshold.
  const unsigned set = p.util_alternate != 0 && p.util_filtered > static_cast<float>(u) &&
                               u >= p.util_alternate_threshold
                           ? 1
                           : 0;
  const float alpha = p.util_alpha[set];
  const float gain = p.util_gain[set];
  const float ki = p.util_integral_gain[set];
  const float kp = p.util_proportional_gain[set];
  const auto store_gains = [&] {
    p.util_used[0] = alpha;
    p.util_used[1] = gain;
    p.util_used[2] = ki;
    p.util_used[3] = kp;
  };
  // This is the reason left by the latest grenn_pm_select_target, so a floor or hold there changes
  // how the next step here behaves.
  const bool raised = p.request_reason != 0;
  if (!raised) {
    store_gains();
  }
  // The host may ask for several filter steps a period; a count below one is one step.
  const uint32_t steps = raised || p.util_steps < 1 ? 1 : static_cast<uint32_t>(p.util_steps);
  const float y = grenn_filter(p.util_filtered, static_cast<float>(u), alpha, gain, steps);
  const float target = static_cast<float>(p.util_target);
  const float error = y - target;
  // Clamping the integral itself keeps it from growing without limit while the error persists. The
  // offset moves only the proportional term. With target 80, offset 5, y 90, ki 0.1, kp 1 and an
  // old integral of 10, the integral becomes 11 and the output 11 + 15 = 26, if the bounds allow
  // it.
  const float integral =
      std::clamp(p.util_integral + ki * error, p.util_bounds[0], p.util_bounds[1]);
  float output = std::clamp(integral + kp * (y - (target - static_cast<float>(p.util_offset))),
                            p.util_bounds[0], p.util_bounds[1]);
  // The override replaces the output after the clamp, so the bounds do not apply to it; the filter
  // and the integral still advance.
  if (p.util_output_override != 0) {
    output = p.util_output_override;
  }
  // After the request was raised to the floor or held, the controller only lets it rise.
  if (raised) {
    if (output < p.util_output) {
      return false;
    }
    store_gains();
  }
  p.util_filtered = y;
  p.util_error = error;
  p.util_integral = integral;
  p.util_output = output;
  return true;
}

}  // namespace

void grenn_util_controller() {
  abi::PowerStateBlock& p = block();
  abi::ConfigBlock& config = *grenn_state.host.config;
  if (config.util_flag != 0) {
    copy_util_parameters(p, config);
  }
  const uint32_t measured = period_utilisation(p);
  const uint32_t u = std::min<uint32_t>(measured, 100);
  // The step is skipped when the load is within the target and the request is already no higher
  // than the controller's floor, since there is nothing left to lower.
  if (!(u <= p.util_target && p.util_request <= p.util_floor)) {
    p.util_hold = 0;
    p.util_last = u;
    if (!util_step(p, u)) {
      return;
    }
  }
  if (p.util_request_override != 0) {
    p.util_request = p.util_request_override;
  } else {
    // Computed signed because a negative output can take the sum below zero. Floor 100, output 2.5
    // and scale 50 give 225; an output of -3 gives -50, stored as 0.
    const auto request =
        static_cast<int64_t>(p.util_floor) + static_cast<int64_t>(p.util_output * p.util_scale);
    p.util_request = static_cast<uint32_t>(std::max<int64_t>(request, 0));
  }
  // Back at the floor, the controller restarts from neutral, so the next rise carries no old
  // integral. The product above is truncated, so an output worth less than one hundredth of a
  // state also ends here.
  if (p.util_request == p.util_floor) {
    p.util_hold = 2;
    p.util_last = u;
    p.util_filtered = static_cast<float>(p.util_target);
    p.util_error = p.util_integral = p.util_output = 0;
  }
  grenn_trace(541, measured, std::bit_cast<uint32_t>(p.util_filtered), p.util_target,
              static_cast<uint64_t>(static_cast<int64_t>(p.util_output)));
}

void grenn_host_floor() {
  abi::PowerStateBlock& p = block();
  const abi::ConfigBlock& config = *grenn_state.host.config;
  p.floor_value = config.floor_value;
  p.floor_override = config.floor_override;
  // A non-zero override is taken as is and skips the bounds below.
  uint32_t floor = p.floor_override;
  if (floor == 0) {
    const uint32_t n = states();
    const float e = p.floor_reference != 0
                        ? static_cast<float>(p.floor_scale) *
                              (static_cast<float>(p.floor_value) / p.floor_reference)
                        : 0;
    const auto& table = grenn_state.frequencies;
    // Finds the highest state whose frequency does not exceed e, then adds the fraction of the way
    // to the next one. With 400 at state 2, 600 at state 3 and e at 450, the floor is 200 + 25 =
    // 225.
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
    // The inner max keeps the upper bound from falling below the lower one, a case in which
    // std::clamp is undefined.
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
    // On a tie the limiter applied later gives its code, so the order of the calls below matters.
    if (value <= cap) {
      cap = value;
      code = limiter;
    }
  };
  const bool windowed = p.window_enable != 0;
  if (windowed) {
    apply(p.window_stage.result, kCodeWindowed);
  }
  if (p.limiter_engaged != 0) {
    apply(p.thermal.result, kCodeThermal);
  }
  apply(p.average_power_limiter.result, kCodeAveragePower);
  // An override of the catch-up result, or of the windowed one while that is enabled, also sets
  // aside the shortfall limit and both host caps.
  if (p.catch_up.result_override == 0 && (!windowed || p.window_stage.result_override == 0)) {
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
  // A limiter is named only if it really lowered the target. Request 250, floor 300 and a lowest
  // cap of 280 give target 280 with the limiter's code, while request_reason still says floor.
  p.target_reason = cap < a ? code : reason;
  if (config.host_maximum != 0 && config.host_maximum < t) {
    t = config.host_maximum;
    p.target_reason = 0;
  }
  p.target = t;
  // 300 gives mode 0 with both states 3, 275 gives mode 1 with states 2 and 3, and 40 gives mode 2
  // with states 0 and 1.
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
      // The lower state comes first. For target 275 and a period of 240000 ticks the upper state
      // is due 60000 ticks after the start; if that time has passed, it is entered at once.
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
      // The off part comes first, and time already gone is deducted: target 40 over 240000 ticks
      // gives 144000, and 4000 ticks into the period 140000 remain. A fixed off time is in
      // microseconds and replaces the share here.
      const uint64_t m = fixed != 0
                             ? uint64_t{fixed} * kTicksPerMicrosecond
                             : static_cast<uint64_t>((1 - share) * static_cast<float>(length));
      const uint64_t e = now - p.period_start;
      if (e < m) {
        p.off_time = static_cast<uint32_t>(m - e);
        // The events are raised once per off phase; a further call during it only renews off_time.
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

}  // namespace grenn

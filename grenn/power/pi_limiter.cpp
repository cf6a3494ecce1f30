/*
 * Turns a measured value into a cap on the performance request, expressed in hundredths of a
 * state. Each call of grenn_pi_limiter filters the input over the elapsed periods, feeds the
 * distance from the target into a clamped proportional and integral sum, and maps that output
 * through the budget table, or scales it for the catch-up kind. The filtered value and the
 * integral live in the caller's limiter block and carry over from call to call, so each limiter
 * needs a block of its own.
 */
#include "grenn/power/pi_limiter.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "grenn/core/host_rings.h"

namespace grenn {

// Two periods with alpha 0.75, gain 0.25, input 100 and previous 0 give 43.75, the same as
// stepping 25 and then 43.75. Zero periods return the previous value.
float grenn_filter(float previous, float input, float alpha, float gain, uint32_t periods) {
  if (periods == 1) {
    return gain * input + alpha * previous;
  }
  const float decay = std::pow(alpha, static_cast<float>(periods));
  if (input == 0) {
    return decay * previous;
  }
  if (alpha == 1) {
    // A filter that never forgets: the series is k equal terms.
    return previous + gain * input * static_cast<float>(periods);
  }
  // k steps of the filter with the same input, in one: a geometric series.
  return gain * input * (1 - decay) / (1 - alpha) + decay * previous;
}

// A larger output gives a smaller cap. With budgets {0, 40, 100} and an output of 30 out of 100, p
// is 70, which lies halfway between 40 and 100, so the result is 150.
uint32_t grenn_budget_mapping(float v, float full_scale, std::span<const uint32_t> budgets) {
  const float percent = full_scale != 0 ? std::floor(v * 100 / full_scale) : 0;
  // Past full scale the limit is at its hardest; a negative output limits nothing.
  const uint32_t p = percent >= 100 ? 0 : percent <= 0 ? 100 : 100 - static_cast<uint32_t>(percent);
  if (budgets.size() < 2) {
    return 0;
  }
  // Searches from the top interval down, so the highest matching state wins; a p below the first
  // budget gives 0.
  for (size_t s = budgets.size() - 1; s-- > 0;) {
    if (budgets[s] <= p) {
      const uint32_t span = budgets[s + 1] - budgets[s];
      const uint32_t fraction = base::DivideOrZero((p - budgets[s]) * 100, span);
      return static_cast<uint32_t>(s) * 100 + fraction;
    }
  }
  return 0;
}

uint32_t grenn_pi_limiter(abi::PiLimiter& limiter, LimiterKind kind, float x, uint32_t periods,
                          std::span<const uint32_t> budgets) {
  limiter.last_input = static_cast<uint32_t>(x);
  const unsigned set =
      limiter.alternate != 0 && x < limiter.filtered && x >= limiter.alternate_threshold ? 1 : 0;
  const float alpha = limiter.alpha[set];
  const float gain = limiter.gain[set];
  const float ki = limiter.integral_gain[set];
  const float kp = limiter.proportional_gain[set];
  limiter.used[0] = alpha;
  limiter.used[1] = gain;
  limiter.used[2] = ki;
  limiter.used[3] = kp;

  // Caps the steps credited after a long gap.
  const uint32_t k = std::min(periods, limiter.max_periods);
  const float f = grenn_filter(limiter.filtered, x, alpha, gain, k);
  limiter.filtered = f;
  const float lower = limiter.bounds[0];
  const float upper = limiter.bounds[1];
  const auto target = static_cast<float>(limiter.target);
  limiter.error = f - target;
  // Clamping the stored integral keeps a long excess from building up a sum that would take as
  // long to unwind.
  limiter.integral = std::clamp(limiter.integral + ki * limiter.error, lower, upper);
  limiter.output = std::clamp(
      limiter.integral + kp * (f - (target - static_cast<float>(limiter.offset))), lower, upper);
  // Zero means no override. The integral above is updated regardless, so the loop goes on from a
  // live value when the override ends.
  if (limiter.output_override != 0) {
    limiter.output = limiter.output_override;
  }
  if (limiter.result_override != 0) {
    limiter.result = limiter.result_override;
  } else if (kind == LimiterKind::kCatchUp) {
    float scale = 0;
    static_assert(sizeof scale == sizeof limiter.scale);
    // The field's bits are copied as a float, not converted from an integer.
    __builtin_memcpy(&scale, &limiter.scale, sizeof scale);
    limiter.result = static_cast<uint32_t>(limiter.output * scale) + limiter.catch_up_minimum;
  } else {
    // std::clamp needs ordered bounds; if maximum is below minimum, minimum wins.
    limiter.result = std::clamp(grenn_budget_mapping(limiter.output, upper, budgets),
                                limiter.minimum, std::max(limiter.minimum, limiter.maximum));
  }
  grenn_trace(535, limiter.target, static_cast<uint64_t>(f), limiter.result);
  return limiter.result;
}

}  // namespace grenn

// The PI limiter that the catch-up, average-power, windowed and thermal limiters share: a
// first-order filter of the input, a clamped integral and a proportional term, and a result
// that maps the output onto the performance states' budget table.
//
// Runs on grenn_power, or on the thread that runs a power transition.
#pragma once

#include <cstdint>
#include <span>

#include "grenn/abi/power.h"

namespace grenn {

/// The filter over `periods` periods at once: k = 1 is one step; for more, the closed form of k
/// steps with a constant input.
float grenn_filter(float previous, float input, float alpha, float gain, uint32_t periods);

/// Which limiter: they differ in how the output becomes a result.
enum class LimiterKind { kCatchUp, kBudget };

/// One period of `limiter` with input `x`; returns its result in centi-states.
uint32_t grenn_pi_limiter(abi::PiLimiter& limiter, LimiterKind kind, float x, uint32_t periods,
                          std::span<const uint32_t> budgets);

/// Maps a value v of full scale F onto the budget table: p = 100 - floor(v x 100 / F) percent of
/// the budget, then the state whose budget is the highest not above p, and the fraction to the
/// next. An output above full scale gives p = 0, the hardest limit.
uint32_t grenn_budget_mapping(float v, float full_scale, std::span<const uint32_t> budgets);

}  // namespace grenn

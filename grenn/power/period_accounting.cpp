// What a controller period shows of the performance states: the time spent at each, the GPU
// frequency actually reached (its cycle counter against the reference counter, which runs at the
// timebase's rate), and from these the frequency-shortfall limit, which holds the target back
// when the GPU did not reach the frequency of the states it was given.
//
// Runs on grenn_power, or on the thread that runs a power-up.

#include <algorithm>

#include "base/arithmetic.h"
#include "grenn/abi/config.h"
#include "grenn/abi/power.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/power/controller.h"
#include "grenn/power/power_internal.h"

namespace grenn {
namespace {

// The measured frequency is given a margin, so that a GPU at its state's frequency is not taken
// for one that fell short.
constexpr float kMeasuredMargin = 1.01f;
constexpr uint32_t kNoShortfallStep = 0xffffffff;

/// Murno's counter per reference tick at `state`, in units of 1/10000.
uint32_t murno_ratio(const StateGrowth& growth) {
  return growth.reference != 0 ? static_cast<uint32_t>(10000.0 * static_cast<double>(growth.murno) /
                                                       static_cast<double>(growth.reference))
                               : 0;
}

/// The frequency reached over the states' counters, in MHz with the margin; clears them.
uint32_t measure_frequency(const abi::PowerStateBlock& p) {
  const std::span<StateGrowth, abi::kMaxStates> growth = grenn_state_growth();
  uint32_t references = 0;
  uint32_t cycles = 0;
  for (const StateGrowth& g : growth) {
    if (g.reference != 0) {
      references += static_cast<uint32_t>(g.reference);
      cycles += kTicksPerMicrosecond * static_cast<uint32_t>(g.cycles);
    }
  }
  const uint32_t lower = std::clamp<uint32_t>(p.lower, 1, abi::kMaxStates - 1);
  const uint32_t upper = std::min<uint32_t>(p.upper, abi::kMaxStates - 1);
  colthStatisticsAdd(13, {lower, murno_ratio(growth[lower]), upper, murno_ratio(growth[upper])},
                     {});
  std::fill(growth.begin(), growth.end(), StateGrowth{});
  const uint32_t mhz = base::DivideOrZero(cycles, references);
  return static_cast<uint32_t>(static_cast<float>(mhz) * kMeasuredMargin);
}

/// The frequency the period's time at each state should have given, in MHz.
float average_frequency(const abi::PowerStateBlock& p, uint32_t n) {
  uint64_t total = 0;
  for (uint32_t s = 1; s <= n; ++s) {
    total += p.state_time[s];
  }
  float average = 0;
  for (uint32_t s = 1; s <= n && total != 0; ++s) {
    average += static_cast<float>(p.state_time[s]) / static_cast<float>(total) *
               static_cast<float>(hardware().frequencies[s]);
  }
  return average;
}

}  // namespace

void grenn_pm_account_period(uint32_t state, uint64_t time, uint64_t now) {
  abi::PowerStateBlock& p = block();
  const uint32_t n = states();
  if (state != 0) {
    grenn_accounting_sample();
    if (grenn_time_accounting() && state < abi::kMaxStates) {
      p.state_time[state] += time - p.last_change;
    }
  }
  p.last_change = now;
  if (p.current == 0) {
    grenn_time_accounting_stop();
  }
  const uint32_t h = measure_frequency(p);
  p.measured_frequency = h;
  const float l = average_frequency(p, n);
  p.average_frequency = l;

  const uint32_t top = n * 100;
  if (grenn_state.host.config->shortfall_enable == 0) {
    p.shortfall_limit = top;
    grenn_trace(531, h, static_cast<uint64_t>(l), kNoShortfallStep, top);
  } else {
    // Short of the state below the period's upper one: drop a whole state; short of the
    // period's own average: hold at the upper state; otherwise climb back a state a period.
    const uint32_t u = std::clamp<uint32_t>(p.upper, 1, n);
    const uint32_t o = grenn_state.frequencies[u - 1];
    uint32_t limit = 0;
    if (h < o) {
      limit = (u - 1) * 100;
    } else if (static_cast<float>(h) < l) {
      limit = u * 100;
    } else {
      limit = std::min(p.shortfall_limit + 100, top);
    }
    p.shortfall_limit = limit;
    grenn_trace(531, h, static_cast<uint64_t>(l), o, limit);
  }
  for (uint32_t s = 0; s <= n; ++s) {
    p.state_time[s] = 0;
  }
}

}  // namespace grenn

/*
 * Serves 64-bit counts as pairs of 32-bit registers, each half computed when it is read; losing
 * power zeroes the counts but keeps their rates.
 */
#include "sim/devices/power_soc/running_counters.h"

namespace sim {

void RunningCounters::SetRate(base::Register64 location, double per_second) {
  Counter& counter = counters_[location.offset];
  // The value so far is taken at the old rate first, so the count carries on without a jump.
  counter = {Value(counter), per_second, clock_.Now()};
  const base::Register32 halves{location.offset};
  OnRead(halves[0], [&] { return base::Low32(Value(counter)); });
  OnRead(halves[1], [&] { return base::High32(Value(counter)); });
}

void RunningCounters::LosePower() {
  for (auto& [offset, counter] : counters_) {
    counter = {0, counter.per_second, clock_.Now()};
  }
}

}  // namespace sim

#pragma once

#include <map>

#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

/// A block of 64-bit counters, each of which runs at the rate that it was last given.
class RunningCounters : public RegisterFile {
 public:
  explicit RunningCounters(Clock& clock) : clock_(clock) {}

  void SetRate(base::Register64 location, double per_second);
  /// Every counter starts again from 0.
  void LosePower();

 private:
  struct Counter {
    double start = 0;
    double per_second = 0;
    Time since = 0;
  };

  double Value(const Counter& counter) const {
    return counter.start + counter.per_second * ToSeconds(clock_.Now() - counter.since);
  }

  Clock& clock_;
  std::map<uint64_t, Counter> counters_;
};

}  // namespace sim

// Measures every driver that is on, once a period, and turns its load into levels. The caller holds
// the performance lock.
#pragma once

#include "enrik/perf/drivers.h"

namespace enrik {

inline constexpr uint64_t kTicksPerMicrosecond = 24;

constexpr uint32_t MebibytesPerSecond(uint64_t bytes, uint64_t ticks) {
  return base::DivideOrZero(bytes * 32, ticks) * 46875 / 65536;
}
constexpr uint32_t PerMicrosecond(uint64_t count, uint64_t ticks) {
  return base::DivideOrZero(count * kTicksPerMicrosecond, ticks);
}
constexpr uint32_t Percentage(uint64_t part, uint64_t whole) {
  return base::DivideOrZero(part * 100, whole);
}

void SetUpSampling();

/// Returns the clusters that need arbitrating.
ClusterMask enrik_driver_sampling(Driver& driver, bool on);

/// A cluster is leaving this level: books what was spent at it.
void CloseAccountingPeriods(uint32_t cluster, uint8_t level);
/// A cluster has arrived at its target, so loads are judged afresh.
void RestartDebouncing(uint32_t cluster);

/// Takes a driver's counters, and works its metrics out. False for the first snapshot.
bool MeasureDriver(Driver& driver);

}  // namespace enrik

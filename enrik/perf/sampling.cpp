#include "enrik/perf/sampling.h"

#include <algorithm>

#include "enrik/perf/dram.h"
#include "enrik/report/events.h"
#include "enrik/threads.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"

namespace enrik {
namespace {

using board::kDcsCluster;
using board::kSocCluster;

constexpr Histogram kSamplingDelay{"ALL", "us", HistogramShape{0x1929}.InSlot(kHistogramSlots - 1)};

uint32_t sampled_count = 0;
uint64_t previous_run = 0;
_ulx_timer_call timer;
ULX_workitem work;

void Restart(ClusterPolicy& policy) {
  for (std::optional<Threshold>* threshold :
       {&policy.bandwidth[0], &policy.bandwidth[1], &policy.bandwidth[2], &policy.stall}) {
    if (*threshold) {
      (*threshold)->Restart();
    }
  }
}

ClusterMask SetDramLoad(uint8_t level) {
  enrik_event(abi::event::kDramLoad, {level, table.dram_load.direction, table.dram_load.countdown});
  return SetSlot(kDcsCluster, Cluster::kDramLoadSlot, level);
}

ClusterMask EvaluateDramLoad(uint32_t bandwidth) {
  const Cluster& cluster = clusters[kDcsCluster];
  uint8_t level = cluster.current;
  const bool is_accepted =
      cluster.IsSettled() && enrik_threshold_step(table.dram_load, level, bandwidth);
  return SetDramLoad(is_accepted ? level : cluster.slots[Cluster::kDramLoadSlot].level);
}

/// While a cluster is on its way, what was measured says nothing about either level.
void Evaluate(Driver& driver, uint32_t index,
              std::array<uint32_t, ClusterPolicy::kDirections> bandwidths, uint32_t stalls) {
  const Cluster& cluster = clusters[index];
  if (!cluster.IsSettled()) {
    return;
  }
  std::optional<uint8_t> accepted;
  const auto step = [&](std::optional<Threshold>& threshold, uint32_t value) {
    if (uint8_t level = cluster.current;
        threshold && enrik_threshold_step(*threshold, level, value)) {
      accepted = std::max(accepted.value_or(0), level);
    }
  };
  ClusterPolicy& policy = driver.record().policies[index];
  for (size_t direction = 0; direction < bandwidths.size(); ++direction) {
    step(policy.bandwidth[direction], bandwidths[direction]);
  }
  step(policy.stall, stalls);
  driver.evaluated[index] = accepted.value_or(driver.evaluated[index]);
}

ClusterMask Sample(Driver& driver) {
  if (!driver.is_sampled || !MeasureDriver(driver)) {
    return 0;
  }
  const uint32_t* metrics = driver.metrics;
  const uint32_t read = metrics[kReadBandwidth];
  const uint32_t write = metrics[kWriteBandwidth];
  const uint32_t dram = metrics[kDramBandwidth];
  Evaluate(driver, kSocCluster, {read + write, read, write}, metrics[kStallFrequency]);
  Evaluate(driver, kDcsCluster, {dram, dram, dram}, metrics[kFillRate]);
  return UpdateWishes(driver);
}

void enrik_sample_all() {
  if (!AreDriversActive() || sampled_count == 0) {
    return;
  }
  TracedScope scope(abi::event::kSampling);
  const uint64_t start = ulx_timebase_get_ticks();
  ClusterMask changed = EvaluateDramLoad(MeasureDram());
  for (Driver& driver : drivers) {
    changed |= Sample(driver);
  }
  enrik_arbitrate(changed);
  enrik_histogram_record(kSamplingDelay, ulx_timebase_ticks_to_us(start - previous_run));
  previous_run = start;
  scope.result = ulx_timebase_ticks_to_us(ulx_timebase_get_ticks() - start);
}

void StartSampling() {
  ResetDramStatistics();
  ULX_power_hold(true);
  previous_run = ulx_timebase_get_ticks();
  ULX_timer_call_every(&timer, table.sampling_period_us);
  MeasureDram();
}

ClusterMask StopSampling() {
  ULX_timer_cancel(&timer);
  ResetDramStatistics();
  table.dram_load.Restart();
  ULX_power_hold(false);
  return SetDramLoad(0);
}

}  // namespace

void SetUpSampling() {
  AddWork<enrik_sample_all>(performance_loop, work);
  timer = {SignalWork, &work};
  enrik_histogram_register(kSamplingDelay, "Sampling Delay");
}

ClusterMask enrik_driver_sampling(Driver& driver, bool on) {
  if (on == driver.is_sampled || !driver.record().has_statistics) {
    return 0;
  }
  driver.is_sampled = on;
  if (!on) {
    // A load that is no longer measured must not hold a level up.
    std::ranges::fill(driver.evaluated, 0);
    return UpdateWishes(driver) | (--sampled_count == 0 ? StopSampling() : 0);
  }
  std::ranges::for_each(driver.record().policies, Restart);
  if (sampled_count++ == 0) {
    StartSampling();
  }
  driver.snapshot = {};
  MeasureDriver(driver);
  return 0;
}

void CloseAccountingPeriods(uint32_t cluster, uint8_t level) {
  if (cluster == kSocCluster) {
    for (const Driver& driver : drivers) {
      CloseModelPeriod(driver.record().model, level);
    }
    CloseBlockPeriods(level);
  } else if (cluster == kDcsCluster) {
    CloseModelPeriod(table.dram_controller, level);
    if (sampled_count != 0) {
      MeasureDram();
    }
  }
}

void RestartDebouncing(uint32_t cluster) {
  if (cluster == kDcsCluster) {
    table.dram_load.Restart();
  }
  for (const Driver& driver : drivers) {
    Restart(driver.record().policies[cluster]);
  }
}

}  // namespace enrik

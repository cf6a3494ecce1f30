// A driver's counters, and the metrics that come of two snapshots of them.

#include <utility>

#include "enrik/perf/sampling.h"
#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using Snapshot = Driver::Snapshot;
using namespace board;

constexpr uint32_t kMeterSelector = 0x20001;

enum TensaCounter : uint32_t {
  kTensaReadCycles = 1,
  kTensaWriteCycles = 2,
  kTensaReadStalls = 4,
  kTensaWriteStalls = 5
};

bool HasExtraCounters(const Driver& driver) { return (table.counter_mask & driver.bit()) != 0; }

uint64_t Traffic(SourceSet::Bank bank, std::span<const uint8_t, 2> counters) {
  uint64_t bytes = 0;
  for (const uint8_t counter : counters) {
    bytes += counter != DriverRecord::kNoCounter
                 ? ReadCounter(&soc::traffic, kSelectorBank(bank) | counter)
                 : 0;
  }
  return bytes;
}

uint64_t CpuEventCount(FrequencyTable& cluster, CpuEvent event) {
  return ReadCounter(&cluster, kSelectorBank(FrequencyTable::kEventCounters) | event);
}

void ReadCacheCounters(FrequencyTable& cluster, Snapshot& snapshot) {
  snapshot.misses = CpuEventCount(cluster, kCacheMisses);
  snapshot.accesses = CpuEventCount(cluster, kCacheAccesses);
}

void ReadOwnCounters(const Driver& driver, Snapshot& snapshot) {
  const DriverRecord& record = driver.record();
  if (record.is_cpu_cluster()) {
    FrequencyTable& cluster = soc::cpu_clusters[record.kind - DriverRecord::kFirstCpu];
    snapshot.cycles = cluster.Cycles();
    snapshot.stalls[0] = CpuEventCount(cluster, kStallCycles);
    snapshot.busy[0] = CpuEventCount(cluster, kBusyCycles);
    snapshot.fills = CpuEventCount(cluster, kCacheFills);
    if (HasExtraCounters(driver)) {
      ReadCacheCounters(cluster, snapshot);
      snapshot.requests = CpuEventCount(cluster, kCacheRequests);
    }
  } else if (record.kind == DriverRecord::kCpuGroup) {
    ReadCacheCounters(soc::cpu_clusters[1], snapshot);
  } else if (record.kind == DriverRecord::kStalling && !HasExtraCounters(driver)) {
    const auto read = [](TensaCounter counter) {
      return ReadCounter(&soc::tensa_counters, counter);
    };
    snapshot.stalls[0] = read(kTensaReadStalls);
    snapshot.stalls[1] = read(kTensaWriteStalls);
    snapshot.busy[0] = read(kTensaReadCycles);
    snapshot.busy[1] = read(kTensaWriteCycles);
  }
}

Snapshot TakeSnapshot(const Driver& driver) {
  const DriverRecord& record = driver.record();
  const std::span counters(record.counters);
  Snapshot snapshot{
      .nanojoules =
          record.model.empty() ? 0 : ModelledEnergy(record.model, clusters[kSocCluster].current)};

  const ULX_interrupt_guard guard;
  snapshot.ticks = ulx_timebase_get_ticks();
  snapshot.read_bytes = Traffic(SourceSet::kMain, counters.subspan<0, 2>());
  snapshot.written_bytes = Traffic(SourceSet::kMain, counters.subspan<2, 2>());
  snapshot.dram_bytes = Traffic(SourceSet::kGroupA, counters.subspan<4, 2>());
  if (record.meter) {
    snapshot.nanojoules = ReadCounter(soc::meters[*record.meter], kMeterSelector);
  }
  ReadOwnCounters(driver, snapshot);
  return snapshot;
}

/// A counter that was not being read before, or has started again, has not moved.
uint64_t Growth(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

void Derive(Driver& driver, const Snapshot& now, const Snapshot& before) {
  const uint64_t ticks = now.ticks - before.ticks;
  const auto growth = [&](uint64_t Snapshot::*counter) {
    return Growth(now.*counter, before.*counter);
  };
  uint32_t* metrics = driver.metrics;

  metrics[kReadBandwidth] = MebibytesPerSecond(growth(&Snapshot::read_bytes), ticks);
  metrics[kWriteBandwidth] = MebibytesPerSecond(growth(&Snapshot::written_bytes), ticks);
  metrics[kDramBandwidth] = MebibytesPerSecond(growth(&Snapshot::dram_bytes), ticks);
  metrics[kDevicePower] = PerMicrosecond(growth(&Snapshot::nanojoules), ticks);
  // Without a cache of its own to count, a miss is traffic that goes on to the DRAM.
  metrics[kMissRatio] =
      now.accesses != 0
          ? Percentage(growth(&Snapshot::misses), growth(&Snapshot::accesses))
          : Percentage(metrics[kDramBandwidth], metrics[kReadBandwidth] + metrics[kWriteBandwidth]);
  for (size_t i = 0; i < std::size(now.stalls); ++i) {
    const uint64_t stalls = Growth(now.stalls[i], before.stalls[i]);
    metrics[kStallFrequency + i] = PerMicrosecond(stalls, ticks);
    metrics[kStallRatio + i] = Percentage(stalls, Growth(now.busy[i], before.busy[i]));
  }
  metrics[kFillRate] = PerMicrosecond(100 * growth(&Snapshot::fills), ticks);
  metrics[kRequestRate] = PerMicrosecond(100 * growth(&Snapshot::requests), ticks);
}

void Report(const Driver& driver, const Snapshot& now, const Snapshot& before) {
  const DriverRecord& record = driver.record();
  const uint32_t* metrics = driver.metrics;
  const bool has_extras = HasExtraCounters(driver) != (record.kind == DriverRecord::kStalling);
  for (const auto& [metric, histogram] : record.histograms) {
    if (metric <= kDevicePower || has_extras) {
      enrik_histogram_record(histogram, metrics[metric]);
    }
  }
  if (record.energy_source != EnergySource::kNone) {
    enrik_node_energy(record.energy_source, 0, now.ticks / kTicksPerMicrosecond,
                      Growth(now.nanojoules, before.nanojoules), {metrics[kDevicePower]});
  }
  enrik_event(driver.EventCode(abi::event::Driver::kTraffic),
              {metrics[kReadBandwidth], metrics[kWriteBandwidth], metrics[kDramBandwidth],
               metrics[kDevicePower]});
  if (record.is_cpu_cluster() || record.kind == DriverRecord::kStalling) {
    enrik_event(driver.EventCode(abi::event::Driver::kStalls),
                {PerMicrosecond(Growth(now.cycles, before.cycles), now.ticks - before.ticks),
                 metrics[kStallFrequency], metrics[kStallRatio], metrics[kFillRate]});
  }
}

}  // namespace

bool MeasureDriver(Driver& driver) {
  const Snapshot before = std::exchange(driver.snapshot, TakeSnapshot(driver));
  if (before.ticks == 0) {
    return false;
  }
  Derive(driver, driver.snapshot, before);
  Report(driver, driver.snapshot, before);
  return true;
}

}  // namespace enrik

// Switching drivers on and off, and what they then wish for.

#include "enrik/perf/drivers.h"

#include <algorithm>
#include <utility>

#include "enrik/host/shared_buffer.h"
#include "enrik/perf/peer_requests.h"
#include "enrik/perf/sampling.h"
#include "enrik/report/events.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

/// By Metric.
constexpr const char* kMetricGroups[kMetrics] = {
    "Bandwidth",   "Bandwidth",   "Bandwidth",   "Device Power", "Miss Ratio", "Stall Freq.",
    "Stall Freq.", "Stall Ratio", "Stall Ratio", "Fill Rate",    "Fill Rate"};

uint8_t enrik_driver_wish(const Driver& driver, uint32_t cluster) {
  const DriverRecord& record = driver.record();
  uint8_t level = driver.evaluated[cluster];
  if (const auto& constraint = record.policies[cluster].constraint) {
    const uint32_t least =
        constraint->levels[std::min<size_t>(driver.on, std::size(constraint->levels) - 1)];
    level = std::max<uint32_t>(level, std::min(least, abi::kLevels - 1));
  }
  return record.clock_cluster == cluster ? std::max(level, driver.clock.level) : level;
}

ClusterMask CountMember(Driver& group, bool on) {
  group.members_on += on ? 1 : -1;
  return enrik_driver_switch(group, group.members_on > group.record().group_threshold);
}

void SwitchMeter(const DriverRecord& record, bool on) {
  if (record.meter) {
    ULX_dev_control(soc::meters[*record.meter], on ? ULX_DEV_WAKE : ULX_DEV_IDLE);
  }
}

void enrik_driver_interrupt_work(Driver& driver) {
  if (!AreDriversActive()) {
    return;
  }
  const TracedScope scope(abi::event::kHardwareRequest, {driver.index()});
  const DriverRecord& record = driver.record();
  const base::RegisterBlock gates = soc::gates.registers();
  const uint32_t value = record.is_cpu_cluster()
                             ? gates.Read(CpuRequestRegister(record.kind - DriverRecord::kFirstCpu))
                             : gates.Read(board::kHardwareRequests, board::kGpuRequest);
  enrik_arbitrate(enrik_driver_switch(driver, std::min<uint32_t>(value, UINT8_MAX)));
}

void DefineEnergy(const Driver& driver) {
  const DriverRecord& record = driver.record();
  PrepareModel(record.model);
  if (record.energy_source != EnergySource::kNone) {
    DefineEnergySource(record.energy_source,
                       {.sub_channels = 1,
                        .interval_us = table.sampling_period_us,
                        .meter = record.meter ? soc::meters[*record.meter] : nullptr,
                        .first_channel = CompensatedCounter::kCarriedChannel,
                        .driver_on = &driver.on});
  }
}

void Publish(const Driver& driver) {
  const DriverRecord& record = driver.record();
  const Shared names(&abi::SharedBuffer::names);
  abi::NameTable::Driver& entry = names->drivers[driver.index()];
  CopyName(entry.name, record.name);
  entry.clock_cluster = record.clock_cluster;
  std::ranges::copy(record.clocks, entry.clock_megahertz);
}

void ForgetHostConstraints(DriverRecord& record) {
  for (ClusterPolicy& policy : record.policies) {
    if (policy.constraint && policy.constraint->is_resettable) {
      std::ranges::fill(std::span(policy.constraint->levels).subspan(1), 0);
    }
  }
}

}  // namespace

ULX_workloop performance_loop;
ULX_workloop real_time_loop;
Driver drivers[board::kDrivers];

Driver* FindDriver(uint32_t id) {
  const auto found = std::ranges::find(board::kDriverIds, id);
  return found != std::end(board::kDriverIds) ? &drivers[found - board::kDriverIds] : nullptr;
}

void SetUpDrivers() {
  for (Driver& driver : drivers) {
    const DriverRecord& record = driver.record();
    if (record.group != DriverRecord::kNoGroup) {
      drivers[record.group].is_group = true;
    }
    for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
      const bool has_a_say = record.policies[cluster].exists() ||
                             (record.has_clocks() && record.clock_cluster == cluster);
      driver.slots[cluster] =
          has_a_say ? clusters[cluster].AddSlot(record.letter) : Cluster::kNoSlot;
    }
    if (record.input != 0) {
      AddWork<enrik_driver_interrupt_work>(performance_loop, driver.hardware_work, &driver);
      AttachDoorbell(record.input, SignalWork, &driver.hardware_work);
    }
    for (const MetricHistogram& each :
         record.histograms.first(settings.sampler ? 0 : record.histograms.size())) {
      enrik_histogram_register(each.histogram, kMetricGroups[each.metric]);
    }
    DefineEnergy(driver);
    Publish(driver);
  }
}

ClusterMask UpdateWishes(Driver& driver) {
  ClusterMask changed = 0;
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    changed |= SetSlot(cluster, driver.slots[cluster], enrik_driver_wish(driver, cluster));
  }
  if (changed != 0) {
    EmitSlots(driver.EventCode(abi::event::Driver::kSlots), driver.slots);
  }
  return changed;
}

ClusterMask enrik_driver_switch(Driver& driver, uint8_t value) {
  if (value == driver.on) {
    return 0;
  }
  const DriverRecord& record = driver.record();
  const bool is_on = value != 0;
  const bool was_on = std::exchange(driver.on, value) != 0;
  ClusterMask changed = 0;
  if (is_on != was_on) {
    if (record.group != DriverRecord::kNoGroup) {
      changed |= CountMember(drivers[record.group], is_on);
    }
    driver.switched_at = ulx_timebase_get_ticks();
    SwitchMeter(record, is_on);
    changed |= enrik_driver_sampling(driver, is_on && (table.sampling_mask & driver.bit()) == 0);
    if (driver.index() == table.urgent_driver) {
      ReviewBandwidthRequests(driver);
    }
  }
  enrik_event(driver.EventCode(abi::event::Driver::kTraffic), {value});
  return changed | UpdateWishes(driver);
}

void EnableDrivers(bool on) {
  for (Driver& driver : drivers) {
    DriverRecord& record = driver.record();
    if (record.input != 0) {
      EnableDoorbell(record.input, on);
    }
    EnableClockRequests(driver, on);
    if (!driver.is_group &&
        (!on || GateState(board::kDriverIds[driver.index()]) == ulmex::pmgr::power_state::kOn)) {
      enrik_driver_switch(driver, on);
    }
  }
  if (on) {
    enrik_arbitrate(kAllClusters);
    return;
  }
  for (Driver& driver : drivers) {
    ForgetHostConstraints(driver.record());
    UpdateWishes(driver);
  }
}

}  // namespace enrik

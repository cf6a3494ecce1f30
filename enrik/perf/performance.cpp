// Setting the performance side up, and taking it through the host's sleep.

#include "enrik/host/shared_buffer.h"
#include "enrik/perf/dram.h"
#include "enrik/perf/peer_requests.h"
#include "enrik/perf/requests.h"
#include "enrik/perf/sampling.h"
#include "enrik/power.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/power/power.h"

namespace enrik {
namespace {

constexpr uint32_t kBoardsMask = 0xffffffff;

abi::Mode mode_before_sleep = abi::Mode::kOff;

template <class Devices>
void ResolveAll(Devices&& devices) {
  for (Device& device : devices) {
    enrik_resolve_device_base(&device);
  }
}

void OpenDevices() {
  for (FrequencyTable& cluster : soc::cpu_clusters) {
    enrik_resolve_device_base(&cluster.main_counter);
    ResolveAll(cluster.cores);
    OpenDevice(&cluster);
  }
  for (const SourceSet::Group& group : soc::traffic.groups) {
    ResolveAll(group.sources);
  }
  OpenDevice(&soc::traffic);
  OpenDevice(&soc::state_controller, reinterpret_cast<uintptr_t>(SignalLevelChange));
  for (Device& point : soc::dram_points) {
    OpenDevice(&point);
  }
  OpenDevice(&soc::tensa_counters);
  OpenDevice(&soc::sensors);
  for (Device* meter : soc::meters) {
    OpenDevice(meter);
  }
}

void DefineSharedMeters() {
  constexpr std::pair<EnergySource, board::Meter> kMeters[] = {
      {EnergySource::kEcpm, board::kEcpmMeter},
      {EnergySource::kPcpm, board::kPcpmMeter},
      {EnergySource::kGpuSram, board::kGpuSramMeter}};
  for (const auto& [source, meter] : kMeters) {
    DefineEnergySource(
        source,
        {.sub_channels = static_cast<uint32_t>(base::LowBits(soc::meters[meter]->words.size())),
         .meter = soc::meters[meter]});
  }
}

void PublishClusters() {
  const Shared names(&abi::SharedBuffer::names);
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    abi::NameTable::Cluster& entry = names->clusters[cluster];
    CopyName(entry.name, board::kDomains[cluster].name);
    for (uint32_t level = 0; level < LevelCount(cluster); ++level) {
      CopyName(entry.points[level].name, kPointNames[level]);
      entry.points[level].millivolts = PointMillivolts(cluster, level);
    }
  }
}

void TellDevices(ULX_device_operation operation) {
  for (Device* device : std::initializer_list<Device*>{&soc::cpu_clusters[0], &soc::cpu_clusters[1],
                                                       &soc::traffic, &soc::state_controller}) {
    ULX_dev_control(device, operation);
  }
  for (Device* meter : soc::meters) {
    ULX_dev_control(meter, operation, kSelectorBank(CarriedCount::kCarriedBank));
  }
}

void enrik_perf_power_callback(void*, uint32_t from, uint32_t to) {
  if (IsGoingToSleep(from, to)) {
    const PerformanceGuard guard;
    mode_before_sleep = mode;
    enrik_set_mode(abi::Mode::kOff);
    TellDevices(ULX_DEV_IDLE);
    ResynchroniseArbitration();
  } else if (IsWaking(from, to)) {
    const PerformanceGuard guard;
    TellDevices(ULX_DEV_WAKE);
    ResynchroniseArbitration();
    enrik_set_mode(mode_before_sleep);
    enrik_arbitrate(mode != abi::Mode::kOff ? kAllClusters : 0);
  }
}

}  // namespace

void SetUpPerformance() {
  if (settings.sampling_mask != kBoardsMask) {
    table.sampling_mask = settings.sampling_mask;
  }
  if (settings.counter_mask != kBoardsMask) {
    table.counter_mask = settings.counter_mask;
  }
  AddPerformanceParameters();
  OpenDevices();
  DefineSharedMeters();
  AddFixedSlots();
  ResynchroniseArbitration();
  PublishClusters();

  kPerformanceThread.Start(performance_loop);
  kRealTimeThread.Start(real_time_loop);
  SetUpSampling();
  SetUpDramLoad();
  SetUpPeerRequests();
  SetUpDrivers();
  SetUpEnergyBlocks();
  if (!settings.sampler) {
    RegisterClusterHistograms();
  }
  ULX_power_register_callback(enrik_perf_power_callback, nullptr);
  StartRequestQueue();
}

}  // namespace enrik

#include "enrik/settings.h"

#include <algorithm>

#include "enrik/abi/loader_tags.h"
#include "ulmex/kernel/parameters.h"

namespace tag = enrik::abi::tag;

ULX_PARAMETER(301, debug, base::FourCc("DBUG"), uint32_t, 0);
ULX_PARAMETER(302, host_device_bases, tag::kHostDeviceBases, uint32_t, 1);
ULX_PARAMETER(303, dock_level, tag::kDockLevel, uint32_t, 0);
ULX_PARAMETER(304, power_gating, tag::kPowerGating, uint32_t, 1);
ULX_PARAMETER(305, clock_gating, base::FourCc("CLKG"), uint32_t, 1);
ULX_PARAMETER(306, dram_telemetry, tag::kDramTelemetry, uint32_t, 1);
ULX_PARAMETER(307, soc_energy, base::FourCc("NRGS"), uint32_t, 1);
ULX_PARAMETER(308, power_monitor, tag::kPowerMonitor, uint32_t, 1);
ULX_PARAMETER(309, pmu_telemetry, tag::kPmuTelemetry, uint32_t, 0);
ULX_PARAMETER(310, sampler, tag::kSampler, uint32_t, 0);
ULX_PARAMETER(311, trace_capacity, tag::kTraceCapacity, uint32_t, 1000);
ULX_PARAMETER(312, accessory_type, tag::kAccessoryType, uint32_t, 0);
ULX_PARAMETER(313, board_id, tag::kBoardId, uint32_t, 0);
ULX_PARAMETER(314, battery, tag::kBattery, uint32_t, 1);
ULX_PARAMETER(315, fast_transitions, base::FourCc("FSTD"), uint32_t, 1);
ULX_PARAMETER(316, soc_hot, base::FourCc("SCHT"), uint32_t, 1);
ULX_PARAMETER(317, node_mask, tag::kNodeMask, uint32_t, 0);
ULX_PARAMETER(318, device_energy, tag::kDeviceEnergy, uint32_t, 0);
ULX_PARAMETER(319, sampling_mask, tag::kSamplingMask, uint32_t, 0xffffffff);
ULX_PARAMETER(320, counter_mask, tag::kCounterMask, uint32_t, 0xffffffff);
ULX_PARAMETER(321, device_energy_period, base::FourCc("DENP"), uint32_t, 0);
ULX_PARAMETER(322, stop_on_lost_request, tag::kStopOnLostRequest, uint32_t, 0);
ULX_PARAMETER(323, pmu_access_code, tag::kPmuAccessCode, uint32_t,
              __builtin_bswap32(base::FourCc("KVJQ")));

namespace enrik {
namespace {

/// The components that a board may lack. This one has them all.
struct BoardComponents {
  bool accessory = true;
  bool dram = true;
  bool pmu_lists = true;
  bool power_monitor = true;
  bool battery = true;
  bool sampler = true;
};

constexpr BoardComponents kFitted;
constexpr uint32_t kMostTraceRecords = 0x8000;

}  // namespace

Settings settings;

void ReadSettings() {
  const bool sampler = _ulx_patch_sampler.get() != 0 && kFitted.sampler;
  const uint32_t accessory_type = _ulx_patch_accessory_type.get();
  settings = {
      // The sampler's window maps every device at its usual address.
      .host_device_bases = _ulx_patch_host_device_bases.get() != 0 && !sampler,
      .power_gating = _ulx_patch_power_gating.get() != 0,
      .dram_telemetry = _ulx_patch_dram_telemetry.get() != 0 && kFitted.dram,
      .power_monitor =
          _ulx_patch_power_monitor.get() != 0 && kFitted.power_monitor && kFitted.pmu_lists,
      .pmu_telemetry = _ulx_patch_pmu_telemetry.get() != 0 && kFitted.pmu_lists,
      .battery = _ulx_patch_battery.get() != 0 && kFitted.battery && kFitted.pmu_lists,
      .sampler = sampler,
      .device_energy = _ulx_patch_device_energy.get() != 0,
      .stop_on_lost_request = _ulx_patch_stop_on_lost_request.get() != 0,
      .dock_level = kFitted.accessory ? _ulx_patch_dock_level.get() : 0,
      .accessory_type =
          kFitted.accessory && (accessory_type == 3 || accessory_type == 4) ? accessory_type : 0,
      .board_id = _ulx_patch_board_id.get(),
      .trace_records = sampler ? kMostTraceRecords
                               : std::min(_ulx_patch_trace_capacity.get(), kMostTraceRecords),
      .node_mask = _ulx_patch_node_mask.get(),
      .sampling_mask = _ulx_patch_sampling_mask.get(),
      .counter_mask = _ulx_patch_counter_mask.get(),
      .pmu_access_code = _ulx_patch_pmu_access_code.get(),
  };
}

}  // namespace enrik

// What the loader asked for, less what this board cannot do.
#pragma once

#include <cstdint>

namespace enrik {

struct Settings {
  bool uses_pmu() const { return pmu_telemetry || power_monitor || battery; }

  bool host_device_bases;
  bool power_gating;
  bool dram_telemetry;
  bool power_monitor;
  bool pmu_telemetry;
  bool battery;
  bool sampler;
  bool device_energy;
  bool stop_on_lost_request;
  uint32_t dock_level;
  uint32_t accessory_type;  // 0, 3 or 4
  uint32_t board_id;
  uint32_t trace_records;
  uint32_t node_mask;
  uint32_t sampling_mask;
  uint32_t counter_mask;
  uint32_t pmu_access_code;
};

extern Settings settings;

void ReadSettings();

}  // namespace enrik

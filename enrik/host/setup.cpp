// What the host's set-up word builds, in order.

#include "enrik/energy/hub.h"
#include "enrik/host/endpoint.h"
#include "enrik/host/parameters.h"
#include "enrik/host/shared_buffer.h"
#include "enrik/perf/dram.h"
#include "enrik/perf/requests.h"
#include "enrik/power.h"
#include "enrik/report/accessory.h"
#include "enrik/sampler/sampler.h"
#include "enrik/settings.h"
#include "enrik/telemetry/battery.h"
#include "enrik/telemetry/lists.h"
#include "enrik/telemetry/monitor.h"

namespace enrik {

bool SetUp(uint64_t shared_buffer) {
  // Has to come first: Shared uses the buffer's address without a check, and PublishParameters,
  // among others, goes through it.
  if (!MapSharedBuffer(shared_buffer)) {
    return false;
  }
  OpenWakeDevice();
  SetUpAccessory();
  SetUpPerformance();
  if (settings.dram_telemetry) {
    SetUpDramTelemetry();
  }
  if (settings.uses_pmu()) {
    SetUpPmuLists();
  }
  if (settings.power_monitor) {
    SetUpPowerMonitor();
  }
  if (settings.sampler) {
    SetUpSampler();
  }
  if (settings.battery) {
    SetUpBattery();
  }
  SetUpEnergyHub();
  // Comes last because only the groups registered by now get an entry in the host's table, and
  // because the values in force are read at this moment.
  PublishParameters();
  return true;
}

}  // namespace enrik

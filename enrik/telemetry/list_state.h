// A PMU list's state, shared by the code that runs it (lists.cpp) and its pass (list_pass.cpp).
#pragma once

#include "enrik/energy/hub.h"
#include "enrik/pmu/pmu_adc.h"
#include "enrik/rules/pmu_channel.h"
#include "enrik/telemetry/lists.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/kernel/workloop.h"

namespace enrik {

struct ListState {
  static constexpr size_t kMaxListeners = 4;

  std::span<Listener* const> active_listeners() const { return {listeners, listener_count}; }

  PmuList index;
  PmuAdc& adc;
  std::span<const PmuChannel> channels;
  EnergySource energy_source;
  Listener for_energy;  // its mask is the channels that feed the hub
  Listener for_host = {};

  bool present = false;
  bool running = false;
  Listener* listeners[kMaxListeners] = {};
  size_t listener_count = 0;

  // Composed from the listeners.
  AdcList configuration = {};
  uint8_t positions[pmu::kListChannels] = {};  // the channel behind each of its codes
  size_t position_count = 0;
  uint32_t report_interval_us = 0;

  uint64_t last_pass_us = 0;
  _ulx_timer_call timer = {};
  ULX_workitem work = {};
};

/// Guards both lists, and the ADCs. Its holder may take it again.
extern ULX_lock telemetry_lock;

void enrik_list_pass(ListState& list);

/// Reads the voltages that the regulators are set to.
void RefreshRailVoltages();

}  // namespace enrik

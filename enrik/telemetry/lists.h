// The two lists of PMU channels. Listeners say what they want and how often; a list runs its ADC
// for all of them at once, and hands each its own values. All calls block.
#pragma once

#include <cstdint>
#include <span>

#include "ulmex/kernel/status.h"

namespace enrik {

enum PmuList : uint8_t { kSystemList, kBatteryList };

// Positions in the lists, for listeners' masks.
inline constexpr unsigned kSupplyVoltageChannel = 6;
inline constexpr unsigned kSupplyCurrentChannel = 7;
inline constexpr unsigned kBatteryChannels = 6;

struct Listener {
  uint64_t channels = 0;
  uint32_t sampling_period_us = 0;
  uint32_t report_interval_us = 0;
  /// Runs on "pmu_telemetry_work" with the wanted channels' values, in the list's order. Without
  /// it the listener only makes the channels run.
  void (*callback)(uint32_t interval_us, std::span<const uint32_t> values) = nullptr;
};

void SetUpPmuLists();
bool HasPmuLists();

/// Adds a listener, or applies its changed wishes; null starts the list as it stands.
/// ULX_ST_INVALID_PARAMETER if it wants no channel that exists, ULX_ST_NO_MEMORY for a fifth.
ULX_status enrik_list_start(unsigned list, Listener* listener);
/// Removes a listener and goes on for the others; null stops the list for all.
ULX_status enrik_list_stop(unsigned list, Listener* listener);

/// For the host's own listener, whose periods are in the shared buffer. Returns whether it runs.
bool SwitchHostListener(unsigned list, bool on, uint64_t channels);

}  // namespace enrik

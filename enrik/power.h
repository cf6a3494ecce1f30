// The host's sleep, and the SoC's wake sources.
#pragma once

#include "ulmex/abi/power.h"

namespace enrik {

/// To any state in which the core loses its power.
constexpr bool IsGoingToSleep(uint32_t from, uint32_t to) {
  return from == ULX_POWER_ON && to <= ULX_POWER_SLEEP;
}

/// From any of those that the image comes back from where it stopped. From the off state it starts
/// afresh instead.
constexpr bool IsWaking(uint32_t from, uint32_t to) {
  return from >= ULX_POWER_SUSPEND && from <= ULX_POWER_SLEEP && to == ULX_POWER_ON;
}

void enrik_wake_setup();

/// Opens the SPMI controller, which from then on sleeps and wakes with the image.
void OpenWakeDevice();

/// The last callback on the way down and the first on the way up.
void enrik_power_callback(void* user, uint32_t from, uint32_t to);

}  // namespace enrik

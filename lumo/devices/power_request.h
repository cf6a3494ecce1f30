// The always-on power request. While it is held the always-on domain keeps its power through a nap
// of the core, so a nap that may lose the core's state loses nothing else. The power thread holds
// it before each nap and drops it after every wake.
#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"

namespace lumo::devices {

/// Control ULX_POWER_REQUEST_SET: argument 1 holds the request, 0 drops it.
extern ULX_device power_request;

/// Starts the device, drops whatever request a previous run left, and hands the device to the power
/// thread. Before ULX_power_enable.
void StartPowerRequest();

/// The power thread's hook: ULX_MINIMUM_POWER_STAY_ON before a nap holds the request,
/// ULX_MINIMUM_POWER_RELEASE after a wake drops it; anything else stops the firmware. Runs with
/// interrupts masked.
void power_state_request(uint32_t state);

}  // namespace lumo::devices

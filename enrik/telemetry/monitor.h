// The power monitor: watches the supply's power and tells the host how hard to throttle.
#pragma once

#include <cstdint>

namespace enrik {

/// Its bits of the hello.
uint64_t MonitorCapabilities();

void SetUpPowerMonitor();

}  // namespace enrik

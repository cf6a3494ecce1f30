// Passes each sample of the battery's gauge to the host.
#pragma once

#include <cstdint>

namespace enrik {

void SetUpBattery();

/// Does nothing before that, nor when switched on with no interval.
void SwitchBattery(bool on, uint32_t interval_us);

}  // namespace enrik

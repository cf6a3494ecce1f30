// The DRAM's traffic, and the energy of the DRAM and its controller. The caller holds the
// performance lock.
#pragma once

#include <cstdint>

namespace enrik {

/// What the level of the "DCS" cluster needs.
void SetUpDramLoad();
/// The DRAM's own energy, from the host's table, and the report channels.
void SetUpDramTelemetry();

/// Returns the bandwidth since the last call, in MiB/s.
uint32_t MeasureDram();
/// The next measurement only starts the count again.
void ResetDramStatistics();

}  // namespace enrik

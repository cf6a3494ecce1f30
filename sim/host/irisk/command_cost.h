#pragma once

#include <cstdint>

#include "sim/core/chip.h"

namespace sim {

/// Instructions that irisk_probe_static spends from the host's doorbell to the answering one, for
/// an empty command without page wiring: the median of `commands`, which leaves out the few that a
/// kernel tick falls into.
uint64_t MedianCommandCost(Chip& chip, int commands = 101);

}  // namespace sim

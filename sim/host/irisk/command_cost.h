#pragma once

#include <cstdint>

#include "sim/core/chip.h"

namespace sim {

/// Instructions that irisk_probe_static spends from the host's doorbell to the answering one, for
/// an empty command without page wiring: the median of `commands`, which leaves out the few that a
/// kernel tick falls into.
uint64_t MedianCommandCost(Chip& chip, int commands = 101);

/// The same for the product image's command controller answering CISP_CMD_CONFIG_GET.
uint64_t MedianConfigGetCost(Chip& chip, int commands = 101);

}  // namespace sim

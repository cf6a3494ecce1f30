// What GPU work costs the firmware: instructions from the host's kick to the completion event,
// for compute jobs on a GPU that is already powered, with tracing and capture off.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

/// The instructions of one compute job.
uint64_t GrennSingleJobCost(Chip& chip);
/// The average instructions of `jobs` compute jobs submitted at once, spread over four channels.
uint64_t GrennAverageJobCost(Chip& chip, unsigned jobs = 100);

}  // namespace sim

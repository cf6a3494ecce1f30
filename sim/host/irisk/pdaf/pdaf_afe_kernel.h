// The host engine's path for the input types that carry only focus-engine planes ("AFE" and
// "AFE-DUAL"): the tile sums of every site, the band correlation of the two pupil signals, and the
// per-tile results. Every read of a plane or of a line buffer is bounded by what the record and the
// plane hold, so that a record that CheckAfeJob missed can give wrong results but never reach
// outside.
#pragma once

#include <span>

#include "sim/host/irisk/pdaf/pdaf_kernel.h"

namespace sim::pdaf {

/// Whether the record describes planes and line buffers that it can be run on: 0, or
/// kRemoteParameter.
uint32_t CheckAfeJob(const Context& context, std::span<const Plane> planes);

/// The whole engine run on one or two focus-engine planes, after the output block was cleared:
/// tile sums, band correlation (when the record asks for it), per-tile results and the mini-map.
void RunAfeKernel(Context& context, std::span<const Plane> planes);

}  // namespace sim::pdaf

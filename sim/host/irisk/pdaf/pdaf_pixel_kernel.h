// The host engine's pixel kernel, for the input types with focus-engine planes: "AFE" and
// "AFE-DUAL" (one or two focus-engine planes), "FPC+AFE" and "FPC+AFE-DUAL" (a focus-pixel
// correction plane beside each focus-engine plane, which then gives the sites' pixel values). It
// sums every site into its tile, correlates the two pupil signals band by band, and turns both
// into the per-tile results. Every read of a plane or of a line buffer is bounded by what the
// record and the plane hold, so that a record that CheckKernelJob missed can give wrong results but
// never reach outside.
#pragma once

#include <span>

#include "sim/host/irisk/pdaf/pdaf_kernel.h"

namespace sim::pdaf {

/// Whether the record describes planes and line buffers that it can be run on: 0, or
/// kRemoteParameter.
uint32_t CheckKernelJob(const Context& context, std::span<const Plane> planes);

/// The whole kernel run on the job's planes (the focus-engine planes, or a correction and a
/// focus-engine plane per stream, in the order of the request), after the output block was
/// cleared: tile sums, band correlation (when the record asks for it), per-tile results and the
/// mini-map.
void RunKernel(Context& context, std::span<const Plane> planes);

}  // namespace sim::pdaf

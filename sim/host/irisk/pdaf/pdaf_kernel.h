// The host's own phase-detection pixel engine: what the host runs when irisk hands it a job as
// remote procedure 14, 15 or 17. It works on a copy of the job record that the firmware sent and
// answers with the record's output block. It is written apart from the firmware's engine so that
// the one can judge the other; only the record's layout is shared.
//
// The job record comes from the firmware and is outside input here: every count, index and window
// is checked against the record's arrays and the planes' lengths before anything is read, and a
// record that does not hold together is refused with the status for a bad parameter.
//
// Every input type is built here: the shift map ("SHIFTMAP"), whose hardware has measured a phase
// shift per site already, and the four types with focus-engine planes (pdaf_pixel_kernel.h), whose
// kernel sums every site into its tile, correlates the two pupil signals band by band and turns
// both into per-tile results; every run ends with the mini-map brightness of the tiles. The two
// forms of the firmware's engine that `useNeon` chooses give the same results except in the band
// correlation, whose vector form stores its sums of the shifts -8 ... 7 and adds eight samples at
// a time in 16 bits (band values that 12-bit pixels never reach): the record's choice is followed
// there. With correction planes in the two-site layout of the interleaved modes (mode 4) the rows
// step as in the other interleaved modes, and the column bands, for which no reader exists, are
// correlated from cleared lines.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/abi/pdaf_context.h"

namespace sim::pdaf {

using Context = irisk::PDAF::PixelEngine::Context;
using Plane = std::span<const uint8_t>;

/// Whether the record and the planes make a job that `procedure` can run: 0, or the remote status
/// that refuses it (kRemoteParameter). Reads only the record's settings and the planes' lengths.
uint32_t CheckJob(uint32_t procedure, const Context& context, std::span<const Plane> planes);

/// Runs a job that CheckJob accepted, as the entry of its procedure does: clears the output block
/// (keeping the flare values that the firmware put there before the job), then runs the input
/// type's path. Writes the output block and the working regions that the path owns.
void RunJob(uint32_t procedure, Context& context, std::span<const Plane> planes);

/// The shift-map path: per-tile histograms of the measured shifts, then one defocus per tile from
/// the central part of the samples under a window of tiles. A window that CheckJob would refuse
/// (outside the map, or tiles without a size) changes nothing.
void EvaluateShiftMap(Context& context, Plane map);

/// Gives every tile the mean brightness of the mini-map under it, 0 at the map's black level and
/// 255 at its white level. Nothing when the record carries no mini-map.
void ProjectMiniMap(Context& context);

}  // namespace sim::pdaf

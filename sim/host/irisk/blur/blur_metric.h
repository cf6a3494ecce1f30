// The host's own blur metric: what the host runs when irisk hands it a frame's blur record as its
// remote blur-metric procedure. For every tile of every enabled region of the record's chosen
// pyramid level it takes a two-level Haar lifting transform, edge maps of both levels, a noise
// floor from the diagonal detail, soft-thresholded edge maps, their sharpness, and the share of
// sharp and of blurred edges found by comparing the two scales. It is written apart from the
// firmware's computation so that the one can judge the other; only the record's layout is shared,
// and the record is left as the firmware's own run leaves it, working arrays included.
//
// The record comes from the firmware and is outside input here: the chosen level, the tile sizes,
// counts and edges and the plane's geometry are checked against the record's arrays and the
// plane's length before anything is read, and a record that does not hold together is refused
// with the status for a bad parameter, writing nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/host/irisk/blur/blur_record.h"

namespace sim::blur {

/// A pyramid level's bytes as the request hands them over; empty for a level that is not there.
using Plane = std::span<const uint8_t>;

/// Measures the record in place. A record of another version gets the result word 1 and nothing
/// else; one that can be measured gets its tile results, the copy of its regions, the working
/// arrays of its last tile and the result word 0. Either way the answer is 0 (kRemoteOk). A record
/// of the wrong size, or whose level, tiles or plane do not hold together, is answered with
/// kRemoteParameter and left untouched.
uint32_t Measure(std::span<uint8_t> record, const std::array<Plane, kLevels>& planes);

}  // namespace sim::blur

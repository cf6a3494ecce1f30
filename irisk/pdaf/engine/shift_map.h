// The shift-map input: the hardware has measured a phase shift per site already. Each tile gets a
// logarithmic histogram of its samples; a square window of tiles is summed, the central share of
// its samples kept in whole bins, and their mean shift converted to a defocus.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

/// Histogram bin 0-13 of a sample once the bias is added: 7 for 0, by bit length on each side.
uint32_t ShiftBin(int32_t biased);

/// Fills `shiftHistograms` from the map and every tile's focus-engine result from them.
void EvaluateShiftMap(const uint8_t* map, Context& context);

}  // namespace irisk::PDAF::PixelEngine

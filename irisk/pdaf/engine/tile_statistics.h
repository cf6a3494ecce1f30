// The kernel's first pass: every cell of the chunk's window, row by row, into the statistics of
// its tile (`Context::tileStats`, row-major, `tilesX` per tile row).
#pragma once

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/engine/cursors.h"

namespace irisk::PDAF::PixelEngine {

/// Runs the first pass of `family` from the cursors' current rows and leaves them after the
/// window's last row. Mode 0 reads two primary lines per cell row, mode 2 one line of double
/// cells; modes 1, 3 and 4 one primary and one secondary line. A pattern above 4 adds nothing.
void AccumulateTileStatistics(Context& context, Family family, StreamCursor cursors[2]);

}  // namespace irisk::PDAF::PixelEngine

// The first pass's per-row work: every cell of one line role of one cell row, across both streams
// (stream 0's cells, then stream 1's), goes into the statistics of the tile that holds it.
//
// Each cell carries the focus engine's words: a0 (bit 0, bit 1: path flags; bit 2: invalid;
// bits 3-15: signed difference D between the cell's pixel and its pair's mean), a1 (bits 0-2:
// gradient class c; the whole word: signed gradient M), a2 (bits 0-3: count code; bits 4-15: the
// 12-bit confidence G), and the pixel values, from the AFE cell or from the FPC plane. A valid
// cell goes either into one of 14 phase bins, weighted by its gradient and confidence, or into
// the phase sums of its pattern kind; every cell counts in the tile's brightness sums.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/engine/cursors.h"

namespace irisk::PDAF::PixelEngine {

/// What one call adds: the row's cells and the tiles they fall in. `tileRow` starts at the first
/// tile of the current tile row and ends with the context's last record; a cell whose tile would
/// lie past it is not added.
struct RowSpan {
  uint32_t cellsAcross;
  uint32_t tileCellsAcross;
  int8_t gainShift;
  std::span<TileStats> tileRow;
};

/// FPC+AFE cells of modes 0, 1 and 3 (FPC f0, f1; AFE a0-a2). `lane` 1 flips the kind from cell
/// to cell (the primary role of modes 1 and 3, every line of mode 0), 0 keeps it for the row.
void AccumulateRow(bool vector, const RowSpan& row, uint32_t lane, const LineCursor& s0,
                   const LineCursor& s1);

/// FPC+AFE double cells of modes 2 and 4 (FPC f0-f3; the second AFE group); phase sums of kinds 0
/// and 1 whatever the cursors' kinds.
void AccumulateRowWide(bool vector, const RowSpan& row, const LineCursor& s0, const LineCursor& s1);

/// AFE-only cells of modes 0, 1 and 3 (a0-a3, a3 the pixel).
void AccumulateAfeRow(bool vector, const RowSpan& row, uint32_t lane, const LineCursor& s0,
                      const LineCursor& s1);

/// AFE-only double cells of mode 4: flags from the first sample, the mean from the second.
void AccumulateAfeRowWide(bool vector, const RowSpan& row, const LineCursor& s0,
                          const LineCursor& s1);

/// AFE-only double cells of mode 2: the mean from the first sample, flags from the second.
void AccumulateAfePairRow(bool vector, const RowSpan& row, const LineCursor& s0,
                          const LineCursor& s1);

}  // namespace irisk::PDAF::PixelEngine

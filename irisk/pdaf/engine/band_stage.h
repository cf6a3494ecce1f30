// The kernel's band stage: the window is cut into bands of cell rows (and, where the pattern has
// phase pairs in both directions, of cell columns); every band is summed across its thickness into
// two phase signals, and the band processor correlates the two signals window by window for the
// trial shifts -8 to +7. The records it writes are what the tile correlation of the last stage
// merges and fits.
//
// Band lines are 16-bit: one value per band position (a cell column for row bands, a cell row for
// column bands), 0xFFFF for a position with too many saturated cells.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/engine/cursors.h"

namespace irisk::PDAF::PixelEngine {

/// One scratch buffer of the band stage: `size` 16-bit values at `data`, which need not be
/// aligned.
struct BandLine {
  uint8_t* data;
  uint32_t size;

  uint16_t Get(uint32_t i) const;
  void Set(uint32_t i, uint16_t v) const;
  void Add(uint32_t i, uint16_t v) const { Set(i, static_cast<uint16_t>(Get(i) + v)); }
};

/// The three band lines that a gather fills: A and B the two phase signals, C the saturated-cell
/// counts.
struct BandLines {
  BandLine a;
  BandLine b;
  BandLine c;
};

/// Row bands of the FPC plane: sums the next `rows` cell rows at the primary cursors and advances
/// the primary cursors past them.
void GatherBand(const Context& context, uint16_t rows, StreamCursor cursors[2],
                const BandLines& lines);

/// Row bands of the AFE plane of the AFE-only inputs.
void GatherAfeBand(const Context& context, uint16_t rows, StreamCursor cursors[2],
                   const BandLines& lines);

/// Column bands of the FPC plane: `columns` cell columns from `firstColumn`, over every cell row,
/// from the secondary cursors' rows. The cursors do not move.
void GatherColumnBand(const Context& context, uint32_t firstColumn, uint16_t columns,
                      const StreamCursor cursors[2], const BandLines& lines);

/// Column bands of the AFE plane of the AFE-only inputs.
void GatherAfeColumnBand(const Context& context, uint32_t firstColumn, uint16_t columns,
                         const StreamCursor cursors[2], const BandLines& lines);

/// The five sums of one trial shift as 32-bit integers (they wrap), before they become floats.
struct ShiftTotals {
  uint32_t sumL, sumLL, sumR, sumLR, sumRR;
};

/// The vector form's step: for the eight shifts -8 ... -1 of `b` against `a`, the five sums over
/// the n positions of `a`, in groups of eight positions (`b` must be readable from 8 samples
/// before to 7 samples after the positions). Writes 40 floats, shift by shift.
void CorrelateShifts(int n, const uint16_t* a, const uint16_t* b, float out[40]);

/// Correlates one band's two signals: upsamples them into the work buffers, then fills
/// `resultsPerBand` records from `records` on. `vector` 1 is the vector form, 0 the scalar form;
/// any other value stops after the upsampling.
void ProcessBand(uint32_t vector, const BandPlan& plan, const Context& settings, const BandLine& a,
                 const BandLine& b, const BandLine& workA, const BandLine& workB,
                 CorrelationRecord* records);

/// The disparity and confidence (0-1) of a record's correlation peak; both 0 when the peak is
/// rejected.
void FitCorrelationPeak(const Context& context, const CorrelationRecord& record, float* disparity,
                        float* confidence);

/// Runs the band stage of the context's input family from the windows' first rows.
void RunBandStage(Context& context, Family family, const uint8_t* const fpc[2],
                  const uint8_t* const afe[2]);

}  // namespace irisk::PDAF::PixelEngine

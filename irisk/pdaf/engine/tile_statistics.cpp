/*
 * Walks the crop window one cell row at a time and adds each row to the statistics of the tile row
 * it falls in. The pattern decides which lines make up a cell row; for each line, `RowRoles::Line`
 * picks the accumulator by family and cursor mode, then moves the cursors on. The caller's two
 * cursors carry the read position between calls, so the order of the calls matters.
 */
#include "irisk/pdaf/engine/tile_statistics.h"

#include <span>

#include "irisk/pdaf/engine/row_accumulators.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr uint32_t kFlipKind = 1;
constexpr uint32_t kKeepKind = 0;

struct RowRoles {
  Family family;
  bool vector;
  StreamCursor* cursors;

  // Both cursors supply the same role's line, and `cursors[0].mode` alone picks the accumulator
  // for the pair. `lane` reaches only the accumulators for modes other than 2 and 4. Advancing at
  // the end is what lets two primary calls in succession read successive lines.
  void Line(const RowSpan& row, Role role, uint32_t lane) const {
    const bool primary = role == Role::kPrimary;
    const LineCursor& c0 = primary ? cursors[0].primary : cursors[0].secondary;
    const LineCursor& c1 = primary ? cursors[1].primary : cursors[1].secondary;
    const bool wide = cursors[0].mode == 2 || cursors[0].mode == 4;
    if (family == Family::kFpcAfe) {
      if (wide) {
        AccumulateRowWide(vector, row, c0, c1);
      } else {
        AccumulateRow(vector, row, lane, c0, c1);
      }
    } else if (cursors[0].mode == 4) {
      AccumulateAfeRowWide(vector, row, c0, c1);
    } else if (cursors[0].mode == 2) {
      AccumulateAfePairRow(vector, row, c0, c1);
    } else {
      AccumulateAfeRow(vector, row, lane, c0, c1);
    }
    Advance(role);
  }

  void Advance(Role role) const {
    for (int k = 0; k < 2; ++k) {
      LineCursor& c = role == Role::kPrimary ? cursors[k].primary : cursors[k].secondary;
      AdvanceRow(family, cursors[k], role, c);
    }
  }
};

}  // namespace

void AccumulateTileStatistics(Context& context, Family family, StreamCursor cursors[2]) {
  const uint32_t mode = context.pattern;
  if (mode > 4 || context.cropHeight <= 0) {
    return;
  }
  const RowRoles roles{.family = family, .vector = context.useNeon == 1, .cursors = cursors};
  // A negative width becomes 0 here; cast directly, it would turn into a huge unsigned count.
  const uint32_t cellsAcross = context.cropWidth > 0 ? static_cast<uint32_t>(context.cropWidth) : 0;
  const uint32_t tileRows = static_cast<uint32_t>(context.tileHeight);
  uint32_t tileRowStart = 0;
  uint32_t rowsLeftInTile = tileRows;
  for (int32_t y = 0; y < context.cropHeight; ++y) {
    std::span<TileStats> tiles{context.tileStats};
    // Past `kMaxTiles` the span is empty, but the lines are still processed so that the cursors
    // advance.
    const RowSpan row{
        .cellsAcross = cellsAcross,
        .tileCellsAcross = static_cast<uint32_t>(context.tileWidth),
        .gainShift = context.weightShift,
        .tileRow = tileRowStart < kMaxTiles ? tiles.subspan(tileRowStart) : std::span<TileStats>{}};
    switch (mode) {
      case 0:  // two lines of one role per cell row, the kind flipping along and down
        roles.Line(row, Role::kPrimary, kFlipKind);
        roles.Line(row, Role::kPrimary, kFlipKind);
        break;
      case 2:
        roles.Line(row, Role::kPrimary, kKeepKind);
        break;
      case 1:
        roles.Line(row, Role::kPrimary, kFlipKind);
        roles.Line(row, Role::kSecondary, kKeepKind);
        break;
      case 3:
        roles.Line(row, Role::kSecondary, kKeepKind);
        roles.Line(row, Role::kPrimary, kFlipKind);
        break;
      default:  // 4: double cells, kinds fixed for the row
        roles.Line(row, Role::kSecondary, kKeepKind);
        roles.Line(row, Role::kPrimary, kKeepKind);
        break;
    }
    // A tile height of 0 never completes a tile row: every cell row lands in the first one.
    if (--rowsLeftInTile == 0) {
      // With `tilesX` 16 and `tileHeight` 4, cell rows 0-3 start at tile 0 and row 4 at tile 16.
      tileRowStart += context.tilesX;
      rowsLeftInTile = tileRows;
    }
  }
}

}  // namespace irisk::PDAF::PixelEngine

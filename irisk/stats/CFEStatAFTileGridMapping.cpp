// Mapping a focus region onto cells of whole tiles of the dense AF grid.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/stats/CFEStatAFTileGrid.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr unsigned kNamedRegions = 4;
constexpr const char* kRegionNames[kNamedRegions] = {"DEFAULT", "FD", "TTF", "OTHER"};
constexpr unsigned kWidenPasses = 10;  // a span that never divides keeps its last width
constexpr unsigned kMinTilesPerCell = 3;

// The 1-based number of the tile column (or row) that `offset` falls in, as the focus engine
// counts it: the quotient in single precision, kept to three decimals and truncated.
int64_t TileOf(uint32_t offset, uint32_t tile) {
  const float quotient = static_cast<float>(offset) / static_cast<float>(tile);
  return base::SaturatingCast<int64_t>(quotient * 1000.0f) / 1000;
}

bool Empty(const sBTRegion& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

sBTRegion Clipped(const sBTRegion& r, const sBTRegion& window) {
  return {std::max(r.x0, window.x0), std::max(r.y0, window.y0), std::min(r.x1, window.x1),
          std::min(r.y1, window.y1)};
}

}  // namespace

// The tiles of one direction of a region, and how they divide into cells.
struct CFEStatAFTileGrid::sCellSpan {
  int64_t first;
  int64_t last;
  int64_t starts[kMaxRows];
  int64_t ends[kMaxRows];

  int64_t Count() const { return last - first + 1; }

  // Grows the span, right and left in turn, until it holds at least 3 tiles a cell and a whole
  // number of them, or gives up after 10 passes.
  void Widen(unsigned cells, int64_t limit) {
    for (unsigned pass = 1;; ++pass) {
      const int64_t count = Count();
      if (count % cells == 0) {
        if (count / cells >= kMinTilesPerCell || pass > kWidenPasses) {
          return;
        }
      } else if (pass > kWidenPasses) {
        return;
      }
      if (pass % 2 == 1) {
        last = std::min(last + 1, limit);
      } else {
        first = std::max<int64_t>(first - 1, 1);
      }
    }
  }

  // Cell c covers starts[c] to ends[c]; the last cell takes what does not divide evenly.
  void Divide(unsigned cells, int64_t step) {
    unsigned n = 0;
    for (int64_t s = first; s <= last && n < cells; s += step) {
      starts[n++] = s;
    }
    n = 0;
    for (int64_t e = first + step - 1; e <= last; e += step) {
      ends[n < cells ? n++ : cells - 1] = e;
    }
  }
};

const char* CFEStatAFTileGrid::RegionName(unsigned index) {
  return index < kNamedRegions ? kRegionNames[index] : "UNKNOWN!";
}

void CFEStatAFTileGrid::InvalidWarn(unsigned index, const sBTRegion& window,
                                    const sBTRegion& rect) const {
  const int level = owner_.DbgLevel();
  VRM_WARNING_AT(level, "CH[%zu]invalidAFTileROI[%s]: statIn[sx,sy,ex,ey]=[%d,%d,%d,%d]", channel_,
                 RegionName(index), window.x0, window.y0, window.x1, window.y1);
  VRM_WARNING_AT(level, "CH[%zu]invalidAFTileROI[%s]: afROI [sx,sy,ex,ey]=[%d,%d,%d,%d]", channel_,
                 RegionName(index), rect.x0, rect.y0, rect.x1, rect.y1);
}

bool CFEStatAFTileGrid::CheckInvalidAFRoiMapping(unsigned index, sBTRegion& rect) {
  if (index >= kFEStatsAfRegions) {
    return false;
  }
  const sBTRegion window = StatisticsInputWindow(geometry_);
  rect = Clipped(rect, window);
  header_.regionMappingValid[index] = 1;
  if (Empty(rect)) {
    header_.regionMappingValid[index] = 0;
    InvalidWarn(index, window, rect);
    return false;
  }
  return true;
}

void CFEStatAFTileGrid::RegionTablesClear(unsigned r) {
  _FE_3A_Stats_Wexa& h = header_;
  for (uint32_t* table :
       {h.cellTopLeftColumn[r], h.cellTopRightColumn[r], h.cellBottomLeftColumn[r],
        h.cellBottomRightColumn[r], h.cellWidth[r], h.cellX[r]}) {
    std::memset(table, 0, kFEStatsRegionColumnCells * sizeof(uint32_t));
  }
  for (uint32_t* table : {h.cellTopLeftRow[r], h.cellTopRightRow[r], h.cellBottomLeftRow[r],
                          h.cellBottomRightRow[r], h.cellHeight[r], h.cellY[r]}) {
    std::memset(table, 0, kFEStatsRegionRowCells * sizeof(uint32_t));
  }
}

bool CFEStatAFTileGrid::MapAFRoi2DenseAFTileGrid(unsigned index, sBTRegion& rect, unsigned across,
                                                 unsigned down) {
  const sBTRegion window = StatisticsInputWindow(geometry_);
  if (index >= kFEStatsAfRegions) {
    InvalidWarn(index, window, rect);
    return false;
  }
  rect = Clipped(rect, window);
  const auto drop = [&] {
    header_.regionMappingValid[index] = 0;
    InvalidWarn(index, window, rect);
    return false;
  };
  // A grid not placed yet has no tiles to map onto, and the cells must fit the header's tables.
  if (Empty(rect) || grid_.tileWidth == 0 || grid_.tileHeight == 0 || grid_.columns == 0 ||
      grid_.rows == 0 || across == 0 || down == 0 || across * down > kFEStatsRegionColumnCells) {
    return drop();
  }
  rect = {rect.x0 - window.x0, rect.y0 - window.y0, rect.x1 - window.x0, rect.y1 - window.y0};

  const int64_t columns = grid_.columns;
  const int64_t rows = grid_.rows;
  sCellSpan x = {TileOf(rect.x0, grid_.tileWidth) + 1, TileOf(rect.x1, grid_.tileWidth), {}, {}};
  sCellSpan y = {TileOf(rect.y0, grid_.tileHeight) + 1, TileOf(rect.y1, grid_.tileHeight), {}, {}};
  // Tiles past the grid do not exist (the grid may stop above the region's bottom): keep the span
  // on the grid, and drop a region that lies beyond it.
  x.last = std::min(x.last, columns);
  y.last = std::min(y.last, rows);
  if (x.first > columns || y.first > rows) {
    return drop();
  }
  x.Widen(across, columns);
  y.Widen(down, rows);
  const int64_t columnStep = x.Count() / across;
  const int64_t rowStep = y.Count() / down;
  // Fewer tiles than cells: no cell would have a tile of its own.
  if (columnStep == 0 || rowStep == 0) {
    return drop();
  }
  x.Divide(across, columnStep);
  y.Divide(down, rowStep);

  RegionTablesClear(index);
  _FE_3A_Stats_Wexa& h = header_;
  for (unsigned m = 0; m < down; ++m) {
    for (unsigned j = 0; j < across; ++j) {
      const unsigned c = m * across + j;
      h.cellTopLeftColumn[index][c] = static_cast<uint32_t>(x.starts[j]);
      h.cellTopLeftRow[index][c] = static_cast<uint32_t>(y.starts[m]);
      h.cellTopRightColumn[index][c] = static_cast<uint32_t>(x.ends[j]);
      h.cellTopRightRow[index][c] = static_cast<uint32_t>(y.starts[m]);
      h.cellBottomLeftColumn[index][c] = static_cast<uint32_t>(x.starts[j]);
      h.cellBottomLeftRow[index][c] = static_cast<uint32_t>(y.ends[m]);
      h.cellBottomRightColumn[index][c] = static_cast<uint32_t>(x.ends[j]);
      h.cellBottomRightRow[index][c] = static_cast<uint32_t>(y.ends[m]);
      // Both corners lie on the grid, so their tile numbers are below columns x rows <= 8192.
      const unsigned topLeft = static_cast<unsigned>((y.starts[m] - 1) * columns + x.starts[j] - 1);
      const unsigned bottomRight = static_cast<unsigned>((y.ends[m] - 1) * columns + x.ends[j] - 1);
      h.cellX[index][c] = TileX(topLeft);
      h.cellY[index][c] = TileY(topLeft);
      h.cellWidth[index][c] = grid_.tileWidth + TileX(bottomRight) - TileX(topLeft);
      h.cellHeight[index][c] = grid_.tileHeight + TileY(bottomRight) - TileY(topLeft);
    }
  }
  h.regionCellsAcross[index] = across;
  h.regionCellsDown[index] = down;
  h.regionFirstColumn[index] = static_cast<uint32_t>(x.first);
  h.regionFirstRow[index] = static_cast<uint32_t>(y.first);
  h.regionLastColumn[index] = static_cast<uint32_t>(x.last);
  h.regionLastRow[index] = static_cast<uint32_t>(y.last);
  h.regionColumnSpan[index] = static_cast<uint32_t>(x.Count());
  h.regionRowSpan[index] = static_cast<uint32_t>(y.Count());
  h.regionColumnSpanCopy[index] = static_cast<uint32_t>(x.Count());
  h.regionRowSpanCopy[index] = static_cast<uint32_t>(y.Count());
  h.regionCellCount[index] = across * down;
  return true;
}

}  // namespace irisk

// The dense AF tile grid of a statistics filter on channel 0 or 1, and the mapping of focus
// regions onto it.
//
// Beside its 16 AF windows the statistics block measures focus in a grid of tiles (at most 64
// columns by 128 rows, 144 bytes a tile). This part of the filter places that grid over an area of
// the statistics input, keeps where each tile starts, and maps each focus region (the default
// centre, a face, a touched point) onto a small array of cells, each a block of whole tiles. The
// cells' corner tile numbers and pixel rectangles go into the statistics header, where the focus
// algorithm sums the tiles that each cell covers.
//
// Invariants: at most 64 columns and 128 rows are ever listed, so a tile number is below 8192; a
// region's cells fit its header tables (64 column entries, 128 row entries a region).
//
// The owning filter calls everything on its own task; nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/rect.h"
#include "irisk/stats/stats_geometry.h"

namespace vrm {
class CObject;
}  // namespace vrm

namespace irisk {

class CAFTileDriver;

/// A dense grid as it is placed: start and end (exclusive), tile size and counts, statistics
/// pixels.
struct sAFTileGridPlace {
  uint32_t xStart, yStart, xEnd, yEnd;
  uint32_t tileWidth, tileHeight;
  uint32_t columns, rows;
};

/// Places a dense grid of tiles at least 8 pixels on a side over `region`, inside `window`, with
/// its lower edge at most at `yLimit`; the tiles are multiples of 4 pixels and the grid has at
/// most 64 columns and 128 rows. An empty region gives no tiles.
sAFTileGridPlace PlaceDenseAFTileGrid(const sBTRegion& region, uint32_t yLimit,
                                      const sBTRegion& window);

/// The newest touch region of a frame's channel, as the region-of-interest service holds it.
struct sAFTouchRegion {
  uint32_t type;  // kAFTouchRegionType for a touched point
  bool valid;
  sCIspRect rect;  // sensor-frame pixels
};
inline constexpr uint32_t kAFTouchRegionType = 10;

class CFEStatAFTileGrid {
 public:
  static constexpr unsigned kMaxColumns = 64;
  static constexpr unsigned kMaxRows = 128;
  static constexpr unsigned kMaxTiles = 8192;
  /// The cells a region is divided into by the AF statistics processing.
  static constexpr unsigned kDefaultCellsAcross = 5;
  static constexpr unsigned kDefaultCellsDown = 3;
  static constexpr unsigned kFocusCellsAcross = 4;  // a face or a touched point
  static constexpr unsigned kFocusCellsDown = 4;

  /// `header` is the filter's statistics header and `geometry` its decimation and crop state;
  /// both outlive the grid. `owner` gives the debug level of the warnings.
  CFEStatAFTileGrid(size_t channel, _FE_3A_Stats_Wexa& header, const sFEStatGeometry& geometry,
                    const vrm::CObject& owner);

  /// The driver of the statistics pipe the filter is bound to; null while there is none, and then
  /// nothing is programmed.
  void DriverSet(CAFTileDriver* driver) { driver_ = driver; }

  /// Places the dense grid over `region` (statistics pixels), its lower edge at most at `yLimit`,
  /// writes it into the header, programs the driver and asks for the tile tables to be rebuilt.
  void ConfigDenseAFTile(const sBTRegion& region, uint32_t yLimit);
  /// A simple grid of 8-pixel tiles over `region`; at most 64 columns and 128 rows.
  void ConfigAFTile(const sBTRegion& region, bool integralMode);
  /// One tile over the touch region, when there is one (null: none); an empty tile otherwise.
  void ConfigAFTile(const sAFTouchRegion* newest);

  /// Clips `rect` to the statistics input in place and sets the region's mapping-valid flag; a
  /// region left empty clears it again, warns, and gives false. `index` below 4.
  bool CheckInvalidAFRoiMapping(unsigned index, sBTRegion& rect);
  /// Maps region `index` onto `across` x `down` cells of the grid and writes its header tables.
  /// False, with the region's mapping-valid flag cleared, when the region does not meet the grid.
  bool MapAFRoi2DenseAFTileGrid(unsigned index, sBTRegion& rect, unsigned across, unsigned down);

  /// The AF statistics processing's part: after a placement, and unless the frame suppresses the
  /// grid, rebuilds the tile tables and maps the enabled regions, clearing the enables of those
  /// that fail (a failed face also drops the default region, a failed touch every region).
  void AFStatsTileGridUpdate(bool suppressed);

  /// Forgets the grid, as a stop does.
  void Clear();

  bool RebuildRequested() const { return rebuildRequested_; }
  const sAFTileGridPlace& Grid() const { return grid_; }
  /// Where tile `tile` (row x columns + column) starts; 0 for a tile the grid does not have.
  uint32_t TileX(unsigned tile) const { return tile < kMaxTiles ? tileX_[tile] : 0; }
  uint32_t TileY(unsigned tile) const { return tile < kMaxTiles ? tileY_[tile] : 0; }

  static const char* RegionName(unsigned index);

 private:
  struct sCellSpan;

  void RebuildTileTables();
  void AFTileAreaPlace(uint32_t bytes);
  void InvalidWarn(unsigned index, const sBTRegion& window, const sBTRegion& rect) const;
  void RegionTablesClear(unsigned index);

  size_t channel_;
  _FE_3A_Stats_Wexa& header_;
  const sFEStatGeometry& geometry_;
  const vrm::CObject& owner_;
  CAFTileDriver* driver_ = nullptr;

  sAFTileGridPlace grid_ = {};
  bool rebuildRequested_ = false;
  uint32_t columnStart_[kMaxColumns] = {};
  uint32_t rowStart_[kMaxRows] = {};
  unsigned columnsListed_ = 0;
  unsigned rowsListed_ = 0;
  uint32_t tileX_[kMaxTiles] = {};
  uint32_t tileY_[kMaxTiles] = {};
};

}  // namespace irisk

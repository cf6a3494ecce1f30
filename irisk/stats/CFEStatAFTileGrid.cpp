// Placing the dense AF tile grid, the simple and single-tile layouts, and the tile tables.

#include "irisk/stats/CFEStatAFTileGrid.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/festats/CAFTileDriver.h"

namespace irisk {
namespace {

// Turns a region of the statistics input into a dense grid, a simple grid or a single tile, and
// writes the layout to the shared statistics header and, when one is set, to the driver. A dense
// placement is also kept in grid_ and raises rebuildRequested_. A later AFStatsTileGridUpdate
// consumes that flag, lists the tile starts and then maps the enabled focus regions, in that order
// because the mapping reads the tables. The simple and single-tile layouts leave grid_ and the
// flag alone, so the tables go on describing the last dense grid.
constexpr int64_t kMinTile = 8;       // pixels a side of a dense tile at least
constexpr unsigned kAlignPasses = 9;  // each search for an even span gives up after this
constexpr uint32_t kSimpleGridWideColumns = 511;  // a simple grid wider than this has 64 columns
// The cap starts exactly where height / 8 reaches kMaxRows: 1020 gives 127 rows, 1024 gives 128.
// The same holds for the columns at 512, so each limit has to change together with its maximum.
constexpr uint32_t kSimpleGridTallRows = 1023;

// The nearest multiple of 4, halves rounded up.
int64_t RoundTo4(int64_t v) { return 4 * base::DivideOrZero<int64_t>(v + 2, 4); }
uint32_t Down4(int64_t v) { return static_cast<uint32_t>(std::max<int64_t>(v, 0) & ~int64_t{3}); }
uint32_t Up4(int64_t v) { return Down4(v + 3); }
uint32_t NonNegative(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}
// Saturates instead of dropping high bits for the 16-bit header and driver fields: 70000 becomes
// 65535, where a bare cast would leave 4464.
uint16_t Half(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX)); }

// One direction of a dense grid: its ends and the tile size before rounding.
struct sAxis {
  int64_t start;
  int64_t end;
  int64_t tile;
};

// Moves both ends out by a pixel, each stopping at the window's edge.
void Widen(sAxis& axis, int64_t low, int64_t high) {
  // An end already outside the window is pulled back to the edge, so a call can also shrink the
  // span.
  axis.start = axis.start <= low ? low : axis.start - 1;
  axis.end = axis.end >= high ? high : axis.end + 1;
}

// Widens the span until it is a multiple of 8, then chooses a tile size so that at most
// `maxTiles` tiles of at least 8 pixels cover it, widening it further while it does not divide.
sAxis PlaceAxis(int64_t regionStart, int64_t regionEnd, int64_t low, int64_t high,
                int64_t maxTiles) {
  sAxis axis = {RoundTo4(regionStart), RoundTo4(regionEnd), kMinTile};
  // Both ends are multiples of 4 here, so the remainder is 0 or 4. 100 to 208 spans 108 and
  // becomes 98 to 210, or 112, in two passes; with one end held at the window's edge it takes
  // four. When both ends are held the span cannot change, and the pass limit ends the loop.
  for (unsigned pass = 0; pass < kAlignPasses && (axis.end - axis.start) % 8 != 0; ++pass) {
    Widen(axis, low, high);
  }
  int64_t span = axis.end - axis.start;
  if (span / kMinTile <= maxTiles) {
    return axis;
  }
  if (span % maxTiles == 0) {
    axis.tile = span / maxTiles;
    return axis;
  }
  int64_t count = maxTiles;
  int64_t quotient = 0;
  for (unsigned pass = 0; pass < kAlignPasses; ++pass) {
    Widen(axis, low, high);
    span = axis.end - axis.start;
    quotient = base::DivideOrZero(span, count);
    if (quotient < kMinTile) {
      // Reached when pulling outside ends back to the window has shrunk the span: the count drops
      // to the 8-pixel tiles that still fit. That can be 0, hence the check before the remainder
      // below.
      count = std::min(span / kMinTile, maxTiles);
    }
    if (count != 0 && span % count == 0) {
      break;
    }
  }
  // The search may end without an exact fit. 500 to 1500 with 64 tiles stops after nine passes at
  // 491 to 1509, a span of 1018, and the tile size is the truncated quotient, 15.
  axis.tile = std::max(quotient, kMinTile);
  return axis;
}

// Rounds the tile size, growing it while more than `maxTiles` tiles would fit.
int64_t FitTile(int64_t tile, int64_t span, int64_t maxTiles) {
  // Rounding down can let in too many tiles. A span of 832 over 64 columns gives a tile of 13,
  // which rounds to 12 and would make 69 columns; the next try, 14, rounds to 16 and makes 52.
  // Callers pass a tile of at least 8, so the divisor is never 0.
  int64_t rounded = RoundTo4(tile);
  for (unsigned pass = 0; pass < kAlignPasses && span / rounded > maxTiles; ++pass) {
    rounded = RoundTo4(++tile);
  }
  return rounded;
}

}  // namespace

sAFTileGridPlace PlaceDenseAFTileGrid(const sBTRegion& region, uint32_t yLimit,
                                      const sBTRegion& window) {
  constexpr int64_t kColumns = CFEStatAFTileGrid::kMaxColumns;
  constexpr int64_t kRows = CFEStatAFTileGrid::kMaxRows;
  const sAxis x = PlaceAxis(region.x0, region.x1, window.x0, window.x1, kColumns);
  const sAxis y = PlaceAxis(region.y0, region.y1, window.y0, window.y1, kRows);
  // The widening moves ends by single pixels, so they are brought back to multiples of 4 here. 491
  // to 1509 becomes 492 to 1508, and with 16-pixel tiles that makes 63 columns; the 8 pixels left
  // over belong to no tile.
  const int64_t xStart = RoundTo4(x.start);
  const int64_t xEnd = RoundTo4(x.end);
  const int64_t yStart = RoundTo4(y.start);
  // The limit is applied after the tile height has been chosen for the whole region, so cutting
  // the bottom off gives fewer rows, not smaller tiles.
  const int64_t yEnd = RoundTo4(std::min<int64_t>(y.end, yLimit));
  const int64_t tileWidth = FitTile(x.tile, xEnd - xStart, kColumns);
  const int64_t tileHeight = FitTile(y.tile, yEnd - yStart, kRows);
  // A region that ends before it starts (or a limit above the start) has no tiles, rather than a
  // count that wraps round.
  const int64_t columns = std::clamp<int64_t>((xEnd - xStart) / tileWidth, 0, kColumns);
  const int64_t rows = std::clamp<int64_t>((yEnd - yStart) / tileHeight, 0, kRows);
  return {NonNegative(xStart),    NonNegative(yStart),     NonNegative(xEnd),    NonNegative(yEnd),
          NonNegative(tileWidth), NonNegative(tileHeight), NonNegative(columns), NonNegative(rows)};
}

CFEStatAFTileGrid::CFEStatAFTileGrid(size_t channel, _FE_3A_Stats_Wexa& header,
                                     const sFEStatGeometry& geometry, const vrm::CObject& owner)
    : channel_(channel), header_(header), geometry_(geometry), owner_(owner) {}

void CFEStatAFTileGrid::AFTileAreaPlace(uint32_t bytes) {
  // The AF tiles follow the fixed-pattern-noise area, on a 64-byte boundary.
  const uint64_t end = uint64_t{header_.localHistEnd} + header_.fpnsBytes;
  // The sum is taken in 64 bits so that it cannot wrap before rounding up: an end of 1000 becomes
  // 1024. localHistEnd and fpnsBytes must already be final, as nothing here recomputes the offset
  // when they change.
  const uint64_t aligned = (end + kFEStatsAlign - 1) / kFEStatsAlign * kFEStatsAlign;
  header_.afTileStatsOffset = static_cast<uint32_t>(std::min<uint64_t>(aligned, UINT32_MAX));
  header_.afTileStatsBytes = bytes;
}

void CFEStatAFTileGrid::ConfigDenseAFTile(const sBTRegion& region, uint32_t yLimit) {
  grid_ = PlaceDenseAFTileGrid(region, yLimit, StatisticsInputWindow(geometry_));
  header_.afGridStartX = grid_.xStart;
  header_.afGridStartY = grid_.yStart;
  header_.afGridEndX = grid_.xEnd;
  header_.afGridEndY = grid_.yEnd;
  header_.afGridTileWidth = grid_.tileWidth;
  header_.afGridTileHeight = grid_.tileHeight;
  header_.afGridColumns = grid_.columns;
  header_.afGridRows = grid_.rows;
  header_.afTileColumns = Half(grid_.columns);
  header_.afTileRows = Half(grid_.rows);
  header_.afTileOutputSelect = kAFTileOutSelAll;
  AFTileAreaPlace(grid_.columns * grid_.rows * kAfTileBytes);
  if (driver_ != nullptr) {
    driver_->AFTileRegisonSet(grid_.xStart, grid_.yStart, grid_.xEnd, grid_.yEnd);
    driver_->AFTileIntervalSet(Half(grid_.tileHeight), Half(grid_.tileWidth));
    driver_->AFTileOutSelectSet(kAFTileOutSelAll);
    driver_->AFTileIntegralModeSet(kAFTileOutSelAll, true);
  }
  // The tables and region mappings still describe the previous grid until AFStatsTileGridUpdate
  // acts on this flag.
  rebuildRequested_ = true;
}

void CFEStatAFTileGrid::ConfigAFTile(const sBTRegion& region, bool integralMode) {
  // The start rounds down and the end rounds up, so the aligned area covers the region. A reversed
  // region gives a negative difference, which becomes 0.
  const uint32_t x0 = Down4(region.x0);
  const uint32_t y0 = Down4(region.y0);
  const int64_t width = std::max<int64_t>(int64_t{Up4(region.x1)} - x0, 0);
  const int64_t height = std::max<int64_t>(int64_t{Up4(region.y1)} - y0, 0);
  const int64_t columns = width > kSimpleGridWideColumns ? kMaxColumns : width / 8;
  const int64_t rows = height > kSimpleGridTallRows ? kMaxRows : height / 8;
  // A width below 8 has no columns, so the divisor can be 0 here.
  const uint32_t tileWidth = Down4(base::DivideOrZero(width, columns));
  const uint32_t tileHeight = Down4(base::DivideOrZero(height, rows));
  header_.afTileX = Half(x0);
  header_.afTileY = Half(y0);
  header_.afTileWidth = Half(width);
  header_.afTileHeight = Half(height);
  header_.afTileColumns = Half(columns);
  header_.afTileRows = Half(rows);
  header_.afGridColumns = NonNegative(columns);
  header_.afGridRows = NonNegative(rows);
  header_.afTileOutputSelect = kAFTileOutSelAll;
  AFTileAreaPlace(NonNegative(columns * rows * kAfTileBytes));
  if (driver_ != nullptr) {
    // The driver's end is counted in whole tiles, while the header keeps the full width: a width
    // of 508 gives 63 columns of 8 pixels, and the end lies 504 past the start.
    driver_->AFTileRegisonSet(x0, y0, NonNegative(x0 + tileWidth * columns),
                              NonNegative(y0 + tileHeight * rows));
    driver_->AFTileIntervalSet(Half(tileHeight), Half(tileWidth));
    driver_->AFTileOutSelectSet(kAFTileOutSelAll);
    driver_->AFTileIntegralModeSet(kAFTileOutSelAll, integralMode);
  }
}

void CFEStatAFTileGrid::ConfigAFTile(const sAFTouchRegion* newest) {
  sCIspRect rect = {};
  if (newest != nullptr && newest->type == kAFTouchRegionType && newest->valid) {
    rect = newest->rect;
  }
  const sCIspRect& crop = geometry_.crop;
  // A touch is used only when both it and the crop have a size; otherwise the zero rectangle goes
  // through the same path. The crop adjustment comes before scaling because the touch is in sensor
  // pixels.
  if (crop.width != 0 && crop.height != 0 && rect.width != 0 && rect.height != 0) {
    rect = AdjustWindowForPreISPCrop(rect, crop);
  } else {
    rect = {};
  }
  const uint32_t x = Down4(StatisticsScale(rect.x, geometry_.horizontal));
  const uint32_t y = Down4(StatisticsScale(rect.y, geometry_.vertical));
  const uint32_t width = Down4(StatisticsScale(rect.width, geometry_.horizontal));
  const uint32_t height = Down4(StatisticsScale(rect.height, geometry_.vertical));
  if (driver_ != nullptr) {
    driver_->AFTileRegisonSet(x, y, NonNegative(int64_t{x} + width),
                              NonNegative(int64_t{y} + height));
    driver_->AFTileIntervalSet(Half(height), Half(width));
  }
  header_.afTileX = Half(x);
  header_.afTileY = Half(y);
  header_.afTileWidth = Half(width);
  header_.afTileHeight = Half(height);
  // Zero counts and zero bytes reserve no tile statistics in the header, though the offset is
  // still updated.
  header_.afTileColumns = 0;
  header_.afTileRows = 0;
  header_.afGridColumns = 0;
  header_.afGridRows = 0;
  AFTileAreaPlace(0);
}

void CFEStatAFTileGrid::RebuildTileTables() {
  columnsListed_ = 0;
  // The count bound leaves out a partial last tile, and the capacity bound protects the array. The
  // 64-bit counter cannot wrap when a step passes the 32-bit range.
  for (uint64_t x = grid_.xStart;
       x < grid_.xEnd && columnsListed_ < grid_.columns && columnsListed_ < kMaxColumns;
       x += grid_.tileWidth) {
    columnStart_[columnsListed_++] = static_cast<uint32_t>(x);
  }
  rowsListed_ = 0;
  for (uint64_t y = grid_.yStart;
       y < grid_.yEnd && rowsListed_ < grid_.rows && rowsListed_ < kMaxRows;
       y += grid_.tileHeight) {
    rowStart_[rowsListed_++] = static_cast<uint32_t>(y);
  }
  // Cleared first so that tiles of an earlier, larger grid read as 0.
  std::memset(tileX_, 0, sizeof tileX_);
  std::memset(tileY_, 0, sizeof tileY_);
  for (unsigned row = 0; row < rowsListed_; ++row) {
    for (unsigned column = 0; column < columnsListed_; ++column) {
      // The mapping numbers tiles with grid_.columns, so this row length has to agree with it.
      const unsigned tile = row * columnsListed_ + column;
      tileX_[tile] = columnStart_[column];
      tileY_[tile] = rowStart_[row];
    }
  }
}

void CFEStatAFTileGrid::AFStatsTileGridUpdate(bool suppressed) {
  // A suppressed frame returns before the flag is cleared, so the request waits for a later frame.
  if (channel_ > 1 || !rebuildRequested_ || suppressed) {
    return;
  }
  rebuildRequested_ = false;
  RebuildTileTables();
  // The position here is the region index used by the header tables and RegionName. The fourth
  // region only has its flag copied; it is not mapped below.
  uint32_t* const enables[kFEStatsAfRegions] = {&header_.denseAFValid, &header_.denseAFFaceValid,
                                                &header_.afGridValid, &header_.denseAFOtherValid};
  for (unsigned r = 0; r < kFEStatsAfRegions; ++r) {
    header_.regionMappingValid[r] = *enables[r];
  }
  // The mapping works on copies: the header keeps each region as its caller recorded it.
  const auto region = [](const auto& corners) {
    const auto corner = [](int64_t v) { return NonNegative(v); };
    return sBTRegion{corner(corners[0]), corner(corners[1]), corner(corners[2]),
                     corner(corners[3])};
  };
  const auto mapped = [this](unsigned index, sBTRegion rect, unsigned across, unsigned down) {
    // The check comes first because it sets the region's valid flag and clips the copy that the
    // mapping then uses.
    return CheckInvalidAFRoiMapping(index, rect) &&
           MapAFRoi2DenseAFTileGrid(index, rect, across, down);
  };
  if (header_.denseAFValid != 0 &&
      !mapped(0, region(header_.denseAFCentre), kDefaultCellsAcross, kDefaultCellsDown)) {
    header_.denseAFValid = 0;
  }
  if (header_.denseAFFaceValid != 0 &&
      !mapped(1, region(header_.denseAFFace), kFocusCellsAcross, kFocusCellsDown)) {
    header_.denseAFValid = 0;
    header_.denseAFFaceValid = 0;
  }
  // Mapped last, since a failure here switches off all four regions, including those already
  // mapped.
  if (header_.afGridValid != 0 &&
      !mapped(2, region(header_.afGridExtent), kFocusCellsAcross, kFocusCellsDown)) {
    for (uint32_t* enable : enables) {
      *enable = 0;
    }
  }
}

void CFEStatAFTileGrid::Clear() {
  grid_ = {};
  // Drops a pending request too, so updates do nothing until the next dense placement. The header
  // and the driver keep their last values.
  rebuildRequested_ = false;
  columnsListed_ = 0;
  rowsListed_ = 0;
  std::memset(columnStart_, 0, sizeof columnStart_);
  std::memset(rowStart_, 0, sizeof rowStart_);
  std::memset(tileX_, 0, sizeof tileX_);
  std::memset(tileY_, 0, sizeof tileY_);
}

}  // namespace irisk

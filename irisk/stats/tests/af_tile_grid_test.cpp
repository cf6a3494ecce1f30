#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/drivers/festats/CAFTileDriver.h"
#include "irisk/stats/CFEStatAFTileGrid.h"
#include "vrm/core/CObject.h"

namespace irisk {

static bool operator==(const sBTRegion& a, const sBTRegion& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
static bool operator==(const sCIspRect& a, const sCIspRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
static bool operator==(const sAFTileGridPlace& a, const sAFTileGridPlace& b) {
  return a.xStart == b.xStart && a.yStart == b.yStart && a.xEnd == b.xEnd && a.yEnd == b.yEnd &&
         a.tileWidth == b.tileWidth && a.tileHeight == b.tileHeight && a.columns == b.columns &&
         a.rows == b.rows;
}
static std::ostream& operator<<(std::ostream& out, const sAFTileGridPlace& g) {
  return out << "{" << g.xStart << "," << g.yStart << "," << g.xEnd << "," << g.yEnd << ", "
             << g.tileWidth << "x" << g.tileHeight << ", " << g.columns << "x" << g.rows << "}";
}

namespace {

TEST(StatsGeometry, RectanglesConvertThroughCropScaleShiftAndLimit) {
  sFEStatGeometry quarter;
  quarter.horizontal = {0x8000, 1, 0};  // a half, decimated once: a quarter
  quarter.vertical = {0x8000, 1, 0};
  quarter.crop = {100, 100, 1000, 500};
  // x from 300 to the crop's end 1000, y from 100 to 500, all a quarter.
  EXPECT_EQ(StatisticsRegion({400, 200, 800, 400}, quarter), (sBTRegion{75, 25, 250, 125}));
  sFEStatGeometry unity;
  unity.crop = {100, 100, 1000, 500};
  // Before the crop: starts at 0 and reaches 8 pixels in.
  EXPECT_EQ(StatisticsRegion({0, 0, 4, 4}, unity), (sBTRegion{0, 0, 8, 8}));
  sFEStatGeometry limited;
  limited.horizontal = {0x10000, 1, 600};
  EXPECT_EQ(StatisticsRegion({0, 0, 2000, 10}, limited), (sBTRegion{0, 0, 300, 10}));
}

TEST(StatsGeometry, WindowsMoveIntoThePreIspCrop) {
  EXPECT_EQ(AdjustWindowForPreISPCrop({50, 60, 100, 100}, {40, 40, 100, 80}),
            (sCIspRect{10, 20, 90, 60}));
  // Past the crop: the last 8 pixels of it.
  EXPECT_EQ(AdjustWindowForPreISPCrop({500, 500, 10, 10}, {0, 0, 100, 80}),
            (sCIspRect{92, 72, 8, 8}));
  // A crop narrower than 8 pixels: all of it, not a start that wraps round.
  EXPECT_EQ(AdjustWindowForPreISPCrop({0, 0, 10, 10}, {0, 0, 4, 4}), (sCIspRect{0, 0, 4, 4}));
}

TEST(DenseAFTileGrid, PlacementCoversTheRegionWithAtMost64By128Tiles) {
  const sBTRegion wide = {0, 0, 2000, 2000};
  const struct {
    const char* what;
    sBTRegion region;
    uint32_t yLimit;
    sAFTileGridPlace expected;
  } cases[] = {
      // 125 tiles of 8 too many and 1000 no multiple of 64: nine passes widen it to 91-1109,
      // 1018 / 64 = 15 rounds to 16, and the grid 92-1108 has 63 columns.
      {"wide", {100, 100, 1100, 500}, 2000, {92, 100, 1108, 500, 16, 8, 63, 50}},
      {"limited", {100, 100, 1100, 500}, 300, {92, 100, 1108, 300, 16, 8, 63, 25}},
      {"eights", {10, 10, 410, 210}, 2000, {12, 12, 412, 212, 8, 8, 50, 25}},
      // 108 widens by a pixel a side twice to 112.
      {"to eight", {100, 0, 208, 80}, 2000, {100, 0, 212, 80, 8, 8, 14, 10}},
      // At the window's left edge only the right end moves: 108 to 112 in four passes.
      {"left edge", {0, 0, 108, 80}, 2000, {0, 0, 112, 80, 8, 8, 14, 10}},
      {"sixty-fourths", {0, 0, 1024, 64}, 2000, {0, 0, 1024, 64, 16, 8, 64, 8}},
      // 1200 rows: nine passes give 1218 / 128 = 9, rounded to 8 that is 152 rows, so it grows
      // to 10, rounded 12: 1216 / 12 = 101 rows.
      {"tall", {0, 100, 400, 1300}, 2000, {0, 92, 400, 1308, 8, 12, 50, 101}},
      {"backwards", {500, 500, 100, 100}, 2000, {500, 500, 100, 100, 8, 8, 0, 0}},
      {"limit above the start", {0, 100, 400, 500}, 50, {0, 100, 400, 52, 8, 8, 50, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceDenseAFTileGrid(c.region, c.yLimit, wide), c.expected) << c.what;
  }
}

struct RecordingDriver : CAFTileDriver {
  void AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override {
    calls.push_back({1, x0, y0, x1, y1});
  }
  void AFTileIntervalSet(uint16_t height, uint16_t width) override {
    calls.push_back({2, height, width, 0, 0});
  }
  void AFTileOutSelectSet(eAFTileOutSelMode mode) override { calls.push_back({3, mode, 0, 0, 0}); }
  void AFTileIntegralModeSet(eAFTileOutSelMode mode, bool enable) override {
    calls.push_back({4, mode, enable ? 1u : 0u, 0, 0});
  }
  struct Call {
    unsigned op;
    uint32_t a, b, c, d;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

class AFTileGrid : public ::testing::Test {
 protected:
  AFTileGrid() : owner("FESTAT0", nullptr) {
    geometry.input = {0, 0, 2000, 1000};
    header->localHistEnd = 100000;
    header->fpnsBytes = 30;
    grid->DriverSet(&driver);
  }

  /// 64 columns and 60 rows of 8-pixel tiles from the origin, with its tables built.
  void PlaceEights(uint32_t width = 512) {
    grid->ConfigDenseAFTile({0, 0, width, 480}, 1000);
    grid->AFStatsTileGridUpdate(false);
  }
  bool Map(unsigned index, sBTRegion rect, unsigned across, unsigned down) {
    return grid->MapAFRoi2DenseAFTileGrid(index, rect, across, down);
  }

  vrm::CObject owner;
  sFEStatGeometry geometry;
  std::unique_ptr<_FE_3A_Stats_Wexa> header = std::make_unique<_FE_3A_Stats_Wexa>();
  RecordingDriver driver;
  std::unique_ptr<CFEStatAFTileGrid> grid =
      std::make_unique<CFEStatAFTileGrid>(0, *header, geometry, owner);
};

TEST_F(AFTileGrid, DenseGridGoesToTheHeaderAndTheDriver) {
  grid->ConfigDenseAFTile({100, 100, 1100, 500}, 1000);
  const _FE_3A_Stats_Wexa& h = *header;
  EXPECT_EQ(h.afGridStartX, 92u);
  EXPECT_EQ(h.afGridStartY, 100u);
  EXPECT_EQ(h.afGridEndX, 1108u);
  EXPECT_EQ(h.afGridEndY, 500u);
  EXPECT_EQ(h.afGridTileWidth, 16u);
  EXPECT_EQ(h.afGridTileHeight, 8u);
  EXPECT_EQ(h.afGridColumns, 63u);
  EXPECT_EQ(h.afGridRows, 50u);
  EXPECT_EQ(h.afTileColumns, 63);
  EXPECT_EQ(h.afTileRows, 50);
  EXPECT_EQ(h.afTileOutputSelect, 0u);
  EXPECT_EQ(h.afTileStatsOffset, 100032u);  // 100030 rounded up to 64
  EXPECT_EQ(h.afTileStatsBytes, 63u * 50 * 144);
  const std::vector<RecordingDriver::Call> expected = {
      {1, 92, 100, 1108, 500}, {2, 8, 16, 0, 0}, {3, 0, 0, 0, 0}, {4, 0, 1, 0, 0}};
  EXPECT_EQ(driver.calls, expected);
  EXPECT_TRUE(grid->RebuildRequested());
}

TEST_F(AFTileGrid, SimpleGridHasTilesOfEightUpTo64By128) {
  const struct {
    sBTRegion region;
    bool integral;
    uint16_t width, height, columns, rows;
    RecordingDriver::Call programmed;
  } cases[] = {
      // 604 wide: 64 columns of 9 rounded down to 8, the region ends 512 after its start; 1204
      // tall: 128 rows of 8.
      {{10, 6, 610, 1206}, false, 604, 1204, 64, 128, {1, 8, 4, 520, 1028}},
      {{0, 0, 40, 20}, true, 40, 20, 5, 2, {1, 0, 0, 40, 16}},
      // Narrower than a tile: no tiles, and no division by a zero count.
      {{0, 0, 4, 4}, true, 4, 4, 0, 0, {1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    driver.calls.clear();
    grid->ConfigAFTile(c.region, c.integral);
    const _FE_3A_Stats_Wexa& h = *header;
    EXPECT_EQ(h.afTileX, c.region.x0 & ~3u);
    EXPECT_EQ(h.afTileWidth, c.width);
    EXPECT_EQ(h.afTileHeight, c.height);
    EXPECT_EQ(h.afTileColumns, c.columns);
    EXPECT_EQ(h.afTileRows, c.rows);
    EXPECT_EQ(h.afGridColumns, c.columns);
    EXPECT_EQ(h.afTileStatsBytes, uint32_t{c.columns} * c.rows * 144);
    ASSERT_EQ(driver.calls.size(), 4u);
    EXPECT_EQ(driver.calls[0], c.programmed);
    EXPECT_EQ(driver.calls[3], (RecordingDriver::Call{4, 0, c.integral ? 1u : 0u, 0, 0}));
  }
  EXPECT_FALSE(grid->RebuildRequested());
}

TEST_F(AFTileGrid, TouchRegionBecomesOneTileThroughTheCrop) {
  geometry.crop = {100, 100, 1000, 800};
  geometry.horizontal = {0x8000, 0, 0};
  geometry.vertical = {0x8000, 0, 0};
  header->afTileColumns = 9;
  const sAFTouchRegion touch = {kAFTouchRegionType, true, {300, 400, 200, 100}};
  grid->ConfigAFTile(&touch);
  // In the crop (200, 300, 200, 100), halved (100, 150, 100, 50), down to fours.
  std::vector<RecordingDriver::Call> expected = {{1, 100, 148, 200, 196}, {2, 48, 100, 0, 0}};
  EXPECT_EQ(driver.calls, expected);
  EXPECT_EQ(header->afTileX, 100);
  EXPECT_EQ(header->afTileY, 148);
  EXPECT_EQ(header->afTileWidth, 100);
  EXPECT_EQ(header->afTileHeight, 48);
  EXPECT_EQ(header->afTileColumns, 0);
  EXPECT_EQ(header->afTileStatsBytes, 0u);
  EXPECT_EQ(header->afTileStatsOffset, 100032u);

  const sAFTouchRegion notTouch = {9, true, {300, 400, 200, 100}};
  const sAFTouchRegion stale = {kAFTouchRegionType, false, {300, 400, 200, 100}};
  expected = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}};
  for (const sAFTouchRegion* newest :
       {&notTouch, &stale, static_cast<const sAFTouchRegion*>(nullptr)}) {
    driver.calls.clear();
    grid->ConfigAFTile(newest);
    EXPECT_EQ(driver.calls, expected);
  }
  geometry.crop = {};
  driver.calls.clear();
  grid->ConfigAFTile(&touch);
  EXPECT_EQ(driver.calls, expected);
}

TEST_F(AFTileGrid, TileTablesListEveryTileStart) {
  PlaceEights();
  EXPECT_FALSE(grid->RebuildRequested());
  EXPECT_EQ(grid->TileX(0), 0u);
  EXPECT_EQ(grid->TileX(65), 8u);  // row 1, column 1
  EXPECT_EQ(grid->TileY(65), 8u);
  EXPECT_EQ(grid->TileX(64 * 59 + 63), 504u);
  EXPECT_EQ(grid->TileY(64 * 59 + 63), 472u);
  EXPECT_EQ(grid->TileX(64 * 60), 0u);  // past the last row
  EXPECT_EQ(grid->TileX(9000), 0u);
  grid->Clear();
  EXPECT_EQ(grid->TileX(65), 0u);
  EXPECT_EQ(grid->Grid().columns, 0u);
  EXPECT_FALSE(Map(0, {0, 0, 400, 240}, 5, 3));  // nothing to map onto
}

TEST_F(AFTileGrid, EvenRegionDividesIntoCellsOfWholeTiles) {
  PlaceEights();
  ASSERT_TRUE(Map(0, {0, 0, 400, 240}, 5, 3));
  const _FE_3A_Stats_Wexa& h = *header;
  EXPECT_EQ(h.regionCellsAcross[0], 5u);
  EXPECT_EQ(h.regionCellsDown[0], 3u);
  EXPECT_EQ(h.regionFirstColumn[0], 1u);
  EXPECT_EQ(h.regionLastColumn[0], 50u);
  EXPECT_EQ(h.regionFirstRow[0], 1u);
  EXPECT_EQ(h.regionLastRow[0], 30u);
  EXPECT_EQ(h.regionColumnSpan[0], 50u);
  EXPECT_EQ(h.regionRowSpan[0], 30u);
  EXPECT_EQ(h.regionColumnSpanCopy[0], 50u);
  EXPECT_EQ(h.regionRowSpanCopy[0], 30u);
  EXPECT_EQ(h.regionCellCount[0], 15u);
  // Cell 7 is the third across in the second row: columns 21-30, rows 11-20.
  EXPECT_EQ(h.cellTopLeftColumn[0][7], 21u);
  EXPECT_EQ(h.cellTopLeftRow[0][7], 11u);
  EXPECT_EQ(h.cellTopRightColumn[0][7], 30u);
  EXPECT_EQ(h.cellTopRightRow[0][7], 11u);
  EXPECT_EQ(h.cellBottomLeftColumn[0][7], 21u);
  EXPECT_EQ(h.cellBottomLeftRow[0][7], 20u);
  EXPECT_EQ(h.cellBottomRightColumn[0][7], 30u);
  EXPECT_EQ(h.cellBottomRightRow[0][7], 20u);
  EXPECT_EQ(h.cellX[0][7], 160u);
  EXPECT_EQ(h.cellY[0][7], 80u);
  EXPECT_EQ(h.cellWidth[0][7], 80u);
  EXPECT_EQ(h.cellHeight[0][7], 80u);
  EXPECT_EQ(h.cellBottomRightColumn[0][14], 50u);
  EXPECT_EQ(h.cellBottomRightRow[0][14], 30u);
  EXPECT_EQ(h.cellTopLeftColumn[0][15], 0u);  // past the cells
}

TEST_F(AFTileGrid, SpansWidenToWholeCellsWithinTheGrid) {
  PlaceEights();
  const struct {
    const char* what;
    sBTRegion rect;
    unsigned across, down;
    uint32_t firstColumn, lastColumn, firstRow, lastRow;
  } cases[] = {
      // 14 tiles for 5 cells: one more on the right makes 15.
      {"right", {0, 0, 112, 240}, 5, 3, 1, 15, 1, 30},
      // A face at the frame's left edge: the first column stays 1 and only the right end grows.
      {"left edge", {0, 0, 104, 240}, 5, 3, 1, 15, 1, 30},
      // At the grid's right edge the second pass moves the left end instead.
      {"right edge", {400, 0, 512, 240}, 5, 3, 50, 64, 1, 30},
      // Rows 51-87, but the grid stops at row 60: 10 rows, widened upwards to 49-60.
      {"below the grid", {0, 400, 400, 700}, 5, 3, 1, 50, 49, 60},
      {"face", {64, 64, 192, 192}, 4, 4, 9, 24, 9, 24},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Map(1, c.rect, c.across, c.down)) << c.what;
    const _FE_3A_Stats_Wexa& h = *header;
    EXPECT_EQ(h.regionFirstColumn[1], c.firstColumn) << c.what;
    EXPECT_EQ(h.regionLastColumn[1], c.lastColumn) << c.what;
    EXPECT_EQ(h.regionFirstRow[1], c.firstRow) << c.what;
    EXPECT_EQ(h.regionLastRow[1], c.lastRow) << c.what;
    const unsigned last = c.across * c.down - 1;
    EXPECT_EQ(h.cellBottomRightColumn[1][last], c.lastColumn) << c.what;
    EXPECT_EQ(h.cellBottomRightRow[1][last], c.lastRow) << c.what;
    EXPECT_EQ(h.cellY[1][last] + h.cellHeight[1][last], 8 * c.lastRow) << c.what;
  }
}

TEST_F(AFTileGrid, RegionsCountTilesFromTheStatisticsInputsOrigin) {
  geometry.input = {80, 40, 1920, 960};
  grid->ConfigDenseAFTile({80, 40, 592, 520}, 1000);
  grid->AFStatsTileGridUpdate(false);
  ASSERT_EQ(grid->Grid().columns, 64u);
  ASSERT_TRUE(Map(0, {80, 40, 480, 280}, 5, 3));
  const _FE_3A_Stats_Wexa& h = *header;
  EXPECT_EQ(h.regionLastColumn[0], 50u);
  EXPECT_EQ(h.regionLastRow[0], 30u);
  // Cell 7 starts at column 21, row 11: 20 and 10 tiles from the grid's start.
  EXPECT_EQ(h.cellX[0][7], 80u + 160);
  EXPECT_EQ(h.cellY[0][7], 40u + 80);
  EXPECT_EQ(h.cellWidth[0][7], 80u);
}

TEST_F(AFTileGrid, LastCellAbsorbsTheTilesThatDoNotDivide) {
  PlaceEights(56);  // 7 columns
  ASSERT_TRUE(Map(0, {0, 0, 56, 240}, 5, 3));
  const _FE_3A_Stats_Wexa& h = *header;
  EXPECT_EQ(h.regionColumnSpan[0], 7u);
  const uint32_t starts[] = {1, 2, 3, 4, 5};
  const uint32_t ends[] = {1, 2, 3, 4, 7};
  for (unsigned j = 0; j < 5; ++j) {
    EXPECT_EQ(h.cellTopLeftColumn[0][j], starts[j]) << j;
    EXPECT_EQ(h.cellTopRightColumn[0][j], ends[j]) << j;
  }
  EXPECT_EQ(h.cellX[0][4], 32u);
  EXPECT_EQ(h.cellWidth[0][4], 24u);
}

TEST_F(AFTileGrid, RegionsThatCannotMapAreDropped) {
  PlaceEights();
  header->regionMappingValid[0] = 1;
  header->regionCellCount[0] = 77;
  const struct {
    const char* what;
    unsigned index;
    sBTRegion rect;
    unsigned across, down;
  } cases[] = {
      {"below the grid", 0, {0, 600, 400, 700}, 5, 3},
      {"outside the input", 0, {2100, 0, 2200, 100}, 5, 3},
      {"no cells", 0, {0, 0, 400, 240}, 0, 3},
      {"too many cells", 0, {0, 0, 400, 240}, 13, 5},
      {"unknown region", 4, {0, 0, 400, 240}, 5, 3},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Map(c.index, c.rect, c.across, c.down)) << c.what;
    EXPECT_EQ(header->regionMappingValid[0], 0u) << c.what;
    EXPECT_EQ(header->regionCellCount[0], 77u) << c.what;  // the tables stay as they were
  }
  // Four columns cannot give five cells a tile each.
  PlaceEights(32);
  EXPECT_FALSE(Map(3, {0, 0, 32, 240}, 5, 3));
  EXPECT_TRUE(Map(3, {0, 0, 32, 240}, 4, 3));
  EXPECT_EQ(std::string(CFEStatAFTileGrid::RegionName(3)), "OTHER");
  EXPECT_EQ(std::string(CFEStatAFTileGrid::RegionName(7)), "UNKNOWN!");
}

TEST_F(AFTileGrid, CheckClipsToTheStatisticsInput) {
  sBTRegion rect = {100, 900, 2500, 1200};
  EXPECT_TRUE(grid->CheckInvalidAFRoiMapping(2, rect));
  EXPECT_EQ(rect, (sBTRegion{100, 900, 2000, 1000}));
  EXPECT_EQ(header->regionMappingValid[2], 1u);
  rect = {100, 1000, 200, 1100};
  EXPECT_FALSE(grid->CheckInvalidAFRoiMapping(2, rect));
  EXPECT_EQ(header->regionMappingValid[2], 0u);
  EXPECT_FALSE(grid->CheckInvalidAFRoiMapping(4, rect));
}

TEST_F(AFTileGrid, StatisticsUpdateMapsEnabledRegionsAndDropsFailures) {
  header->denseAFValid = 1;
  header->denseAFCentre[0] = 0;
  header->denseAFCentre[1] = 0;
  header->denseAFCentre[2] = 400;
  header->denseAFCentre[3] = 240;
  PlaceEights();
  EXPECT_EQ(header->denseAFValid, 1u);
  EXPECT_EQ(header->regionMappingValid[0], 1u);
  EXPECT_EQ(header->regionCellCount[0], 15u);
  EXPECT_EQ(header->denseAFCentre[2], 400u);  // the header keeps the region as it was given

  // A face outside the statistics input drops itself and the default region.
  header->denseAFFaceValid = 1;
  header->denseAFFace[0] = 2100;
  header->denseAFFace[2] = 2200;
  header->denseAFFace[3] = 100;
  PlaceEights();
  EXPECT_EQ(header->denseAFValid, 0u);
  EXPECT_EQ(header->denseAFFaceValid, 0u);

  // A touch region below the grid drops every region.
  header->denseAFValid = 1;
  header->denseAFOtherValid = 1;
  header->afGridValid = 1;
  header->afGridExtent[0] = -20;  // left of the input: counts from 0
  header->afGridExtent[1] = 600;
  header->afGridExtent[2] = 100;
  header->afGridExtent[3] = 700;
  PlaceEights();
  EXPECT_EQ(header->denseAFValid, 0u);
  EXPECT_EQ(header->afGridValid, 0u);
  EXPECT_EQ(header->denseAFOtherValid, 0u);

  // Suppressed frames and channels without dense tiles leave the request for later.
  grid->ConfigDenseAFTile({0, 0, 512, 480}, 1000);
  grid->AFStatsTileGridUpdate(true);
  EXPECT_TRUE(grid->RebuildRequested());
  CFEStatAFTileGrid third(2, *header, geometry, owner);
  third.ConfigDenseAFTile({0, 0, 512, 480}, 1000);
  third.AFStatsTileGridUpdate(false);
  EXPECT_TRUE(third.RebuildRequested());
}

}  // namespace
}  // namespace irisk

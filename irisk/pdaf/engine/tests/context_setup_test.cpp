#include "irisk/pdaf/engine/context_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;

struct CutCase {
  int32_t tile, crop;
  uint32_t longest;
  uint32_t segments, minLength;
  uint32_t lengths[4];
  uint32_t blockCount;
};

TEST(ContextSetup, SubBlocksSplitTilesEvenly) {
  const CutCase cases[] = {
      {5, 20, 7, 1, 5, {5, 0, 0, 0}, 4},       // a tile no longer than the limit is one sub-block
      {27, 27, 7, 3, 7, {9, 9, 9, 0}, 3},      // 27 / 4 = 6 < 7: three of 9
      {30, 30, 7, 4, 7, {8, 8, 7, 7}, 4},      //
      {30, 40, 7, 4, 7, {8, 8, 7, 7}, 5},      // the rest of 10 holds one more of 8
      {15, 30, 7, 2, 7, {8, 7, 0, 0}, 4},      // 8, 7, 8, 7
      {24, 24, 12, 2, 12, {12, 12, 0, 0}, 2},  // patterns 3 and 4 along rows
      {0, 10, 7, 4, 0, {0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    const LineFilter f = BuildLineFilter({.tile = c.tile,
                                          .crop = c.crop,
                                          .across = 40,
                                          .acrossTile = 10,
                                          .acrossTiles = 4,
                                          .upsample = 4,
                                          .longest = c.longest});
    EXPECT_EQ(f.segments, c.segments) << c.tile;
    EXPECT_EQ(f.minLength, c.minLength) << c.tile;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(f.segmentLength[k], c.lengths[k]) << c.tile << " " << k;
    }
    EXPECT_EQ(f.blockCount, c.blockCount) << c.tile;
  }
}

TEST(ContextSetup, CorrelationWindowsCoverTheInterpolatedLine) {
  const LineFilter f = BuildLineFilter({.tile = 8,
                                        .crop = 8,
                                        .across = 40,
                                        .acrossTile = 10,
                                        .acrossTiles = 4,
                                        .upsample = 4,
                                        .longest = 7});
  EXPECT_EQ(f.lineLength, 40u);
  EXPECT_EQ(f.upLength, 157u);
  EXPECT_EQ(f.margin, 8u);
  EXPECT_EQ(f.span, 148u);
  EXPECT_EQ(f.windowLength, 40u);
  EXPECT_EQ(f.windows, 4u);  // 148 = 3 x 40 + 28, and 28 > 15
  const LineFilter columns = BuildLineFilter({.tile = 8,
                                              .crop = 16,
                                              .across = 21,
                                              .acrossTile = 3,
                                              .acrossTiles = 7,
                                              .upsample = 2,
                                              .longest = 6});
  EXPECT_EQ(columns.margin, 8u);
  EXPECT_EQ(columns.windows, 0u);  // windows of 6 samples are too short to correlate
  const LineFilter noTiles = BuildLineFilter({.tile = 8,
                                              .crop = 8,
                                              .across = 40,
                                              .acrossTile = 10,
                                              .acrossTiles = 0,
                                              .upsample = 4,
                                              .longest = 7});
  EXPECT_EQ(noTiles.windows, 0u);
  EXPECT_EQ(noTiles.span, 0u);
}

TEST(ContextSetup, PatternsWithoutColumnPairsLeaveDirectionOneUnused) {
  for (const uint32_t pattern : {0u, 2u}) {
    auto c = ClearedContext();
    c->pattern = pattern;
    c->cropWidth = 40;
    c->cropHeight = 30;
    c->tileWidth = 10;
    c->tileHeight = 15;
    c->tilesX = 4;
    c->tilesY = 2;
    BuildLineFilters(*c);
    EXPECT_EQ(c->lineFilter[0].blockCount, 4u);
    EXPECT_EQ(c->lineFilter[1].upLength, 1u);
    EXPECT_EQ(c->lineFilter[1].blockCount, 0u);
    EXPECT_EQ(c->lineFilter[1].lineLength, 0u);
  }
  auto c = ClearedContext();
  c->pattern = 3;
  c->cropWidth = 40;
  c->cropHeight = 30;
  c->tileWidth = 10;
  c->tileHeight = 15;
  c->tilesX = 4;
  c->tilesY = 2;
  BuildLineFilters(*c);
  EXPECT_EQ(c->lineFilter[1].upsample, 2u);
  EXPECT_EQ(c->lineFilter[1].lineLength, 30u);
  EXPECT_EQ(c->lineFilter[1].segments, 1u);  // 10 columns per tile, at most 6: 10 / 2 = 5 < 6
  EXPECT_EQ(c->lineFilter[1].blockCount, 4u);
}

// The table's squares grow linearly with the brightness step, as read noise plus shot noise do;
// a model whose dark end would be negative reads as no noise there instead of a wild value.
TEST(ContextSetup, NoiseTableFollowsReadPlusShotNoise) {
  uint16_t table[kNoiseSteps];
  BuildNoiseTable(2.0f, 0.5f, 0.25f, 4.0f, table);
  const auto variance = [&](int k) { return std::pow(table[k] / 64.0, 2); };
  const double slope = (variance(64) - variance(0)) / 64;
  for (int k = 1; k < kNoiseSteps; ++k) {
    EXPECT_NEAR(variance(k), variance(0) + slope * k, 0.05 * variance(k) + 0.05) << k;
  }
  EXPECT_NEAR(slope, 0.25 * 4.0 * 16, 0.5);
  BuildNoiseTable(1.0f, 10.0f, 1.0f, 0.5f, table);  // K = -75.18: negative up to step 9
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[9], 0);
  EXPECT_EQ(table[10], 141);  // sqrt(80 - 4736.25 / 63) x 64 + 0.5
}

TEST(ContextSetup, FlareThresholdsFollowTheLightLevel) {
  FlareSettings s{};
  SetFlareThresholds(250, s);
  for (const auto& row : s.flareThresholds) {
    for (const float t : row) {
      EXPECT_EQ(t, -1.0f);
    }
  }
  SetFlareThresholds(251, s);
  EXPECT_EQ(s.flareThresholds[0][4], 0.08f);
  EXPECT_EQ(s.flareThresholds[1][0], -1.0f);
  SetFlareThresholds(1001, s);
  EXPECT_EQ(s.flareThresholds[1][3], 0.075f);
  EXPECT_EQ(s.flareThresholds[3][4], 0.5f);
}

TEST(ContextSetup, MiniMapGeometryIsComputedInSixtyFourBits) {
  std::vector<uint8_t> cells(6144, 7);
  auto c = ClearedContext();
  PlaceOnMiniMap({.width = 6144,
                  .height = 1,
                  .stride = 6144,
                  .x = 0,
                  .y = 0,
                  .rectWidth = 8000,
                  .rectHeight = 10,
                  .low = 3,
                  .high = 200,
                  .cells = cells.data()},
                 4000, 5, 4000, 5, *c);
  EXPECT_EQ(c->miniMapValid, 1);
  EXPECT_EQ(c->miniMapTileX, 786432);  // 6144 x 256 x 4000 / 8000
  EXPECT_EQ(c->miniMapTileWidth, 786432);
  EXPECT_EQ(c->miniMapTileY, 128);
  EXPECT_EQ(c->miniMap[6143], 7);

  PlaceOnMiniMap({.width = 9,
                  .height = 2,
                  .stride = 8,
                  .rectWidth = 100,
                  .rectHeight = 10,
                  .cells = cells.data()},
                 0, 0, 10, 10, *c);
  EXPECT_EQ(c->miniMapValid, 0);  // rows wider than their stride
  PlaceOnMiniMap({.width = 8,
                  .height = 2,
                  .stride = 8,
                  .rectWidth = 0,
                  .rectHeight = 0,
                  .cells = cells.data()},
                 0, 0, 10, 10, *c);
  EXPECT_EQ(c->miniMapValid, 1);
  EXPECT_EQ(c->miniMapTileWidth, 0);  // a map covering no area places nothing
}

TEST(ContextSetup, ShiftMapPlacementNeedsACoveredArea) {
  auto c = ClearedContext();
  const ShiftMapFrame none{
      .x = 0, .y = 0, .width = 0, .height = 100, .mapWidth = 64, .mapHeight = 48, .stride = 128};
  EXPECT_FALSE(PlaceOnShiftMap(none, 0, 0, 100, 100, 10, 10, 4, 4, *c));
  const ShiftMapFrame map{.x = 0,
                          .y = 0,
                          .width = 6400,
                          .height = 4800,
                          .mapWidth = 64,
                          .mapHeight = 48,
                          .stride = 128};
  ASSERT_TRUE(PlaceOnShiftMap(map, 1000, 1000, 2000, 1000, 50, 500, 4, 2, *c));
  EXPECT_EQ(c->mapX0, 10);
  EXPECT_EQ(c->mapX1, 30);
  EXPECT_EQ(c->mapY0, 10);
  EXPECT_EQ(c->mapY1, 20);
  // 50 pixels are half a sample: rounded to 1 it would need 20 tiles across, so the 4 tiles of
  // the region share the window.
  EXPECT_EQ(c->mapTileWidth, 5);
  EXPECT_EQ(c->mapTileHeight, 5);
  ASSERT_TRUE(PlaceOnShiftMap(map, 1000, 1000, 2000, 1000, 50, 500, 0, 0, *c));
  EXPECT_EQ(c->mapTileWidth, 1);  // never 0
}

TEST(ContextSetup, ContextsBeyondTheEngineArraysAreRefused) {
  auto c = ClearedContext();
  c->inputType = kInputAfe;
  c->pattern = 1;
  c->afe[0] = GeometryAFE{.width = 100, .height = 40, .x0 = 10, .y0 = 0, .x1 = 90, .y1 = 40};
  c->cropWidth = 80;
  c->cropHeight = 40;
  c->tileWidth = 10;
  c->tileHeight = 10;
  c->tilesX = 8;
  c->tilesY = 4;
  BuildLineFilters(*c);
  EXPECT_TRUE(ContextFitsEngine(*c));
  auto wide = *c;
  wide.cropWidth = 79;  // not the streams' width
  EXPECT_FALSE(ContextFitsEngine(wide));
  auto many = *c;
  many.tilesX = 33;
  EXPECT_FALSE(ContextFitsEngine(many));
  auto entries = *c;
  entries.lineFilter[0].windows = 200;
  EXPECT_FALSE(ContextFitsEngine(entries));
  auto cycle = *c;
  cycle.lineFilter[1].segments = 5;
  EXPECT_FALSE(ContextFitsEngine(cycle));
  auto lines = *c;
  lines.afe[0].x1 = 10 + 5000;
  lines.afe[0].width = 6000;
  lines.cropWidth = 5000;
  BuildLineFilters(lines);
  EXPECT_FALSE(ContextFitsEngine(lines));  // three profiles and two work lines would not fit
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

// Focus regions: tiling on the focus-pixel grid, the active window, the chunk strips, the valid
// part of a chunk's results, and the ranking of tiles into the most-in-focus block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "irisk/pdaf/region.h"
#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/pdaf/tests/region_fixture.h"

namespace irisk::PDAF {
namespace {

using testing::PlainDescr;
using testing::SensorOf;
using testing::UpdateBuffer;
using testing::Valid;

TEST(PdafRegion, TilingOnTheGrid) {
  const Sensor sensor = SensorOf(PlainDescr());
  const Rect clip{0, 0, 8000, 8000};
  // With x = y = 4 the grid snap keeps the rectangle's size rounded up to 8 pixels.
  struct Case {
    int width, height;
    Vector2 count, size;
  } cases[] = {
      {640, 160, {4, 1}, {160, 160}},     // whole tiles
      {544, 160, {4, 1}, {160, 160}},     // a leftover of exactly 64 pixels stays a column
      {536, 160, {3, 1}, {184, 160}},     // one of 56 is merged into the others
      {4000, 3000, {12, 9}, {336, 336}},  // grown until at most 128 tiles
      {8, 8, {1, 1}, {8, 8}},             // smaller than a tile: one tile of the rectangle
  };
  for (const Case& c : cases) {
    Rect tiled;
    Vector2 count;
    Vector2 size;
    GetTiling(sensor, clip, Rect{4, 4, c.width, c.height}, 128, tiled, count, size);
    EXPECT_EQ(count.x, c.count.x) << c.width;
    EXPECT_EQ(count.y, c.count.y) << c.width;
    EXPECT_EQ(size.x, c.size.x) << c.width;
    EXPECT_EQ(size.y, c.size.y) << c.width;
    EXPECT_LE(count.x * count.y, 128);
    EXPECT_GE(count.x * size.x, tiled.width) << c.width;
  }
  // Outside the clip, or a sensor without a descriptor: no tiles.
  Rect tiled;
  Vector2 count;
  Vector2 size;
  GetTiling(sensor, Rect{0, 0, 100, 100}, Rect{500, 500, 320, 320}, 128, tiled, count, size);
  EXPECT_EQ(count.x * count.y, 0);
  GetTiling(Sensor{}, clip, Rect{4, 4, 640, 640}, 128, tiled, count, size);
  EXPECT_EQ(count.x * count.y, 0);
}

// A tuning whose minimum tile is smaller than a grid cell still never makes more than 128 tiles.
TEST(PdafRegion, TinyMinimumTilesStayWithinTheTileArray) {
  SensorDescr d = PlainDescr();
  d.tuning.minTileSize[0] = d.tuning.minTileSize[1] = 2;
  Rect tiled;
  Vector2 count;
  Vector2 size;
  GetTiling(SensorOf(d), Rect{0, 0, 8000, 8000}, Rect{4, 4, 4000, 4000}, 128, tiled, count, size);
  EXPECT_GT(count.x * count.y, 0);
  EXPECT_LE(count.x * count.y, 128);
}

std::vector<int> ActiveTiles(const Region& r) {
  std::vector<int> active;
  for (int i = 0; i < r.tileCount.x * r.tileCount.y; ++i) {
    if (r.tiles[i].active != 0) {
      active.push_back(i);
    }
  }
  return active;
}

TEST(PdafRegion, ActiveWindowByCategory) {
  const Sensor sensor = SensorOf(PlainDescr());
  Region r;
  r.set(sensor, Rect{}, Rect{4, 4, 640, 640}, kRoiTap);  // 4 x 4: all active
  EXPECT_EQ(ActiveTiles(r).size(), 16u);
  r.set(sensor, Rect{}, Rect{4, 4, 960, 800}, kRoiTap);  // 6 x 5: the inner 4 x 3
  ASSERT_EQ(r.tileCount.x, 6);
  ASSERT_EQ(r.tileCount.y, 5);
  const std::vector<int> inner = ActiveTiles(r);
  ASSERT_EQ(inner.size(), 12u);
  EXPECT_EQ(inner.front(), 1 * 6 + 1);
  EXPECT_EQ(inner.back(), 3 * 6 + 4);
  EXPECT_EQ(r.clip.width, 8000);  // an empty clip is the whole sensor

  // Default regions lose a column on each side while they are wider than the limit.
  SensorDescr d = PlainDescr();
  d.tuning.activeMaxSize[0] = 1280;
  r.set(SensorOf(d), Rect{}, Rect{4, 4, 1920, 160}, kRoiDefault);  // 12 tiles of 160
  const std::vector<int> middle = ActiveTiles(r);
  ASSERT_EQ(middle.size(), 8u);
  EXPECT_EQ(middle.front(), 2);
  r.set(SensorOf(d), Rect{}, Rect{4, 4, 1920, 160}, kRoiHumanFace);  // objects keep every tile
  EXPECT_EQ(ActiveTiles(r).size(), 12u);
}

TEST(PdafRegion, ChunksOverlapByTheirMarginsAndWrap) {
  FocusTuning::Engine engine{};
  engine.sizeA = 3;  // margin 2
  int position = 0;
  const Rect a = GetNextChunk(engine, Vector2{20, 1}, 12, position);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.width, 12);
  EXPECT_EQ(position, 8);
  const Rect b = GetNextChunk(engine, Vector2{20, 1}, 12, position);
  EXPECT_EQ(b.x, 8);
  EXPECT_EQ(b.width, 12);
  EXPECT_EQ(position, 0);
  // A strip is at least 2m + 1 wide; a budget outside 1 ... 127 means 128.
  position = 0;
  EXPECT_EQ(GetNextChunk(engine, Vector2{20, 4}, 4, position).width, 5);
  position = 0;
  EXPECT_EQ(GetNextChunk(engine, Vector2{20, 4}, 0, position).width, 20);
  engine.windowLength = 9;  // margin 4
  position = 0;
  EXPECT_EQ(GetNextChunk(engine, Vector2{30, 2}, 20, position).width, 10);
  EXPECT_EQ(position, 2);

  Region r;
  r.set(SensorOf(PlainDescr()), Rect{}, Rect{4, 4, 3200, 160}, kRoiDefault);  // 20 x 1
  r.stale = 7;
  engine = FocusTuning::Engine{};
  engine.sizeA = 3;
  EXPECT_EQ(r.getNextChunk(engine, 12).width, 12);
  EXPECT_EQ(r.stale, 0u);
  EXPECT_EQ(r.chunkPosition, 8);
  EXPECT_EQ(r.getNextChunk(engine, 0).width, 20);  // no budget: the whole width
}

TEST(PdafRegion, ValidSubsetKeepsBorderMargins) {
  UpdateBuffer b;
  Update& u = b.update();
  b.context().windowSize[0] = 2;  // margin 1
  struct Case {
    Rect chunk;
    Rect source, target;
  } cases[] = {
      {{0, 0, 4, 2}, {0, 0, 3, 2}, {0, 0, 3, 2}},  // left border: its left tiles stay
      {{3, 0, 4, 2}, {1, 0, 2, 2}, {4, 0, 2, 2}},  // middle: a margin off each side
      {{4, 0, 4, 2}, {1, 0, 3, 2}, {5, 0, 3, 2}},  // right border
  };
  for (const Case& c : cases) {
    u.tileRect = c.chunk;
    Rect source;
    Rect target;
    GetValidUpdateSubset(u, Vector2{8, 2}, source, target);
    EXPECT_EQ(source.x, c.source.x) << c.chunk.x;
    EXPECT_EQ(source.width, c.source.width) << c.chunk.x;
    EXPECT_EQ(target.x, c.target.x) << c.chunk.x;
    EXPECT_EQ(target.width, c.target.width) << c.chunk.x;
    EXPECT_EQ(target.height, c.target.height) << c.chunk.x;
  }
  // The correlation window widens the margin only when the correlation ran.
  b.context().tileWindow = 7;
  u.tileRect = Rect{3, 0, 4, 2};
  Rect source;
  Rect target;
  GetValidUpdateSubset(u, Vector2{10, 2}, source, target);
  EXPECT_EQ(source.x, 1);
  b.context().correlationEnable = 1;
  GetValidUpdateSubset(u, Vector2{10, 2}, source, target);
  EXPECT_EQ(source.x, 3);
  EXPECT_EQ(target.width, 0);  // nothing left of a 4-wide chunk
}

TEST(PdafRegion, UpdateCopiesTheValidResultsAndTotals) {
  Region r;
  r.isSet = 1;
  r.set(SensorOf(PlainDescr()), Rect{}, Rect{4, 4, 1280, 320}, kRoiDefault);  // 8 x 2
  ASSERT_EQ(r.tileCount.x, 8);
  UpdateBuffer b;
  Update& u = b.update();
  b.context().windowSize[0] = 2;
  u.tileRect = Rect{3, 0, 4, 2};
  u.regionTiles = r.tileCount;
  for (int i = 0; i < 8; ++i) {
    b.result(i) = Valid(100 + i, 1000, static_cast<float>(i));
    b.context().output.results[i].weight = 100;
  }
  b.context().output.flare.level = 3;
  r.update(u, 0);
  // Source columns 1 and 2 of each row land on region columns 4 and 5.
  EXPECT_EQ(r.tiles[4].result.focusEngine.a, 101u);
  EXPECT_EQ(r.tiles[5].result.focusEngine.a, 102u);
  EXPECT_EQ(r.tiles[8 + 4].result.focusEngine.a, 105u);
  EXPECT_EQ(r.tiles[3].result.focusEngine.status, 0);
  EXPECT_EQ(r.tiles[4].result.weight, 25);  // 0 + (100 - 0) / 4
  EXPECT_EQ(r.flare, 3u);
  EXPECT_EQ(r.count, 101u + 102 + 105 + 106);
  EXPECT_EQ(r.confidence, 4000u);
  EXPECT_FLOAT_EQ(r.meanDefocus, (1 + 2 + 5 + 6) / 4.0f);
  EXPECT_EQ(r.flags, 0x20);
  r.update(u, 0);
  EXPECT_EQ(r.tiles[4].result.weight, 43);  // 25 + 75 / 4
  b.context().output.results[1].weight = 0;
  r.update(u, 0);
  EXPECT_EQ(r.tiles[4].result.weight, 32);  // 43 + floor(-43 / 4)

  r.applyDefocus(2.0f);
  EXPECT_FLOAT_EQ(r.tiles[5].result.focusEngine.defocus, 0.0f);
  EXPECT_FLOAT_EQ(r.meanDefocus, (1 + 2 + 5 + 6) / 4.0f - 2.0f);
  EXPECT_EQ(r.tiles[3].result.focusEngine.defocus, 0.0f);  // invalid tiles keep theirs

  // A chunk whose results would pass the engine's 128 is refused whole.
  testing::LogCapture log;
  u.tileRect = Rect{0, 0, 40, 4};
  b.result(0) = Valid(9999, 1, 0);
  r.update(u, 0);
  EXPECT_NE(r.tiles[0].result.focusEngine.a, 9999u);
  EXPECT_NE(log.Text().find("refused"), std::string::npos);

  // Without the set flag nothing is copied, and the totals follow what the tiles hold.
  Region unset;
  unset.set(SensorOf(PlainDescr()), Rect{}, Rect{4, 4, 1280, 320}, kRoiDefault);
  u.tileRect = Rect{0, 0, 4, 2};
  unset.update(u, 0);
  EXPECT_EQ(unset.count, 0u);
  EXPECT_EQ(unset.flags, 0x08);
}

TEST(PdafRegion, GainErrorsOutsideTheChunkFillTheFlareRecordToItsEnd) {
  Region r;
  r.set(SensorOf(PlainDescr()), Rect{}, Rect{4, 4, 1280, 2560}, kRoiDefault);  // 8 x 16
  ASSERT_EQ(r.tileCount.x * r.tileCount.y, 128);
  for (int i = 0; i < 128; ++i) {
    r.tiles[i].result.focusEngine.c = i % 3 == 0 ? -1.0f : static_cast<float>(i);
  }
  PixelEngine::Output::Flare flare{};
  r.setGainErrorsOutsideRect(Rect{0, 0, 8, 14}, flare);  // outside: rows 14 and 15
  ASSERT_EQ(flare.count, 11);  // 16 tiles, five of them without a gain error
  EXPECT_EQ(flare.values[0], 112.0f);
  flare.count = 125;
  r.setGainErrorsOutsideRect(Rect{}, flare);
  EXPECT_EQ(flare.count, 128);
}

TEST(PdafRegion, MostInFocusBlock) {
  Region r;
  r.set(SensorOf(PlainDescr()), Rect{}, Rect{4, 4, 640, 640}, kRoiDefault);  // 4 x 4
  int index;
  float scores;
  float orders;
  Rect block;
  // No valid tile: every score and order is none, and each block sums tiles x tile count; the
  // smallest block (the last, 2 x 2, sharing no edge beyond its own) wins.
  r.findMostInFocus(index, scores, orders, block);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(r.tiles[i].score, -1.0f);
    EXPECT_EQ(r.tiles[i].order, -1.0f);
  }
  EXPECT_EQ(orders, 4 * 16.0f);
  EXPECT_EQ(block.x, 2);
  EXPECT_EQ(block.width, 2);
  EXPECT_EQ(index, 1 * 4 + 1);

  // Tiles near focus rank first; the top-left block, made of them, wins.
  for (int i = 0; i < 16; ++i) {
    const bool near = i % 4 < 3 && i / 4 < 3;
    r.tiles[i].result.focusEngine = Valid(10, 20000, near ? 0.5f : 20.0f);
  }
  r.findMostInFocus(index, scores, orders, block);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(block.x, 0);
  EXPECT_EQ(block.width, 3);
  EXPECT_EQ(block.height, 3);
  EXPECT_FLOAT_EQ(scores, 9 * 0.5f * std::sqrt(3.0f));
  EXPECT_FLOAT_EQ(orders, 0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
  EXPECT_EQ(r.ranking[0]->order, 0.0f);
  EXPECT_EQ(r.ranking[15]->order, 15.0f);

  // Scores and orders are smoothed from frame to frame.
  r.tiles[0].result.focusEngine.defocus = 10.5f;
  r.findMostInFocus(index, scores, orders, block);
  EXPECT_FLOAT_EQ(r.tiles[0].score, (10.5f * std::sqrt(3.0f) + 9 * 0.5f * std::sqrt(3.0f)) / 10);

  // A tile whose defocus is not a number ranks as none.
  r.tiles[5].result.focusEngine.defocus = std::numeric_limits<float>::quiet_NaN();
  r.findMostInFocus(index, scores, orders, block);
  EXPECT_EQ(r.tiles[5].score, -1.0f);
  EXPECT_EQ(r.tiles[5].order, -1.0f);

  Region none;
  none.findMostInFocus(index, scores, orders, block);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(scores, -1.0f);
  EXPECT_EQ(block.width, 0);
}

TEST(PdafRegion, SensorRectsAndClipChanges) {
  const Sensor sensor = SensorOf(PlainDescr());
  Region r;
  r.set(sensor, Rect{}, Rect{4, 4, 536, 160}, kRoiDefault);  // 3 tiles of 184 on 536 pixels
  const Rect all = r.getSensorRectForTiles(Rect{0, 0, 3, 1});
  EXPECT_EQ(all.width, r.tiled.width);  // the last tile is cut at the tiled edge
  const Rect second = r.getSensorRectForTiles(Rect{1, 0, 1, 1});
  EXPECT_EQ(second.x, r.tiled.x + 184);
  EXPECT_EQ(second.width, 184);

  r.setSensorClipRect(sensor, Rect{0, 0, 300, 300});  // re-tiles inside the new clip
  EXPECT_LE(r.tiled.x + r.tiled.width, 300);
  r.unset();
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.stale, 0xFFFFFFFFu);
  r.setSensorClipRect(sensor, Rect{0, 0, 500, 500});  // no rectangle: only stored
  EXPECT_EQ(r.clip.width, 500);
  EXPECT_EQ(r.tileCount.x, 0);

  testing::LogCapture log;
  r.set(sensor, Rect{}, Rect{4, 4, 640, 320}, kRoiTap);
  r.index = 1;
  r.info(2);
  EXPECT_EQ(log.Text(),
            "CH2 REGION1    TAP       [RECT 0640 x 0320 @ (0000, 0000)] [TILES 04 x 02, 0160 x "
            "0160 px] [COUNT        0, CONF            0]\n");
}

}  // namespace
}  // namespace irisk::PDAF

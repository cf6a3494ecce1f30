/*
 * Checks the per-tile sums in three ways: single cells against values worked out by hand, whole
 * windows against sums the test gathers itself, and scalar code against vector code on random
 * input. The whole-image tests share one path: a cleared context receives the tiling and plane
 * geometry, the cursors are set up from that context, and the accumulation walks the cursors and
 * adds into the context's tile records. The context must therefore be complete before the cursors
 * are set up. The records only grow, so each run starts from a fresh context.
 */
#include "irisk/pdaf/engine/tile_statistics.h"

#include <gtest/gtest.h>

#include <random>

#include "irisk/pdaf/engine/row_accumulators.h"
#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using namespace testing;

// The inputs are the first three words of a cell, and the rest is what one bin must hold
// afterwards. With a negative expectBin the last three values are never compared, so those rows
// leave them at 0.
struct SiteCase {
  const char* name;
  uint16_t a0, a1, a2;
  int expectBin;  // -1: the site goes to the phase sums; -2: to neither
  // These are not plain products: in the full weight row, weight 8 with gradient 1000 and
  // difference 500 gives 7999 and 3999, not 8000 and 4000. A new row has to follow the engine's
  // arithmetic exactly.
  uint64_t weight, gradSum, diffSum;
};

// One AFE-only cell of pixel 1000 and kind 0, with the sums worked out by hand from the rule.
const SiteCase kSites[] = {
    {"class 3, positive, two samples", 0, 0x0013, 0x0011, 10, 2, 0, 0},
    {"full weight", DiffWord(500), GradWord(1000, 2), WeightWord(4000, 7), 9, 8, 7999, 3999},
    {"class 6 shares bin 5 at the coarse scale", DiffWord(500), GradWord(1000, 6),
     WeightWord(4000, 7), 12, 8, 3814, 3814},
    {"class 7, opposite signs", DiffWord(500), GradWord(-1000, 7), WeightWord(4000, 7), 6, 8, 3814,
     3814},
    {"zero difference, negative gradient", 0, GradWord(-3, 3), 0x0011, 3, 2, 0, 0},
    {"both zero count as positive", 0, GradWord(0, 3), 0x0011, 10, 2, 0, 0},
    {"count code 0 weighs one and adds nothing", DiffWord(500), GradWord(1000, 2),
     WeightWord(4000, 0), 9, 1, 0, 0},
    {"a gradient of magnitude 4096 saturates", DiffWord(500), GradWord(-4096, 2),
     WeightWord(4000, 7), 2, 8, 32766, 3999},
    {"a difference of magnitude 4096 saturates", DiffWord(-4096), GradWord(1000, 2),
     WeightWord(4000, 7), 2, 8, 7999, 32766},
    {"flag bit 0 with a count goes to the phase sums", DiffWord(500, 1), GradWord(1000, 2),
     WeightWord(4000, 7), -1, 0, 0, 0},
    {"flag bit 1 below class 6 goes to the phase sums", DiffWord(500, 2), GradWord(1000, 5),
     WeightWord(4000, 7), -1, 0, 0, 0},
    {"flag bit 1 in class 6 still goes to a bin", DiffWord(500, 2), GradWord(1000, 6),
     WeightWord(4000, 7), 12, 8, 3814, 3814},
    {"flag bit 2 counts brightness only", DiffWord(500, 4), GradWord(1000, 2), WeightWord(4000, 7),
     -2, 0, 0, 0},
};

// The bool picks the vector form, so each of the 13 sites runs twice and both forms must meet the
// same hand-made numbers.
class OneSite : public ::testing::TestWithParam<std::tuple<SiteCase, bool>> {};

TEST_P(OneSite, AddsWhatTheRuleGives) {
  const auto& [site, vector] = GetParam();
  uint16_t cell[4] = {site.a0, site.a1, site.a2, 1000};
  const LineCursor c0{
      .count = 1, .phase = 0, .kind = 0, .afe = reinterpret_cast<const uint8_t*>(cell)};
  // An empty second cursor leaves the cell in c0 as the row's only input.
  const LineCursor c1{.count = 0, .phase = -1, .kind = -1};
  // Must start at zero, because the checks below read absolute sums.
  TileStats tiles[1] = {};
  AccumulateAfeRow(vector, RowSpan{1, 4, 4, tiles}, 1, c0, c1);
  const TileStats& t = tiles[0];
  // The mean value wraps at 16 bits, as the cell's words do.
  const uint32_t mean = static_cast<uint16_t>(1000 + (static_cast<int16_t>(site.a0) >> 3));
  // Holds for every site, including those that reach neither a bin nor the phase sums: the
  // brightness part does not depend on where the site goes.
  EXPECT_EQ(t.count, 1u);
  // A difference of 500 gives 1500. A difference of -4096 gives -3096, which wraps to 62440.
  EXPECT_EQ(t.meanSum, mean);
  EXPECT_EQ(t.meanSumSq, uint64_t{mean} * mean);
  // Looks at all 14 bins, not just the expected one, so a contribution that lands in a second bin
  // fails too. A negative expectBin matches no index and requires every bin to be empty.
  for (int b = 0; b < 14; ++b) {
    const bool here = b == site.expectBin;
    EXPECT_EQ(t.bins[b].weight, here ? site.weight : 0) << site.name << " bin " << b;
    EXPECT_EQ(t.bins[b].gradSum, here ? site.gradSum : 0) << site.name << " bin " << b;
    EXPECT_EQ(t.bins[b].diffSum, here ? site.diffSum : 0) << site.name << " bin " << b;
  }
  const bool phase = site.expectBin == -1;
  EXPECT_EQ(t.phases[0].count, phase ? 1u : 0u) << site.name;
  EXPECT_EQ(t.phases[0].meanSum, phase ? mean : 0u) << site.name;
  // pixelSum takes the raw pixel value 1000, while meanSum above takes the value with the
  // difference added.
  EXPECT_EQ(t.phases[0].pixelSum, phase ? 1000u : 0u) << site.name;
}

INSTANTIATE_TEST_SUITE_P(Rule, OneSite,
                         ::testing::Combine(::testing::ValuesIn(kSites), ::testing::Bool()));

// "AFE-DUAL", mode 0: a first input of three columns and a tile width of two. The second input
// restarts the kind alternation from its own cursor, and the tile count runs on across the change.
TEST(TileStatistics, DualLineRestartsTheKindButNotTheTiles) {
  for (const bool vector : {false, true}) {
    auto context = ClearedContext();
    context->inputType = kInputAfeDual;
    context->pattern = 0;
    context->useNeon = vector ? 1 : 0;
    // Three columns from the left input plus two from the right.
    context->cropWidth = 5;
    context->cropHeight = 1;
    context->tileWidth = 2;
    context->tileHeight = 1;
    context->tilesX = 3;
    context->tilesY = 1;
    context->weightShift = 4;
    context->afe[0] = GeometryAFE{.width = 3, .height = 1, .x1 = 3, .y1 = 1, .phaseUpper = 0};
    context->afe[1] = GeometryAFE{.width = 2, .height = 1, .x1 = 2, .y1 = 1, .phaseUpper = 0};
    Plane left(3, 2, 4), right(2, 2, 4);
    // A crop height of 1 still covers two lines here, since this mode has two lines per cell row.
    for (uint32_t line = 0; line < 2; ++line) {
      for (uint32_t x = 0; x < 3; ++x) {
        uint16_t* c = left.Cell(line, x);
        c[0] = DiffWord(0, 1);  // to the phase sums
        c[3] = 10;
      }
      for (uint32_t x = 0; x < 2; ++x) {
        uint16_t* c = right.Cell(line, x);
        c[0] = DiffWord(0, 1);
        // The values 10, 1000 and 1 differ by enough that a sum shows which cells went into it.
        c[3] = x == 0 ? 1000 : 1;
      }
    }
    const uint8_t* const fpc[2] = {nullptr, nullptr};
    const uint8_t* const afe[2] = {left.bytes(), right.bytes()};
    StreamCursor cursors[2];
    InitCursors(*context, Family::kAfeOnly, fpc, afe, cursors);
    AccumulateTileStatistics(*context, Family::kAfeOnly, cursors);
    EXPECT_EQ(context->tileStats[0].count, 4u);
    // Tile 1 straddles the inputs: it takes the left plane's third column and the right plane's
    // first, on two lines each. Tile 2 has only the right plane's last column, hence 2.
    EXPECT_EQ(context->tileStats[1].count, 4u);
    EXPECT_EQ(context->tileStats[2].count, 2u);
    // Line 0: the right input's first column is kind 0; line 1 (kinds flipped): kind 1.
    EXPECT_EQ(context->tileStats[1].phases[0].pixelSum, 10u + 1000u);
    EXPECT_EQ(context->tileStats[1].phases[1].pixelSum, 10u + 1000u);
    EXPECT_EQ(context->tileStats[2].phases[1].pixelSum, 1u);
    EXPECT_EQ(context->tileStats[2].phases[0].pixelSum, 1u);
  }
}

// Every cell of the window lands in its own tile, read from the line that the layout gives its
// row: the brightness sums of each tile equal the sum of the values placed there.
struct LayoutCase {
  Family family;
  uint32_t mode;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, TileSumsHoldTheirWindowsCells) {
  const auto [family, mode] = GetParam();
  // The window starts at 1, not 0, so that ignoring an origin shifts the sums. It is 8 by 10
  // cells, which leaves the last tile column 2 wide and the last tile row 2 high.
  const uint32_t width = 9, height = 12, x0 = 1, y0 = 1, x1 = 9, y1 = 11;
  const uint32_t tileW = 3, tileH = 4, tilesX = 3, tilesY = 3;
  const uint32_t lag = InterleaveLag(mode);
  const bool wide = mode == 2 || mode == 4;
  // Mode 2 keeps a cell row on one line, the other modes on two.
  const uint32_t lines = mode == 2 ? height : 2 * height;
  auto context = ClearedContext();
  context->inputType = family == Family::kFpcAfe ? kInputFpcAfe : kInputAfe;
  context->pattern = mode;
  context->cropWidth = x1 - x0;
  context->cropHeight = y1 - y0;
  context->tileWidth = tileW;
  context->tileHeight = tileH;
  context->tilesX = tilesX;
  context->tilesY = tilesY;
  context->weightShift = 4;
  // FPC lines of one cell row follow each other: stride A from the first role's line to the
  // second's, B to the next cell row.
  const uint32_t fpcWords = wide ? 4 : 2;
  // Bytes, at two per 16-bit word. For mode 1 a line is 9 x 2 x 2 = 36 bytes, so the offset below
  // is 2 x 1 x 36 + 1 x 4 = 76: two lines down and one cell in.
  const uint32_t fpcLine = width * fpcWords * 2;
  const bool oneRole = mode == 0 || mode == 2;
  context->afe[0] = GeometryAFE{
      .width = width,
      .height = height,
      .x0 = x0,
      .y0 = y0,
      .x1 = x1,
      .y1 = y1,
      .phaseUpper = 0,
      .phaseLower = 0,
      .fpcOffset = (oneRole ? (mode == 0 ? 2 : 1) : 2) * y0 * fpcLine + x0 * fpcWords * 2,
      .fpcStrideA = fpcLine,
      .fpcStrideB = fpcLine};
  Plane afe(width, lines, AfeCellSamples(family, mode));
  Plane fpc(width, 2 * height, fpcWords);
  uint64_t expected[9] = {};
  // Writes one cell and, if it lies in the window, adds its value to the tile that should receive
  // it. The flag value 4 with a zero difference limits the cell to brightness and makes its mean
  // equal the placed value.
  const auto place = [&](uint32_t afeLine, uint32_t fpcRow, uint32_t r, uint32_t x) {
    // One step per column and seven per line, so reading a neighbouring column or line changes the
    // sum.
    const uint16_t value = static_cast<uint16_t>(100 + 7 * afeLine + x);
    uint16_t* a = afe.Cell(afeLine, x);
    if (family == Family::kFpcAfe) {
      a[wide ? 3 : 0] = DiffWord(0, 4);
      // The value sits four bits up in the FPC sample, yet the expected sum below takes it
      // unshifted.
      fpc.Cell(fpcRow, x)[1] = static_cast<uint16_t>(value << 4);
    } else if (mode == 4) {
      a[0] = DiffWord(0, 4);
      a[7] = value;
    } else {
      a[wide ? 4 : 0] = DiffWord(0, 4);
      a[3] = value;
    }
    // Cells outside the window are written as well but not expected, so a read past an edge makes
    // a tile's sum too large.
    if (r >= y0 && r < y1 && x >= x0 && x < x1) {
      // The division has to come before the multiplication: row 5, column 4 gives 4 / 4 x 3 + 3 /
      // 3 = tile 4.
      expected[(r - y0) / tileH * tilesX + (x - x0) / tileW] += value;
    }
  };
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      if (mode == 0) {
        place(2 * r, 2 * r, r, x);
        place(2 * r + 1, 2 * r + 1, r, x);
      } else if (mode == 2) {
        place(r, r, r, x);
      } else {
        // The FPC lines in this fixture: the leading role's row on 2r, the other's on 2r + 1.
        const bool primaryLeads = mode == 1;
        // The two roles of a cell row lie on separate AFE lines, set apart by the mode's lag,
        // though both count towards row r.
        place(PrimaryLine(r, lag), 2 * r + (primaryLeads ? 0 : 1), r, x);
        place(SecondaryLine(r, lag, height), 2 * r + (primaryLeads ? 1 : 0), r, x);
      }
    }
  }
  const uint8_t* const fpcPlanes[2] = {fpc.bytes(), nullptr};
  const uint8_t* const afePlanes[2] = {afe.bytes(), nullptr};
  StreamCursor cursors[2];
  InitCursors(*context, family, fpcPlanes, afePlanes, cursors);
  AccumulateTileStatistics(*context, family, cursors);
  const uint32_t linesPerRow = mode == 2 ? 1 : 2;
  for (uint32_t t = 0; t < 9; ++t) {
    // Clips the last tiles to the window: tile 8 has min(4, 10 - 8) = 2 rows and, on the next
    // line, min(3, 8 - 6) = 2 columns, so 8 cells with two lines per row and 4 in mode 2.
    const uint32_t rows = std::min(tileH, y1 - y0 - t / tilesX * tileH);
    const uint32_t cols = std::min(tileW, x1 - x0 - t % tilesX * tileW);
    EXPECT_EQ(context->tileStats[t].count, cols * rows * linesPerRow) << "tile " << t;
    EXPECT_EQ(context->tileStats[t].meanSum, expected[t]) << "tile " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Layout,
    ::testing::Values(LayoutCase{Family::kAfeOnly, 0}, LayoutCase{Family::kAfeOnly, 1},
                      LayoutCase{Family::kAfeOnly, 2}, LayoutCase{Family::kAfeOnly, 3},
                      LayoutCase{Family::kAfeOnly, 4}, LayoutCase{Family::kFpcAfe, 0},
                      LayoutCase{Family::kFpcAfe, 1}, LayoutCase{Family::kFpcAfe, 2},
                      LayoutCase{Family::kFpcAfe, 3}, LayoutCase{Family::kFpcAfe, 4}));

// A tile height of 0 never ends a tile row, and a pattern above 4 adds nothing at all.
TEST(TileStatistics, DegenerateTilingsStayInsideTheFirstTileRow) {
  for (const uint32_t mode : {1u, 5u}) {
    auto context = ClearedContext();
    context->pattern = mode;
    context->cropWidth = 4;
    context->cropHeight = 6;
    context->tileWidth = 2;
    context->tileHeight = 0;
    context->tilesX = 2;
    context->tilesY = 3;
    context->afe[0] =
        GeometryAFE{.width = 4, .height = 6, .x1 = 4, .y1 = 6, .phaseUpper = 0, .phaseLower = 1};
    Plane afe(4, 12, 4);
    const uint8_t* const planes[2] = {afe.bytes(), nullptr};
    StreamCursor cursors[2];
    InitAfeCursors(*context, planes, cursors);
    AccumulateTileStatistics(*context, Family::kAfeOnly, cursors);
    // Without an end to the tile row, tile 0 takes its 2 columns over all 6 rows and both lines,
    // 24 cells. Tile 2, the first of the second tile row, must stay empty.
    EXPECT_EQ(context->tileStats[0].count, mode == 1 ? 2u * 6 * 2 : 0u) << mode;
    EXPECT_EQ(context->tileStats[2].count, 0u) << mode;
  }
}

// Random planes through the scalar and the vector forms give the same records, for every family,
// pattern and one or two inputs.
TEST(TileStatistics, VectorAndScalarFormsAgree) {
  // The fixed seed gives the same planes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const Family family : {Family::kAfeOnly, Family::kFpcAfe}) {
    for (uint32_t mode = 0; mode <= 4; ++mode) {
      for (const bool dual : {false, true}) {
        // Filled once, before the loop over the two forms, so both read identical input.
        Plane afe0(13, 40, 8), afe1(11, 40, 8), fpc0(13, 40, 4), fpc1(11, 40, 4);
        for (Plane* p : {&afe0, &afe1, &fpc0, &fpc1}) {
          for (auto& w : p->data) {
            w = static_cast<uint16_t>(random());
          }
        }
        TileStats results[2][kMaxTiles];
        for (const bool vector : {false, true}) {
          auto context = ClearedContext();
          context->pattern = mode;
          context->useNeon = vector ? 1 : 0;
          testing::SetRandomPlaneWindows(*context, dual);
          context->tileWidth = 3;
          context->tileHeight = 4;
          context->tilesX = dual ? 6 : 4;
          context->tilesY = 5;
          context->weightShift = 4;
          const uint8_t* const fpc[2] = {fpc0.bytes(), fpc1.bytes()};
          const uint8_t* const afe[2] = {afe0.bytes(), afe1.bytes()};
          StreamCursor cursors[2];
          InitCursors(*context, family, fpc, afe, cursors);
          AccumulateTileStatistics(*context, family, cursors);
          // The bool serves as the index: 0 holds the scalar result, 1 the vector result.
          std::memcpy(results[vector], context->tileStats, sizeof results[0]);
        }
        // Compares the bytes of all kMaxTiles records, so a stray write by one form beyond the
        // tiles in use also fails.
        EXPECT_EQ(std::memcmp(results[0], results[1], sizeof results[0]), 0)
            << "family " << int(family) << " mode " << mode << " dual " << dual;
        // Two empty results would also be equal; this makes sure that something was added.
        EXPECT_NE(results[0][0].count, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

/*
 * Checks the steps that turn the phase bins of each tile into a focus map and a flare level. Data
 * moves from `tileStats` through `tileBins` to `output.estimates` and `output.phaseSums`, and from
 * those sums to `output.flare`, all inside one shared context. Most tests fill the input of a
 * single step by hand and read what that step leaves behind, so they do not depend on the earlier
 * steps. The last test runs three steps in their working order on random tiles and hands the raw
 * data and the results to a Python script for judgement.
 */
#include "irisk/pdaf/engine/stage3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/engine/tests/band_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;

// Pattern 1 is the default because it carries all four sample kinds into the output sums. The
// percentile test passes 2 instead, to have kind 0 alone decide a tile's deviation.
std::unique_ptr<Context> Grid(uint16_t across, uint16_t down, uint32_t pattern = 1) {
  return testing::TileGrid(across, down, pattern);
}

// Source bins 0 and 2 land in bins 6 and 4, mirrored around bin 3, with the sign of the difference
// sum flipped; bins 7 and 13 stay in place. The offset is taken off as offset x scaled gradient
// sum: for bin 13, 10 x 32 - 1 x 10 = 310. For bin 2 the offset term is 0.5 x 64 = 32, which
// rounding before the scaling would have lost.
TEST(TileHistograms, BinsComeToOneScaleWithoutTheOffset) {
  struct Case {
    float offset;
    int source;  // stage-1 bin
    int64_t sumA, sumB;
    int bin;  // normalised bin
    int64_t wantA, wantB;
  };
  const Case cases[] = {
      {0.0f, 0, 1000, 1000, 6, 64000, -256000},  // mirrored, negated, scaled
      {0.5f, 2, 1, 0, 4, 64, -32},               // the offset term rounded after the scale
      {0.25f, 7, 1000, 0, 7, 64000, -16000},     // 64 x 250
      {1.0f, 13, 10, 10, 13, 10, 310},           // 32 x 10 less 1 x 10
  };
  for (const Case& k : cases) {
    auto c = Grid(1, 1);
    c->shiftOffset = k.offset;
    PhaseBin& b = c->tileStats[0].bins[k.source];
    b.weight = 5;
    // The sums are stored unsigned, so a negative value wraps modulo 2^64. The checks cast back to
    // `int64_t` to get the sign again, and any reader of `diffSum` has to do the same.
    b.gradSum = static_cast<uint64_t>(k.sumA);
    b.diffSum = static_cast<uint64_t>(k.sumB);
    NormaliseBins(*c);
    const PhaseBin& out = c->tileStats[0].bins[k.bin];
    EXPECT_EQ(out.weight, 5u) << k.source;
    EXPECT_EQ(static_cast<int64_t>(out.gradSum), k.wantA) << k.source;
    EXPECT_EQ(static_cast<int64_t>(out.diffSum), k.wantB) << k.source;
  }
}

// The sample count is the gradient sum in whole units: 512 at a unit of 64 gives 8, while 512 at
// 1024 is less than one unit and gives 0. A bin without samples also loses its weight, so it
// cannot pull on later averages. The defocus is 640 / 512 x 2 x 1 = 2.5, stored as 3.
TEST(TileHistograms, BinsBecomeCountsAndRoundedDefocus) {
  struct Case {
    const char* what;
    float unit;
    int64_t sumA, sumB;
    uint32_t total, count;
    int32_t defocus;
  };
  // k = 2: sumB / sumA of 1.25 is 2.5 steps, rounded away from zero.
  const Case cases[] = {
      {"positive half", 64, 512, 640, 9, 8, 3},
      {"negative half", 64, 512, -640, 9, 8, -3},
      {"below one unit: nothing, not even the weight", 1024, 512, 640, 0, 0, 0},
      {"a unit of 0 counts nothing", 0, 512, 640, 0, 0, 0},
  };
  for (const Case& k : cases) {
    auto c = Grid(1, 1);
    c->binCountScale = k.unit;
    c->shiftGain = 2;
    c->defocusGain = 1;
    PhaseBin& b = c->tileStats[0].bins[9];
    b.weight = 9;
    b.gradSum = static_cast<uint64_t>(k.sumA);
    b.diffSum = static_cast<uint64_t>(k.sumB);
    BuildTileHistograms(*c);
    const TileBins& h = c->tileBins[0];
    EXPECT_EQ(h.weight[9], k.total) << k.what;
    EXPECT_EQ(h.samples[9], k.count) << k.what;
    EXPECT_EQ(h.defocus[9], k.defocus) << k.what;
  }
}

// The texture test's class follows the bins' spread: 16 x sum(bin weight x count) / sum(total).
TEST(TileHistograms, TextureClassFollowsTheSpread) {
  struct Case {
    const char* what;
    uint16_t limit0;
    int16_t threshold0;
    uint8_t textured;
  };
  // Cells 100 and 300: v = 10000 x var / mean^2 = 2500. Spread of one bin 0 (weight 4) = 64.
  const Case cases[] = {
      {"entry 0 without a limit", 0xFFFF, 2499, 1},
      {"entry 0 without a limit, higher threshold", 0xFFFF, 2500, 0},
      {"spread 64 reaches entry 0's limit: entry 1", 64, 0, 0},
      {"spread 64 below entry 0's limit", 65, 0, 1},
  };
  for (const Case& k : cases) {
    auto c = Grid(1, 1);
    c->contrastClasses[0] = {k.limit0, k.threshold0};
    // Entry 1 asks for more than the 2500 these cells reach, so a result of 0 with a threshold of
    // 0 in entry 0 shows that entry 1 was chosen. A spread equal to the limit already moves on to
    // the next entry.
    c->contrastClasses[1] = {0xFFFF, 3000};
    TileStats& s = c->tileStats[0];
    // Only the count, the sum and the sum of squares are needed: the mean is 400 / 2 = 200 and the
    // variance 100000 / 2 - 200 x 200 = 10000, so v = 10000 x 10000 / 40000 = 2500. The test is
    // strict, which is why a threshold of 2500 fails and 2499 passes.
    s.count = 2;
    s.meanSum = 400;
    s.meanSumSq = 100 * 100 + 300 * 300;
    s.bins[0] = PhaseBin{.weight = 1, .gradSum = 1, .diffSum = 0};
    BuildTileHistograms(*c);
    EXPECT_EQ(c->tileBins[0].contrastOk, k.textured) << k.what;
  }
  // Three equal cells of 100 have a variance of 30000 / 3 - 100 x 100 = 0. Since v must exceed the
  // threshold, 0 rejects a flat tile and it takes a negative threshold to let one through.
  auto flat = Grid(1, 1);
  flat->tileStats[0].count = 3;
  flat->tileStats[0].meanSum = 300;
  flat->tileStats[0].meanSumSq = 30000;
  flat->contrastClasses[0] = {0xFFFF, 0};
  BuildTileHistograms(*flat);
  EXPECT_EQ(flat->tileBins[0].contrastOk, 0);
  flat->contrastClasses[0] = {0xFFFF, -1};
  BuildTileHistograms(*flat);
  EXPECT_EQ(flat->tileBins[0].contrastOk, 1);
}

TEST(FocusMap, LevelsSummariseTilesOrWindows) {
  auto c = Grid(4, 3);
  // Level 0 has one window per tile. Level 1 has 2 x 2 windows that move by one tile and so
  // overlap; each result is stored at the index of the window's top left tile. On a 4 x 3 grid
  // that leaves the last column and the last row of level 1 untouched.
  c->windowSize[0] = 1;
  c->windowSize[1] = 2;
  for (uint32_t t = 0; t < 12; ++t) {
    TileBins& h = c->tileBins[t];
    h.contrastOk = 1;
    h.weight[7] = 1024;
    h.samples[7] = 1;
    h.defocus[7] = static_cast<int32_t>(t);
  }
  BuildFocusMap(*c);
  for (uint32_t t = 0; t < 12; ++t) {
    EXPECT_EQ(c->output.estimates[0][t].shift16, static_cast<int32_t>(16 * t)) << t;
    // Windows of 2 x 2 start at rows 0-1 and columns 0-2: entries 0, 1, 2, 4, 5, 6.
    const bool written = t == 0 || t == 1 || t == 2 || t == 4 || t == 5 || t == 6;
    // After merging, `contrastOk` is no longer a flag but the number of textured tiles in the
    // window, here 4.
    EXPECT_EQ(c->output.estimates[1][t].contrastOk, written ? 4 : 0) << t;
  }
  // Window at (0, 0): tiles 0, 1, 4, 5, a mean defocus of 2.5 rounded away from zero.
  EXPECT_EQ(c->output.estimates[1][0].shift16, 16 * 3);

  // A binning larger than the grid gives one window over it all; empty windows stay zero.
  auto big = Grid(2, 2);
  big->windowSize[0] = 7;
  // Two of the four tiles are filled, with defocus 3 and 5 at one sample each. The window
  // therefore reports 2 textured tiles and a mean of 4, so the empty tiles do not drag the mean
  // towards 0.
  big->tileBins[1] = c->tileBins[3];
  big->tileBins[2] = c->tileBins[5];
  BuildFocusMap(*big);
  EXPECT_EQ(big->output.estimates[0][0].contrastOk, 2);
  EXPECT_EQ(big->output.estimates[0][0].shift16, 16 * 4);
  EXPECT_EQ(big->output.estimates[1][0].contrastOk, 0);
}

TEST(FocusMap, MergedBinsAreCountWeightedMeansRoundedAwayFromZero) {
  struct Case {
    int32_t a, b;
    uint32_t countA, countB;
    int32_t merged;
  };
  // The third case is (4 x 3 + 10 x 1) / 4 = 5.5, rounded to 6. In the last one the second tile
  // has no samples, so its defocus of 0 has no part in the mean.
  const Case cases[] = {
      {10, 13, 1, 1, 12}, {-10, -13, 1, 1, -12}, {4, 10, 3, 1, 6}, {5, 0, 1, 0, 5}};
  for (const Case& k : cases) {
    auto c = Grid(2, 1);
    c->windowSize[0] = 2;
    c->tileBins[0].contrastOk = c->tileBins[1].contrastOk = 1;
    c->tileBins[0].samples[5] = k.countA;
    c->tileBins[0].defocus[5] = k.a;
    c->tileBins[1].samples[5] = k.countB;
    c->tileBins[1].defocus[5] = k.b;
    c->tileBins[0].weight[5] = c->tileBins[1].weight[5] = 512;
    BuildFocusMap(*c);
    // One bin of share 1: the entry's defocus is the merged bin's, in sixteenths.
    EXPECT_EQ(c->output.estimates[0][0].shift16, 16 * k.merged) << k.a << "," << k.b;
  }
}

// Patterns 0 and 2 pass on kinds 0 and 1, patterns 1, 3 and 4 pass on all four, and pattern 5
// passes on none. Every field and kind gets its own number, so a mixed-up index or field would
// show.
TEST(FocusMap, KindTotalsFollowThePattern) {
  for (const uint32_t pattern : {0u, 1u, 2u, 3u, 4u, 5u}) {
    auto c = Grid(1, 1, pattern);
    for (uint32_t k = 0; k < 4; ++k) {
      c->phaseSums[0].count[k] = 10 + k;
      c->phaseSums[0].meanSum[k] = 20 + k;
      c->phaseSums[0].pixelSum[k] = 30 + k;
    }
    BuildFocusMap(*c);
    const PhaseSums& out = c->output.phaseSums[0];
    for (uint32_t k = 0; k < 4; ++k) {
      const bool copied = pattern < 5 && (k < 2 || (pattern != 0 && pattern != 2));
      EXPECT_EQ(out.count[k], copied ? 10 + k : 0) << pattern << " kind " << k;
      EXPECT_EQ(out.pixelSum[k], copied ? 30 + k : 0) << pattern << " kind " << k;
    }
  }
}

// Below the changeover the plain mean X' holds: for far = 10 it is 16 x (-60 + 40) / 7 = -45.7,
// cut to -45. For far = 15 the two sides cancel to X' = 0, and half of Y' = 240 gives 120. The
// last case has both sides at -20, where both means agree.
TEST(TileSummary, SideBalancedMeanTakesOverForLargeDefocus) {
  struct Case {
    int32_t near, far;  // defocus of bins 2 and 12
    int32_t defocus;
  };
  // Bin 2 (near side): total 16, 8 samples, weight 3 -> A 3, B 0. Bin 12 (far side): total 1024,
  // 1 sample, weight 4 -> A 4, B 4. The far side dominates (r > 0.6), so with a blend of 1 only
  // bin 12 counts in B: Y' = 16 x far, X' = 16 x (3 near + 4 far) / 7.
  const Case cases[] = {
      {-20, 10, -45},  // |Y'| 160: X'
      {-20, 15, 120},  // |Y'| 240: f = 512, half of each
      {-20, 20, 320},  // |Y'| 320: Y'
      {-20, -20, -320},
  };
  for (const Case& k : cases) {
    TileHistogram h{};
    h.weight[2] = 16;
    h.samples[2] = 8;
    h.defocus[2] = k.near;
    h.weight[12] = 1024;
    h.samples[12] = 1;
    h.defocus[12] = k.far;
    h.contrastOk = 1;
    FocusMapEntry e{};
    SummarizeTile(h, e, 1.0f);
    EXPECT_EQ(e.shift16, k.defocus) << k.far;
    EXPECT_EQ(e.strength, (1040u + 8) >> 4);
    EXPECT_EQ(e.samples, 7u);
  }
  TileHistogram empty{};
  // With weight in the end bins alone there is nothing to average, so strength, samples and shift
  // all come out as 0 instead of a division by zero. The textured count is still passed through.
  empty.weight[0] = empty.weight[13] = 5000;  // the end bins only weigh in the balance
  empty.contrastOk = 3;
  FocusMapEntry e{};
  SummarizeTile(empty, e, 0.5f);
  EXPECT_EQ(e.strength, 0u);
  EXPECT_EQ(e.samples, 0u);
  EXPECT_EQ(e.shift16, 0);
  EXPECT_EQ(e.contrastOk, 3);
}

TEST(TileSummary, GainDeviationAndFloatOrder) {
  KindTotals t{};
  const uint32_t counts[4] = {64, 65, 100, 200};
  // A kind needs more than 64 samples, so 65 is the smallest count that qualifies. Kind 1 deviates
  // by 120 / 100 - 1 = 0.2 and beats kind 2 at 90 / 100; kind 0 would have given 0.5 had it
  // counted. A result of -1 means that no kind qualified.
  const uint32_t values[4] = {150, 120, 90, 0};
  for (int k = 0; k < 4; ++k) {
    t.count[k] = counts[k];
    t.meanSum[k] = values[k];
    t.pixelSum[k] = 100;
  }
  // Kind 0 has 64 samples, kind 3 no value sum: neither qualifies.
  EXPECT_FLOAT_EQ(TileGainDeviation(1, t), 0.2f);
  EXPECT_FLOAT_EQ(TileGainDeviation(0, t), 0.2f);
  EXPECT_EQ(TileGainDeviation(2, t), -1.0f);  // kind 0 only
  EXPECT_FLOAT_EQ(TileGainDeviation(4, t), 0.2f);
  EXPECT_EQ(TileGainDeviation(5, t), -1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float one = 1;
  const float two = 2;
  EXPECT_EQ(CompareFloats(&two, &one), 1);
  EXPECT_EQ(CompareFloats(&one, &two), -1);
  EXPECT_EQ(CompareFloats(&one, &one), 0);
  // A NaN is neither greater nor less than 1, so the comparison falls through to equal.
  EXPECT_EQ(CompareFloats(&nan, &one), 0);
}

TEST(Flare, PercentilesAndLevelCases) {
  auto c = Grid(7, 1, 2);
  c->flareSettings.flareEnable = 1;
  const uint8_t ranks[5] = {10, 25, 50, 75, 100};
  std::memcpy(c->flareSettings.flarePercentiles, ranks, 5);
  const float deviations[7] = {0.6f, 0.1f, 0.3f, 0.7f, 0.2f, 0.5f, 0.4f};
  for (int t = 0; t < 7; ++t) {
    c->output.phaseSums[t].count[0] = 100;
    c->output.phaseSums[t].pixelSum[0] = 1000;
    c->output.phaseSums[t].meanSum[0] =
        static_cast<uint32_t>(std::lround(1000 * (1 + deviations[t])));
  }
  // The level is the number of threshold rows passed in sequence, where a row passes only if all
  // its percentiles do. Row 0 and row 1 pass because the smallest percentile, 0.2, is above 0 and
  // 0.1; row 2 stops the count at 2.
  for (int k = 0; k < 5; ++k) {
    c->flareSettings.flareThresholds[0][k] = 0;
    c->flareSettings.flareThresholds[1][k] = 0.1f;
    c->flareSettings.flareThresholds[2][k] = 0.3f;  // the 10th percentile is 0.2: fails
  }
  MeasureFlare(*c);
  const Output::Flare& f = c->output.flare;
  ASSERT_EQ(f.count, 7);
  // Indices (10 x 7 + 50) / 100 = 1, 2, 4 (the fifth smallest), 5, and 7 capped at 6.
  const float want[5] = {0.2f, 0.3f, 0.5f, 0.6f, 0.7f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(f.percentileValues[k], want[k], 1e-6) << k;
    EXPECT_EQ(f.percentiles[k], ranks[k]);
  }
  EXPECT_EQ(f.level, 2);

  c->flareSettings.flareThresholds[1][0] = -1;  // level 2 disabled: the count stops at 1
  // Values already counted in `flare` are kept as input to the next call, so without this reset
  // the seven deviations of the first run would be counted again.
  c->output.flare = Output::Flare{};
  MeasureFlare(*c);
  EXPECT_EQ(c->output.flare.level, 1);

  // Switching flare off leaves count and level at 0, but the configured ranks are still reported.
  c->flareSettings.flareEnable = 0;
  c->output.flare = Output::Flare{};
  MeasureFlare(*c);
  EXPECT_EQ(c->output.flare.count, 0);
  EXPECT_EQ(c->output.flare.level, 0);
  EXPECT_EQ(c->output.flare.percentiles[2], 50);
}

// Tiles with random cells and random kind totals, and values put in before the job: texture and
// flare judged by numpy from the raw data.
TEST(Flare, TextureAndPercentilesAgreeWithAnOutsideJudge) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  std::mt19937 random(23);
  auto c = Grid(8, 6, 1);
  c->flareSettings.flareEnable = 1;
  const uint8_t ranks[5] = {10, 25, 50, 75, 90};
  std::memcpy(c->flareSettings.flarePercentiles, ranks, 5);
  const float thresholds[4][5] = {{0.01f, 0.02f, 0.03f, 0.04f, 0.05f},
                                  {0.02f, 0.04f, 0.06f, 0.08f, 0.1f},
                                  {0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
                                  {-1, 0, 0, 0, 0}};
  std::memcpy(c->flareSettings.flareThresholds, thresholds, sizeof thresholds);
  // A limit of 0xFFFF keeps every tile in entry 0, so the script can judge them all by the one
  // threshold of 400.
  c->contrastClasses[0] = {0xFFFF, 400};
  const float kept[3] = {0.3f, 0.01f, 0.07f};
  c->output.flare.count = 3;
  std::memcpy(c->output.flare.values, kept, sizeof kept);
  std::ostringstream json;
  // Nine significant digits are enough to write any float so that it reads back as the same value.
  json.precision(9);
  json << "{\"texture\": [";
  std::vector<std::vector<uint32_t>> cells(48);
  for (uint32_t t = 0; t < 48; ++t) {
    // The spread grows with the column to put tiles on both sides of the texture threshold: a
    // deviation of 200 on a mean of 1000 gives 10000 x 200 x 200 / 1000000 = 400, so column 4 lies
    // near the limit.
    std::normal_distribution<float> value(1000, 50.0f * static_cast<float>(t % 8));
    TileStats& s = c->tileStats[t];
    for (int i = 0; i < 40; ++i) {
      const auto v = static_cast<uint32_t>(std::clamp(value(random), 1.0f, 4095.0f));
      cells[t].push_back(v);
      s.count += 1;
      s.meanSum += v;
      s.meanSumSq += uint64_t{v} * v;
    }
    // Counts from 40 to 200 leave some kinds at or below the 64 samples that do not qualify. Sums
    // of 800 to 1300 over 1000 give deviations from -0.2 to 0.3.
    std::uniform_int_distribution<uint32_t> count(40, 200), sum(800, 1300);
    for (int k = 0; k < 4; ++k) {
      s.phases[k] = PhaseStat{.count = count(random), .meanSum = sum(random), .pixelSum = 1000};
    }
  }
  // The order matters: the focus map is built from the tile histograms, and the flare step reads
  // the kind totals that the focus map step puts in the output.
  BuildTileHistograms(*c);
  BuildFocusMap(*c);
  MeasureFlare(*c);
  for (uint32_t t = 0; t < 48; ++t) {
    json << (t ? "," : "")
         << "{\"threshold\": 400, \"textured\": " << int{c->tileBins[t].contrastOk}
         << ", \"cells\": [";
    for (size_t i = 0; i < cells[t].size(); ++i) {
      json << (i ? "," : "") << cells[t][i];
    }
    json << "]}";
  }
  const Output::Flare& f = c->output.flare;
  // The kept values and ranks are written out again here as text, as is the texture threshold
  // above. They must change together with `kept`, `ranks` and `contrastClasses`, or the script
  // judges against other settings than the engine used.
  json << "], \"flare\": {\"mode\": 1, \"kept\": [0.3, 0.01, 0.07], \"ranks\": [10, 25, 50, 75, "
          "90], "
       << "\"count\": " << f.count << ", \"level\": " << int{f.level} << ", \"percentiles\": [";
  for (int k = 0; k < 5; ++k) {
    json << (k ? "," : "") << f.percentileValues[k];
  }
  json << "], \"thresholds\": [";
  for (int r = 0; r < 4; ++r) {
    json << (r ? "," : "") << "[";
    for (int k = 0; k < 5; ++k) {
      json << (k ? "," : "") << thresholds[r][k];
    }
    json << "]";
  }
  json << "], \"tiles\": [";
  for (uint32_t t = 0; t < 48; ++t) {
    const PhaseSums& p = c->output.phaseSums[t];
    json << (t ? "," : "") << "[[" << p.count[0] << "," << p.count[1] << "," << p.count[2] << ","
         << p.count[3] << "],[" << p.meanSum[0] << "," << p.meanSum[1] << "," << p.meanSum[2] << ","
         << p.meanSum[3] << "],[" << p.pixelSum[0] << "," << p.pixelSum[1] << "," << p.pixelSum[2]
         << "," << p.pixelSum[3] << "]]";
  }
  json << "]}}";
  judge::ExpectJudged(__FILE__, "stage3_judge.py", json.str());
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

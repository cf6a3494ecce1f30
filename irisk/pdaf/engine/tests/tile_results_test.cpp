/*
 * Checks how focus estimates and band correlations become the result of each tile.
 * `FillTileResults` paints the estimates of two window levels onto the tiles and sets their status
 * flags, `CorrelateTiles` merges correlation records into a second measurement per tile, and
 * `BlendTileResults` then pulls the first measurement towards the second. All of them work on
 * `output.results` in the context, so the tests preset whatever an earlier step would have left
 * there. One test goes through `RunStage3` to cover the screening of single records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/pdaf/engine/stage3.h"
#include "irisk/pdaf/engine/tests/band_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;

// Pattern 2 lets kind 0 alone decide a tile's gain deviation, so `SetDeviation` need not fill the
// other kinds.
std::unique_ptr<Context> Grid(uint16_t across, uint16_t down) {
  return testing::TileGrid(across, down, 2);
}

// A tile whose kind 0 has the given gain deviation.
void SetDeviation(Context& c, uint32_t t, float deviation) {
  // A kind needs more than 64 samples to count, so 100 is enough. A deviation of 0.2 becomes 1200
  // over 1000.
  c.output.phaseSums[t].count[0] = 100;
  c.output.phaseSums[t].pixelSum[0] = 1000;
  c.output.phaseSums[t].meanSum[0] = static_cast<uint32_t>(std::lround(1000 * (1 + deviation)));
}

// Each case breaks one test at most, so the status shows a single flag, and 0x20 appears only when
// none failed. The range test looks at lens plus defocus: 100 + 20 = 120 and 100 - 10 = 90 already
// fail, as the ends are not part of the range. A defocus of -70 points to 30, yet passes.
TEST(TileResults, SingleTilesTakeTheirFlags) {
  struct Case {
    const char* what;
    int32_t defocus16;
    uint32_t samples;
    uint8_t contrastOk;
    uint8_t flareLevel;
    uint8_t status;
  };
  // Lens at 100, range 90-120; weight test at 12 steps from focus: 30 x sqrt(100) needs 300
  // samples; gain errors from 0.3, or 0.15 on a flared frame; every tile's deviation 0.2.
  const Case cases[] = {
      {"usable", 12 * 16, 300, 1, 0, 0x20},
      {"flat", 12 * 16, 300, 0, 0, 0x01},
      {"target at the far end", 20 * 16, 1000, 1, 0, 0x04},
      {"target at the near end", -10 * 16, 1000, 1, 0, 0x04},
      {"far defocus skips the near-end test", -70 * 16, 1000, 1, 0, 0x20},
      {"too little weight", 12 * 16, 299, 1, 0, 0x08},
      {"flared frame lowers the gain limit", 12 * 16, 300, 1, 2, 0x10},
  };
  for (const Case& k : cases) {
    auto c = Grid(1, 1);
    c->windowSize[0] = 1;
    c->output.lensPosition = 100;
    c->rangeCheck = 1;
    c->rangeMin = 90;
    c->rangeMax = 120;
    c->lowContrastCheck = 1;
    c->noiseTest[0] = NoiseTest{.enabled = 1, .strengthDivisor = 1, .requiredGain = 256};
    c->gainErrorCheck = 1;
    c->gainErrorLimit = 0.3f;
    c->gainErrorLimitFlare = 0.15f;
    // The deviation of 0.2 lies between the two limits, so the flare level alone decides: 0.3
    // applies at level 0 and 0.15 at level 2.
    c->output.flare.level = k.flareLevel;
    SetDeviation(*c, 0, 0.2f);
    c->output.estimates[0][0] = Estimate{
        .strength = 100, .samples = k.samples, .shift16 = k.defocus16, .contrastOk = k.contrastOk};
    FillTileResults(*c);
    // The numbers are filled in for rejected tiles as well; only the status tells whether they can
    // be used. The defocus leaves its sixteenths here, so 12 x 16 becomes 12.
    const Measurement& m = c->output.results[0].focusEngine;
    EXPECT_EQ(m.status, k.status) << k.what;
    EXPECT_EQ(m.a, 100u) << k.what;
    EXPECT_EQ(m.b, k.samples) << k.what;
    EXPECT_EQ(m.defocus, static_cast<float>(k.defocus16) / 16) << k.what;
    EXPECT_NEAR(m.c, 0.2f, 1e-6) << k.what;
  }
}

// With binning 1 on both levels, level 1 rewrites every tile with its level bit.
TEST(TileResults, SecondLevelOfBinningOneOverwrites) {
  auto c = Grid(2, 1);
  c->windowSize[0] = c->windowSize[1] = 1;
  for (uint32_t t = 0; t < 2; ++t) {
    c->output.estimates[0][t] = Estimate{.strength = 1, .samples = 1, .shift16 = 16};
    c->output.estimates[1][t] = Estimate{.strength = 2, .samples = 2, .shift16 = 48};
  }
  FillTileResults(*c);
  for (uint32_t t = 0; t < 2; ++t) {
    // 0x60 is the usable flag 0x20 together with the level bit 0x40, and the defocus is level 1's
    // 48 / 16 = 3.
    EXPECT_EQ(c->output.results[t].focusEngine.status, 0x60);
    EXPECT_EQ(c->output.results[t].focusEngine.defocus, 3.0f);
  }
}

// Two overlapping 2 x 2 windows of defocus 3 and 5 on a 3 x 2 grid share the middle column.
TEST(TileResults, OverlappingWindowsMergeByTheMethod) {
  struct Case {
    uint8_t method;
    float shared;
  };
  // Strength and samples are equal in both windows, so neither number can favour one of them.
  // Method 0 lets the later window replace the earlier one, and methods 1 and 2 end with the first
  // window's 3.
  const Case cases[] = {{0, 5.0f}, {1, 3.0f}, {2, 3.0f}};
  for (const Case& k : cases) {
    auto c = Grid(3, 2);
    c->windowSize[1] = 2;
    c->preference = k.method;
    c->output.estimates[1][0] = Estimate{.strength = 7, .samples = 9, .shift16 = 3 * 16};
    c->output.estimates[1][1] = Estimate{.strength = 7, .samples = 9, .shift16 = 5 * 16};
    FillTileResults(*c);
    for (uint32_t row = 0; row < 2; ++row) {
      const TileResult* r = &c->output.results[3 * row];
      EXPECT_EQ(r[0].focusEngine.defocus, 3.0f) << int{k.method};
      EXPECT_EQ(r[1].focusEngine.defocus, k.shared) << int{k.method};
      EXPECT_EQ(r[2].focusEngine.defocus, 5.0f) << int{k.method};
      EXPECT_EQ(r[1].focusEngine.status, 0x60) << int{k.method};
    }
  }
}

// A window paints over a flared tile only with the override, and over a flat one only when more
// than half of the window is textured.
TEST(TileResults, PaintingRespectsFlaggedTiles) {
  struct Case {
    uint8_t override;
    uint8_t textured;  // of the window's four tiles
    bool flaredPainted;
    bool flatPainted;
  };
  // Two textured tiles out of four are not more than half, so the flat tile keeps its flag; three
  // are enough. The override opens both tiles even with no textured tile in the window.
  const Case cases[] = {{0, 2, false, false}, {0, 3, false, true}, {1, 0, true, true}};
  for (const Case& k : cases) {
    auto c = Grid(2, 2);
    c->windowSize[1] = 2;
    c->ignoreStatus = k.override;
    // The flags are preset as if an earlier level had set them. The window's defocus is 32 / 16 =
    // 2, so a tile that reads 2 has been painted.
    c->output.results[0].focusEngine.status = kStatusGainError;
    c->output.results[1].focusEngine.status = kStatusLowContrast;
    c->output.estimates[1][0] =
        Estimate{.strength = 1, .samples = 1, .shift16 = 32, .contrastOk = k.textured};
    FillTileResults(*c);
    const Measurement& flared = c->output.results[0].focusEngine;
    const Measurement& flat = c->output.results[1].focusEngine;
    EXPECT_EQ(flared.defocus == 2.0f, k.flaredPainted) << int{k.override} << int{k.textured};
    EXPECT_EQ(flat.defocus == 2.0f, k.flatPainted) << int{k.override} << int{k.textured};
    if (k.flaredPainted) {
      EXPECT_EQ(flared.status, 0x10 | 0x20 | 0x40);  // the flare flag stays
    }
    EXPECT_EQ(c->output.results[3].focusEngine.status, 0x60);
  }
}

// Between points the value is linear: at 15 it is halfway from 7 to 3. Where two points share an
// x, as at 10, the later one applies and makes a step. Beyond the last x the curve holds the 3 of
// the first point at 50, not the 9 of the repeated one.
TEST(TileResults, CurveLookupHoldsItsEnds) {
  const TuningPoint points[8] = {{0, 1},  {10, 2}, {10, 7}, {20, 3},
                                 {30, 3}, {40, 3}, {50, 3}, {50, 9}};
  struct Case {
    float x, y;
  };
  const Case cases[] = {{-5, 1}, {5, 1.5f}, {10, 7}, {15, 5}, {45, 3}, {70, 3}};
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(CurveValue(points, k.x), k.y) << k.x;
  }
}

// The weight is confidence x ratio ^ exponent, and the result moves by that share towards the
// correlation. Nearer: 0.5 / 2 = 0.25 and 4 + 0.25 x (2 - 4) = 3.5. Farther: 0.5 / 4 = 0.125 and 4
// + 0.125 x (8 - 4) = 4.5. A tile that is not blended keeps its defocus and reports a weight of 0.
TEST(TileResults, BlendWeighsTheCorrelationByConfidenceAndAgreement) {
  struct Case {
    const char* what;
    float histogram, correlation;
    uint8_t corrStatus;
    float defocus, weight;
    uint8_t status;
  };
  // Confidence curve 0.5 everywhere; exponent -1 when the correlation is nearer, -2 when farther.
  const Case cases[] = {
      {"nearer: ratio 2, weight 0.25", 4, 2, 0xA0, 3.5f, 0.25f, 0x20},
      {"farther: ratio 2, weight 0.125", 4, 8, 0xA0, 4.5f, 0.125f, 0x20},
      {"equal: the confidence alone", 4, 4, 0xA0, 4, 0.5f, 0x20},
      {"zero correlation: ratio 4", 4, 0, 0xA0, 3.5f, 0.125f, 0x20},
      {"within one step: not blended", 0.8f, 0.5f, 0xA0, 0.8f, 0, 0x20},
      {"opposite signs: not blended", 4, -2, 0xA0, 4, 0, 0x20},
      {"no accepted correlation: dropped", 4, 2, 0x88, 4, 0, 0x02},
  };
  for (const Case& k : cases) {
    auto c = Grid(1, 1);
    c->correlationEnable = 1;
    SensorTuning& s = c->sensorTuning;
    s.blendEnabled = 1;
    // With this set, a tile without an accepted correlation loses its usable status and gets 0x02
    // instead, while its defocus stays as it was.
    s.blendNeedsCorrelation = 1;
    for (int i = 0; i < 8; ++i) {
      // The curves are flat in y but rise in x, so the lookup gives the same value wherever the
      // confidence or defocus falls.
      s.confidenceCurve[i] = {static_cast<float>(1000 * i), 0.5f};
      s.exponentCurveNear[i] = {static_cast<float>(10 * i), -1};
      s.exponentCurveFar[i] = {static_cast<float>(10 * i), -2};
    }
    Measurement& m = c->output.results[0].focusEngine;
    m.defocus = k.histogram;
    m.status = kStatusValid;
    c->output.results[0].correlation.defocus = k.correlation;
    c->output.results[0].correlation.status = k.corrStatus;
    c->output.results[0].correlation.a = 800;
    BlendTileResults(*c);
    EXPECT_FLOAT_EQ(m.defocus, k.defocus) << k.what;
    EXPECT_FLOAT_EQ(m.d, k.weight) << k.what;
    EXPECT_EQ(m.status, k.status) << k.what;
  }
  // `correlationEnable` is left unset here. An accepted correlation and an enabled blend are not
  // enough without it, so stale correlation data cannot reach the result.
  auto off = Grid(1, 1);
  off->sensorTuning.blendEnabled = 1;
  off->output.results[0].focusEngine = Measurement{.defocus = 4, .status = kStatusValid};
  off->output.results[0].correlation = Measurement{.defocus = 2, .status = 0xA0};
  BlendTileResults(*off);  // the band stage did not run
  EXPECT_EQ(off->output.results[0].focusEngine.d, 0.0f);
}

// Tile correlation on a 3 x 3 grid, one band per tile row and one record per tile column; only
// the middle tile's record has a peak (0.75 at shift -2, a disparity of 4).
struct TileCorrelation {
  // The record at row 1, column 1 is the one with data; the eight others stay empty. Both square
  // sums are 1, so the correlation at each shift is `sumAB` itself. It falls by 0.1 per step on
  // both sides of entry 6, which puts the fitted peak exactly on that entry.
  std::unique_ptr<Context> c = Grid(3, 3);

  TileCorrelation() {
    testing::CorrelationSettings(*c);
    c->pattern = 0;
    BandPlan& plan = c->lineFilter[0];
    plan.segments = 1;
    plan.blockCount = 3;
    plan.windows = 3;
    plan.upsample = 4;
    c->tileMinConfidence = 0.5f;
    CorrelationRecord& r = c->correlation[0][3 * 1 + 1];
    r.count = 1;
    for (uint32_t k = 0; k < kShifts; ++k) {
      r.moments[k].sumAA = r.moments[k].sumBB = 1;
      r.moments[k].sumAB = 0.75f - 0.1f * std::fabs(static_cast<float>(k) - 6);
    }
  }
  uint8_t Flags(uint32_t t) const { return c->output.results[t].correlation.status; }
};

TEST(TileCorrelationTest, WindowsOfTilesMergeTheirNeighbours) {
  struct Case {
    uint16_t window;
    uint32_t accepted;  // tiles
  };
  // Windows 0 and 1 both use the tile's own record, so only the middle tile is accepted. Windows 2
  // and 3 both reach one tile to every side: even the corners 0 and 8 take in the middle record.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 9}, {3, 9}};
  for (const Case& k : cases) {
    TileCorrelation job;
    job.c->tileWindow = k.window;
    CorrelateTiles(*job.c);
    uint32_t accepted = 0;
    for (uint32_t t = 0; t < 9; ++t) {
      accepted += job.Flags(t) == kStatusAccepted;
      // Every tile gets one of the two states, also those whose window holds no data.
      EXPECT_TRUE(job.Flags(t) == kStatusAccepted || job.Flags(t) == kStatusRejected);
    }
    EXPECT_EQ(accepted, k.accepted) << k.window;
    EXPECT_EQ(job.Flags(4), kStatusAccepted);
    EXPECT_EQ(job.c->output.results[4].correlation.a, 750u);
    // Contrast of the record: both signals' squares over a noise gain of 1, times the weight.
    EXPECT_EQ(job.c->output.results[4].correlation.b, 2u * 2867);
  }
}

TEST(TileCorrelationTest, DefocusFollowsThePitchAndGains) {
  struct Case {
    uint32_t upsample;
    float defocus;
  };
  // Disparity 4 at pitch 4 / upsample; gains 2 and 0.5 around an in-focus disparity of 1.
  const Case cases[] = {{4, 0.5f * 2 * (4 - 1)}, {2, 0.5f * 2 * (8 - 1)}, {1, 0.5f * 2 * (16 - 1)}};
  for (const Case& k : cases) {
    TileCorrelation job;
    job.c->lineFilter[0].upsample = k.upsample;
    job.c->shiftGain = 2;
    job.c->defocusGain = 0.5f;
    job.c->shiftOffset = 1;
    CorrelateTiles(*job.c);
    EXPECT_FLOAT_EQ(job.c->output.results[4].correlation.defocus, k.defocus) << k.upsample;
  }
}

TEST(TileCorrelationTest, ContrastRequiredFallsWithConfidence) {
  struct Case {
    const char* what;
    float floor;
    int32_t weight;
    uint8_t flags;
  };
  // Floor 0.5, contrast 10000 just above it and 2000 at 1: at 0.75 the window needs over 6000.
  const Case cases[] = {
      {"at the requirement", 0.5f, 3000, kStatusRejected},
      {"above it", 0.5f, 3001, kStatusAccepted},
      {"confidence at the floor", 0.75f, 100000, kStatusRejected},
  };
  for (const Case& k : cases) {
    TileCorrelation job;
    job.c->tileMinConfidence = k.floor;
    job.c->tileContrastHigh = 10000;
    job.c->tileContrastLow = 2000;
    job.c->contrastWeight = k.weight;
    CorrelateTiles(*job.c);
    EXPECT_EQ(job.Flags(4), k.flags) << k.what;
    // A rejected tile reports a contrast of 0, not the value that failed.
    EXPECT_EQ(job.c->output.results[4].correlation.b,
              k.flags == kStatusAccepted ? 2u * k.weight : 0)
        << k.what;
  }
}

// The record's confidence of 0.75 lies between the two minimums. At 0.7 it stays valid and its
// tile is accepted; at 0.8 the record is marked invalid, and the tile, left without a usable one,
// is rejected.
TEST(TileCorrelationTest, ScreeningKeepsOnlyClearRecords) {
  for (const float minimum : {0.7f, 0.8f}) {
    TileCorrelation job;
    job.c->requireValidEntries = 1;
    job.c->entryMinConfidence = minimum;
    job.c->estimatorOption = 1;
    RunStage3(*job.c);
    const CorrelationRecord& r = job.c->correlation[0][4];
    EXPECT_EQ(r.contrast, 2u * 65536);
    EXPECT_FLOAT_EQ(r.confidence, 0.75f);
    EXPECT_FLOAT_EQ(r.shift, 4.0f);
    EXPECT_EQ(r.valid, minimum < 0.75f ? 1 : 0);
    EXPECT_EQ(job.Flags(4), minimum < 0.75f ? kStatusAccepted : kStatusRejected);
    // The run changes this setting in the context itself, so a caller that uses the context again
    // has to set it again.
    EXPECT_EQ(job.c->estimatorOption, 0);  // the tiles are fitted without the peak checks
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

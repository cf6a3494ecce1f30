// The matrix and tensor searches and their early-out tests, on closed-form focus curves: each
// window sees a Gaussian of the lens position whose peak is that window's depth.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "irisk/focus/CAFAFE.h"

namespace irisk {
namespace {

// Feeds the engine's peak searches and early-out tests with curves computed from formulas, so the
// right lens position is known in advance. Bench numbers its windows in call order and stores each
// score in the window history and, once AllocateAFHistoryBuffers has run, in the filter histories
// as well; tensor tests must therefore allocate before adding windows. A search returns a position
// and leaves its side results, such as the chosen window and the fallback flag, in the engine and
// in an optional debug record. The blur tests use their own layout of four slots a tile and 64 a
// sample.
const std::vector<uint16_t> kPositions = {0, 32, 64, 96, 128, 160, 192, 224, 255};
// Must equal the length of kPositions, because the loops index it up to this count. The last gap
// is 31 and the others are 32.
constexpr uint32_t kSamples = 9;

// The added 1e4 keeps scores above zero far from the peak: at x = 0 with peak 180 and sigma 30 the
// Gaussian adds about 1.5, giving 10001. A height of 0 leaves a constant 10000, which is how a
// test gets a flat curve.
uint64_t Gauss(double x, double peak, double sigma, double height = 1e8) {
  return static_cast<uint64_t>(height * std::exp(-0.5 * std::pow((x - peak) / sigma, 2)) + 1e4);
}

// An engine whose window history holds one Gaussian per window.
struct Bench {
  std::unique_ptr<CAFAFE> engine = std::make_unique<CAFAFE>("AF", nullptr);
  // Sized to the stride of 16 used by Store. A Bench holds at most 16 windows, since window 16
  // would share its slots with window 0 of the next sample.
  uint8_t weights[16] = {};
  uint32_t windows = 0;

  void Window(double peak, double sigma, uint8_t weight, double height = 1e8) {
    const uint32_t w = windows++;
    weights[w] = weight;
    for (uint32_t s = 0; s < kSamples; ++s) {
      Store(w, s, Gauss(kPositions[s], peak, sigma, height));
    }
  }
  // Window w at sample s, with a stride of 16 windows a sample.
  void Store(uint32_t w, uint32_t s, uint64_t v) {
    engine->windowScoreHistory[w + 16 * s] = v;
    // Without allocated buffers there is no filter history to write to. When there is one, all
    // filters get the same curve, so a tensor result on a Bench does not depend on which filter
    // wins.
    if (engine->HistoryExistsForTest()) {
      for (unsigned f = 0; f < kFocusFilters; ++f) {
        engine->filterWindowScoreHistory.filter[f][w + 16 * s] = v;
      }
    }
  }
  // The search runs on the engine's own matrixParams, so a test tunes it by editing those fields
  // between calls.
  uint16_t Matrix(MatrixFocusDebug* dbg = nullptr) {
    return engine->matrixFocusLensPosition(engine->windowScoreHistory, 16, weights, windows,
                                           kPositions.data(), kSamples, &engine->matrixParams, dbg);
  }
  uint16_t Tensor(bool forceFallback, MatrixFocusDebug* dbg = nullptr) {
    return engine->tensorFocusLensPosition(&engine->filterWindowScoreHistory, 16, weights, windows,
                                           kPositions.data(), kSamples, &engine->matrixParams, dbg,
                                           false, false, forceFallback);
  }
};

TEST(FocusSearches, TheMatrixSearchTakesTheWeightedPercentileOfTheWindowsPeaks) {
  Bench b;
  b.Window(60, 30, 10);
  b.Window(120, 30, 10);
  b.Window(180, 30, 10);
  b.Window(130, 30, 30);
  auto dbg = std::make_unique<MatrixFocusDebug>();
  // 75 % of the weight 60: the peaks sorted 60 (10), 120 (20), 130 (50), 180 (60).
  const uint16_t answer = b.Matrix(dbg.get());
  // The peak at 130 lies between the samples at 128 and 160, so the answer is interpolated and
  // needs a tolerance.
  EXPECT_NEAR(answer, 130, 4);
  EXPECT_EQ(b.engine->matrixModeWindowID, 3);
  EXPECT_EQ(b.engine->usedOverrideDefaultPosition, 0);
  EXPECT_EQ(dbg->numWindows, 4);
  EXPECT_EQ(dbg->candidateWindow[0], 0);
  EXPECT_EQ(dbg->windowConfident[3], 1);
  EXPECT_EQ(dbg->windowConfident[4], 0);
  EXPECT_EQ(dbg->numPositions, 9);
  // The debug matrix is packed with 9 samples a window, so window 1 at sample 4 is entry 13, while
  // the history holds the same score at 1 + 64 = 65.
  EXPECT_EQ(dbg->scoreMatrix[1 * 9 + 4], b.engine->windowScoreHistory[1 + 16 * 4]);

  // At 0 % the first peak in sorted order already suffices. At 101 % the goal is 60.6 of a total
  // weight of 60, which no window reaches, and the search settles on the last peak, 180.
  b.engine->matrixParams.selectPercentile = 0;
  EXPECT_NEAR(b.Matrix(), 60, 4);
  b.engine->matrixParams.selectPercentile = 101;
  EXPECT_NEAR(b.Matrix(), 180, 4);
}

// 42 is the position an engine answers with until MatrixModeOverrideDefaultPosition replaces it. A
// window ID of -1 tells that no window was chosen.
TEST(FocusSearches, TheMatrixSearchFallsBackWithoutAUsableWindow) {
  Bench b;
  b.Window(100, 30, 10, 0);  // flat: no contrast
  EXPECT_EQ(b.Matrix(), 42);
  EXPECT_EQ(b.engine->usedOverrideDefaultPosition, 1);
  EXPECT_EQ(b.engine->matrixModeWindowID, -1);
  b.engine->MatrixModeOverrideDefaultPosition(77);
  EXPECT_EQ(b.Matrix(), 77);
  Bench zero;
  zero.Window(100, 30, 0);  // valid, but weightless
  EXPECT_EQ(zero.Matrix(), 42);
  Bench one;
  // Curve and weight are both usable here; the sample count of 1 passed below is what forces the
  // fallback.
  one.Window(100, 30, 5);
  EXPECT_EQ(
      one.engine->matrixFocusLensPosition(one.engine->windowScoreHistory, 16, one.weights, 1,
                                          kPositions.data(), 1, &one.engine->matrixParams, nullptr),
      42);
}

TEST(FocusSearches, EqualPeaksSortBySmallerWeightThenLowerWindow) {
  Bench b;
  b.Window(100, 30, 20);
  b.Window(100, 30, 10);
  // At 0 % the window that sorts first is chosen, so the ID reveals the tie-break: weight 10 goes
  // before weight 20, although that window was added later.
  b.engine->matrixParams.selectPercentile = 0;
  b.Matrix();
  EXPECT_EQ(b.engine->matrixModeWindowID, 1);
}

TEST(FocusSearches, TheSingleWindowSearchPicksTheSharpestFilter) {
  auto engine = std::make_unique<CAFAFE>("AF", nullptr);
  auto scores = std::make_unique<sFilterBankScanPosAFScores>();
  // Filter f's curve peaks at 130 with a width that shrinks with f; filter 7 is the sharpest.
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    // Filter 7 alone is narrow; the others share a width of 60 and tie with one another.
    const double sigma = f == 7 ? 25 : 60;
    for (uint32_t s = 0; s < kSamples; ++s) {
      scores->score[f][s] = Gauss(kPositions[s], 130, sigma);
    }
  }
  auto dbg = std::make_unique<MatrixFocusDebug>();
  const uint16_t answer = engine->tensorSingleWinFocusLensPos(
      scores.get(), kPositions.data(), kSamples, &engine->matrixParams, dbg.get(), false, false);
  EXPECT_NEAR(answer, 130, 1);
  EXPECT_EQ(dbg->bestFilter[0], 7u);
  EXPECT_EQ(dbg->searchMethod, 1u);
  EXPECT_EQ(engine->usedOverrideDefaultPosition, 0);  // quality above 1000

  // Restricted: only filters 0-3 (with edge rejection) or 2 and 3 (without).
  engine->matrixParams.restrictFilters = 1;
  // Filter 7 is now out of the running and the permitted filters have equal curves, so the lowest
  // permitted index wins: 0 in this call, 2 in the next.
  engine->tensorSingleWinFocusLensPos(scores.get(), kPositions.data(), kSamples,
                                      &engine->matrixParams, dbg.get(), true, false);
  EXPECT_EQ(dbg->bestFilter[0], 0u);
  engine->tensorSingleWinFocusLensPos(scores.get(), kPositions.data(), kSamples,
                                      &engine->matrixParams, dbg.get(), false, false);
  EXPECT_EQ(dbg->bestFilter[0], 2u);

  // Every filter peaking at the last position: no quality, and the answer is marked unbacked.
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    for (uint32_t s = 0; s < kSamples; ++s) {
      // A peak at 300 lies beyond the last position, 255, so the scores rise to the very end and
      // there is no peak between two samples to measure.
      scores->score[f][s] = Gauss(kPositions[s], 300, 40);
    }
  }
  engine->matrixParams.restrictFilters = 0;
  engine->tensorSingleWinFocusLensPos(scores.get(), kPositions.data(), kSamples,
                                      &engine->matrixParams, dbg.get(), true, false);
  EXPECT_EQ(dbg->bestFilter[0], 0u);
  EXPECT_EQ(engine->usedOverrideDefaultPosition, 1);
}

TEST(FocusSearches, TheTensorSearchRanksWindowsByQualityAndKeepsTheExchangeOrder) {
  Bench b;
  // Has to precede the Window calls, because Store skips the filter histories until they exist.
  b.engine->AllocateAFHistoryBuffers(1);
  b.Window(90, 40, 1);
  b.Window(90, 40, 1);
  b.Window(140, 25, 1);  // the best-shaped peak
  b.Window(90, 40, 1);
  auto dbg = std::make_unique<MatrixFocusDebug>();
  // Forced to the fallback: the percentile of every window's position, all windows listed.
  b.engine->matrixParams.selectPercentile = 50;
  // Sorted, the positions are about 90, 90, 90 and 140 with equal weights, so half of the weight
  // is reached at 90 even though window 2 has the best quality.
  const uint16_t all = b.Tensor(true, dbg.get());
  EXPECT_NEAR(all, 90, 2);
  EXPECT_EQ(b.engine->usedOverrideDefaultPosition, 1);
  // Swapping the best window to the front sends window 0 to slot 2, which gives 2, 1, 0, 3. A
  // stable sort would give 2, 0, 1, 3, so replacing the sort method changes this list.
  const uint32_t order[] = {2, 1, 0, 3};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(b.engine->matrixModeWindowList[i], order[i]);
  }
  EXPECT_EQ(dbg->candidateWindow[9], 9);
  EXPECT_NEAR(dbg->candidatePos[2], 140, 2);

  // Mode 0 with a threshold only the best window clears: its position.
  b.engine->matrixParams.bestPosSelectMode = kTensorBestPosBestWindow;
  // The threshold comes from window 2's own quality in the previous run, so it must be read before
  // the next search refills dbg. Filter 0 can stand for all of them because their curves are
  // identical.
  b.engine->matrixParams.qualityThreshold = static_cast<float>(dbg->filterQuality[0][2] - 1);
  const uint16_t best = b.Tensor(false, dbg.get());
  EXPECT_NEAR(best, 140, 2);
  EXPECT_EQ(b.engine->matrixModeWindowID, 2);
  EXPECT_EQ(b.engine->usedOverrideDefaultPosition, 0);
  EXPECT_EQ(dbg->numWindows, 4);
}

// A threshold of 0 lets both windows through and so singles out neither. The position is 100 by
// either route; the flag is what shows that the fallback was taken.
TEST(FocusSearches, EveryWindowQualifyingGoesToTheFallback) {
  Bench b;
  b.engine->AllocateAFHistoryBuffers(1);
  b.Window(100, 30, 1);
  b.Window(100, 30, 1);
  b.engine->matrixParams.qualityThreshold = 0;
  EXPECT_NEAR(b.Tensor(false), 100, 2);
  EXPECT_EQ(b.engine->usedOverrideDefaultPosition, 1);
}

TEST(FocusSearches, EarlyOutsCountTheWeightPastItsPeak) {
  CAFAFE engine("AF", nullptr);
  MatrixFocusParameters p = engine.matrixParams;  // 75 %, 2 drops below 56/64
  std::vector<uint64_t> history(4096, 0);
  const uint8_t weights[3] = {10, 10, 20};
  // Window 0 rises, window 1 falls twice below 87.5 %, window 2 dips and recovers.
  const uint64_t curves[3][6] = {
      {1, 2, 3, 4, 5, 6}, {10, 100, 80, 70, 90, 85}, {10, 100, 80, 110, 100, 95}};
  for (uint32_t w = 0; w < 3; ++w) {
    for (uint32_t s = 0; s < 6; ++s) {
      history[w + 3 * s] = curves[w][s];
    }
  }
  EXPECT_FALSE(engine.matrixFocusEarlyOut(history.data(), 3, weights, 3, nullptr, 6, &p));
  // Window 1 holds 10 of 40, exactly 25 %, so reaching the percentage is enough; it need not be
  // exceeded.
  p.selectPercentile = 25;  // window 1 alone holds 25 %
  EXPECT_TRUE(engine.matrixFocusEarlyOut(history.data(), 3, weights, 3, nullptr, 6, &p));
  p.selectPercentile = 0;
  EXPECT_TRUE(engine.matrixFocusEarlyOut(history.data(), 3, weights, 3, nullptr, 6, &p));
  EXPECT_TRUE(engine.matrixFocusEarlyOut(history.data(), 3, weights, 0, nullptr, 6,
                                         &engine.matrixParams));  // no windows
  p = engine.matrixParams;
  // With no drops required, a window without any samples already passes.
  p.peakDropCount = 0;
  EXPECT_TRUE(engine.matrixFocusEarlyOut(history.data(), 3, weights, 3, nullptr, 0, &p));

  // Per filter: only filters 2 and 3 decide, all ten report.
  engine.AllocateAFHistoryBuffers(1);
  for (uint32_t s = 0; s < 6; ++s) {
    // Filter 3 falls like window 1 above, but filter 2 gets no such curve, and filter 3 alone does
    // not end the scan in the first call below. Filter 5 passes too, yet is merely reported.
    engine.filterWindowScoreHistory.filter[3][s] = curves[1][s];
    engine.filterWindowScoreHistory.filter[5][s] = curves[1][s];
  }
  const uint8_t one[1] = {5};
  auto dbg = std::make_unique<MatrixFocusDebug>();
  EXPECT_FALSE(engine.tensorFocusEarlyOut(&engine.filterWindowScoreHistory, 1, one, 1, nullptr, 6,
                                          &engine.matrixParams, dbg.get(), false, false));
  EXPECT_EQ(dbg->filterEarlyOut[5], 1);
  EXPECT_EQ(dbg->earlyOutDropCount[5], 3);  // 80, 70 and 85; 90 is within 87.5 %
  // The level is the total weight times the percentage, 5 * 75 = 375, not divided by 100.
  EXPECT_EQ(dbg->filterEarlyOutLevel[0], 5u * 75);
  // Nothing but the first of the two closing flags differs from the call above, and it turns the
  // answer round.
  EXPECT_TRUE(engine.tensorFocusEarlyOut(&engine.filterWindowScoreHistory, 1, one, 1, nullptr, 6,
                                         &engine.matrixParams, dbg.get(), true, false));
}

TEST(FocusSearches, TheBlurMetricEarlyOutJudgesBothSharpnessCurvesInFractions) {
  CAFAFE engine("AF", nullptr);
  std::vector<double> l1(kFocusTileHistory, 0.0);
  std::vector<double> l2(kFocusTileHistory, 0.0);
  // The last two metrics are null, so the early-out may read the two sharpness curves and nothing
  // else.
  const sBlurMTileScores history{{l1.data(), l2.data(), nullptr, nullptr}};
  const uint16_t base = 1;  // object 1's tiles: window w at 1 + 4 w, 64 entries a sample
  // L1: window 0 rises; window 1 falls twice below 87.5 % (0.87 counts, 0.88 and 0.9 do not);
  // window 2 reaches a new peak and then falls once. L2: only window 2 falls, five times.
  const double curvesL1[3][6] = {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
                                 {0.5, 1.0, 0.87, 0.88, 0.86, 0.9},
                                 {0.5, 1.0, 0.8, 1.1, 1.0, 0.9}};
  const double curvesL2[3][6] = {
      {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {1, 0.5, 0.5, 0.5, 0.5, 0.5}};
  for (uint32_t w = 0; w < 3; ++w) {
    for (uint32_t s = 0; s < 6; ++s) {
      // Window 2 at sample 3 lands at 1 + 8 + 192 = 201.
      l1[base + 4 * w + kFocusTileHistoryStride * s] = curvesL1[w][s];
      l2[base + 4 * w + kFocusTileHistoryStride * s] = curvesL2[w][s];
    }
  }
  const uint8_t weights[3] = {10, 10, 20};  // L1 passes with 10 of 40, L2 with 20
  struct sCase {
    uint16_t percentile;
    bool l1, l2;
  };
  // The two curves are judged separately. At 75 % the goal is 30 of 40, which L1's 10 and L2's 20
  // would meet if added together, but neither meets alone. At 50 % the goal is 20 and L2 passes;
  // at 25 % both do.
  for (const sCase& c : {sCase{75, false, false}, sCase{50, false, true}, sCase{25, true, true}}) {
    MatrixFocusParameters p = engine.matrixParams;  // 2 drops below 56/64
    p.selectPercentile = c.percentile;
    auto dbg = std::make_unique<MatrixFocusDebug>();
    EXPECT_EQ(engine.tensorBlurMSharpnessEarlyOut(base, &history, 0, weights, 3, nullptr, 6, &p,
                                                  dbg.get()),
              c.l1 || c.l2)
        << c.percentile;
    EXPECT_EQ(dbg->sharpnessEarlyOutL1, c.l1 ? 1 : 0) << c.percentile;
    EXPECT_EQ(dbg->sharpnessEarlyOutL2, c.l2 ? 1 : 0) << c.percentile;
    // The counters hold the last window's drops.
    EXPECT_EQ(engine.blurDropCountL1, 1);
    EXPECT_EQ(engine.blurDropCountL2, 5);
    EXPECT_EQ(dbg->sharpnessDropCountL1, 1);
    EXPECT_EQ(dbg->sharpnessDropCountL2, 5);
    EXPECT_EQ(dbg->sharpnessLevelL1, 40.0 * c.percentile);
    EXPECT_EQ(dbg->sharpnessLevelL2, 40.0 * c.percentile);
  }
  // No windows, or no samples with no drops asked for: the scan may end.
  EXPECT_TRUE(engine.tensorBlurMSharpnessEarlyOut(base, &history, 0, weights, 0, nullptr, 6,
                                                  &engine.matrixParams, nullptr));
  MatrixFocusParameters none = engine.matrixParams;
  none.peakDropCount = 0;
  EXPECT_TRUE(engine.tensorBlurMSharpnessEarlyOut(base, &history, 0, weights, 3, nullptr, 0, &none,
                                                  nullptr));
  // With two drops required and no samples, no window can pass, so the scan goes on.
  EXPECT_FALSE(engine.tensorBlurMSharpnessEarlyOut(base, &history, 0, weights, 3, nullptr, 0,
                                                   &engine.matrixParams, nullptr));
}

// The blur metric's tiles of object 1: sharpness curves peaking at each tile's depth, and an
// extent-minus-confidence curve that is lowest there.
void BlurTiles(CAFAFE* engine, const std::vector<double>& peaks) {
  // The metric buffers must be allocated beforehand. A second call writes the same slots, which
  // lets a test move the peaks on one engine.
  for (uint32_t t = 0; t < peaks.size(); ++t) {
    for (uint32_t s = 0; s < kSamples; ++s) {
      const uint64_t at = 1 + 4 * t + 64 * s;
      const double g = std::exp(-0.5 * std::pow((kPositions[s] - peaks[t]) / 35.0, 2));
      engine->blurMTileScoreHistory.metric[0][at] = 0.1 + g;
      engine->blurMTileScoreHistory.metric[1][at] = 0.1 + 0.5 * g;
      engine->blurMTileScoreHistory.metric[2][at] = 0.5;
      // Falls towards 1 at the tile's depth and nears 2 away from it, the reverse of the sharpness
      // curves.
      engine->blurMTileScoreHistory.metric[3][at] = 2.0 - g;
    }
  }
}

TEST(FocusSearches, TheBlurMetricSearchRefusesScatteredPeaks) {
  CAFAFE engine("AF", nullptr);
  engine.AllocateAFHistoryBuffers(1);
  const uint8_t weights[3] = {1, 1, 1};
  engine.oneShotFlag = 1;  // the peak-spread rule applies
  BlurTiles(&engine, {110, 120, 115});
  auto dbg = std::make_unique<MatrixFocusDebug>();
  const uint16_t close = engine.tensorFocusLensPositionBlurM(
      1, &engine.blurMTileScoreHistory, 0, weights, 3, kPositions.data(), kSamples,
      &engine.matrixParams, dbg.get());
  // The tolerance accepts any of the three depths, 110, 115 or 120.
  EXPECT_NEAR(close, 115, 6);
  // The flag is set although a usable position came back, so it does not signal a refusal; a
  // returned 0 does.
  EXPECT_EQ(engine.usedOverrideDefaultPosition, 1);
  EXPECT_GT(dbg->blurQualityL1[0], 0.0);

  BlurTiles(&engine, {40, 200, 120});
  EXPECT_EQ(engine.tensorFocusLensPositionBlurM(1, &engine.blurMTileScoreHistory, 0, weights, 3,
                                                kPositions.data(), kSamples, &engine.matrixParams,
                                                nullptr),
            0);
  engine.oneShotFlag = 0;  // without the rule: the percentile of the windows' positions
  // 75 % of a weight of 3 is 2.25, which is first reached at the third sorted peak, the one near
  // 200.
  EXPECT_GT(engine.tensorFocusLensPositionBlurM(1, &engine.blurMTileScoreHistory, 0, weights, 3,
                                                kPositions.data(), kSamples, &engine.matrixParams,
                                                nullptr),
            100);
}

TEST(FocusSearches, TheHybridSearchWeighsFilterAndBlurCurvesTogether) {
  Bench b;
  b.engine->AllocateAFHistoryBuffers(1);
  b.Window(120, 30, 1);
  b.Window(120, 30, 1);
  BlurTiles(b.engine.get(), {125, 125});
  auto dbg = std::make_unique<MatrixFocusDebug>();
  const uint16_t answer = b.engine->tensorFocusLensPositionHybrid(
      1, &b.engine->blurMTileScoreHistory, &b.engine->filterWindowScoreHistory, 16, b.weights, 2,
      kPositions.data(), kSamples, &b.engine->matrixParams, dbg.get(), false, false);
  // Filters peak at 120 and blur curves at 125; the range of 116 to 128 admits either or a mix.
  EXPECT_NEAR(answer, 122, 6);
  // Indexes from 10 up stand for blur curves, which is why the bound drops to 10 once the last
  // argument turns them off.
  EXPECT_LT(dbg->bestFilter[0], 13u);
  // Without the blur curves only the filters can win.
  b.engine->tensorFocusLensPositionHybrid(
      1, &b.engine->blurMTileScoreHistory, &b.engine->filterWindowScoreHistory, 16, b.weights, 2,
      kPositions.data(), kSamples, &b.engine->matrixParams, dbg.get(), false, true);
  EXPECT_LT(dbg->bestFilter[0], 10u);
}

TEST(FocusSearches, TensorModeConfigurationKeepsTheTableAndItsSlope) {
  CAFAFE engine("AF", nullptr);
  std::vector<uint8_t> table(300);
  for (size_t i = 0; i < table.size(); ++i) {
    // The cast wraps at entry 128, where 256 becomes 0. The slope is checked at entry 10, where
    // neighbours differ by 2.
    table[i] = static_cast<uint8_t>(2 * i);
  }
  engine.TensorModeConfigSet(5.0f, true, 2.0f, kTensorBestPosMedian, 3, true, 7, table.data(), 300,
                             60, true, false, 1);
  // The 300 entries offered are cut to 256.
  EXPECT_EQ(engine.matrixParams.searchTableLength, 256u);
  EXPECT_FLOAT_EQ(engine.matrixParams.searchTableSlope[10], 2.0f);
  EXPECT_EQ(engine.matrixParams.bestPosSelectMode, kTensorBestPosMedian);
  uint16_t v[5];
  engine.MatrixModeConfigSet(10, 3, 50, 25, 99);
  engine.MatrixModeConfigGet(&v[0], &v[1], &v[2], &v[3], &v[4]);
  // The getter hands back the setter's fourth and fifth arguments in the same places.
  EXPECT_EQ(v[3], 25);
  EXPECT_EQ(v[4], 99);
}

}  // namespace
}  // namespace irisk

// The generation-12 focus scores: filter scores per quad, contrast normalisation, the focus-region
// window, the Bayer-to-luma weights and the object tiles of the AF tile integral image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// A window of 64 x 32 pixels: 512 quads.
constexpr uint16_t kWidth = 64, kHeight = 32;
constexpr uint64_t kQuads = kWidth * kHeight / 4;

_AF_Stat_Elem_Wexa Energies(uint64_t base) {
  _AF_Stat_Elem_Wexa r = {};
  for (unsigned i = 0; i < 4; ++i) {
    r.firstSum[i] = base + i;       // F0-F3
    r.secondSum[i] = base + 4 + i;  // F4-F7
  }
  r.secondSumTail[0] = base + 8;
  r.secondSumTail[1] = base + 9;
  r.count[0] = 0xDEAD;  // the base part's counts are not filter 8's energy
  return r;
}

TEST(FocusWexaScores, EachFilterScoresItsEnergyPerQuadInTheEnginesOrder) {
  test::FocusStats fs;
  fs.Window(0, kWidth, kHeight, Energies(1000));
  CAFAFEWexa engine("AF", nullptr);
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  sCIspMetaDataSharedAF host = {};
  auto debug = std::make_unique<sCIspMetaDataSharedCBAFDebug>();
  engine.ComputeWeightedAFScore(&host, nullptr, true, debug.get(), false, false);
  const unsigned order[10] = {6, 7, 4, 5, 8, 9, 0, 1, 2, 3};
  for (unsigned m = 0; m < 10; ++m) {
    const uint64_t energy = 1000 + order[m];
    const uint64_t expected = (energy << (order[m] < 4 ? 28 : 21)) / kQuads;
    EXPECT_EQ(engine.filterWindowScore[m][0], expected) << m;
    EXPECT_EQ(debug->windowFilterScore[m][0].Get(), expected);
  }
  EXPECT_EQ(engine.windowScore[0], (1004ull << 21) / kQuads);  // F4 is the focus score
  EXPECT_EQ(engine.weightedAFScore, engine.windowScore[0]);
  EXPECT_EQ(host.windowFocusScore[0].Get(), engine.windowScore[0]);
  EXPECT_EQ(host.windowAuxScore[0].Get(), (1003ull << 28) / kQuads);
  EXPECT_EQ(host.newStatsValid, 1);
}

TEST(FocusWexaScores, NormalisationIsChosenAtTheFirstPositionAndKeptForTheScan) {
  test::FocusStats fs;
  fs.Header().afCountMask = 0x3;
  _AF_Stat_Elem_Wexa dim = Energies(1u << 20);
  dim.partA[4] = 3000;                                          // luma sum
  dim.countPart[4] = static_cast<uint32_t>(kQuads * 90 / 100);  // 90 % unsaturated
  _AF_Stat_Elem_Wexa bright = dim;
  bright.countPart[4] = static_cast<uint32_t>(kQuads);  // all unsaturated
  fs.Window(0, kWidth, kHeight, dim);
  fs.Window(1, kWidth, kHeight, bright);
  CAFAFEWexa engine("AF", nullptr);
  engine.contrastNormalisationEnable = 1;
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, false, false);
  EXPECT_EQ(engine.windowNormalised[0], 1u);
  EXPECT_EQ(engine.windowNormalised[1], 0u);
  const uint64_t divisor = 3000ull * 3000 / kQuads + 1;
  EXPECT_EQ(engine.windowScore[0], (((uint64_t{1} << 20) + 4) << 21) / divisor);
  EXPECT_FLOAT_EQ(engine.windowCountPercent[0][4], 460.0f / 512 * 100);

  // At a later position of the scan the first choice stands, whatever the counts say.
  fs.Store(1, dim);
  engine.historyCount = 1;
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, false, false);
  EXPECT_EQ(engine.windowNormalised[1], 0u);
}

TEST(FocusWexaScores, TheFocusRegionWindowIsScoredButKeptOutOfTheAverageAndTheHost) {
  test::FocusStats fs;
  fs.Window(0, kWidth, kHeight, Energies(1000));
  fs.Window(2, kWidth, kHeight, Energies(9000));
  fs.Header().floatAfWindowIndex = 2;
  CAFAFEWexa engine("AF", nullptr);
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  sCIspMetaDataSharedAF host = {};
  engine.ComputeWeightedAFScore(&host, nullptr, true, nullptr, false, false);
  const uint64_t roi = (9004ull << 21) / kQuads;
  EXPECT_EQ(engine.numValidWindows, 2u);
  EXPECT_EQ(engine.windowScore[1], roi);
  EXPECT_EQ(engine.roiWindowScores[0], roi);
  EXPECT_EQ(engine.roiScore, roi);
  EXPECT_EQ(engine.separateWindowMeanScore, roi);
  EXPECT_EQ(engine.weightedAFScore, (1004ull << 21) / kQuads);
  EXPECT_EQ(host.windowFocusScore[2].Get(), 0u);

  // The classic scoring: F6 and F7 per quad, the same exclusions.
  engine.ComputeWeightedAFScore(&host, nullptr, false, nullptr, false, false);
  EXPECT_EQ(engine.weightedAFScore, (1006ull << 21) / kQuads + (1007ull << 21) / kQuads);
  EXPECT_EQ(host.windowFocusScore[2].Get(), 0u);
}

class CTuning final : public CSensorTuningParam {
 public:
  CTuning() : CSensorTuningParam("tuning", nullptr) {}
};

// Channel c's sums over a window whose pixels are mean m and deviation s.
void Colour(_AF_Stat_Elem_Wexa* r, unsigned c, uint64_t mean, uint64_t sigma) {
  r->partA[c] = mean * kQuads;
  r->partB[c] = (mean * mean + sigma * sigma) * kQuads;
}

TEST(FocusWexaScores, BayerToLumaWeightsFollowTheChannelsContrast) {
  vrm::CNativeRig rig;
  CTuningParamService service("tuning", nullptr);
  CTuning tuning;
  service.DefaultTuningParamRegister(&tuning);
  tuning.GetAfStatsConfig()->bayer2Y[0] = 1000;
  tuning.GetAfStatsConfig()->bayer2Y[1] = 2000;
  tuning.GetAfStatsConfig()->bayer2Y[2] = 3000;
  auto meta = std::make_unique<sMetaData>();

  // No windows: the tuned coefficients stay.
  {
    test::FocusStats fs;
    CAFAFEWexa engine("AF", nullptr);
    engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
    engine.ComputeWeightedAFScore(nullptr, meta.get(), true, nullptr, false, false);
    EXPECT_EQ(engine.weightedAFScore, 0u);
    EXPECT_EQ(tuning.GetAfStatsConfig()->bayer2Y[1], 2000);
  }
  // Equal contrast in every channel: X = Y = W = 1, so each weight is a third.
  test::FocusStats fs;
  _AF_Stat_Elem_Wexa r = Energies(100);
  for (unsigned c = 0; c < 4; ++c) {
    Colour(&r, c, 200, 20);
  }
  fs.Window(0, kWidth, kHeight, r);
  CAFAFEWexa engine("AF", nullptr);
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  sCIspMetaDataSharedAF host = {};
  auto debug = std::make_unique<sCIspMetaDataSharedCBAFDebug>();
  engine.ComputeWeightedAFScore(&host, meta.get(), true, debug.get(), false, false);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(tuning.GetAfStatsConfig()->bayer2Y[i], 5461);
    EXPECT_EQ(debug->bayerToLuma[i], 5461);
  }
  EXPECT_FLOAT_EQ(engine.windowChannelMeans[0][2], 200.0f);

  // Green with twice the contrast ratio: X = 1/2, so A = (1, 1/4, 1) / 2.25 and B likewise.
  Colour(&r, 0, 200, 40);
  Colour(&r, 3, 200, 40);
  fs.Store(0, r);
  engine.ComputeWeightedAFScore(&host, meta.get(), true, debug.get(), false, false);
  EXPECT_NEAR(engine.channelWeightsA[0][1], 0.25 / 2.25, 1e-6);
  EXPECT_EQ(tuning.GetAfStatsConfig()->bayer2Y[0], static_cast<int16_t>(std::round(16384 / 2.25)));
  EXPECT_EQ(tuning.GetAfStatsConfig()->bayer2Y[1],
            static_cast<int16_t>(std::round(16384 * 0.25 / 2.25)));
}

TEST(FocusWexaScores, ObjectTilesAreBoxSumsOfTheIntegralImage) {
  // A 6 x 5 grid of tiles with random per-tile energies, and its integral image: record (r, c)
  // holds the sums over rows 0..r and columns 0..c.
  constexpr int kColumns = 6, kRows = 5;
  std::mt19937_64 random(3);
  uint64_t energy[kRows][kColumns][10];
  for (auto& row : energy) {
    for (auto& tile : row) {
      for (uint64_t& e : tile) {
        e = random() % 100000;
      }
    }
  }
  test::FocusStats fs(true);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      uint64_t cumulative[10] = {};
      for (int rr = 0; rr <= r; ++rr) {
        for (int cc = 0; cc <= c; ++cc) {
          for (int i = 0; i < 10; ++i) {
            cumulative[i] += energy[rr][cc][i];
          }
        }
      }
      std::memcpy(fs.AfTileRecord(static_cast<uint64_t>(r * kColumns + c)), cumulative,
                  sizeof cumulative);
    }
  }
  _FE_3A_Stats_Wexa& h = fs.Header();
  h.afGridStartX = 0;
  h.afGridEndX = 6 * 32;
  h.afGridTileWidth = 32;
  h.denseAFFaceValid = 1;  // object 1
  h.regionCellCount[1] = 2;
  // Cell 0: corners (1-based) columns 2 and 5, rows 1 and 4: tiles of columns 2-4, rows 1-3
  // (0-based), each 32 x 24 pixels.
  h.cellTopLeftColumn[1][0] = 2, h.cellTopLeftRow[1][0] = 1;
  h.cellTopRightColumn[1][0] = 5, h.cellTopRightRow[1][0] = 1;
  h.cellBottomLeftColumn[1][0] = 2, h.cellBottomLeftRow[1][0] = 4;
  h.cellBottomRightColumn[1][0] = 5, h.cellBottomRightRow[1][0] = 4;
  h.cellWidth[1][0] = 96;
  h.cellHeight[1][0] = 72;
  // Cell 1: all four corners on one record.
  h.cellTopLeftColumn[1][1] = h.cellTopRightColumn[1][1] = 3;
  h.cellBottomLeftColumn[1][1] = h.cellBottomRightColumn[1][1] = 3;
  h.cellTopLeftRow[1][1] = h.cellTopRightRow[1][1] = 2;
  h.cellBottomLeftRow[1][1] = h.cellBottomRightRow[1][1] = 2;
  h.cellWidth[1][1] = 32;
  h.cellHeight[1][1] = 24;

  CAFAFEWexa engine("AF", nullptr);
  engine.objectTileScores[0][0][0] = 1234;  // object 0 is not enabled: left as it is
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, true, false);
  const unsigned order[10] = {6, 7, 4, 5, 8, 9, 0, 1, 2, 3};
  for (unsigned m = 0; m < 10; ++m) {
    const unsigned i = order[m];
    uint64_t box = 0;
    for (int r = 1; r <= 3; ++r) {
      for (int c = 2; c <= 4; ++c) {
        box += energy[r][c][i];
      }
    }
    const uint64_t quads = 96 * 72 / 4;
    EXPECT_EQ(engine.objectTileScores[m][1][0], (box << (i < 4 ? 28 : 21)) / quads) << m;
    EXPECT_EQ(engine.objectTileScores[m][1][1], 0u);
  }
  EXPECT_EQ(engine.objectTileScores[0][0][0], 1234u);

  // A corner beyond the tile area scores nothing rather than reading past it.
  h.cellBottomRightRow[1][0] = 100000;
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, true, false);
  EXPECT_EQ(engine.objectTileScores[0][1][0], 0u);
}

TEST(FocusWexaScores, BlurMetricTilesAverageOverTheObjectsGrid) {
  auto blur = std::make_unique<sBlurMOutput>();
  std::memset(blur.get(), 0, sizeof *blur);
  blur->usedLevel = 1;
  blur->level[1].enabled[2] = 1;
  blur->level[1].maxTilesX[2] = 2;
  blur->level[1].maxTilesY[2] = 2;
  for (unsigned t = 0; t < 4; ++t) {
    blur->tile[t].sharpnessL1[2] = static_cast<float>(t + 1);
    blur->tile[t].blurExtent[2] = 10.0f;
  }
  blur->level[1].enabled[1] = 1;  // enabled, but no tiles
  CAFAFEWexa engine("AF", nullptr);
  engine.SetBlurMStats(blur.get());
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, false, true);
  EXPECT_DOUBLE_EQ(engine.objectBlurMAverages[0][2], 2.5);
  EXPECT_DOUBLE_EQ(engine.objectBlurMAverages[3][2], 10.0);
  EXPECT_DOUBLE_EQ(engine.objectBlurMTileScores[0][2][3], 4.0);
  EXPECT_DOUBLE_EQ(engine.objectBlurMAverages[0][1], 0.0);
  EXPECT_EQ(engine.blurMUnusable, 1);

  blur->usedLevel = 3;  // no such slot: no blur data
  engine.objectBlurMAverages[0][2] = -1;
  engine.ComputeWeightedAFScore(nullptr, nullptr, true, nullptr, false, true);
  EXPECT_DOUBLE_EQ(engine.objectBlurMAverages[0][2], -1);
  EXPECT_EQ(engine.SetBlurMObjectIdForAf(), 0);
  blur->usedLevel = 1;
  blur->isTouch = 1;
  EXPECT_EQ(engine.SetBlurMObjectIdForAf(), 2);
  blur->isFace = 1;
  EXPECT_EQ(engine.SetBlurMObjectIdForAf(), 1);
}

}  // namespace
}  // namespace irisk

// Metering from the statistics tiles, judged by the pseudo-luma that the bench works out from the
// means it wrote (four times the mean of 0.25 R + 0.625 G + 0.125 B), and by hand-worked values of
// the weighting, the lux level and the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class Metering : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  CStatsFrame frame{16, 16};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();

  uint32_t Meter() {
    engine.SetStats(meta.get(), frame.Stats(), frame.Length(), nullptr, nullptr, 0);
    engine.EstimateCurrentBrightness();
    return engine.curSceneBrightnessEstimate;
  }
};

struct sLumaCase {
  const char* what;
  sTileMeans means;
  uint32_t normalisation;  // 8192 = 1.0
  uint16_t wbRed;          // 2.14
  double expected;
};

TEST_F(Metering, TilePseudoLuma) {
  const sLumaCase cases[] = {
      {"grey", {50, 50, 50}, 8192, 1 << 14, 200},
      {"coloured", {100, 60, 20}, 8192, 1 << 14, 4 * (25 + 37.5 + 2.5)},
      // Twice the normalisation clips red at 256 per pixel.
      {"normalised and clipped", {150, 60, 20}, 16384, 1 << 14, 256 + 2.5 * 120 + 0.5 * 40},
      // A red gain of 2 before the statistics doubles red's share.
      {"white balance", {50, 50, 50}, 8192, 1 << 15, 50 * 2 + 2.5 * 50 + 0.5 * 50},
  };
  for (const sLumaCase& c : cases) {
    SCOPED_TRACE(c.what);
    frame.SetAll(c.means);
    meta->statsNormalization = c.normalisation;
    meta->wbGainR = c.wbRed;
    engine.firstFrame = 1;
    EXPECT_NEAR(Meter(), c.expected, 1.0);
  }
  // The bench's own luma for a case without clipping or gains.
  frame.SetAll({100, 60, 20});
  meta->statsNormalization = 8192;
  meta->wbGainR = 1 << 14;
  engine.firstFrame = 1;
  EXPECT_NEAR(Meter(), frame.Luma(), 1.0);
}

TEST_F(Metering, ATileWithoutPixelsMetersAsBlackWhateverItsSums) {
  frame.SetAll({50, 50, 50});
  frame.SetTile(5, 3, {50, 50, 50}, 0);
  // A tile that counts no pixels but carries sums, as only a damaged block would.
  _TILE_Stat_Elem odd = {};
  odd.redSum[0] = odd.secondSum[0] = odd.blueSum[0] = 12345;
  std::memcpy(reinterpret_cast<uint8_t*>(&frame.Header()) + kFEStatsDataOffset +
                  (15 * 16 + 15) * sizeof odd,
              &odd, sizeof odd);
  engine.firstFrame = 1;
  Meter();
  const uint32_t grey = 200 | 200 << 10 | 200 << 20;  // 10-bit means of 50
  EXPECT_EQ(engine.tileLuma[3][5], 0u);
  EXPECT_EQ(engine.tileRGB[3 * 16 + 5], 0u);
  EXPECT_EQ(engine.tileLuma[15][15], 0u);
  EXPECT_EQ(engine.tileRGB[15 * 16 + 15], 0u);
  EXPECT_NEAR(engine.tileLuma[3][6], 200, 1);
  EXPECT_EQ(engine.tileRGB[3 * 16 + 6], grey);
  EXPECT_EQ(engine.tileRGB[15 * 16 + 14], grey);
  EXPECT_EQ(engine.minTileLuma, 0u);
  EXPECT_EQ(engine.maxTileLuma, engine.tileLuma[3][6]);
}

TEST_F(Metering, EqualTilesGiveOneValueAndRankInGridOrder) {
  frame.SetAll({40, 40, 40});
  Meter();
  const uint32_t y = engine.tileLuma[0][0];
  EXPECT_NEAR(y, 160, 1);
  EXPECT_EQ(engine.meanBrightness, static_cast<float>(y));
  EXPECT_EQ(engine.p25Brightness, static_cast<float>(y));
  EXPECT_EQ(engine.p75Brightness, static_cast<float>(y));
  engine.RankWindows(engine.tileLuma, engine.tileRank);
  // Among equal values the last 16 in grid order rank highest, so clipping 16 drops them.
  EXPECT_EQ(engine.tileRank[15][15], 255u);
  EXPECT_EQ(engine.tileRank[15][0], 240u);
  EXPECT_EQ(engine.tileRank[0][0], 0u);
  const uint32_t clip = 16;
  engine.SetOutlierClipCount(&clip);
  for (unsigned c = 0; c < 16; ++c) {
    engine.tileLuma[15][c] = 1000;  // the brightest row, last in grid order too
  }
  EXPECT_EQ(engine.ComputedWeightedSum(engine.tileLuma, engine.tileWeights), y);
}

TEST_F(Metering, ZeroWeightsGiveThePlainMean) {
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      frame.SetTile(c, r, {r < 8 ? 20.0 : 60.0, r < 8 ? 20.0 : 60.0, r < 8 ? 20.0 : 60.0});
    }
  }
  const uint8_t zeros[16 * 16] = {};
  ASSERT_TRUE(engine.SetTileWeights(16, 16, zeros));
  EXPECT_NEAR(Meter(), frame.Luma(), 1.0);
}

TEST_F(Metering, CentreWeightsFavourTheMiddle) {
  // A bright centre on a dark ground: the default weights lift the result above the plain mean.
  frame.SetAll({20, 20, 20});
  for (unsigned r = 4; r < 12; ++r) {
    for (unsigned c = 4; c < 12; ++c) {
      frame.SetTile(c, r, {80, 80, 80});
    }
  }
  const uint32_t measured = Meter();
  EXPECT_GT(measured, frame.Luma() + 5);
  EXPECT_LT(measured, 320u);
}

TEST_F(Metering, PercentilesAndClippedMean) {
  // Tiles 0 to 255 in grid order, value 4k: p25 is element 63 and p75 element 191.
  for (unsigned i = 0; i < 256; ++i) {
    engine.tileLuma[i / 16][i % 16] = 4 * i;
  }
  float mean = 0;
  float p25 = 0;
  float p75 = 0;
  engine.CalculateAverageBrightness(&mean, &p25, &p75);
  EXPECT_EQ(p25, 4.0f * 63);
  EXPECT_EQ(p75, 4.0f * 191);
  // The 16 brightest are left out of the mean: 4 x the mean of 0 to 239.
  EXPECT_FLOAT_EQ(mean, 4.0f * 239 / 2);
}

TEST_F(Metering, PercentilesAndClippedMeanOfShuffledGridsWithTies) {
  // Judged by a plain sort of the same values.
  std::mt19937 random(7);
  for (const auto& [columns, rows] :
       {std::pair{16u, 16u}, {1u, 1u}, {2u, 2u}, {7u, 3u}, {1u, 9u}}) {
    engine.numTilesX = columns;
    engine.numTilesY = rows;
    std::vector<uint32_t> values;
    for (unsigned r = 0; r < rows; ++r) {
      for (unsigned c = 0; c < columns; ++c) {
        engine.tileLuma[r][c] = 1000 + random() % 40;  // many equal values
        values.push_back(engine.tileLuma[r][c]);
      }
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const size_t kept = n - std::min(columns, rows);
    const uint64_t sum = std::accumulate(values.begin(), values.begin() + kept, uint64_t{0});
    float mean = -1;
    float p25 = -1;
    float p75 = -1;
    engine.CalculateAverageBrightness(&mean, &p25, &p75);
    EXPECT_EQ(p25, static_cast<float>(values[25 * (n - 1) / 100])) << columns << " x " << rows;
    EXPECT_EQ(p75, static_cast<float>(values[75 * (n - 1) / 100])) << columns << " x " << rows;
    EXPECT_EQ(mean, kept == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(kept))
        << columns << " x " << rows;
  }
}

TEST_F(Metering, LuxOverrideMakesBrightnessFollowTheExposure) {
  engine.PropertyWrite(0x114, 500);
  Meter();
  EXPECT_EQ(engine.luxLevel, 500u);
  // b = EIT x 100000 x lux / clock / (2^5 x 472).
  const double expected = 300'000.0 * 100'000 * 500 / 46'700'000 / (32 * 472);
  EXPECT_NEAR(engine.curSceneBrightnessEstimate, expected, 1.0);
  engine.currentUpdate.eit *= 2;
  Meter();
  EXPECT_NEAR(engine.curSceneBrightnessEstimate, 2 * expected, 1.0);
}

TEST_F(Metering, LuxFromBrightnessAndExposure) {
  // lux = clock x trunc(b x 2^5 x 472) / (EIT x 100000): 200 at 300 000 clocks.
  const float lux = engine.EstimateLuxLevel(200.0f, 256, 300'000);
  EXPECT_NEAR(lux, 46'700'000.0 * (200 * 32 * 472) / (300'000.0 * 100'000), 0.5);
  EXPECT_EQ(engine.EstimateLuxLevel(200.0f, 256, 1), 65535.0f);
  EXPECT_EQ(engine.EstimateLuxLevel(200.0f, 256, 0), 65535.0f);
}

struct sTargetCase {
  uint32_t bias;
  uint32_t target;
};

TEST_F(Metering, ExposureBiasScalesTheTarget) {
  const sTargetCase cases[] = {
      {256, 200},   {1024, 570},  // 4.0 gives 2.85
      {8192, 2400},               // beyond 16 stays at 12
      {8, 13},                    // below 1/16 stays at 0.0625
      {384, 300},                 // 1.5, halfway to 2.0
  };
  for (const sTargetCase& c : cases) {
    SCOPED_TRACE(c.bias);
    engine.SetExposureBias(static_cast<uint16_t>(c.bias), 0, false);
    EXPECT_EQ(engine.CalculateTargetBrightness(200), c.target);
  }
  // A held target scales linearly with the reference bias.
  engine.holdTarget = 1;
  engine.heldExposureBias = 512;
  EXPECT_EQ(engine.CalculateTargetBrightness(200), 400u);
}

TEST_F(Metering, LuxCurveScalesTheTarget) {
  engine.luxTargetEnable = 1;
  engine.luxLevel = 120;  // between nodes 80 and 160
  EXPECT_EQ(engine.CalculateTargetBrightness(256), 239u);
  engine.luxLevel = 10;
  EXPECT_EQ(engine.CalculateTargetBrightness(256), 161u);
  engine.luxLevel = 5000;
  EXPECT_EQ(engine.CalculateTargetBrightness(256), 442u);
}

TEST_F(Metering, SceneMeteringWithDarkSurroundKeepsTheNormalWeight) {
  frame.SetAll({10, 10, 10});
  for (unsigned r = 4; r < 12; ++r) {
    for (unsigned c = 4; c < 12; ++c) {
      frame.SetTile(c, r, {60, 60, 60});
    }
  }
  engine.StartSceneDynamicMetering();
  Meter();
  // The centre reads 239 and the ground 39 (each a hair under four times the mean). All eight
  // outer regions are darker than `low`: 96 - 8 x 12 is below the normal weight 64.
  EXPECT_EQ(engine.sceneBrightRegionMask, 0u);
  EXPECT_EQ(engine.sceneTileWeights[7][7], 64u);      // centre
  EXPECT_EQ(engine.sceneTileWeights[4][6], 64u - 8);  // inner ring
  EXPECT_EQ(engine.sceneTileWeights[0][0], 0u);       // outside every region
  EXPECT_EQ(engine.sceneCenterBrightness, 239u);
  // A dark outer region weighs 96 less half its brightness.
  EXPECT_EQ(engine.sceneTileWeights[7][0], 96u - 39 / 2);
}

TEST_F(Metering, WindowMeteringAveragesEnabledWindows) {
  frame.SetAll({30, 30, 30});
  frame.SetWindow(4, {40, 40, 40}, 4096);
  frame.SetWindow(6, {60, 60, 60}, 4096);
  engine.SetMeteringMode(kAEMeteringWindow);
  engine.firstFrame = 1;
  Meter();
  EXPECT_EQ(engine.weightedBrightness, (160u + 240u) / 2);
  EXPECT_NEAR(engine.tileWeightedBrightness, 120, 1);
}

TEST_F(Metering, GridBeyondTheArraysKeepsTheBrightness) {
  frame.SetAll({50, 50, 50});
  const uint32_t before = Meter();
  EXPECT_NEAR(before, 200, 1);
  CStatsFrame wide(40, 8);  // more columns than the engine holds
  wide.SetAll({10, 10, 10});
  engine.SetStats(meta.get(), wide.Stats(), wide.Length(), nullptr, nullptr, 0);
  engine.EstimateCurrentBrightness();
  EXPECT_EQ(engine.curSceneBrightnessEstimate, before);
  EXPECT_EQ(engine.numTilesX, 16u);
  // A buffer shorter than its tile area is not read either.
  engine.SetStats(meta.get(), frame.Stats(), kFEStatsDataOffset + 64, nullptr, nullptr, 0);
  engine.EstimateCurrentBrightness();
  EXPECT_EQ(engine.curSceneBrightnessEstimate, before);
}

TEST_F(Metering, CropRestoresOrNarrowsTheCentreWeights) {
  engine.AdjustTileWeightingMatrix(1080, 1920, 540, 960);  // a 2x crop
  EXPECT_NE(centerWeightFDAE[7][7], kAECentreWeights[7][7]);
  // Symmetric in all four quadrants.
  EXPECT_EQ(centerWeightFDAE[0][0], centerWeightFDAE[15][15]);
  EXPECT_EQ(centerWeightFDAE[0][15], centerWeightFDAE[15][0]);
  EXPECT_GT(centerWeightFDAE[7][7], centerWeightFDAE[0][0]);
  engine.AdjustTileWeightingMatrix(1080, 1920, 1080, 1920);
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      EXPECT_EQ(centerWeightFDAE[r][c], kAECentreWeights[r][c]);
    }
  }
}

TEST_F(Metering, TileWeightsBeyondTheGridAreRefused) {
  const uint8_t weights[33 * 17] = {1};
  EXPECT_FALSE(engine.SetTileWeights(33, 1, weights));
  EXPECT_FALSE(engine.SetTileWeights(1, 17, weights));
  EXPECT_EQ(engine.customTileWeights, 0);
  EXPECT_TRUE(engine.SetTileWeights(0, 0, nullptr));
  EXPECT_EQ(engine.customTileWeights, 1);
}

}  // namespace
}  // namespace irisk

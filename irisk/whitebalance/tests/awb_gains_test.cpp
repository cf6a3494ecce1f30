// Gains from white points and the schemes: grey patches of a spectral bench (spectral_bench.h,
// physics only) come out neutral, the temperature reported is the light's, and the smaller rules
// hold their worked cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "irisk/whitebalance/tests/bench_tuning.h"
#include "irisk/whitebalance/tests/spectral_bench.h"

namespace irisk {
namespace {

using testing::CStatsBuffer;
using testing::CTestEngine;
using testing::TuneForBenchCamera;

float Luma(const CTestEngine& e, const float (&rgb)[3]) { return testing::Luma(e.cscConfig, rgb); }

/// How far from neutral a grey is after the gains: the worse of R/G and B/G, less 1.
float Imbalance(const float (&grey)[3], const uint32_t (&gain)[3]) {
  const float g = grey[1] * gain[1];
  return std::max(std::fabs(grey[0] * gain[0] / g - 1.0f), std::fabs(grey[2] * gain[2] / g - 1.0f));
}

TEST(AWBGains, GrayWorldMakesBenchGreysNeutralAndFindsTheLightsTemperature) {
  for (const auto& light : spectral_bench::kLights) {
    const std::string name = light.name;
    if (name == "F11") {
      continue;  // lies too far off the locus for a temperature; kept for the filter's bench
    }
    CTestEngine e;
    TuneForBenchCamera(e);
    CStatsBuffer s(16, 16);
    const auto& grey = light.grey[1];  // the 50 % patch
    s.FillTiles(grey[0], grey[1], grey[2], Luma(e, grey), 1000);
    ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
    e.ProcessSchemeGrayworld(0);
    EXPECT_LT(Imbalance(grey, e.wbGain), 0.03f) << name;
    for (const auto& patch : light.grey) {
      EXPECT_LT(Imbalance(patch, e.wbGain), 0.03f) << name;  // every grey, not just the mean
    }
    // Gray world places its white point with whole log-table steps of R, Y and B (1/32 stop
    // each), so it lies within about a step of x-scale (a quarter bin) of the grey's chroma point.
    float x = 0.0f;
    float y = 0.0f;
    e.GetBinIndices(&x, &y, grey, kAWBStatLinearRGB);
    EXPECT_NEAR(e.wpX, x, 0.3f) << name;
    EXPECT_EQ(e.cct, e.GetCCTFromColorRatio(e.wpX)) << name;
    EXPECT_EQ(e.stable, 1);
  }
}

TEST(AWBGains, TheChromaPointOfABenchGreyHasTheLightsTemperature) {
  for (const auto& light : spectral_bench::kLights) {
    const std::string name = light.name;
    if (name == "F11") {
      continue;
    }
    CTestEngine e;
    TuneForBenchCamera(e);
    // Where the statistics block bins the grey: its chroma point, to a fraction of a bin.
    float x = 0.0f;
    float y = 0.0f;
    e.GetBinIndices(&x, &y, light.grey[1], kAWBStatLinearRGB);
    const float tolerance = testing::TemperatureTolerance(light.name);
    EXPECT_NEAR(static_cast<float>(e.GetCCTFromColorRatio(x)), light.cct, tolerance) << name;
    // And the gains of that point make the grey neutral.
    e.GainsFromWhitePoint(x, y);
    EXPECT_LT(Imbalance(light.grey[1], e.wbGain), 0.03f) << name;
  }
}

TEST(AWBGains, AManualTemperatureGivesTheGainsOfItsTableWhite) {
  for (unsigned k = 0; k < std::size(spectral_bench::kPlanckWhites); ++k) {
    const auto& white = testing::TableWhite(k);
    CTestEngine e;
    TuneForBenchCamera(e);
    e.manualCCT = white.kelvin;
    e.ComputeAWBGainsfromCCT();
    EXPECT_EQ(e.cct, white.kelvin);
    EXPECT_LT(Imbalance(white.rgb, e.wbGain), 0.03f) << white.kelvin;
  }
  // Between the table's points the white point follows the locus in mired: P4000 lies between the
  // entries at 3721 and 4327 K.
  CTestEngine e;
  TuneForBenchCamera(e);
  e.manualCCT = 4000;
  e.ComputeAWBGainsfromCCT();
  EXPECT_LT(Imbalance(spectral_bench::kLights[4].grey[1], e.wbGain), 0.03f);
  e.manualCCT = 2000;
  e.ComputeAWBGainsfromCCT();
  EXPECT_EQ(e.cct, 2500u);
  EXPECT_FLOAT_EQ(e.wpX, e.xToCCTLut[0][0] / 256.0f);
}

TEST(AWBGains, GrayWorldWithoutTilesGivesTheResetGains) {
  CTestEngine e;
  CStatsBuffer s(16, 16);  // every tile empty
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.wbGain[0] = e.wbGain[2] = 1;
  e.ComputeAWBGainsGrayworld();
  EXPECT_EQ(e.wbGain[0], 7611u);
  EXPECT_EQ(e.wbGain[1], 4096u);
  EXPECT_EQ(e.wbGain[2], 9183u);
}

TEST(AWBGains, GrayWorldFloorsAtUnityTheOtherPathsAtAHalf) {
  CTestEngine e;
  CStatsBuffer s(4, 4);
  const float magenta[3] = {220.0f, 100.0f, 220.0f};  // red and blue above green
  s.FillTiles(magenta[0], magenta[1], magenta[2], Luma(e, magenta), 100);
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.ComputeAWBGainsGrayworld();
  EXPECT_EQ(e.wbGain[0], 4096u);
  EXPECT_EQ(e.wbGain[2], 4096u);
  e.GainsFromWhitePoint(31.0f, 31.0f);  // far toward the gains below 1
  EXPECT_GE(e.wbGain[0], 2048u);
  EXPECT_GE(e.wbGain[2], 2048u);
}

TEST(AWBGains, ManualGainsAreRaisedToUnityAndNormalisedToTheSmallest) {
  CTestEngine e;
  e.manualGain[0] = 8192;
  e.manualGain[1] = 1000;  // raised to 4096
  e.manualGain[2] = 6144;
  e.ApplyManualWBGains();
  EXPECT_EQ(e.manualGain[1], 4096);
  EXPECT_EQ(e.wbGain[0], 8192u);
  EXPECT_EQ(e.wbGain[1], 4096u);
  EXPECT_EQ(e.wbGain[2], 6144u);
  EXPECT_GE(e.wpX, 1.0f);
  EXPECT_LE(e.wpY, 30.0f);
}

TEST(AWBGains, TapToWhiteBalanceMovesAQuarterOfTheWayInWholeBins) {
  CTestEngine e;
  CStatsBuffer s(4, 4);
  const auto& grey = spectral_bench::kLights[1].grey[1];  // D65
  s.SetWindow(grey[0], grey[1], grey[2], 5000, 200, 100);
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.frameCount = e.settleFrames + 1;
  e.wpFinalX = 4.0f;
  e.wpFinalY = 28.0f;
  float lastX = e.wpFinalX;
  for (int frame = 0; frame < 20; ++frame) {
    e.ProcessSchemeTapToWB(0);
    EXPECT_EQ(e.stable, 1);
    EXPECT_EQ(e.wpX, std::floor(e.wpX));  // whole bins
    EXPECT_GE(e.wpX, lastX);
    lastX = e.wpX;
  }
  // The blend is in whole bins and truncates, so it comes to rest short of the target: the last
  // step that still moves is a quarter of a gap of 4 bins.
  float tx = 0.0f;
  float ty = 0.0f;
  e.GetBinIndices(&tx, &ty, grey, kAWBStatLinearRGB);
  EXPECT_LE(e.wpX, std::floor(tx) + 0.5f);
  EXPECT_GT(e.wpX, std::floor(tx) - 4.0f);
  s.SetWindow(grey[0], grey[1], grey[2], 100, 200, 100);  // fewer than 200 x 100 / 64 samples
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.ProcessSchemeTapToWB(0);
  EXPECT_EQ(e.stable, 0);
}

TEST(AWBGains, CentreWeightedGrayWorldNormalisesTheSmallestGainToUnity) {
  CTestEngine e;
  TuneForBenchCamera(e);
  CStatsBuffer s(16, 16);
  const auto& grey = spectral_bench::kLights[0].grey[1];  // A: red strong, blue weak
  s.FillTiles(grey[0], grey[1], grey[2], Luma(e, grey), 1000);
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.ComputeAWBGainsGrayworld(128, 128);
  EXPECT_EQ(std::min({e.grayWorldGain[0], e.grayWorldGain[1], e.grayWorldGain[2]}), 4096);
  const uint32_t gains[3] = {e.grayWorldGain[0], e.grayWorldGain[1], e.grayWorldGain[2]};
  EXPECT_LT(Imbalance(grey, gains), 0.01f);
}

TEST(AWBGains, CalibrationGainsBetweenTheirTwoTemperatures) {
  const sCSensorCalGain g{15000, 17000, 16000, 18000};
  uint16_t r = 0;
  uint16_t b = 0;
  CAWBAFE::GetNewCSensorCalGains(&r, &b, 3750, &g);
  EXPECT_EQ(r, 15500);
  EXPECT_EQ(b, 17500);
  CAWBAFE::GetNewCSensorCalGains(&r, &b, 1000, &g);
  EXPECT_EQ(r, 15000);
  CAWBAFE::GetNewCSensorCalGains(&r, &b, 9000, &g);
  EXPECT_EQ(b, 18000);
}

TEST(AWBGains, TemporalFilterStartsAtHalfAndFollowsTheDivergence) {
  CTestEngine e;
  e.chromaHist[300] = 1000;
  e.wpX = 10.0f;
  e.wpFinalX = 14.0f;
  e.TemporalCoherenceGainFiltering(100);
  EXPECT_EQ(e.wpX, 10.0f);
  EXPECT_EQ(e.temporalAlpha, 128);
  EXPECT_EQ(e.klDivergence, 0u);
  // The same histogram again: no divergence, the low-lux table's first weight, 19.
  e.TemporalCoherenceGainFiltering(100);
  EXPECT_EQ(e.temporalAlpha, (3 * 19 + 128) >> 2);
  EXPECT_NEAR(e.wpX, (10.0f * 46 + 14.0f * 210) / 256, 1e-4);
  // A jump of the light: a large divergence lets the white point go almost at once.
  std::fill(std::begin(e.chromaHist), std::end(e.chromaHist), 0u);
  e.chromaHist[700] = 1000;
  e.TemporalCoherenceGainFiltering(100);
  EXPECT_GT(e.klDivergence, 4096u);
  EXPECT_GT(e.temporalAlpha, 46);
}

TEST(AWBGains, SceneLuxQuartilesAndTheMeanOfTheDarkTiles) {
  CTestEngine e;
  CStatsBuffer s(4, 4);
  // Tile values 1 to 16 in a shuffled order: with these coefficients a tile's value is G / 4N.
  const unsigned order[16] = {7, 3, 15, 0, 9, 12, 1, 5, 14, 2, 8, 11, 4, 10, 6, 13};
  for (unsigned i = 0; i < 16; ++i) {
    _TILE_Stat_Elem tile{};
    tile.pixelCount[0] = 10;
    tile.secondSum[0] = 4 * 10 * (order[i] + 1);
    s.SetTile(i, tile);
  }
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  sMetaData meta{};
  meta.wb.luxExposure = 128;
  meta.wb.luxGainA = 256;
  meta.wb.luxGainB = 256;
  meta.wb.luxWeight[1] = 16384;
  meta.wb.luxFactor = 1;
  meta.wb.luxDivisor = 1;
  meta.wb.luxScale = 256;
  e.SetSensorClockFreq(100000);
  e.frameMeta = &meta;
  e.EstimateCurrentSceneLuxLevel();
  EXPECT_EQ(e.sceneLux[0], 6);   // (1 + ... + 12) / 12
  EXPECT_EQ(e.sceneLux[1], 4);   // value[3]
  EXPECT_EQ(e.sceneLux[2], 12);  // value[11]
  meta.wb.luxDivisor = 0;
  e.EstimateCurrentSceneLuxLevel();
  EXPECT_EQ(e.sceneLux[0], 0);
  e.flashState = 2;
  e.flashLevel[0] = 700;
  EXPECT_EQ(e.ComputeAmbientLuxLevel(5000), 700);
  e.flashLevel[0] = 9000;
  EXPECT_EQ(e.ComputeAmbientLuxLevel(5000), 1490);
  e.flashState = 1;
  EXPECT_EQ(e.ComputeAmbientLuxLevel(5000), 5000);
}

}  // namespace
}  // namespace irisk

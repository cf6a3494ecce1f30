// The engine base's resets, its setters and getters, and the host counts that they refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irisk/records/scene_debug.h"
#include "irisk/whitebalance/fd_awb_metadata.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CTestEngine;

// MinimalReset runs twice because its choice of scheme depends on what came before. With no scheme
// ever set it gives gray world, and once the host has set one it gives auto, even though the one
// set here was tap-to-white-balance.
TEST(AWBEngineBase, ResetsSetTheirDefaultsAndTheSchemeFollowsTheHost) {
  CTestEngine e;
  // Gains count 4096 as 1.0, so these defaults are about 1.86 for red and 2.24 for blue.
  EXPECT_EQ(e.wbGain[0], 7611u);
  EXPECT_EQ(e.wbGain[2], 9183u);
  EXPECT_EQ(e.zoneCount, 6);
  EXPECT_EQ(e.xToCCTLut[7][2], 6500);
  e.MinimalReset();
  EXPECT_EQ(e.scheme, kAWBSchemeGrayWorld);  // no scheme chosen yet
  // This tag marks a manual setting that is not in force. The next test sees it come back when the
  // other kind of manual setting takes over.
  EXPECT_EQ(e.manualGainTag, 0xDEADBEEFu);
  EXPECT_EQ(e.fdMeta->mainFace, -1);
  EXPECT_EQ(e.fdMeta->status, 5);
  EXPECT_EQ(e.cctRGB[1], 62209);
  e.SetScheme(kAWBSchemeTapToWB);
  e.MinimalReset();
  EXPECT_EQ(e.scheme, kAWBSchemeAuto);  // whatever scheme was set
}

TEST(AWBEngineBase, ManualSettingsTakeEffectOnlyWhileSuspended) {
  CTestEngine e;
  e.MinimalReset();
  e.SetScheme(kAWBSchemeAuto);
  // Outside suspension the temperature is stored, but the scheme and the tag stay as they were.
  e.SetManualCCT(2856, 77);
  EXPECT_EQ(e.manualCCT, 2856u);
  EXPECT_EQ(e.scheme, kAWBSchemeAuto);
  EXPECT_EQ(e.manualCCTTag, 0xDEADBEEFu);

  // A value unlike the default 7611 shows that Suspend copies the gains in force at that moment.
  e.wbGain[0] = 8000;
  e.Suspend(true);
  EXPECT_EQ(e.scheme, kAWBSchemeManual);
  EXPECT_EQ(e.manualGain[0], 8000);  // the gains in force are frozen
  // The last manual setter wins: a temperature selects mode 1 and gains select mode 0, and setting
  // gains puts the temperature's tag back to the marker.
  e.SetManualCCT(2856, 77);
  EXPECT_EQ(e.manualMode, 1u);
  EXPECT_EQ(e.manualCCTTag, 77u);
  e.SetManualWBGain(9000, 4096, 5000, 12);
  EXPECT_EQ(e.manualMode, 0u);
  EXPECT_EQ(e.manualGainTag, 12u);
  EXPECT_EQ(e.manualCCTTag, 0xDEADBEEFu);
  // Here 16384 is 1.0. The two channels are checked separately, so R keeps its 14000 (about 0.85)
  // while B falls back.
  e.SetManualColorCalGain(14000, 20000);  // B out of range falls back to 1.0
  EXPECT_EQ(e.colorCalGain[0], 14000);
  EXPECT_EQ(e.colorCalGain[1], 16384);
  EXPECT_EQ(e.manualColorCalEnable, 1);
  e.Suspend(false);
  EXPECT_EQ(e.scheme, kAWBSchemeAuto);
  EXPECT_EQ(e.manualColorCalEnable, 0);
}

TEST(AWBEngineBase, SensorCalibrationBiasIsTheReciprocalOfAPairInRange) {
  CTestEngine e;
  // The bias is 16384 * 16384 / value, cut to a whole number: 13107 (about 0.8) gives 20480 and
  // 19661 (about 1.2) gives 13653.
  e.SensorCalBiasSet(13107, 19661, 13106, 16384);
  EXPECT_EQ(e.sensorCalBias[0], 20480);
  EXPECT_EQ(e.sensorCalBias[1], 13653);
  EXPECT_EQ(e.sensorCalBias[2], 16384);  // 13106 takes its pair back to 1.0
  EXPECT_EQ(e.sensorCalBias[3], 16384);
  // Index 5 is the last channel accepted; 6 is refused by the setters below that are tried with
  // it.
  EXPECT_TRUE(e.SensorCalBiasChannelSet(5, 13107, 13107, 13107, 13107));
  EXPECT_EQ(e.sensorCalBiasCh[5][3], 20480);
  EXPECT_FALSE(e.SensorCalBiasChannelSet(6, 13107, 13107, 13107, 13107));
  EXPECT_FALSE(e.MultiSensorColorCalAbsSet(6, 1, 2, 3, 4));
  EXPECT_FALSE(e.SensorCalIdealChannelSet(99, 1, 2, 3, 4));
  EXPECT_FALSE(e.SetFileVersionUpdate(6, 1, 2));
}

TEST(AWBEngineBase, PropertiesAndTheSceneHintHistory) {
  CTestEngine e;
  // The property is kept as a flag, so the 7 written here reads back as 1.
  e.PropertyWrite(1024, 7);
  e.PropertyWrite(1026, 1);
  e.PropertyWrite(999, 1);
  uint32_t value = 42;
  e.PropertyRead(1024, &value);
  EXPECT_EQ(value, 1u);
  e.PropertyRead(1026, &value);
  EXPECT_EQ(value, 1u);
  value = 42;
  e.PropertyRead(999, &value);
  EXPECT_EQ(value, 42u);  // an unknown id leaves the value

  // The history is a ring of 32 entries. The 33rd call overwrites slot 0 and leaves the index at
  // 1.
  for (unsigned k = 0; k < 33; ++k) {
    e.SetSceneClassificationHint(true, false, sSceneDebugParam{3, 1.0f});
  }
  // An entry holds the hint's number in the high byte and its strength in the low one. A strength
  // of 256 would carry into the high byte and read as hint 4 with strength 0.
  EXPECT_EQ(e.sceneHintHistory[0], 3 * 256 + 255);  // 1.0 is 255, not 256
  EXPECT_EQ(e.sceneHintIndex, 1);                   // wrapped from 31 to 0
}

TEST(AWBEngineBase, HostCountsOutsideTheirTablesAreRefusedAndTheTableKept) {
  // Each vector holds at least as many entries as the largest count claimed for it below, so a
  // setter that accepted the count would still read inside the vector.
  CTestEngine e;
  std::vector<sCIspCmdOrvakChAWBHistogramWeightEntry> weights(7);
  std::vector<sCIspCmdOrvakChAWBProjectionPointEntry> points(31, {100, 200});
  std::vector<sCIspCmdOrvakChAWBHistogramXToCCTLutEntry> lut(9, {3000, 4800, 4000});
  std::vector<sCIspCmdOrvakChAWBPostTintParamEntry> tint(7);
  std::vector<sCIspCmdOrvakChAWBSkinToWhiteLUTEntry> skin(106);
  const uint32_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  // The setters run while this array is being initialised, all on the same engine, and the loop
  // afterwards only reads their results. The kept tables can therefore be checked once, after
  // every refusal.
  const struct {
    const char* what;
    bool accepted;
  } cases[] = {
      {"2 weight zones", e.SetHistogramWeight(2, weights.data())},
      {"7 weight zones", e.SetHistogramWeight(7, weights.data())},
      {"31 projection points", e.SetProjectionPoint(31, points.data())},
      {"31 daylight points", e.SetDaylightProjectionPoint(31, points.data())},
      {"7 snow points", e.SetSnowSceneProjectionPoint(7, points.data())},
      {"0 temperature entries", e.SetHistogramXToCCTLut(0, lut.data())},
      {"9 temperature entries", e.SetHistogramXToCCTLut(9, lut.data())},
      {"7 tint zones", e.SetPostTintParam(7, tint.data())},
      {"105 skin entries", e.SetSkinToWhiteLut(105, skin.data())},
      {"a 1-point curve", e.SetLowLightWPBlending(1, x, x)},
      {"a 9-point curve", e.SetCCMStrengthTuningTable(9, x, x)},
      {"colour space 3", e.SetRgbColorspace(static_cast<eAWBColorspace>(3))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.accepted) << c.what;
  }
  EXPECT_EQ(e.zoneCount, 6);
  EXPECT_EQ(e.projectionPoint[0][0], 1977);
  EXPECT_EQ(e.xToCCTLutCount, 8u);
  EXPECT_EQ(e.lowLightWPBlending.count, 3u);

  // The count of 2 is in range, so only the entry's content can cause the refusal. Entry 1 must
  // still hold its earlier 2762 K.
  lut[1].kelvin = 0;  // a 0 K entry would divide in mired
  EXPECT_FALSE(e.SetHistogramXToCCTLut(2, lut.data()));
  EXPECT_EQ(e.xToCCTLut[1][2], 2762);

  // Now counts at the accepted edge: 3 zones where 2 were refused, 30 points where 31 were, and 8
  // curve points where 9 were. Weight 33 is row 1, column 1 of the 32-wide grid, so the copy has
  // to reach past the first row.
  weights[0].lux = 5;
  weights[0].weight[33] = 9;
  EXPECT_TRUE(e.SetHistogramWeight(3, weights.data()));
  EXPECT_EQ(e.zoneCount, 3);
  EXPECT_EQ(e.zoneLux[0], 5);
  EXPECT_EQ(e.histWeight[0][33], 9);
  EXPECT_TRUE(e.SetProjectionPoint(30, points.data()));
  EXPECT_EQ(e.projectionPoint[29][1], 200);
  EXPECT_TRUE(e.SetCCMStrengthTuningTable(8, x, x));
  EXPECT_EQ(e.ccmStrengthCurve.y[7], 8u);
}

TEST(AWBEngineBase, ChromaConfigurationsThatTheMappingWouldDivideByAreRefused) {
  CTestEngine e;
  sFEStatCSCConfig csc = e.cscConfig;
  csc.lumaWeight[1] = 0;
  EXPECT_FALSE(e.UpdateCSCConfig(csc));
  // None of these weights is 0, but they sum to 0, which is refused as well.
  csc.lumaWeight[0] = 100;
  csc.lumaWeight[1] = 200;
  csc.lumaWeight[2] = -300;
  EXPECT_FALSE(e.UpdateCSCConfig(csc));
  sFEStatColorHistConfig hist = e.colorHistConfig;
  hist.yScale = 0;
  EXPECT_FALSE(e.UpdateColorHistConfig(hist));
  // The edits were made on copies, so a refused configuration leaves the engine's own values in
  // place.
  EXPECT_EQ(e.colorHistConfig.yScale, 65536u);
  EXPECT_EQ(e.cscConfig.lumaWeight[1], 2759);
}

TEST(AWBEngineBase, StatisticsWithMoreTilesThanTheGridAreRefused) {
  CTestEngine e;
  // 17 x 4 is only 68 tiles, well under 256, so it is the side of 17 that is refused and not the
  // total.
  testing::CStatsBuffer big(17, 4);
  EXPECT_FALSE(e.SetStats(big.Block(), big.Length(), nullptr, 0));
  EXPECT_FALSE(e.statsValid);
  testing::CStatsBuffer ok(16, 16);
  EXPECT_TRUE(e.SetStats(ok.Block(), ok.Length(), nullptr, 0));
  EXPECT_FALSE(e.SetStats(ok.Block(), 100, nullptr, 0));  // shorter than its header
  // Bit 0 says the flash is on and bit 1 that the state changed with this call, so repeating the
  // same call drops 3 to 1.
  e.SetFlashStateForHistAWB(1, 10, 20, 30);
  EXPECT_EQ(e.flashState, 3);  // on, and changed
  e.SetFlashStateForHistAWB(1, 10, 20, 30);
  EXPECT_EQ(e.flashState, 1);
}

TEST(AWBEngineBase, OnlyATileWithAnImplausibleRedSumIsReported) {
  vrm::CNativeRig rig;
  CTestEngine e;
  testing::CStatsBuffer stats(16, 16);
  stats.FillTiles(40, 50, 60, 50, 1000);
  // Only the first red sum is implausible and the rest of the tile is zero, yet the report is
  // expected to cover PF2 of the tile too.
  _TILE_Stat_Elem suspect{};
  suspect.redSum[0] = 1u << 30;
  stats.SetTile(37, suspect);
  // Empties the log, so the text searched below comes from SetStats alone.
  vrm::CNativeRig::LogTake();
  ASSERT_TRUE(e.SetStats(stats.Block(), stats.Length(), nullptr, 0));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("TileNo=37 PF0 [R G B N]: 1073741824 0 0 0"), std::string::npos) << log;
  EXPECT_NE(log.find("TileNo=37 PF2"), std::string::npos) << log;
  // The neighbours on both sides guard against a tile number that is off by one.
  EXPECT_EQ(log.find("TileNo=36"), std::string::npos) << log;
  EXPECT_EQ(log.find("TileNo=38"), std::string::npos) << log;
}

}  // namespace
}  // namespace irisk

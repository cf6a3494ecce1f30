// The sensor configurations around the split: binning, the switch to the low-light configuration
// and back, the short companion exposure (SIFR) and the split-PD line length.

#include <gtest/gtest.h>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

sEITParams Config(uint32_t line, uint32_t lines, uint32_t binning, uint32_t maxHighAgc) {
  sEITParams c = {};
  c.lineLength = line;
  c.frameLength = lines;
  c.maxFrameLength = 2 * lines;
  c.minIntegrationTime = 100;
  c.maxAGC = 2048;
  c.maxHighAGC = maxHighAgc;
  c.pixelClock = 240'000'000;
  c.binningFactor = binning;
  return c;
}

class SensorContexts : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();

  void SetUp() override {
    const sEITParams normal = Config(4000, 3000, 256, 4096);
    const sEITParams lowLight = Config(4000, 3000, 64, 8192);  // binned 2 x 2: four times the light
    engine.SetEITBoundaries(0, &normal);
    engine.SetEITBoundaries(1, &lowLight);
    ASSERT_TRUE(engine.UpdateEITBoundaries(0));
    engine.SetInitialEIT(4'000'000);
  }
};

TEST_F(SensorContexts, AnExposureStoredInTheBinnedConfigurationComesBackForTheLight) {
  ASSERT_TRUE(engine.UpdateEITBoundaries(1));
  engine.SetInitialEIT(1'000'000);
  sFlashAEParams stored = {};
  engine.StoreAEParams(&stored);
  ASSERT_TRUE(engine.UpdateEITBoundaries(0));
  engine.RestoreAEParams(&stored);
  // Without binning the same scene needs four times the exposure.
  EXPECT_EQ(engine.currentUpdate.eit, 4'000'000u);
  EXPECT_NEAR(static_cast<double>(CAEAFE::ComputeEIT(engine.currentUpdate, 256)), 4e6, 4e6 * 0.01);
}

TEST_F(SensorContexts, ForcedSwitchesCarryTheExposureAcross) {
  engine.ConfigureContextSwitch(static_cast<eContextSwitchMode>(3));
  engine.SetTargetBrightness(180);
  const uint64_t eit = engine.AdjustTargetEIT(5'000'000, false);
  EXPECT_EQ(engine.currentSensorConfig, 1u);
  EXPECT_EQ(engine.contextSwitch.decision, 1);
  EXPECT_EQ(eit, 4'000'000u / 4);  // binning gathers four times the light
  EXPECT_EQ(engine.inputTargetBrightness, 100u);
  EXPECT_EQ(engine.gainConvSpeedL2S, 40);
  EXPECT_EQ(engine.maxHighAGC, 8192u);

  engine.ConfigureContextSwitch(static_cast<eContextSwitchMode>(2));
  engine.currentUpdate.eit = 1'000'000;
  const uint64_t back = engine.AdjustTargetEIT(1'000'000, false);
  EXPECT_EQ(engine.currentSensorConfig, 0u);
  EXPECT_EQ(back, 4'000'000u);
  EXPECT_EQ(engine.inputTargetBrightness, 180u);
  EXPECT_EQ(engine.gainConvSpeedL2S, 255);
}

TEST_F(SensorContexts, AConfigurationNeverSetIsNoSwitch) {
  CAEAFE fresh{"AEDev1", nullptr};
  const sEITParams normal = Config(4000, 3000, 256, 4096);
  fresh.SetEITBoundaries(0, &normal);
  ASSERT_TRUE(fresh.UpdateEITBoundaries(0));
  fresh.SetInitialEIT(4'000'000);
  fresh.SetTargetBrightness(180);
  // Forced to the low-light configuration, which the host never described.
  fresh.ConfigureContextSwitch(static_cast<eContextSwitchMode>(3));
  EXPECT_EQ(fresh.AdjustTargetEIT(5'000'000, false), 5'000'000u);
  EXPECT_EQ(fresh.currentSensorConfig, 0u);
  EXPECT_EQ(fresh.contextSwitch.decision, -1);
  EXPECT_EQ(fresh.inputTargetBrightness, 180u);
  EXPECT_EQ(fresh.gainConvSpeedL2S, 255);

  // Back from the low-light configuration to a normal one that was never set.
  CAEAFE low{"AEDev2", nullptr};
  const sEITParams lowLight = Config(4000, 3000, 64, 8192);
  low.SetEITBoundaries(1, &lowLight);
  ASSERT_TRUE(low.UpdateEITBoundaries(1));
  low.SetInitialEIT(1'000'000);
  low.ConfigureContextSwitch(static_cast<eContextSwitchMode>(2));
  EXPECT_EQ(low.AdjustTargetEIT(1'200'000, false), 1'200'000u);
  EXPECT_EQ(low.currentSensorConfig, 1u);
  EXPECT_EQ(low.contextSwitch.decision, -1);
}

TEST_F(SensorContexts, NoSwitchWhileHeldOrForbidden) {
  engine.ConfigureContextSwitch(static_cast<eContextSwitchMode>(3));
  EXPECT_EQ(engine.AdjustTargetEIT(5'000'000, true), 5'000'000u);
  engine.holdTarget = 1;
  EXPECT_EQ(engine.AdjustTargetEIT(5'000'000, false), 5'000'000u);
  EXPECT_EQ(engine.currentSensorConfig, 0u);
}

TEST_F(SensorContexts, BinningFollowsTheEit) {
  engine.configBinningFactor = 0x80;
  engine.binningFactor = 256;
  // At the longest exposure the sensor bins: half the EIT does.
  EXPECT_EQ(engine.AdjustTargetEIT(engine.maxEIT, false), engine.maxEIT / 2);
  EXPECT_EQ(engine.binningFactor, 0x80);
  // Well below, back to full resolution and twice the EIT.
  EXPECT_EQ(engine.AdjustTargetEIT(engine.maxEIT / 4, false), engine.maxEIT / 2);
  EXPECT_EQ(engine.binningFactor, 256);
}

TEST_F(SensorContexts, FrameInAnUnsetConfigurationKeepsTheLoopRunning) {
  CStatsFrame frame(16, 16);
  frame.SetAll({10, 10, 10});
  meta->sensorConfig = 3;  // never set
  engine.firstFrame = 0;
  engine.SetStats(meta.get(), frame.Stats(), frame.Length(), nullptr, nullptr, 0);
  engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
  EXPECT_EQ(engine.currentSensorConfig, 0u);
  EXPECT_NE(engine.currentUpdate.updateMask, 0);
  EXPECT_GT(engine.currentUpdate.eit, 4'000'000u);
}

TEST_F(SensorContexts, CompanionExposureInBrightLightOnly) {
  engine.SetFixedSifrRDOffset(200);
  CStatsFrame frame(16, 16);
  frame.SetAll({50, 50, 50});
  meta->sifrEnabled = 1;
  engine.SetStats(meta.get(), frame.Stats(), frame.Length(), nullptr, nullptr, 0);
  engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
  EXPECT_EQ(engine.sifrState, 1u);
  // It turns off at the longest integration that leaves its 200 lines in the longest frame, at
  // the frame-rate gain limit.
  const uint64_t turnOff = engine.sifrTurnoffEIT;
  EXPECT_EQ(turnOff, uint64_t{2 * 3000 - 200} * 4000 * 2048 / 256);

  EITUpdateParams bright = {};
  bright.extraGain = 256;
  engine.SetParamsToMeetTargetEIT(1'000'000, &bright, 0);
  EXPECT_EQ(bright.sifrSkip, 1u);
  EXPECT_EQ(bright.sifrBlend, 1.0f);
  EXPECT_EQ(bright.sifrLines, 200u);
  EXPECT_NEAR(bright.sifrExposure, 1'000'000 / 4, 1'000);  // a quarter of the exposure product
  EXPECT_GE(bright.vFrameSize, 200 + bright.exposure / 4000);

  // Above the turn-off EIT it stops; the update that stops it says so.
  engine.currentUpdate = bright;
  EITUpdateParams dark = {};
  dark.extraGain = 256;
  engine.SetParamsToMeetTargetEIT(turnOff + 1, &dark, 0);
  EXPECT_EQ(dark.sifrSkip, 0u);
  EXPECT_EQ(dark.sifrTurnOff, 1);
  EXPECT_EQ(dark.sifrBlend, 0.0f);
}

TEST_F(SensorContexts, SplitPdLineLengthAndBack) {
  sEITParams split = Config(4000, 3000, 256, 4096);
  split.splitPD = 1;
  split.splitPDLineLength = 5000;
  engine.SetEITBoundaries(0, &split);
  ASSERT_TRUE(engine.UpdateEITBoundaries(0));
  EXPECT_EQ(engine.splitPDFrameHeight, 3000u * 4000 / 5000);

  EITUpdateParams next = {};
  next.vFrameSize = 3000;
  next.exposure = 1'000'000;
  const EITUpdateParams ref = {};
  engine.splitPDToggleControl(&next, ref);
  EXPECT_EQ(next.splitPD, 1);
  EXPECT_EQ(engine.virtFrmWidth, 5000u);
  EXPECT_EQ(next.vFrameSize, 2400u);  // the same frame time in longer lines
  EXPECT_EQ(next.updateMask & ae_update::kFull, ae_update::kFull);

  // The companion exposure needs the normal line length again.
  EITUpdateParams wanting = next;
  wanting.sifrRequest = 1;
  engine.splitPDToggleControl(&wanting, next);
  EXPECT_EQ(wanting.splitPD, 0);
  EXPECT_EQ(engine.virtFrmWidth, 4000u);
  EXPECT_EQ(wanting.vFrameSize, 3000u);
}

}  // namespace
}  // namespace irisk

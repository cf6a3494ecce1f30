// One frame of the exposure loop at a time: the stable band, the per-frame step, the update in
// flight, the limits and the settings that steer the loop.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/services/COverlayService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kSixtyHertz = 60u << 16;

class ExposureProcess : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  CStatsFrame frame{16, 16};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();

  void SetUp() override {
    engine.PropertyWrite(0x116, 1);  // the computed exposure program
    engine.SetInitialEIT(1'000'000);
  }
  /// A uniform grey scene that meters about `brightness`.
  void Scene(double brightness) { frame.SetAll({brightness / 4, brightness / 4, brightness / 4}); }
  void Run(bool hold = false) {
    engine.SetStats(meta.get(), frame.Stats(), frame.Length(), nullptr, nullptr, 0);
    engine.Process(kSixtyHertz, meta.get(), nullptr, 0, hold, false);
  }
};

TEST_F(ExposureProcess, InsideTheBandNothingIsSent) {
  Scene(200);
  Run();  // the first frame always moves
  sAEMetaData out = {};
  engine.GetMetaData(meta.get(), &out, nullptr, nullptr, nullptr);
  engine.updateCounter++;
  meta->aeUpdateCounter = engine.updateCounter;
  const uint64_t eit = engine.currentUpdate.eit;
  Scene(203);
  Run();
  EXPECT_EQ(engine.currentUpdate.updateMask, 0);
  EXPECT_EQ(engine.isStable, 1);
  EXPECT_EQ(engine.currentUpdate.eit, eit);
  // A held frame sends nothing however far off it is.
  Scene(600);
  Run(true);
  EXPECT_EQ(engine.currentUpdate.updateMask, 0);
  EXPECT_EQ(engine.currentUpdate.eit, eit);
}

TEST_F(ExposureProcess, StepIsTheCubeRootOfTheChange) {
  engine.firstFrame = 0;
  engine.fastConvergence = 1;  // no damping: the step alone
  Scene(200 / 1.1);            // the target is 10 % above
  Run();
  const double step = static_cast<double>(engine.currentUpdate.eit) / 1'000'000.0;
  // The integration time is seen three frames later, so this frame moves by the cube root.
  EXPECT_NEAR(step, std::cbrt(200.0 / engine.curSceneBrightnessEstimate), 0.004);
  EXPECT_GT(step, 1.025);
  EXPECT_NE(engine.currentUpdate.updateMask, 0);
}

TEST_F(ExposureProcess, SmallChangeGoesAllTheWay) {
  engine.firstFrame = 0;
  engine.fastConvergence = 1;
  engine.stableRangeGoIn = engine.stableRangeGoOut = 0;  // so that 0.5 % is outside the band
  Scene(200 / 1.005);
  Run();
  // A change of 0.5 % moves at most to the target itself.
  const double step = static_cast<double>(engine.currentUpdate.eit) / 1'000'000.0;
  EXPECT_LE(step, 200.0 / engine.curSceneBrightnessEstimate + 0.001);
  EXPECT_GT(step, 1.0);
}

TEST_F(ExposureProcess, UpdateInFlightTheOtherWayHoldsTheExposure) {
  engine.firstFrame = 0;
  engine.fastConvergence = 1;
  // 1.5 M is on its way, not yet shown: the frame still reflects 1.0 M.
  engine.inFlightUpdate = engine.currentUpdate;
  engine.inFlightUpdate.eit = 1'500'000;
  engine.inFlightUpdateValid = 1;
  engine.inFlightUpdateCounter = 5;
  engine.updateCounter = 5;
  meta->aeUpdateCounter = 4;
  Scene(200 / 1.2);  // wants 1.2 M: up from the frame, down from what is in flight
  Run();
  const double eit = static_cast<double>(engine.currentUpdate.eit);
  EXPECT_NEAR(eit, 1'500'000.0, 1'500'000.0 * 0.01);
}

TEST_F(ExposureProcess, LatencyGateWaitsForTheFrameToCatchUp) {
  engine.firstFrame = 0;
  engine.updateCounter = 10;
  meta->aeUpdateCounter = 7;  // three updates behind
  Scene(100);
  Run();
  EXPECT_EQ(engine.currentUpdate.updateMask, 0);
  EXPECT_EQ(engine.currentUpdate.eit, 1'000'000u);
  meta->aeUpdateCounter = 8;
  Run();
  EXPECT_NE(engine.currentUpdate.updateMask, 0);
  EXPECT_GT(engine.currentUpdate.eit, 1'000'000u);
}

TEST_F(ExposureProcess, FlickerOverride) {
  engine.PropertyWrite(0x119, 50);
  Scene(200);
  Run();
  EXPECT_EQ(engine.flickerFreq, 50u << 16);
  EXPECT_EQ(engine.flickerPeriod, 46'700'000u / 100);
  EXPECT_EQ(engine.exposureRangesChanged, 1);
  EXPECT_EQ(engine.isStable, 0);  // a range change is never stable
  EXPECT_EQ(engine.currentUpdate.exposure % engine.flickerPeriod, 0u);

  // An override beyond what the line allows stops at a period of four lines.
  const uint32_t fourLines = static_cast<uint32_t>((46'700'000ull * 32768 + 2 * 2348) / (4 * 2348));
  engine.PropertyWrite(0x119, 66'000);
  Run();
  EXPECT_EQ(engine.flickerFreq, fourLines);
}

TEST_F(ExposureProcess, RangeModeKeepsOneStopEitherWay) {
  engine.PropertyWrite(0x102, 1);
  EXPECT_EQ(engine.aeModeReferenceEIT, 1'000'000u);
  engine.fastConvergence = 1;
  Scene(12);  // far too dark: wants some 16x more
  for (int i = 0; i < 6; ++i) {
    Run();
    sAEMetaData out = {};
    engine.GetMetaData(meta.get(), &out, nullptr, nullptr, nullptr);
    meta->aeUpdateCounter = ++engine.updateCounter;
  }
  EXPECT_LE(engine.currentUpdate.eit, 2'000'000u);
  EXPECT_GE(engine.currentUpdate.eit, 1'900'000u);
}

TEST_F(ExposureProcess, Properties) {
  engine.PropertyWrite(0x105, 100);
  uint32_t value = 0;
  engine.PropertyRead(0x105, &value);
  EXPECT_EQ(value, 256u);
  engine.PropertyWrite(0x105, 400);
  engine.PropertyRead(0x105, &value);
  EXPECT_EQ(value, 400u);
  engine.PropertyWrite(0x110, 150);
  EXPECT_EQ(engine.inputTargetBrightness, 150u);
  EXPECT_EQ(engine.savedTargetBrightness, 150u);
  engine.PropertyWrite(0x118, 3);  // out of range: ignored
  EXPECT_EQ(engine.sifrMode, 0u);
  engine.PropertyWrite(0x101, 10'000);  // a preferred longest integration of 10 ms
  EXPECT_EQ(engine.preferredMaxExposureClocks, 467'000u);
  EXPECT_EQ(engine.preferredMaxExposureFlickerClocks, engine.flickerPeriod);
  value = 1234;
  engine.PropertyRead(0x10B, &value);  // not readable: untouched
  EXPECT_EQ(value, 1234u);
}

TEST_F(ExposureProcess, SettingsWithDerivedLimits) {
  uint32_t cap = 8192;  // within the sensor's analogue range
  engine.SetGainCap(&cap);
  EXPECT_EQ(engine.maxHighAGC, 8192u);
  uint32_t out = 0;
  engine.GetGainCap(&out);
  EXPECT_EQ(out, 8192u);
  engine.sensorMaxAnalogGain = 4096;
  cap = 10'000;
  engine.SetGainCap(&cap);
  EXPECT_EQ(engine.maxHighAGC, 4096u);
  engine.GetGainCap(&out);
  EXPECT_NEAR(out, 10'000, 2);

  uint32_t gain = 100;
  engine.SetGainCapMin(0, &gain);
  EXPECT_EQ(engine.minAG, 256u);
  gain = 5000;
  engine.SetGainCapMin(0, &gain);
  EXPECT_EQ(engine.minAG, engine.maxAGC);
  gain = 0;
  engine.SetMaxGainCapInIntegration(&gain);
  EXPECT_EQ(engine.maxGainCapInIntegration, 0u);
  gain = 300;
  engine.SetMaxGainCapInIntegration(&gain);
  EXPECT_EQ(engine.maxGainCapInIntegration, engine.minAG);

  const uint32_t microseconds = 10'000;
  engine.SetMaxIntegrationTime(&microseconds);
  engine.GetMaxIntegrationTime(&out);
  EXPECT_EQ(out, 10'000u);
  EXPECT_EQ(engine.maxIntegrationTimeActive, 1);

  sAEControlParam control = {};
  engine.GetControlParam(&control);
  EXPECT_EQ(control.virtFrmWidth, 2348u);
  EXPECT_EQ(control.flickerFreq, kSixtyHertz);
  EXPECT_EQ(control.maxEITOfOneFrame, 10u);  // ms

  engine.SetManualMode(static_cast<eAEManualMode>(7));
  EXPECT_EQ(engine.exposureMode, kAEExposureFlicker);
  EXPECT_EQ(engine.forceUpdate, 1);
  engine.SetPreSceneBrightness(77);
  EXPECT_EQ(engine.curSceneBrightnessEstimate, 77u);
  engine.firstFrame = 0;
  engine.SetPreSceneBrightness(99);
  EXPECT_EQ(engine.curSceneBrightnessEstimate, 77u);
  EXPECT_FALSE(engine.SetEITBoundaries(6, engine.GetEITBoundaries(0)));
  EXPECT_EQ(engine.GetEITBoundaries(6), nullptr);
}

TEST_F(ExposureProcess, ExposureFromTheSensorsMetadata) {
  sAEMetaData ae = {};
  ae.exposureClocks = 500'000;
  ae.analogGain = 512;
  ae.sensorDigitalGain = 256;
  ae.ispGain = 256;
  ae.extraGain = 256;
  ae.ratioB = 256;
  engine.SetCurrentEITUpdateParam(&ae);
  EXPECT_EQ(engine.currentUpdate.exposure, 500'000u);
  EXPECT_EQ(engine.currentUpdate.analogGain, 512);
  EXPECT_EQ(engine.currentUpdate.eit, 1'000'000u);
  // A record without an exposure falls back to four lines.
  ae.exposureClocks = 0;
  engine.SetCurrentEITUpdateParam(&ae);
  EXPECT_EQ(engine.currentUpdate.exposure, 4 * 2348u);
}

TEST_F(ExposureProcess, DebugOverlayGetsTheTilesAndTheExposure) {
  COverlayService* overlay = COverlayService::GetOrCreate();
  overlay->setOverlayFlags(OVERLAY_FLAG_AE);
  engine.PropertyWrite(0x117, 0x20);
  meta->channel = 1;
  Scene(150);
  Run();
  sDebugOverlay_camera* camera = overlay->Camera(1);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->ae.target, engine.targetSceneBrightness);
  EXPECT_EQ(camera->ae.exposureProduct, engine.currentUpdate.eit);
  EXPECT_EQ(camera->window.width, 1920u);
  bool tiles = false;
  for (const sDebugOverlay_mapSlot& slot : camera->maps) {
    tiles |= slot.data == engine.tileLuma && slot.width == 16 && slot.height == 16;
  }
  EXPECT_TRUE(tiles);
  delete overlay;
}

TEST_F(ExposureProcess, TheOverlayShowsTheFaceBlendAndTheFrameInterval) {
  COverlayService* overlay = COverlayService::GetOrCreate();
  overlay->setOverlayFlags(OVERLAY_FLAG_AE | OVERLAY_FLAG_FPS);
  meta->channel = 2;
  meta->overlayGain = 30 * 256;  // 30 frames a second
  // A face of average 300 and target 250 blended half and half with a scene of average 100 and
  // target 150.
  engine.fdAEDebugParam[0] = 300;
  engine.fdAEDebugParam[5] = 150;
  engine.fdAEDebugParam[7] = 512;
  engine.fdAEDebugParam[8] = 200;
  engine.fdAEDebugParam[9] = 200;
  Scene(150);
  Run();
  const sDebugOverlay_camera* camera = overlay->Camera(2);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->ae.faceAverage, 300);
  EXPECT_EQ(camera->ae.faceTarget, 250);
  EXPECT_EQ(camera->ae.sceneAverage, 100);
  EXPECT_EQ(camera->ae.sceneTarget, 150);
  EXPECT_FLOAT_EQ(camera->frameInterval, 1.0f / 30);

  meta->overlayGain = 0;
  Run();
  EXPECT_EQ(overlay->Camera(2)->frameInterval, 0.0f);
  delete overlay;
}

TEST_F(ExposureProcess, InfoDumpsTheState) {
  const std::string info = vrm::CNativeRig::InfoOf(engine);
  EXPECT_NE(info.find("virtFrmWidth=2348,  virtFrmHeight=1632 maxVirtFrmHeight=1632"),
            std::string::npos);
  EXPECT_NE(info.find("maxAGCEIT=26268772"), std::string::npos);
  EXPECT_NE(info.find("isStable: NO"), std::string::npos);
}

}  // namespace
}  // namespace irisk

// The exposure program's split of a target EIT, checked against values worked out by hand from the
// engine's defaults: a line of 2348 pixel clocks, a 46.7 MHz pixel clock, 60 Hz light (a flicker
// period of 389 167 clocks), gains 1x to 7.5x in a nominal frame of 1632 lines and up to 16x.

#include <gtest/gtest.h>

#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kPeriod = 389'167;  // 46.7 MHz / 120 Hz, rounded
constexpr uint64_t kLine = 2348;

class ExposureSplit : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};

  EITUpdateParams Split(uint64_t eit) {
    EITUpdateParams params = {};
    params.extraGain = 256;
    engine.SetParamsToMeetTargetEIT(eit, &params, 0);
    return params;
  }
};

TEST_F(ExposureSplit, DefaultsGiveTheWorkedRanges) {
  EXPECT_EQ(engine.flickerPeriod, kPeriod);
  // 9.85 periods fit a nominal frame; rounding to 10 would overrun it by more than 1 %.
  EXPECT_EQ(engine.FlickerRound(3'832'093), 9 * kPeriod);
  EXPECT_EQ(engine.exposureModeRanges.maxAGCEIT, 26'268'772u);
  EXPECT_EQ(engine.exposureModeRanges.maxGainEIT, engine.maxEIT);
  EXPECT_EQ(engine.maxEIT, 3'832'093ull * 4096 / 256);
}

struct sSplitCase {
  uint64_t eit;
  uint32_t exposure;
  uint16_t analogGain;
  uint16_t digitalGain;
  uint32_t mode;
};

TEST_F(ExposureSplit, RegionsOfTheProgram) {
  const uint64_t maxEit = engine.maxEIT;
  const sSplitCase cases[] = {
      // Below one flicker period: whole lines at the lowest gain, the rest in gain.
      {100'000, 42 * kLine, 259, 256, kAEExposureShutter},
      // Whole flicker periods, gain for the rest.
      {1'000'000, 2 * kPeriod, 328, 256, kAEExposureFlicker},
      // The longest flicker multiple of a nominal frame.
      {20'000'000, 9 * kPeriod, 20'000'000ull * 256 / (9 * kPeriod), 256, kAEExposureFrameFlicker},
      // At 16x and beyond the longest frame, the rest is digital gain.
      {2 * maxEit, static_cast<uint32_t>(engine.maxFlickerExposureLongFrame), 4096, 512,
       kAEExposureDigital},
  };
  for (const sSplitCase& c : cases) {
    SCOPED_TRACE(c.eit);
    const EITUpdateParams p = Split(c.eit);
    EXPECT_EQ(p.exposure, c.exposure);
    EXPECT_EQ(p.analogGain, c.analogGain);
    EXPECT_EQ(p.digitalGain, c.digitalGain);
    EXPECT_EQ(engine.exposureMode, c.mode);
    EXPECT_EQ(p.updateMask, ae_update::kFull);
  }
  EXPECT_EQ(engine.atMaxFrameLength, 1);
  EXPECT_EQ(engine.atMaxGain, 1);
}

TEST_F(ExposureSplit, FrameLengthFollowsTheIntegration) {
  const EITUpdateParams p = Split(1'000'000);
  // Nominal frame unless the integration needs more lines.
  EXPECT_EQ(p.vFrameSize, 1632u);
  const EITUpdateParams longer = Split(engine.exposureModeRanges.maxGainEIT);
  EXPECT_EQ(longer.vFrameSize, engine.maxVirtFrmHeight);
}

TEST_F(ExposureSplit, IntegrationCutToTheFrameRaisesTheGain) {
  engine.SetSensorBlanking(300, 0);  // the last 300 lines of a frame cannot integrate
  const EITUpdateParams p = Split(20'000'000);
  const uint64_t room = (1632 - 300) * kLine;
  EXPECT_EQ(p.exposure, room);
  // The EIT stays, the gain having taken up what the integration lost.
  const uint64_t product = uint64_t{p.exposure} * p.analogGain / 256;
  EXPECT_NEAR(static_cast<double>(product), 20'000'000.0, 20'000'000.0 * 0.001);
}

TEST_F(ExposureSplit, UnchangedIntegrationSendsOnlyGains) {
  engine.currentUpdate = Split(1'000'000);
  engine.forceUpdate = 0;
  // A slightly higher EIT at the same two flicker periods.
  const EITUpdateParams p = Split(1'010'000);
  EXPECT_EQ(p.exposure, engine.currentUpdate.exposure);
  EXPECT_EQ(p.updateMask, ae_update::kGainsAndFrame);
}

struct sGainStep {
  uint32_t gain;
  uint8_t speed;
  uint32_t next;
};

TEST_F(ExposureSplit, NextTargetGainIsDamped) {
  const sGainStep cases[] = {
      {4096, 255, 1691},  // 3 + sqrt(13): a 16x step grows by the root beyond 3x
      {1024, 255, 1024}, {1024, 16, 544},
      {250, 255, 251},  // a small step moves at least 2/256, but not past the request
      {256, 255, 256},
  };
  for (const sGainStep& c : cases) {
    SCOPED_TRACE(c.gain);
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(engine.CalculateNextTargetGain(c.gain, c.speed, true), c.next);
  }
}

TEST_F(ExposureSplit, BracketStepOfTheReferenceIsUnity) {
  engine.SetUpBktEitUpdateParam(500'000, 1700, 512, 0, 3, 1'000'000);
  EXPECT_EQ(engine.currentUpdate.eit, 1'000'000u);
  EXPECT_EQ(engine.currentUpdate.bracketRatio, 256u);
  EXPECT_EQ(engine.currentUpdate.bracketEV, 0);
  EXPECT_EQ(engine.currentUpdate.bracketFirst, 1);
  EXPECT_EQ(engine.currentUpdate.bracketLast, 0);
  engine.SetUpBktEitUpdateParam(1'000'000, 1700, 1024, 2, 3, 1'000'000);
  EXPECT_EQ(engine.currentUpdate.bracketEV, 512);  // four times the reference: +2 EV
  EXPECT_EQ(engine.currentUpdate.bracketRatio, 64u);
  EXPECT_EQ(engine.currentUpdate.bracketLast, 1);
}

TEST_F(ExposureSplit, ManualModeHoldsTheIntegration) {
  engine.SetManualMode(static_cast<eAEManualMode>(1));
  engine.manualIntegrationTime = 2000 * kLine;  // longer than the longest frame allows
  const EITUpdateParams p = Split(10'000'000);
  EXPECT_EQ(p.exposure, engine.maxVirtFrmHeight * kLine);
  EXPECT_EQ(p.analogGain, 10'000'000ull * 256 / p.exposure);
  EXPECT_EQ(engine.exposureAtFrameLimit, 1);
}

TEST_F(ExposureSplit, UnsetConfigurationKeepsTheCurrentOne) {
  const uint32_t width = engine.virtFrmWidth;
  EXPECT_FALSE(engine.UpdateEITBoundaries(1));  // never set: no pixel clock
  EXPECT_FALSE(engine.UpdateEITBoundaries(5));
  EXPECT_EQ(engine.virtFrmWidth, width);
  EXPECT_NE(engine.maxEIT, 0u);

  sEITParams config = {};
  config.lineLength = 4000;
  config.frameLength = 3000;
  config.maxFrameLength = 6000;
  config.minIntegrationTime = 200;
  config.maxAGC = 2048;
  config.maxHighAGC = 4096;
  config.pixelClock = 240'000'000;
  config.binningFactor = 256;
  ASSERT_TRUE(engine.SetEITBoundaries(1, &config));
  ASSERT_TRUE(engine.UpdateEITBoundaries(1));
  EXPECT_EQ(engine.currentSensorConfig, 1u);
  EXPECT_EQ(engine.maxExposureLongFrame, 200u + 4000ull * 6000);
  EXPECT_EQ(engine.flickerPeriod, 2'000'000u);  // 240 MHz / 120 Hz
  EXPECT_EQ(engine.linesPerThirtieth, 240'000'000u / (4000 * 30) + 1);
}

TEST_F(ExposureSplit, WithoutAFlickerFrequencyIntegrationKeepsToWholeLines) {
  // A flicker frequency of 0 (the host's "none") leaves no period to align to.
  const auto meta = NewFrameMeta();
  engine.Process(0, meta.get(), nullptr, 0, true, false);
  ASSERT_EQ(engine.flickerPeriod, 0u);
  const uint64_t eits[] = {100'000, 1'000'000, 20'000'000, 40'000'000, 2 * engine.maxEIT};
  for (const uint64_t eit : eits) {
    SCOPED_TRACE(eit);
    const EITUpdateParams p = Split(eit);
    ASSERT_GT(p.exposure, 0u);
    EXPECT_EQ(p.exposure % kLine, 0u);
    EXPECT_NEAR(static_cast<double>(CAEAFE::ComputeEIT(p, 256)), static_cast<double>(eit),
                0.01 * static_cast<double>(eit));
  }
  // The companion exposure takes its share of the main one.
  engine.SetFixedSifrRDOffset(816);
  engine.sifrState = 1;
  engine.sifrTurnoffEIT = 1ull << 40;
  const EITUpdateParams p = Split(1'000'000);
  ASSERT_NE(p.sifrSkip, 0u);
  EXPECT_EQ(p.sifrExposure, p.exposure * uint64_t{p.analogGain} / 256 / 4);
  EXPECT_EQ(p.sifrAnalogGain, 256);
}

TEST_F(ExposureSplit, EvMinusShortensShortExposures) {
  engine.PropertyWrite(0x104, 1);
  uint32_t factor = 256;
  // 1 ms is below the 2083 µs knee: the whole HDR ratio applies at once when fast.
  const uint64_t eit = 46'700;
  EXPECT_EQ(engine.EVMinuAdjustment(eit, &factor, true), eit * 256 / 362);
  EXPECT_EQ(factor, 362u);
  // Slowly, three steps of 8.8 at most.
  factor = 256;
  engine.EVMinuAdjustment(eit, &factor, false);
  EXPECT_EQ(factor, 259u);
  EXPECT_EQ(engine.evMinusConverging, 1);
}

}  // namespace
}  // namespace irisk

// Peak tracking frame by frame over a focus curve of the lens position, the search positions the
// filter plans, and the acceptable bands of settled windows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPeak = 117;

double Gaussian(int p) {
  return 1e6 * std::exp(-std::pow(p - kPeak, 2) / (2.0 * 30.0 * 30.0)) + 1000.0;
}

/// Runs peak tracking from `start`: each frame scores the position the lens was sent to.
struct sTrack {
  std::vector<int> lens;  // where each frame was taken
  int final = -1;
};

sTrack Track(CAFAFE& e, int start, std::function<double(int)> curve, uint32_t direction = 0,
             std::function<bool(int)> returnToFinal = nullptr, int limit = 200) {
  auto meta = std::make_unique<sMetaData>();
  meta->frameRate = 30 * 256;
  sTrack t;
  e.PeakTrackingAFStart(kPeakTrackingType0, false);
  int target = start;
  for (int frame = 0; frame < limit && e.IsPeakTrackingFocusInProcess(); ++frame) {
    t.lens.push_back(target);
    e.weightedAFScore = static_cast<uint64_t>(curve(target));
    const bool back = returnToFinal != nullptr && returnToFinal(frame);
    e.ProcessPeakTrackingAF(false, 100, false, false, false, false, meta.get(),
                            static_cast<uint16_t>(start), direction, 0, false, back);
    target = e.peakTrackingState == kPeakTrackingSweeping ? e.jitterTargetPos : e.bestScanPos;
  }
  t.final = e.finalPosition;
  return t;
}

class PeakTracking : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CAFAFEWexa engine_{"AFDev0", nullptr};
};

TEST_F(PeakTracking, FindsThePeakFromEitherSide) {
  for (const int start : {kPeak - 60, kPeak + 60}) {
    const sTrack t = Track(engine_, start, Gaussian);
    EXPECT_FALSE(engine_.IsPeakTrackingFocusInProcess()) << start;
    EXPECT_NEAR(t.final, kPeak, 12) << "from " << start;
    EXPECT_EQ(engine_.finalPosition, t.lens.back());
  }
}

TEST_F(PeakTracking, StepsComeFromTheSpeedTable) {
  (void)Track(engine_, 60, Gaussian, 0, nullptr, 1);
  EXPECT_EQ(engine_.sweepStepSpeed, 13u);
  EXPECT_EQ(engine_.climbStepSpeed, 25u);
  EXPECT_EQ(engine_.sweepPos[1] - engine_.sweepPos[0], 13);
  sFocusPeakTrackingSpeedTable table{};
  for (auto& pair : table.pairs) {
    pair[0] = 4;
    pair[1] = 6;
  }
  engine_.SetPeakTrackingSpeedTable(&table);
  (void)Track(engine_, 60, Gaussian, 0, nullptr, 1);
  EXPECT_EQ(engine_.sweepStepSpeed, 4u);
  // With the filter bank the lens controller's scale divides the speeds in double precision and
  // the caps in single: 20 / 0.3 gives 66, the cap 3 / 0.3 gives 10 (9 in double precision).
  table.pairs[0][0] = 20;
  table.pairs[10][0] = 3;  // the caps
  {
    CAFAFEWexa e{"AFDev1", nullptr};
    e.AllocateAFHistoryBuffers(1);
    e.SetPeakTrackingSpeedTable(&table);
    auto meta = std::make_unique<sMetaData>();
    meta->af.stepScale = 0.3f;
    e.PeakTrackingAFStart(kPeakTrackingType0, false);
    e.ProcessPeakTrackingAF(false, 100, true, false, false, false, meta.get(), 60, 1, 0, false,
                            false);
    EXPECT_EQ(e.sweepStepSpeed, 66u);
    EXPECT_EQ(e.currentStep, 10u);
    EXPECT_EQ(e.sweepPos[1] - e.sweepPos[0], 10);
  }
  // Near the top end going up, the sweep starts at 255 and goes down.
  engine_.SetPeakTrackingSpeedTable(nullptr);
  (void)Track(engine_, 250, Gaussian, 1, nullptr, 1);
  EXPECT_EQ(engine_.sweepPos[0], 255);
  EXPECT_EQ(engine_.sweepPos[1], 242);
  EXPECT_EQ(engine_.trackDirection, -1);
}

TEST_F(PeakTracking, ReturnToFinalMovesInBoundedStepsAndKeepsTheFinalPosition) {
  engine_.finalPosition = 200;
  engine_.finalScore = 5;
  // A flat curve never shows a direction; the return is asked for on the first sweep frame.
  const sTrack t = Track(
      engine_, 50, [](int) { return 1000.0; }, 1, [](int frame) { return frame == 1; });
  std::vector<int> moves;
  for (size_t k = 2; k < t.lens.size(); ++k) {
    if (t.lens[k] != t.lens[k - 1]) {
      moves.push_back(t.lens[k] - t.lens[k - 1]);
    }
  }
  ASSERT_GE(moves.size(), 3u);
  EXPECT_EQ(t.lens.back(), 200);
  EXPECT_EQ(engine_.finalPosition, 200);
  EXPECT_EQ(engine_.finalScore, 5u);
  // From 50, where the sweep stood: 64, then 60 % of the rest plus 1, down to 1.
  EXPECT_EQ(t.lens[1], 50);
  EXPECT_EQ(moves[0], 64);
  EXPECT_EQ(moves.back(), 1);
  int remaining = 200 - 50 - 64;
  for (size_t k = 1; k < moves.size(); ++k) {
    const int expected = 60 * remaining < 100 ? 1 : std::min(60 * remaining / 100 + 1, remaining);
    EXPECT_EQ(moves[k], expected) << k;
    remaining -= moves[k];
  }
}

TEST_F(PeakTracking, TurnsAtARangeEndWithTooFewSamples) {
  // The score keeps rising toward 255: the climb leaves the range and the peak is the end.
  const sTrack t = Track(
      engine_, 220, [](int p) { return 1000.0 + 100.0 * p; }, 1);
  EXPECT_FALSE(engine_.IsPeakTrackingFocusInProcess());
  EXPECT_GE(t.final, 243);
  for (int p : t.lens) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 255);
  }
}

/// One frame of adaptive, filter-bank peak tracking: each window's scores come from its own curve
/// of the lens position, the weighted scores are their sum.
void TrackWindows(CAFAFE& e, sMetaData* meta, int lens,
                  const std::vector<std::function<double(int)>>& windows, bool blur = false) {
  e.numValidWindows = static_cast<uint32_t>(windows.size());
  uint64_t sum = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    e.windowValid[w] = 1;
    const auto v = static_cast<uint64_t>(windows[w](lens));
    e.windowScore[w] = v;
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      e.filterWindowScore[f][w] = v;
    }
    sum += v;
  }
  e.weightedAFScore = sum;
  std::fill(std::begin(e.filterWeightedAFScore), std::end(e.filterWeightedAFScore), sum);
  meta->ae.focusPosition = static_cast<int16_t>(lens);
  e.ProcessPeakTrackingAF(false, 100, true, true, false, blur, meta, 100, 1, 0, false, false);
}

std::unique_ptr<sMetaData> AdaptiveMeta() {
  auto meta = std::make_unique<sMetaData>();
  meta->frameRate = 30 * 256;
  meta->af.fineStep = 5;
  meta->af.mediumStep = 10;
  meta->af.coarseStep = 20;
  return meta;
}

// The sweep's direction is what most of the windows' weight says, not what the summed score says:
// one window that rises steeply does not outvote two that fall.
TEST_F(PeakTracking, TheAdaptiveSweepCountsTheWindowsVotes) {
  engine_.AllocateAFHistoryBuffers(1);
  auto meta = AdaptiveMeta();
  const std::vector<std::function<double(int)>> windows = {[](int p) { return 10.0 * p; },
                                                           [](int p) { return 2000.0 - p; },
                                                           [](int p) { return 2000.0 - p; }};
  engine_.PeakTrackingAFStart(kPeakTrackingType0, false);
  TrackWindows(engine_, meta.get(), 100, windows);
  ASSERT_EQ(engine_.peakTrackingState, kPeakTrackingSweeping);
  ASSERT_EQ(engine_.sweepPos[2], 140);
  for (int k = 0; k < 3; ++k) {
    TrackWindows(engine_, meta.get(), engine_.sweepPos[k], windows);
  }
  EXPECT_EQ(engine_.jitterSumNegA, 2.0f);
  EXPECT_EQ(engine_.jitterSumPosA, 1.0f);
  EXPECT_EQ(engine_.peakTrackingState, kPeakTrackingSweepReverse);
  EXPECT_EQ(engine_.trackDirection, -1);
  EXPECT_EQ(engine_.bounceCount, 1);

  // Two rising windows against one falling: the climb starts from the sweep's last position, set
  // up on the next frame.
  CAFAFEWexa e{"AFDev1", nullptr};
  e.AllocateAFHistoryBuffers(1);
  const std::vector<std::function<double(int)>> rising = {[](int p) { return 2000.0 + p; },
                                                          [](int p) { return 2000.0 + p; },
                                                          [](int p) { return 10000.0 - 10.0 * p; }};
  e.PeakTrackingAFStart(kPeakTrackingType0, false);
  TrackWindows(e, meta.get(), 100, rising);
  for (int k = 0; k < 3; ++k) {
    TrackWindows(e, meta.get(), e.sweepPos[k], rising);
  }
  EXPECT_EQ(e.peakTrackingState, kPeakTrackingClimbFromSweep);
  EXPECT_EQ(e.bestScanPos, 140);
  TrackWindows(e, meta.get(), 140, rising);
  EXPECT_EQ(e.peakTrackingState, kPeakTrackingClimbing);
  EXPECT_EQ(e.climbCount, 3u);
  EXPECT_GT(e.bestScanPos, 140);
}

// The adaptive climb ends once the score falls and enough of the windows' weight has passed its
// peak, even while the trace's shape shows nothing yet.
TEST_F(PeakTracking, AnAdaptiveClimbEndsOnTheWindowsEarlyOut) {
  engine_.AllocateAFHistoryBuffers(1);
  auto meta = AdaptiveMeta();
  engine_.PeakTrackingAFStart(kPeakTrackingType0, false);
  engine_.peakTrackingState = kPeakTrackingClimbing;
  engine_.numValidWindows = 1;
  engine_.windowValid[0] = 1;
  const uint64_t climb[] = {100, 200, 300, 100, 100};
  for (uint32_t k = 0; k < 5; ++k) {
    engine_.filterWindowScoreHistory.filter[2][k] = climb[k];
    engine_.climbPos[k] = static_cast<uint16_t>(60 + 10 * k);
  }
  engine_.climbCount = 5;
  engine_.climbStepCount = 1;  // too early for the shape to judge
  engine_.peakMeasurement = 1000;
  engine_.bestScanPos = 110;
  engine_.trackDirection = 1;
  engine_.minStep = 10;
  engine_.midStep = 20;
  engine_.maxStep = 40;
  engine_.scanStep = 20;
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    engine_.filterWindowScore[f][0] = 100;
  }
  engine_.weightedAFScore = 500;
  meta->ae.focusPosition = 110;
  engine_.ProcessPeakTrackingAF(false, 100, false, true, false, false, meta.get(), 110, 1, 0, false,
                                false);
  EXPECT_EQ(engine_.peakTrackingState, kPeakTrackingMoveToTarget);
}

// The adaptive climb takes its step by the scan's rule, from the shape flags its trace gave.
TEST_F(PeakTracking, TheAdaptiveClimbStepFollowsTheScansRule) {
  struct Case {
    const char* what;
    uint64_t now, before;
    uint8_t nearPeak, peakPassed;
    int16_t step;
    uint8_t slowing;
  } cases[] = {
      {"filter 3 reads nothing", 0, 500, 0, 0, 40, 0},
      {"past the peak", 600, 500, 0, 1, 25, 0},
      {"near the peak", 600, 500, 1, 0, 15, 1},
  };
  for (const Case& c : cases) {
    CAFAFE e("AF", nullptr);
    e.minStep = 10;
    e.midStep = 30;
    e.maxStep = 40;
    e.stepIncrement = 5;
    e.scanStep = 20;
    e.trackFilterScore[3] = c.now;
    e.filterPreMeasurement[3] = c.before;
    e.nearPeak = c.nearPeak;
    e.peakPassed = c.peakPassed;
    e.GetPeakTrackingStepSizeFromFocusCurve(5);
    EXPECT_EQ(e.scanStep, c.step) << c.what;
    EXPECT_EQ(e.slowingDown, c.slowing) << c.what;
  }
  // A blur-metric reading with too much of the tile blurred restarts at the largest step.
  CAFAFE e("AF", nullptr);
  e.minStep = 10;
  e.maxStep = 40;
  e.blurMScanStep = 20;
  e.blurMTrace.sharpness[0] = 0.6;
  e.blurMTrace.blurConf[0] = 0.4;
  e.blurMTrace.blurExtent[0] = 0.8;
  e.prevBlurL1 = 0.5;
  e.prevBlurConf = 0.4;
  e.prevBlurExtent = 0.5;
  e.GetPeakTrackingStepSizeFromBlurMSharpnessCurve(5);
  EXPECT_EQ(e.blurMScanStep, 40);
}

TEST_F(PeakTracking, AnAdaptiveClimbFindsThePeakFromEitherSide) {
  for (const int start : {kPeak - 60, kPeak + 60}) {
    CAFAFEWexa e{"AFDev0", nullptr};
    e.AllocateAFHistoryBuffers(1);
    auto meta = AdaptiveMeta();
    e.PeakTrackingAFStart(kPeakTrackingType0, false);
    int lens = start;
    int frames = 0;
    for (; frames < 200 && e.IsPeakTrackingFocusInProcess(); ++frames) {
      TrackWindows(e, meta.get(), lens, {Gaussian});
      lens = e.peakTrackingState == kPeakTrackingSweeping ? e.jitterTargetPos : e.bestScanPos;
    }
    EXPECT_FALSE(e.IsPeakTrackingFocusInProcess()) << start;
    EXPECT_NEAR(e.finalPosition, kPeak, 12) << "from " << start;
  }
}

// An adaptive climb that follows a face by the blur metric ends between the face's peak and the
// whole scene's: the two searches are averaged.
TEST_F(PeakTracking, AFacesBlurClimbEndsBetweenTheFaceAndTheScene) {
  engine_.AllocateAFHistoryBuffers(1);
  auto blur = std::make_unique<sBlurMOutput>();
  std::memset(blur.get(), 0, sizeof *blur);
  blur->isFace = 1;
  for (unsigned kind : {0u, 1u}) {
    blur->level[0].enabled[kind] = 1;
    blur->level[0].maxTilesX[kind] = 1;
    blur->level[0].maxTilesY[kind] = 1;
  }
  engine_.SetBlurMStats(blur.get());
  auto meta = AdaptiveMeta();
  engine_.PeakTrackingAFStart(kPeakTrackingType0, false);
  const auto sharpness = [](int p, int peak) {
    return 0.1 + 0.8 * std::exp(-std::pow(p - peak, 2) / (2.0 * 25.0 * 25.0));
  };
  const int peakOf[2] = {130, 100};  // the scene's, the face's
  const auto fill = [&](unsigned m, unsigned kind, int p) {
    return m < 2 ? sharpness(p, peakOf[kind]) : (m == 2 ? 0.5 : 0.2);
  };
  for (uint32_t k = 0; k < 6; ++k) {
    const int p = 40 + 20 * static_cast<int>(k);
    engine_.climbPos[k] = static_cast<uint16_t>(p);
    for (unsigned m = 0; m < 4; ++m) {
      for (unsigned kind : {0u, 1u}) {
        engine_.blurMTileScoreHistory.metric[m][64 * k + kind] = fill(m, kind, p);
      }
    }
  }
  engine_.peakTrackingState = kPeakTrackingClimbing;
  engine_.climbCount = 6;
  engine_.climbStepCount = 1;
  engine_.bestScanPos = 160;
  engine_.trackDirection = 1;
  engine_.peakBlurL1 = 0.9;
  engine_.minStep = 10;
  engine_.midStep = 20;
  engine_.maxStep = 40;
  for (unsigned m = 0; m < 4; ++m) {
    for (unsigned kind : {0u, 1u}) {
      engine_.objectBlurMTileScores[m][kind][0] = fill(m, kind, 160);
      engine_.objectBlurMAverages[m][kind] = fill(m, kind, 160);
    }
  }
  blur->lensPosition = 160;
  meta->ae.focusPosition = 160;
  engine_.ProcessPeakTrackingAF(false, 100, true, true, false, true, meta.get(), 160, 1, 0, false,
                                false);
  ASSERT_EQ(engine_.peakTrackingState, kPeakTrackingMoveToTarget);
  EXPECT_NEAR(engine_.trackTarget, (100 + 130) / 2, 3);
}

// Without the object tiles, a climb with the blur metric still records each frame's blur-metric
// tiles, which its final search reads.
TEST_F(PeakTracking, AClimbRecordsTheBlurTilesOfEveryFrame) {
  engine_.AllocateAFHistoryBuffers(1);
  auto blur = std::make_unique<sBlurMOutput>();
  std::memset(blur.get(), 0, sizeof *blur);
  blur->level[0].enabled[0] = 1;
  blur->level[0].maxTilesX[0] = 2;
  blur->level[0].maxTilesY[0] = 1;
  engine_.SetBlurMStats(blur.get());
  auto meta = std::make_unique<sMetaData>();
  meta->frameRate = 30 * 256;
  engine_.PeakTrackingAFStart(kPeakTrackingType0, false);
  int lens = 100;
  for (int frame = 0; frame < 12 && engine_.peakTrackingState != kPeakTrackingMoveToTarget;
       ++frame) {
    engine_.weightedAFScore = static_cast<uint64_t>(1000 + 50 * lens);
    for (unsigned m = 0; m < 4; ++m) {
      engine_.objectBlurMAverages[m][0] = m == 0 ? lens / 100.0 : 0.2;
      for (unsigned t = 0; t < 2; ++t) {
        engine_.objectBlurMTileScores[m][0][t] = lens + t;
      }
    }
    blur->lensPosition = static_cast<uint16_t>(lens);
    meta->ae.focusPosition = static_cast<int16_t>(lens);
    engine_.ProcessPeakTrackingAF(false, 100, false, false, false, true, meta.get(), 100, 1, 0,
                                  false, false);
    if (engine_.peakTrackingState == kPeakTrackingClimbing && engine_.climbCount > 3) {
      const uint32_t last = engine_.climbCount - 1;
      EXPECT_EQ(engine_.climbPos[last], lens);
      EXPECT_EQ(engine_.blurMTileScoreHistory.metric[0][64 * last + 4], lens + 1.0) << frame;
    }
    lens = engine_.peakTrackingState == kPeakTrackingSweeping ? engine_.jitterTargetPos
                                                              : engine_.bestScanPos;
  }
  EXPECT_GT(engine_.climbCount, 3u);
}

/// The ISP time code in microseconds, set by the test.
class ClockedConfigDrv : public CConfigDrvDouble {
 public:
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    *low = static_cast<uint32_t>(now);
    *high = static_cast<uint32_t>(now >> 32);
  }
  uint64_t now = 0;
};

class MicrosecondConfigurator : public CSystemConfigurator {
 public:
  MicrosecondConfigurator() : CSystemConfigurator("SysConfigurator", nullptr, false) {}
  ~MicrosecondConfigurator() override { instance = nullptr; }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks; }
};

// A blur metric that never measures where the lens stands holds the sweep for a second, not for
// good: then the tracking goes on without it.
TEST_F(PeakTracking, ASweepWaitsNoMoreThanASecondForTheBlurMetric) {
  board_testing::CRegisterFile registers;  // the configurator reads the ISP's registers
  auto* clock = new ClockedConfigDrv;      // the configurator adopts it
  MicrosecondConfigurator configurator;
  engine_.AllocateAFHistoryBuffers(1);
  auto blur = std::make_unique<sBlurMOutput>();
  std::memset(blur.get(), 0, sizeof *blur);
  blur->lensPosition = 7;  // never where the lens is
  engine_.SetBlurMStats(blur.get());
  auto meta = std::make_unique<sMetaData>();
  meta->frameRate = 30 * 256;
  engine_.PeakTrackingAFStart(kPeakTrackingType0, false);
  const auto frame = [&](uint64_t us) {
    clock->now = us;
    meta->ae.focusPosition = static_cast<int16_t>(engine_.jitterTargetPos);
    engine_.weightedAFScore = 1000;
    engine_.ProcessPeakTrackingAF(false, 100, false, false, false, true, meta.get(), 100, 1, 0,
                                  false, false);
  };
  frame(0);
  ASSERT_EQ(engine_.peakTrackingState, kPeakTrackingSweeping);
  for (uint64_t us : {100000u, 600000u, 1000000u}) {
    frame(us);
    EXPECT_EQ(engine_.jitterIndex, 0) << us;
  }
  EXPECT_EQ(engine_.blurMSyncLost, 0);
  frame(1200000);
  EXPECT_EQ(engine_.blurMSyncLost, 1);
  EXPECT_EQ(engine_.jitterIndex, 1);
}

class SearchPlan : public ::testing::Test {
 protected:
  SearchPlan() { meta_->frameRate = 30 * 256; }
  vrm::CNativeRig rig_;
  std::unique_ptr<sMetaData> meta_ = std::make_unique<sMetaData>();
  CAFOrvak filter_{"FlowAFDualPrime", nullptr, 40, 0, 2};
};

TEST_F(SearchPlan, DefaultsSpaceThirteenPositionsInTheLensModel) {
  sCAFCameraFocusState& s = *filter_.State(0);
  filter_.getDefaultFocusScanRange(&s, false);
  EXPECT_EQ(s.scanStart, 13u);
  filter_.setupSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr, false);
  ASSERT_EQ(s.searchCount, 13u);
  EXPECT_EQ(s.searchPositions[0], 13);
  EXPECT_EQ(s.searchPositions[12], 255);
  // Even in the model: 1.2 x up to the knee at 70, slope 1 beyond.
  auto model = [](double x) { return x <= 70 ? 1.2 * x : 84 + (x - 70); };
  const double step = (model(255) - model(13)) / 12;
  for (unsigned i = 0; i < 13; ++i) {
    EXPECT_NEAR(model(s.searchPositions[i]), model(13) + step * i, 1.2) << i;
  }
  uint8_t engineList[256] = {};
  uint16_t n = 0;
  s.engine->GetSearchPosition(engineList, n);
  EXPECT_EQ(n, 13);
  EXPECT_EQ(engineList[12], 255);
}

TEST_F(SearchPlan, TheScanWrapsFromItsPhaseAndRestrictionTrims) {
  sCAFCameraFocusState& s = *filter_.State(0);
  filter_.getDefaultFocusScanRange(&s, false);
  s.scanPhase = 120;
  filter_.setupSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr, false);
  EXPECT_EQ(s.scanFromStart, 0);
  EXPECT_GE(s.searchPositions[0], 119);
  bool wrapped = false;
  for (unsigned i = 1; i < s.searchCount; ++i) {
    wrapped = wrapped || s.searchPositions[i] < s.searchPositions[i - 1];
  }
  EXPECT_TRUE(wrapped);

  // Restriction mode 2 keeps the near end: targets 0 and 102.
  filter_.focusRangeRestrictionMode = 2;
  filter_.getDefaultFocusScanRange(&s, false);
  filter_.setupSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr, false);
  EXPECT_EQ(s.searchRestricted, 1);
  EXPECT_LT(s.searchCount, 13u);
  EXPECT_EQ(s.searchPositions[0], 13);
  EXPECT_LE(s.searchPositions[s.searchCount - 1], 160);
}

TEST_F(SearchPlan, TheFineSearchStepsByFiveAroundTheEstimate) {
  sCAFCameraFocusState& s = *filter_.State(0);
  filter_.DFBE = 1;
  meta_->focus.focusPositionEstimate = 100;
  meta_->focus.currentLensPosition = 50;
  meta_->focus.UMPFD = 20.0f;
  filter_.computeNewStatsAFSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr);
  EXPECT_EQ(s.searchCount, 6u);
  for (unsigned i = 0; i < 7; ++i) {
    EXPECT_EQ(s.searchPositions[i], 85 + 5 * i) << i;
  }
  // From above, it descends from the top of the range.
  meta_->focus.currentLensPosition = 200;
  filter_.computeNewStatsAFSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr);
  EXPECT_EQ(s.searchPositions[0], 115);
  EXPECT_EQ(s.searchPositions[6], 85);
  // The full list stays with the tensor search.
  EXPECT_GT(s.tensorCount, 2u);
  EXPECT_EQ(s.tensorList[s.tensorCount - 1], 255);
}

TEST_F(SearchPlan, TheNewStatisticsSearchTakesItsStepAndTensorValuesFromTheSensorTuning) {
  class CTuning : public CSensorTuningParam {
   public:
    CTuning() : CSensorTuningParam("tuning", nullptr) {}
    sAfStatsConfig* GetAfStatsConfig() override { return &record; }
    sAfStatsConfig record{};
  };
  sCAFCameraFocusState& s = *filter_.State(0);
  meta_->focus.UMPFD = 1.0f;
  // No tuning: the neutral step of 20 gives 0, 20, ..., 240 and 255.
  filter_.computeNewStatsAFSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr);
  EXPECT_EQ(s.searchCount, 14u);

  CTuningParamService service("tuning", nullptr);
  CTuning tuning;
  service.DefaultTuningParamRegister(&tuning);
  for (sAfBandPassBand& band : tuning.record.bandPass[0]) {
    band.searchStepBase = 30;
    band.searchStepScale = 1.0f;
    band.searchSlope = 1.0f;
  }
  tuning.record.bandPass[0][3].searchStepBase = 60;  // the statistics' configuration 3
  tuning.record.tensorStepScale = 321.0f;
  tuning.record.tensorWeight = 17;
  tuning.record.defaultMatrixPosition = 99;

  filter_.computeNewStatsAFSearchPositions(0, 0, meta_.get(), &s, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(s.searchPositions, s.searchPositions + s.searchCount),
            (std::vector<uint8_t>{0, 30, 60, 90, 120, 150, 180, 210, 240, 255}));
  test::FocusStats fs;
  fs.Header().afBandPassIndex[0] = 3;
  const _FE_3A_Stats_Wexa* stats = fs.Block();
  filter_.computeNewStatsAFSearchPositions(0, 0, meta_.get(), &s, stats, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(s.searchPositions, s.searchPositions + s.searchCount),
            (std::vector<uint8_t>{0, 60, 120, 180, 240, 255}));

  // The tensor search's threshold and limit, and the matrix search's default position.
  filter_.NSE = 1;
  meta_->focus.focusPositionEstimate = 0;
  EXPECT_EQ(s.tensorConfigured, 0u);
  filter_.setupSearchPositions(0, 0, meta_.get(), &s, stats, nullptr, true);
  EXPECT_EQ(s.tensorConfigured, 1u);
  EXPECT_FLOAT_EQ(s.tensorStepScale, 321.0f);
  EXPECT_EQ(s.tensorWeight, 17);
  EXPECT_FLOAT_EQ(s.engine->matrixParams.qualityThreshold, 321.0f);
  EXPECT_EQ(s.engine->matrixParams.scanLevelLimit, 17);
  EXPECT_EQ(s.matrixCfg[4], 99);
  // An estimate in range wins over the default.
  meta_->focus.focusPositionEstimate = 70;
  filter_.setupSearchPositions(0, 0, meta_.get(), &s, stats, nullptr, true);
  EXPECT_EQ(s.matrixCfg[4], 70);
}

TEST_F(SearchPlan, AcceptableBands) {
  sCAFCameraFocusState& s = *filter_.State(0);
  s.bandWindowCount = 3;
  const uint64_t spread[7] = {0, 2000, 0, 2000, 0, 2000, 1000};
  for (unsigned k = 0; k < kFocusBandSamples; ++k) {
    s.scoreHist[0][k] = 1000;       // steady
    s.scoreHist[1][k] = spread[k];  // mean small against its spread
    s.scoreHist[2][k] = 100000 + (k % 2) * 100;
    s.auxHist[0][k] = 5.0f;
    s.auxHist[1][k] = 0.0f;
  }
  filter_.SetAcceptableFocusBands(nullptr, &s, 0);
  EXPECT_EQ(s.fsStd[0], 0u);
  EXPECT_EQ(s.fsBandLow[0], 850);
  EXPECT_EQ(s.fsBandHigh[0], 1000);
  EXPECT_EQ(s.fsMean[1], 1000u);
  EXPECT_EQ(s.fsBandLow[1], 850);
  EXPECT_GT(s.fsBandHigh[1], 3000);
  // A steady window far from zero keeps mean - 3.25 deviations.
  const double std2 = static_cast<double>(s.fsStd[2]);
  EXPECT_NEAR(static_cast<double>(s.fsBandLow[2]), s.fsMean[2] - 3.25 * std2, 1.0);
  EXPECT_FLOAT_EQ(s.auxBandLow[0], 5.0f);
  EXPECT_FLOAT_EQ(s.auxBandLow[1], 0.0f);
  EXPECT_EQ(s.windowWeight[0], 2u);
  EXPECT_EQ(s.windowWeight[2], 16u);

  // The third form floors a negative band of SH1 at mean x factor.
  for (unsigned k = 0; k < kFocusBandSamples; ++k) {
    s.sh1Hist[0][k] = k % 2 == 0 ? 0.0 : 10.0;
    s.sh2Hist[0][k] = 50.0;
  }
  s.shBandFloorFactor = 0.5;
  s.bandUniformWeights = 1;
  filter_.SetAcceptableFocusBandsV3(nullptr, &s, 0);
  EXPECT_NEAR(s.sh1BandLow[0], s.sh1Mean[0] * 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(s.sh2BandLow[0], 50.0);
  EXPECT_EQ(s.windowWeight[0], 1u);
}

uint32_t Chip() { return 10; }

/// Regions over a frame whose windows all are the sensor's 1000 x 800, so that a window maps onto
/// itself.
class Regions : public ::testing::Test {
 protected:
  Regions() {
    sProcWindowRect crops[kProcWindowCrops] = {};
    sProcWindowSize sizes[kProcWindowSizes] = {};
    for (auto& c : crops) {
      c = {0, 0, 1000, 800};
    }
    for (auto& z : sizes) {
      z = {1000, 800};
    }
    service_.ProcWindowSet(0, 0, crops, sizes, false, 0xFFFF, 0x3FFF, {}, {}, false, false, false,
                           false);
    for (unsigned k = 0; k < 3; ++k) {
      stats_.Window(k, 50, 40, {});
      stats_.Header().afWindowX[k] = 100 + 200 * static_cast<int32_t>(k);
      stats_.Header().afWindowY[k] = 80;
    }
  }
  sCAFCameraFocusState& State() { return *filter_.State(0); }
  void Weights(std::initializer_list<uint8_t> w) {
    uint8_t all[kFocusWindows] = {};
    std::copy(w.begin(), w.end(), all);
    State().engine->SetWindowWeight(all);
  }

  vrm::CNativeRig rig_;
  CProcWindowService service_{"ProcWin", nullptr, 6, &Chip};
  test::FocusStats stats_;
  std::unique_ptr<sMetaData> meta_ = std::make_unique<sMetaData>();
  CAFOrvak filter_{"FlowAFDualPrime", nullptr, 40, 0, 2};
};

TEST_F(Regions, TheFocusRegionIsTheUnionOfTheWeightedWindows) {
  Weights({1, 0, 1});
  filter_.ComputeFocusRoi(stats_.Block(), meta_.get(), &State());
  const sBTRect& r = State().focusRoi[0];
  EXPECT_EQ(r.x, 100u);
  EXPECT_EQ(r.y, 80u);
  EXPECT_EQ(r.width, 450u);  // 100 .. 550
  EXPECT_EQ(r.height, 40u);
  // An unchanged region keeps the matrix search's window; a changed one resets it.
  State().engine->matrixModeWindowID = 2;
  filter_.ComputeFocusRoi(stats_.Block(), meta_.get(), &State());
  EXPECT_EQ(State().engine->MatrixModeWindowIDGet(), 2);
  EXPECT_EQ(State().focusRoi[1].x, 500u);
  Weights({1, 1, 0});
  filter_.ComputeFocusRoi(stats_.Block(), meta_.get(), &State());
  EXPECT_EQ(State().engine->MatrixModeWindowIDGet(), -1);
  EXPECT_EQ(State().focusRoi[1].width, 0u);
  // No weighted window leaves the union's starting values.
  Weights({});
  filter_.ComputeFocusRoi(stats_.Block(), meta_.get(), &State());
  EXPECT_EQ(State().focusRoi[0].x, 0xFFFFFFFFu);
  EXPECT_EQ(State().focusRoi[0].width, 1u);
  EXPECT_EQ(State().focusRoi[0].height, 1u);
}

TEST_F(Regions, PyramidWindowsInThousandths) {
  stats_.Header().floatAfWindowIndex = 2;  // the host's region window
  auto host = std::make_unique<sCIspMetaDataSharedAF>();
  filter_.UpdatePyrAFWin(stats_.Block(), meta_.get(), host.get(), &State());
  const int16_t* w0 = State().pyrAfWindowRects[0];
  EXPECT_EQ(w0[0], 100);
  EXPECT_EQ(w0[1], 100);  // 80 of 800
  EXPECT_EQ(w0[2], 50);
  EXPECT_EQ(w0[3], 50);
  // The region window goes to the host but not into the focus state.
  EXPECT_EQ(host->pyrAfWindowRect[2][0], 500);
  EXPECT_EQ(State().pyrAfWindowRects[2][0], 0);
  EXPECT_EQ(State().pyrAfWindowRects[2][2], 0);
  EXPECT_EQ(State().pyrAfFifteenWindows, 0);
  // Without the blur metric the blur-grid tables stay empty.
  EXPECT_EQ(State().pyrAfWindowW[0], 0);
}

TEST_F(Regions, TheOverlayShowsTheHostWindowsTheObjectsAndEachWindowsCurve) {
  auto af = std::make_unique<sCIspMetaDataSharedAF>();
  auto cb = std::make_unique<sCIspMetaDataSharedCBAFDebug>();
  auto blur = std::make_unique<sCIspMetaDataSharedBlurAFDebug>();
  sAFMetaData result{};
  result.afLensPosition = 117;
  result.afValid = 1;
  cb->historyCount = 20;      // more windows than there are: sixteen
  cb->historyPos[0] = 384;    // 1.5 in 8.8
  cb->bestFilter[0] = 0x103;  // filter table 3: the low byte counts
  cb->bestFilter[1] = 12;     // blur extent less its confidence
  cb->bestFilter[2] = 99;     // unknown: filter table 2, here all 0
  cb->bestFilter[3] = 10;     // the L1 sharpness
  for (unsigned j = 0; j < 16; ++j) {
    cb->filterWindowHistory[3][0][j].Set(j + 1);
    blur->tileHistory[3][0][1][j].Set(2.0 * j);
    blur->tileHistory[2][0][1][j].Set(1.0 * j);
    blur->tileHistory[0][0][3][j].Set(0.5);
    cb->tileScoreHistory[0][3][0][j].Set(16 - j);
  }
  sCIspRectNormalized host[16] = {};
  host[0] = {100, 200, 300, 400};  // thousandths; host[1] maps to nothing
  filter_.masterPreviewCamCh = 0;
  filter_.debugFlag[13] = 1;

  ASSERT_TRUE(filter_.prepareHybridAfDebugOverlay(0, 1, host, meta_.get(), &result, &State(),
                                                  af.get(), cb.get(), blur.get(), stats_.Block()));
  COverlayService* overlay = COverlayService::instance;
  ASSERT_NE(overlay, nullptr);
  const sDebugOverlay_camera& shown = *overlay->Camera(0);
  const sDebugOverlay_hybridAF& r = shown.hybridAf;
  EXPECT_FLOAT_EQ(r.primaryRoi[0].x, 0.1f);
  EXPECT_FLOAT_EQ(r.primaryRoi[0].y, 0.2f);
  EXPECT_FLOAT_EQ(r.primaryRoi[0].height, 0.4f);
  // The empty one takes the last good rectangle, 10 pixels inside it.
  EXPECT_FLOAT_EQ(r.primaryRoi[1].x, 0.11f);
  EXPECT_FLOAT_EQ(r.primaryRoi[1].width, 0.28f);
  EXPECT_EQ(r.roiSetSelect, 0);  // no history buffers: no objects
  EXPECT_FLOAT_EQ(r.roiC[0], 1.5f);
  EXPECT_EQ(r.roiSource[0], 3);
  EXPECT_EQ(r.lensPosition, 117);
  EXPECT_EQ(r.drawPrimary, 1);
  const sDebugOverlay_hybridAFCurves& c = shown.hybridAfCurves;
  EXPECT_EQ(c.windowCount, 16u);
  EXPECT_FLOAT_EQ(c.curve[0][0], 1.0f / 16);
  EXPECT_FLOAT_EQ(c.curve[0][15], 1.0f);
  EXPECT_FLOAT_EQ(c.curve[1][5], 5.0f / 15);
  EXPECT_FLOAT_EQ(c.curve[2][7], 0.0f);  // a flat 0 curve stays 0, not a division by zero
  EXPECT_FLOAT_EQ(c.curve[3][9], 1.0f);
  EXPECT_EQ(c.metaFlag, 1);
  EXPECT_EQ(c.debugFlags[1], 1);  // flag 13

  // With history buffers and an object window the objects' rectangles and curves show.
  State().historyBufferCount = 1;
  State().pyrAfObjectWindow = 1;
  auto put = [&](size_t at, uint32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(cb.get()) + at, &v, sizeof v);
  };
  put(129528, 1);  // objects
  put(32216, 1);   // one rectangle: x, y, width, height in statistics pixels
  put(129792, 100);
  put(131072, 80);
  put(44772, 200);
  put(46052, 160);
  filter_.masterPreviewCamCh = 1;
  ASSERT_TRUE(filter_.prepareHybridAfDebugOverlay(0, 1, host, meta_.get(), &result, &State(),
                                                  af.get(), cb.get(), blur.get(), stats_.Block()));
  const sDebugOverlay_camera& second = *overlay->Camera(0);
  EXPECT_EQ(second.hybridAf.roiSetSelect, 1);
  EXPECT_FLOAT_EQ(second.hybridAf.secondaryRoi[0].x, 0.1f);
  EXPECT_FLOAT_EQ(second.hybridAf.secondaryRoi[0].height, 0.2f);
  EXPECT_FLOAT_EQ(second.hybridAf.primaryRoi[0].x, 0.0f);    // not the master preview camera
  EXPECT_FLOAT_EQ(second.hybridAfCurves.curve[0][0], 1.0f);  // the object's tiles: 16 down to 1
  put(129532, 1);                                            // objects without rectangles
  ASSERT_TRUE(filter_.prepareHybridAfDebugOverlay(0, 1, host, meta_.get(), &result, &State(),
                                                  af.get(), cb.get(), blur.get(), stats_.Block()));
  EXPECT_EQ(overlay->Camera(0)->hybridAf.roiSetSelect, 2);
  delete overlay;
}

}  // namespace
}  // namespace irisk

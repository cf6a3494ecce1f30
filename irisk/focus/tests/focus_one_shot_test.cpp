// The one-shot search frame by frame: its states, the list and adaptive scans, the jitter that
// finds the direction, early outs, region restarts and the blur-metric wait. Each frame's scores
// come from a focus curve of the lens position, set straight into the engine as its scoring would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/focus/CAFAFE.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

struct sFlags {
  bool tensor = false, zarvo = false, adaptive = false, jitter = false;
  bool objectTiles = false, blur = false, hinted = false, fixedList = false;
};

class Loop {
 public:
  explicit Loop(std::function<double(int)> curve) : curve_(std::move(curve)) {
    meta_->frameRate = 30 * 256;
    meta_->af.fineStep = 5;
    meta_->af.mediumStep = 10;
    meta_->af.coarseStep = 20;
    meta_->ae.luxLevel = 100;
  }
  CAFAFE& engine() { return *engine_; }
  sMetaData& meta() { return *meta_; }

  /// One frame taken at `lens`: scores from the curve, a search step, the metadata read.
  void Frame(int lens, const sFlags& f) {
    const uint64_t s = static_cast<uint64_t>(curve_(lens));
    CAFAFE& e = *engine_;
    e.numValidWindows = 1;
    e.windowValid[0] = 1;
    e.windowScore[0] = s;
    e.weightedAFScore = s;
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      e.filterWindowScore[m][0] = s;
      e.filterWeightedAFScore[m] = s;
    }
    meta_->ae.focusPosition = static_cast<int16_t>(lens);
    meta_->frameCount = frames_;
    if (e.IsOneShotFocusInProcess()) {
      e.ProcessSingleAF(f.tensor, f.zarvo, f.adaptive, f.jitter, f.objectTiles, f.blur, f.hinted,
                        f.fixedList, meta_.get(), 0);
    }
    // The filter reports the jitter's target while an adaptive scan jitters.
    e.GetMetaData(&af_, nullptr, f.adaptive, f.jitter);
    ++frames_;
  }
  /// Runs a search from `start` until it reports done; the positions the frames were taken at.
  std::vector<int> Run(int start, const sFlags& f, int limit = 80) {
    std::vector<int> lenses;
    int lens = start;
    for (int i = 0; i < limit; ++i) {
      Frame(lens, f);
      lenses.push_back(lens);
      lens = af_.afLensPosition;
      if (af_.afDone != 0) {
        done_ = true;
        break;
      }
    }
    return lenses;
  }
  bool done() const { return done_; }
  const sAFMetaData& af() const { return af_; }
  /// History buffers and an empty blur-metric output that the engine reads.
  sBlurMOutput& WithBlur() {
    engine_->AllocateAFHistoryBuffers(1);
    blur_ = std::make_unique<sBlurMOutput>();
    std::memset(blur_.get(), 0, sizeof *blur_);
    engine_->SetBlurMStats(blur_.get());
    return *blur_;
  }

 private:
  std::function<double(int)> curve_;
  std::unique_ptr<CAFAFE> engine_ = std::make_unique<CAFAFE>("AF", nullptr);
  std::unique_ptr<sMetaData> meta_ = std::make_unique<sMetaData>();
  std::unique_ptr<sBlurMOutput> blur_;
  sAFMetaData af_ = {};
  uint32_t frames_ = 0;
  bool done_ = false;
};

double Peak(int lens, double at, double width = 30) {
  return 1e6 * std::exp(-0.5 * std::pow((lens - at) / width, 2)) + 1000;
}

TEST(FocusOneShot, TheListScanVisitsEachPositionOnceAndReportsDoneOnce) {
  Loop loop([](int p) { return Peak(p, 150); });
  loop.engine().SingleAF(false, false, false, false);
  const std::vector<int> lenses = loop.Run(77, {});
  ASSERT_TRUE(loop.done());
  // The frame at the start position, then the nine list positions, then the finished frame.
  const std::vector<int> expected = {77, 0, 32, 64, 96, 128, 160, 192, 224, 255};
  ASSERT_GE(lenses.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lenses[i], expected[i]) << i;
  }
  EXPECT_EQ(loop.af().afLensPosition, 160);  // the best scored position
  EXPECT_EQ(loop.engine().historyCount, 9u);
  EXPECT_EQ(loop.engine().historyPos[8], 255);
  EXPECT_EQ(loop.engine().finalPosition, 160);
  EXPECT_FALSE(loop.engine().IsOneShotFocusInProcess());
}

TEST(FocusOneShot, WithoutHistoryBuffersTheFlagsAreIgnored) {
  Loop loop([](int p) { return Peak(p, 100); });
  sFlags all;
  all.tensor = all.adaptive = all.jitter = all.blur = all.objectTiles = all.zarvo = true;
  loop.engine().SingleAF(false, false, false, false);
  const std::vector<int> lenses = loop.Run(50, all);
  ASSERT_TRUE(loop.done());
  EXPECT_EQ(lenses[1], 0);
  EXPECT_EQ(lenses[9], 255);
  EXPECT_EQ(loop.af().afLensPosition, 96);
}

TEST(FocusOneShot, AOnePositionListEndsAtItInBothSearchKinds) {
  for (uint16_t mode : {0, 1}) {
    Loop loop([](int p) { return Peak(p, 100); });
    const uint8_t one[] = {140};
    loop.engine().SetSearchPosition(one, 1);
    loop.engine().FocusModeSet(mode);
    loop.engine().PeakPredictionEnable(true);
    loop.engine().maxScanAngle = 1.0f;
    loop.engine().SingleAF(false, false, false, false);
    loop.Run(20, {});
    ASSERT_TRUE(loop.done());
    EXPECT_EQ(loop.engine().bestScanPos, 140);
    EXPECT_EQ(loop.engine().maxScanAngle, 0.0f);
  }
}

TEST(FocusOneShot, EarlyOutEndsAFixedListScanOnceTheScoreFallsBehindThePeak) {
  Loop loop([](int p) { return Peak(p, 64, 20); });
  const uint8_t on = 1, atStart = 0, frames = 2, ratio = 32;
  loop.engine().SetEarlyOutParam(&on, &atStart, &frames, &ratio);
  loop.engine().SingleAF(false, false, false, false);
  const std::vector<int> lenses = loop.Run(0, {});
  ASSERT_TRUE(loop.done());
  // 64 is the peak; 96 and 128 fall below half of it: the scan stops after 128.
  EXPECT_EQ(loop.engine().historyCount, 5u);
  EXPECT_EQ(loop.af().afLensPosition, 64);
}

TEST(FocusOneShot, AFixedListScanWithBuffersTakesItsOwnPercentile) {
  Loop loop([](int p) { return Peak(p, 100); });
  loop.engine().AllocateAFHistoryBuffers(1);
  sFlags fixed;
  fixed.fixedList = fixed.adaptive = fixed.jitter = true;
  loop.engine().SingleAF(false, false, false, false);
  loop.Frame(30, fixed);
  EXPECT_EQ(loop.engine().oneShotState, kOneShotScanning);
  EXPECT_EQ(loop.engine().matrixParams.selectPercentile, 66);
  EXPECT_EQ(loop.engine().matrixParams.qualityPercentile, 75);
}

TEST(FocusOneShot, AnAdaptiveScanStopsAtTheEndOfTheRangeWithAShorterLastStep) {
  Loop loop([](int p) { return 1000.0 + p; });  // rising to the end: no peak inside
  loop.engine().AllocateAFHistoryBuffers(1);
  const uint8_t list[] = {100, 132};
  loop.engine().SetSearchPosition(list, 2);
  sFlags adaptive;
  adaptive.tensor = adaptive.adaptive = true;
  loop.engine().SingleAF(false, false, false, false);
  const std::vector<int> lenses = loop.Run(100, adaptive);
  ASSERT_TRUE(loop.done());
  const uint32_t n = loop.engine().historyCount;
  ASSERT_GE(n, 3u);
  EXPECT_EQ(loop.engine().historyPos[n - 1], 255);
  for (uint32_t k = 1; k < n; ++k) {
    EXPECT_GT(loop.engine().historyPos[k], loop.engine().historyPos[k - 1]);
  }
}

TEST(FocusOneShot, AJitterOnARisingCurveContinuesFromItsThreeSamples) {
  Loop loop([](int p) { return Peak(p, 200, 60); });
  loop.engine().AllocateAFHistoryBuffers(1);
  sFlags jitter;
  jitter.tensor = jitter.adaptive = jitter.jitter = true;
  loop.engine().SingleAF(false, false, false, false);
  // The request turns to direction finding, whose phase 0 runs at once: at 100, going up with the
  // medium step.
  loop.Frame(100, jitter);
  EXPECT_EQ(loop.engine().oneShotState, kOneShotDirectionFinding);
  EXPECT_EQ(loop.engine().jitterStep, 10);
  EXPECT_EQ(loop.af().afLensPosition, 100);
  loop.Frame(100, jitter);  // settled at the first position
  EXPECT_EQ(loop.af().afLensPosition, 110);
  loop.Frame(110, jitter);
  EXPECT_EQ(loop.af().afLensPosition, 120);
  loop.Frame(120, jitter);  // the third sample decides
  EXPECT_EQ(loop.engine().continueFromJitter, 1);
  EXPECT_EQ(loop.engine().scanDirection, 1);
  EXPECT_EQ(loop.engine().scanPos[0], 100);
  EXPECT_EQ(loop.engine().scanPos[2], 120);
  EXPECT_EQ(loop.engine().historyCount, 3u);
  const std::vector<int> rest = loop.Run(loop.af().afLensPosition, jitter);
  ASSERT_TRUE(loop.done());
  EXPECT_GT(rest.front(), 120);
}

TEST(FocusOneShot, AChangedRegionRestartsTheSearchOnce) {
  Loop loop([](int p) { return Peak(p, 128); });
  loop.engine().SingleAF(true, false, false, false);
  loop.Frame(0, {});
  loop.Frame(0, {});
  loop.Frame(32, {});
  loop.engine().singleWindowIndex = 3;  // the region moves
  loop.Frame(64, {});
  EXPECT_EQ(loop.engine().roiRestarted, 1);
  EXPECT_EQ(loop.engine().historyCount, 0u);
  loop.engine().singleWindowIndex = 5;  // and again: no second restart
  loop.Frame(0, {});
  EXPECT_EQ(loop.engine().historyCount, 1u);
}

TEST(FocusOneShot, ABlurSampleOfAPositionNotYetScannedIsWaitedFor) {
  Loop loop([](int p) { return Peak(p, 128); });
  sBlurMOutput& blur = loop.WithBlur();
  sFlags withBlur;
  withBlur.blur = withBlur.fixedList = true;
  loop.engine().SingleAF(false, false, false, false);
  blur.lensPosition = 0;
  loop.Frame(50, withBlur);  // first frame: nothing to score
  loop.Frame(0, withBlur);   // scored at 0, its own sample
  EXPECT_EQ(loop.engine().historyCount, 1u);
  blur.lensPosition = 64;  // a sample from further ahead
  loop.Frame(32, withBlur);
  EXPECT_EQ(loop.engine().historyCount, 1u);
  EXPECT_EQ(loop.engine().blurMWaitIndex, 1);
  blur.lensPosition = 32;
  loop.Frame(32, withBlur);
  EXPECT_EQ(loop.engine().historyCount, 2u);
  EXPECT_EQ(loop.engine().blurMScanPos[1], 32);
}

// A scan that ended early waits for the blur-metric sample of its last position. The frame taken
// there again scores no lower than before, so the early out no longer holds on it: the scan must
// stay ended all the same, and finish once the sample arrives.
TEST(FocusOneShot, AnEndedScanWaitsOnlyForItsLastBlurSample) {
  Loop loop([](int p) { return Peak(p, 64, 20); });
  sBlurMOutput& blur = loop.WithBlur();
  const uint8_t on = 1, atStart = 0, frames = 2, ratio = 32;
  loop.engine().SetEarlyOutParam(&on, &atStart, &frames, &ratio);
  sFlags withBlur;
  withBlur.blur = withBlur.fixedList = true;
  loop.engine().SingleAF(false, false, false, false);
  loop.Frame(50, withBlur);  // first frame: nothing to score
  for (int lens : {0, 32, 64, 96}) {
    blur.lensPosition = static_cast<uint16_t>(lens);
    loop.Frame(lens, withBlur);
  }
  blur.lensPosition = 96;  // the sample of 128 is late
  loop.Frame(128, withBlur);
  EXPECT_EQ(loop.engine().oneShotState, kOneShotWaitLastBlurM);
  loop.Frame(128, withBlur);
  EXPECT_EQ(loop.engine().oneShotState, kOneShotWaitLastBlurM);
  blur.lensPosition = 128;
  loop.Frame(128, withBlur);
  EXPECT_EQ(loop.engine().oneShotState, kOneShotScanFinished);
  EXPECT_EQ(loop.engine().blurMEndSyncLost, 0);
  loop.Frame(64, withBlur);
  EXPECT_NE(loop.af().afDone, 0);
  EXPECT_EQ(loop.engine().finalPosition, 64);
}

TEST(FocusOneShot, TheJitterDirectionAndTheRangeEnds) {
  struct Case {
    int lens;
    uint32_t hint;
    int16_t jitterStep;  // the lens controller's medium step
    bool hinted;
    uint32_t state;  // after the first direction-finding frame
    int16_t direction;
    uint16_t firstPosition;
  } cases[] = {
      {126, 0, 10, false, kOneShotDirectionFinding, 1, 0},
      {127, 0, 10, false, kOneShotDirectionFinding, -1, 0},
      {250, 1, 10, false, kOneShotScanning, -1, 255},  // the jitter would pass 255
      {10, 2, 20, false, kOneShotScanning, 1, 0},      // and 0
      {100, 0, 10, true, kOneShotScanning, 1, 118},    // the reference 150 less 32
      {200, 0, 10, true, kOneShotScanning, -1, 182},
  };
  for (const Case& c : cases) {
    CAFAFE engine("AF", nullptr);
    engine.AllocateAFHistoryBuffers(1);
    auto meta = std::make_unique<sMetaData>();
    meta->frameRate = 30 * 256;
    meta->af.fineStep = 5;
    meta->af.mediumStep = c.jitterStep;
    meta->af.coarseStep = 30;
    meta->af.lensReferencePosition = 150;
    meta->ae.luxLevel = 100;
    meta->ae.focusPosition = static_cast<int16_t>(c.lens);
    engine.SingleAF(false, false, false, false);
    engine.ProcessSingleAF(true, false, true, true, false, false, c.hinted, false, meta.get(),
                           c.hint);
    EXPECT_EQ(engine.oneShotState, c.state) << c.lens;
    if (c.state == kOneShotDirectionFinding) {
      EXPECT_EQ(engine.jitterDirection, c.direction) << c.lens;
      EXPECT_EQ(engine.jitterPos[2], c.lens + 2 * c.jitterStep * c.direction);
    } else {
      EXPECT_EQ(engine.scanDirection, c.direction) << c.lens;
      EXPECT_EQ(engine.scanPos[0], c.firstPosition) << c.lens;
      EXPECT_EQ(engine.directionDecided, 1);
      if (c.hinted) {
        EXPECT_EQ(engine.scanStep, 10);
      }
    }
  }
}

TEST(FocusOneShot, TheBlurStepRuleRestartsAtTheLargestStepOnAnUnreliableSample) {
  CAFAFE engine("AF", nullptr);
  engine.AllocateAFHistoryBuffers(1);
  engine.minStep = 10;
  engine.maxStep = 40;
  engine.blurMScanStep = 20;
  engine.oneShotState = kOneShotScanning;
  for (int i = 0; i < 3; ++i) {
    engine.scanPos[i] = static_cast<uint16_t>(20 * i + 20);
    engine.blurMAvgL1[4 * i] = 0.5 + 0.1 * i;
    engine.blurMAvgL2[4 * i] = 0.3 + 0.1 * i;
    engine.blurMAvgConf[4 * i] = 0.4;
    engine.blurMAvgExtent[4 * i] = 0.5;
    engine.GetStepSizeFromBlurMSharpnessCurve(static_cast<int16_t>(i));
  }
  EXPECT_NE(engine.blurMScanStep, 40);
  engine.scanPos[3] = 80;
  engine.blurMAvgL1[12] = 0.8;
  engine.blurMAvgConf[12] = 0.4;
  engine.blurMAvgExtent[12] = 0.75;  // too much of the tile is blurred to trust it
  engine.GetStepSizeFromBlurMSharpnessCurve(3);
  EXPECT_EQ(engine.blurMScanStep, 40);
}

TEST(FocusOneShot, StepBoundsFollowTheFrameTime) {
  struct Case {
    uint16_t rate;
    int16_t coarse;
    int16_t maxStep;
  } cases[] = {{30 * 256, 5, 25}, {60 * 256, 5, 15}, {30 * 256, 40, 40}, {0, 0, 1}};
  for (const Case& c : cases) {
    CAFAFE engine("AF", nullptr);
    auto meta = std::make_unique<sMetaData>();
    meta->frameRate = c.rate;
    meta->af.mediumStep = 2;
    meta->af.coarseStep = c.coarse;
    engine.InitAdaptiveStepSizeParams(meta.get(), 0, false, false);
    EXPECT_EQ(engine.maxStep, c.maxStep) << c.rate;
    EXPECT_EQ(engine.minStep, 2);
    EXPECT_EQ(engine.blurMStepConstB, 10u);
  }
}

TEST(FocusOneShot, TheFocusStepRuleGrowsWhileRisingAndShrinksNearThePeak) {
  CAFAFE engine("AF", nullptr);
  engine.minStep = 10;
  engine.midStep = 20;
  engine.maxStep = 40;
  engine.stepIncrement = 5;
  engine.scanStep = 20;
  engine.oneShotState = kOneShotScanning;
  const uint64_t rising[] = {100, 200, 300, 400};
  for (int i = 0; i < 4; ++i) {
    engine.scanPos[i] = static_cast<uint16_t>(20 * i);
    engine.filterScore.score[2][i] = engine.filterScore.score[3][i] = rising[i];
    engine.GetStepSizeFromFocusCurve(static_cast<int16_t>(i));
  }
  EXPECT_GT(engine.scanStep, 20);
  // A flat stretch while slowing down grows the step again and starts the hold count afresh.
  engine.slowingDown = 1;
  engine.stepHoldCount = 1;
  for (int i = 4; i < 7; ++i) {
    engine.scanPos[i] = static_cast<uint16_t>(20 * i);
    engine.filterScore.score[2][i] = engine.filterScore.score[3][i] = 400;
  }
  engine.GetStepSizeFromFocusCurve(4);
  engine.GetStepSizeFromFocusCurve(5);
  engine.slowingDown = 1;
  engine.stepHoldCount = 1;
  const int16_t before = engine.scanStep;
  engine.GetStepSizeFromFocusCurve(6);
  EXPECT_EQ(engine.scanStep, std::min<int16_t>(before + 5, 40));
  EXPECT_EQ(engine.slowingDown, 0);
  EXPECT_EQ(engine.stepHoldCount, 0);
  // A score of zero gives the largest step.
  engine.filterScore.score[3][7] = 0;
  engine.scanPos[7] = 140;
  engine.GetStepSizeFromFocusCurve(7);
  EXPECT_EQ(engine.scanStep, 40);
}

}  // namespace
}  // namespace irisk

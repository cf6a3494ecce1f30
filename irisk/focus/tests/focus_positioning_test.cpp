// Manual, follow and phase-detection positioning.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "irisk/focus/CAFAFE.h"
#include "irisk/records/pdaf_result.h"

namespace irisk {
namespace {

// Drives an engine's positioning state by hand and reads the outcome from its public fields. A
// manual or follow request is served by two process calls; for a manual one, the first puts the
// position into bestScanPos and the second records the final position and score. For phase
// detection, UpdatePDAF smooths a record into pdafTargetPos, and ProcessPDAF then steps
// bestScanPos towards that target. The order matters, because ProcessPDAF takes its target from
// the engine and not from the record.
TEST(FocusPositioning, ManualMoveCommandsTheLensThenTakesTheNextFramesScore) {
  CAFAFE engine("AF", nullptr);
  engine.oneShotState = kOneShotScanning;
  engine.followState = kPositionSent;
  engine.historyCount = 5;
  engine.ManualPositionSet(7, 120, false);
  EXPECT_EQ(engine.oneShotState, kOneShotIdle);
  EXPECT_EQ(engine.followState, kPositionIdle);
  EXPECT_EQ(engine.historyCount, 0u);
  engine.weightedAFScore = 11;
  engine.ProcessManualPosition(false);
  EXPECT_EQ(engine.bestScanPos, 120);
  EXPECT_TRUE(engine.IsManualPositionInProcess());
  engine.weightedAFScore = 22;
  engine.filterWeightedAFScore[4] = 5;
  engine.ProcessManualPosition(true);
  EXPECT_EQ(engine.finalPosition, 120);
  EXPECT_EQ(engine.finalScore, 22u);
  EXPECT_EQ(engine.finalFilterScore[4], 5u);
  EXPECT_FALSE(engine.IsManualPositionInProcess());
}

TEST(FocusPositioning, APositionBeyondTheLogicalRangeIsHeldAtItsEnd) {
  CAFAFE engine("AF", nullptr);
  engine.ManualPositionSet(1, 300, false);
  engine.ProcessManualPosition(false);
  EXPECT_EQ(engine.bestScanPos, 255);
}

// The two requests are not symmetrical: ManualPositionSet puts followState back to idle, while
// FollowPositionSet leaves a pending manual request standing.
TEST(FocusPositioning, FollowEndsDoneAndLeavesManualAlone) {
  CAFAFE engine("AF", nullptr);
  engine.manualState = kPositionRequested;
  engine.FollowPositionSet(60, true);
  EXPECT_EQ(engine.manualState, kPositionRequested);
  EXPECT_TRUE(engine.IsFollowPositionInProcess());
  engine.ProcessFollowPosition(false);
  engine.ProcessFollowPosition(false);
  EXPECT_EQ(engine.followState, kPositionDone);
  EXPECT_FALSE(engine.IsFollowPositionInProcess());
  EXPECT_EQ(engine.finalPosition, 60);
  engine.AbortFocus();
  EXPECT_EQ(engine.followState, kPositionIdle);
}

std::unique_ptr<CPDAFResult> Result(uint32_t status, float weight, float estimate, float blend,
                                    uint16_t minStep, uint16_t maxStep) {
  auto r = std::make_unique<CPDAFResult>();
  // Fields not assigned below, such as focusStable, must read as 0, so the clearing has to come
  // first.
  std::memset(r.get(), 0, sizeof *r);
  r->status = status;
  r->curveAValue = weight;
  r->targetPosition = estimate;
  r->curveBFloor = minStep;
  r->curveBValue = maxStep;
  r->focusPosGoal = 42;
  PDAF::CurvePoint curve[kPdafBlendPoints];
  for (unsigned i = 0; i < kPdafBlendPoints; ++i) {
    // Every point carries the same blend, so the factor does not depend on where the engine looks
    // it up.
    curve[i] = {static_cast<float>(16 * i), blend};
  }
  std::memcpy(reinterpret_cast<uint8_t*>(r.get()) + offsetof(CPDAFResult, passThrough), curve,
              sizeof curve);
  return r;
}

// The weight belongs to the old estimate: new = (old * weight + estimate) / (weight + 1). A
// negative old estimate is not averaged in, so 80 after -1 stays 80 instead of becoming 39.5.
TEST(FocusPositioning, ThePhaseDetectionEstimateIsAConfidenceWeightedMean) {
  CAFAFE engine("AF", nullptr);
  engine.UpdatePDAF(*Result(PDAF::kStatusTracking, 3, 100, 1, 0, 0));
  EXPECT_FLOAT_EQ(engine.pdafFilteredPos, 25);  // 100 / (3 + 1) after Initialize's 0
  EXPECT_EQ(engine.pdafTargetPos, 25);
  engine.UpdatePDAF(*Result(PDAF::kStatusTracking, 0, -1, 1, 0, 0));
  EXPECT_FLOAT_EQ(engine.pdafFilteredPos, -1);
  engine.UpdatePDAF(*Result(PDAF::kStatusTracking, 1, 80, 1, 0, 0));
  EXPECT_FLOAT_EQ(engine.pdafFilteredPos, 80);  // taken unchanged
  engine.UpdatePDAF(*Result(PDAF::kStatusTracking, 1, 120, 1, 0, 0));
  EXPECT_FLOAT_EQ(engine.pdafFilteredPos, 100);  // halfway
  engine.UpdatePDAF(*Result(PDAF::kStatusLocked, 1, 120, 1, 0, 0));
  EXPECT_EQ(engine.pdafTargetPos, 42);  // the fallback
  engine.bestScanPos = 90;
  // A weight of -1 would make the divisor 0. The lens position replaces the estimate instead,
  // hence 90 and not 10.
  engine.UpdatePDAF(*Result(PDAF::kStatusTracking, -1, 10, 1, 0, 0));
  EXPECT_FLOAT_EQ(engine.pdafRawPos, 90);
  EXPECT_EQ(engine.pdafTargetPos, 90);
}

// One NaN kept in the running mean would make every later mean NaN, so a bad weight or estimate
// has to reset it. From the lens at 64, the next result gives (64 + 100) / 2 = 82.
TEST(FocusPositioning, AnEstimateThatIsNotANumberMovesNothing) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float weight;
    float estimate;
  } cases[] = {{1, kNaN}, {1, kInf}, {kNaN, 100}, {kInf, 100}};
  for (const auto& c : cases) {
    CAFAFE engine("AF", nullptr);
    engine.bestScanPos = 64;
    engine.UpdatePDAF(*Result(PDAF::kStatusTracking, c.weight, c.estimate, 1, 0, 0));
    EXPECT_EQ(engine.pdafTargetPos, 64) << c.weight << " " << c.estimate;
    engine.ProcessPDAF(Result(PDAF::kStatusTracking, 1, 0, 0.5f, 0, 0).get(), 0, 0);
    EXPECT_EQ(engine.bestScanPos, 64);
    // The smoothed estimate starts again from the lens: the next result moves it halfway.
    engine.UpdatePDAF(*Result(PDAF::kStatusTracking, 1, 100, 1, 0, 0));
    EXPECT_EQ(engine.pdafTargetPos, 82) << c.weight << " " << c.estimate;
  }
}

// The step is alpha times the distance, raised to minStep and then capped by maxStep, where 0
// means no cap. From 100 to 160 at 0.25 it is 15, raised to 20, and a cap of 10 wins over that.
TEST(FocusPositioning, PhaseDetectionStepsAreBlendedAndBounded) {
  struct Case {
    uint16_t p;
    int16_t t;
    float alpha;
    uint16_t minStep, maxStep;
    uint16_t expected;
  } cases[] = {
      {100, 160, 0.25f, 20, 0, 120},  // the blend gives 115, below the smallest step
      {100, 160, 0.25f, 20, 10, 110},
      {100, 105, 0.25f, 8, 0, 105},  // within the smallest step: there at once
      {100, 40, 0.5f, 0, 0, 70},
      {250, 255, 0.1f, 30, 0, 255},
      {10, 0, 0.0f, 20, 0, 0},  // a step of 0 counts as upwards, but within the step
  };
  for (const Case& c : cases) {
    CAFAFE engine("AF", nullptr);
    engine.bestScanPos = c.p;
    engine.pdafTargetPos = c.t;
    // The estimate of 0 in the record has no effect here; the target is the pdafTargetPos set
    // above.
    engine.ProcessPDAF(Result(PDAF::kStatusTracking, 1, 0, c.alpha, c.minStep, c.maxStep).get(), 0,
                       0);
    EXPECT_EQ(engine.bestScanPos, c.expected) << c.p << " " << c.t;
    EXPECT_EQ(engine.pdafStartPos, c.p);
    EXPECT_EQ(engine.pdafState, PDAF::kStatusTracking);
  }
}

// The blended step is still computed, 100 + 0.5 * 60 = 130, but it goes to finalPosition while
// bestScanPos stays at 100.
TEST(FocusPositioning, AnEndingStatusRecordsTheFinalPositionAndLeavesTheLens) {
  CAFAFE engine("AF", nullptr);
  engine.bestScanPos = 100;
  engine.pdafTargetPos = 160;
  engine.separateWindowMeanScore = 77;
  auto r = Result(PDAF::kStatusLocked, 1, 0, 0.5f, 0, 0);
  r->focusStable = 1;
  engine.ProcessPDAF(r.get(), 0, 0);
  EXPECT_EQ(engine.bestScanPos, 100);
  EXPECT_EQ(engine.finalPosition, 130);
  EXPECT_EQ(engine.finalScore, 77u);
  EXPECT_EQ(engine.pdafFocusing, 1);
  EXPECT_FALSE(engine.IsPDAFInProcess());  // locked is no longer moving
}

}  // namespace
}  // namespace irisk

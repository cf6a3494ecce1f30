// Peak tracking, the continuous-focus mode: from the current lens position a short sweep shows
// which way the focus score rises, the climb follows it step by step, and once the score has
// fallen past its peak the peak position is computed from the climb's samples and reached in
// bounded moves. A sweep that never shows a direction returns the lens to the last final position.
//
// One call per frame, on the focus filter's task. The climb keeps its last 65 samples.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

// Row of the speed table that bounds the steps: column 0 caps the sweep step and column 1 the
// first fixed climb step. Adaptive stepping also uses 10 as its speed index.
constexpr unsigned kSpeedCapEntry = 10;
// The count is tested before it is raised, so the first undecided sweep sees 0 and nine more may
// follow. The tenth undecided sweep in a row sends the lens back. A reversal or a range end starts
// the count again.
constexpr uint32_t kSweepRepeats = 9;
// Reversals and range ends share one counter, which is cleared only when a run starts. It
// therefore bounds the whole run, sweeps and climbs together.
constexpr uint8_t kBounceLimit = 3;

/// |a - b| x 100 / b in integers; 0 for a zero divisor.
uint64_t PercentOf(uint64_t a, uint64_t b) {
  // With no reference value the change reads as 0, which stays below the thresholds tested in this
  // file, so an empty measurement triggers neither a climb nor a reversal.
  if (b == 0) {
    return 0;
  }
  const uint64_t d = a > b ? a - b : b - a;
  // The division truncates: 1049 against 1000 gives 4, and only 1050 gives 5. When d * 100 would
  // overflow, the largest product that fits is divided instead, which gives a lower bound of the
  // true percentage rather than a wrapped one.
  return d > UINT64_MAX / 100 ? UINT64_MAX / b : d * 100 / b;
}

// Floating-point counterpart for the blur-metric averages. Nothing is truncated here, so a
// threshold of 4.0 is met at exactly four percent.
double PercentOfDbl(double a, double b) { return b != 0.0 ? std::fabs(a - b) * 100.0 / b : 0.0; }

}  // namespace

// Takes the frame's filter scores and blur averages as one set, so that a stored maximum, minimum,
// peak or previous frame never mixes values of different frames. `filters` must have room for
// kFocusFilters entries.
void CAFAFE::TrackCopyTo(uint64_t* filters, double* l1, double* l2, double* conf,
                         double* extent) const {
  std::copy_n(trackFilterScore, kFocusFilters, filters);
  *l1 = trackBlurL1;
  *l2 = trackBlurL2;
  *conf = trackBlurConf;
  *extent = trackBlurExtent;
}

// Arms a run but moves nothing: the first sweep is laid out by the next frame's call, which finds
// the start state. The sweep and bounce counters are cleared there too, not here. manualClimbStep
// is left alone, so a manual step given in an earlier run stays in force.
void CAFAFE::PeakTrackingAFStart(eAFPeakTrackingType type, bool) {
  peakTrackingState = kPeakTrackingStart;
  scanStartTime = IspTimeCodeGet();
  historyCount = 0;
  std::fill(std::begin(historyPos), std::end(historyPos), uint16_t{0});
  std::fill(std::begin(weightedScoreHistory), std::end(weightedScoreHistory), uint64_t{0});
  std::fill(std::begin(gravityX), std::end(gravityX), 0.0f);
  std::fill(std::begin(gravityY), std::end(gravityY), 0.0f);
  std::fill(std::begin(gravityZ), std::end(gravityZ), 0.0f);
  if (HistoryExists()) {
    ClearHistory();
  } else if (windowScoreHistory != nullptr) {
    std::fill_n(windowScoreHistory, kFocusWindowHistory, uint64_t{0});
  }
  std::memset(sweepScore, 0, sizeof sweepScore);
  std::memset(sweepFilterScore, 0, sizeof sweepFilterScore);
  std::memset(sweepBlur, 0, sizeof sweepBlur);
  std::memset(climbScore, 0, sizeof climbScore);
  std::memset(&hillTrackScores, 0, sizeof hillTrackScores);
  std::memset(climbBlur, 0, sizeof climbBlur);
  std::memset(climbPos, 0, sizeof climbPos);
  climbCount = 0;
  ClearFocusStepTrace();
  ClearJitterSlopes();
  blurMWaitIndex = -1;
  blurMSyncLost = 0;
  peakTrackingType = type;
  pdafState = 0;
  pdafFocusing = 0;
  oneShotState = kOneShotIdle;
  manualState = kPositionIdle;
  followState = kPositionIdle;
  oneShotFlag = 0;
}

void CAFAFE::ProcessPeakTrackingAF(bool reduceStep, uint16_t lux, bool tensorMode,
                                   bool adaptiveStep, bool objectTiles, bool blurMetric,
                                   sMetaData* meta, uint16_t lensPos, uint32_t directionHint,
                                   uint32_t speed, bool useSeparateWindow, bool returnToFinal) {
  ProcessSinglePeakTrackingAF(reduceStep, lux, tensorMode, adaptiveStep, objectTiles, blurMetric,
                              meta, lensPos, directionHint, speed, useSeparateWindow,
                              returnToFinal);
}

uint32_t CAFAFE::TrackScaled(uint32_t value, bool tensorMode, const sMetaData* meta,
                             bool single) const {
  if (!tensorMode || meta == nullptr) {
    return value;
  }
  const float scale = meta->af.stepScale;
  // A scale of zero or less has no meaning for a step: the value stays. The speeds are divided in
  // double precision, their caps in single.
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    // NaN fails the test for being above zero and ends up here as well. An infinite scale is
    // turned away because it would shrink the step to 0.
    return value;
  }
  return single ? base::SaturatingCast<uint32_t>(static_cast<float>(value) / scale)
                : base::SaturatingCast<uint32_t>(value / static_cast<double>(scale));
}

// Runs one state per frame. The handler judges the measurement of this frame, then sets the next
// position and state, so a new state normally acts on the next call. A successful run goes from
// sweeping to climbing, moving to the target, target reached, finished and idle. The handler must
// come before the snapshots at the end, because it compares this frame with the previous one.
void CAFAFE::ProcessSinglePeakTrackingAF(bool reduceStep, uint16_t lux, bool tensorMode,
                                         bool adaptiveStep, bool objectTiles, bool blurMetric,
                                         sMetaData* meta, uint16_t lensPos, uint32_t directionHint,
                                         uint32_t speed, bool useSeparateWindow,
                                         bool returnToFinal) {
  if (peakTrackingState == kPeakTrackingIdle) {
    // An idle run touches nothing, so the final score and position of the last run remain until
    // PeakTrackingAFStart arms a new one.
    return;
  }
  if (historyBuffersAllocated == 0) {
    // These four modes work on the allocated histories. Without the buffers the run falls back to
    // the plain weighted score and fixed steps.
    tensorMode = adaptiveStep = objectTiles = blurMetric = false;
  }
  // Adaptive stepping replaces only the table index. The raw `speed` is passed on next to it,
  // because TrackSweepSetUp still looks for a manual step in its bits.
  const uint32_t speedIndex = adaptiveStep ? 10 : speed;
  roiSnapshot = CurrentRoi();
  if (blurMetric) {
    SetBlurMObjectIdForAf();
  }
  if (peakTrackingState != kPeakTrackingStart) {
    ++historyCount;
  }
  // The choice of window is made once per frame here; the sweep, the climb and the final score all
  // read trackScore.
  trackScore = useSeparateWindow ? separateWindowMeanScore : weightedAFScore;
  if (tensorMode) {
    std::copy_n(filterWeightedAFScore, kFocusFilters, trackFilterScore);
  }
  // The blur-metric decisions read these whether or not the filter bank takes part.
  if (blurMetric && blurMObjectSource < kFocusObjects) {
    // If the object kind is out of range, the four averages keep the values of the last frame that
    // had a valid kind.
    trackBlurL1 = objectBlurMAverages[0][blurMObjectSource];
    trackBlurL2 = objectBlurMAverages[1][blurMObjectSource];
    trackBlurConf = objectBlurMAverages[2][blurMObjectSource];
    trackBlurExtent = objectBlurMAverages[3][blurMObjectSource];
  }

  switch (peakTrackingState) {
    case kPeakTrackingStart:
    case kPeakTrackingSweepReverse:
    case kPeakTrackingSweepAgain:
      TrackSweepSetUp(reduceStep, lux, tensorMode, adaptiveStep, blurMetric, meta, lensPos,
                      directionHint, speedIndex, speed);
      break;
    case kPeakTrackingSweeping:
      // A climb that the sweep decides on is set up on the next frame, as a repeated or reversed
      // sweep is laid out then.
      TrackSweepFrame(adaptiveStep, blurMetric, tensorMode, objectTiles, meta, returnToFinal);
      break;
    case kPeakTrackingReturnToFinal:
      // TrackSweepFrame has already made the first bounded move when this state is reached. The
      // flag is set and the second move follows in the same call, which is why the case falls
      // through.
      returningToFinal = 1;
      peakTrackingState = kPeakTrackingMoveToTarget;
      [[fallthrough]];
    case kPeakTrackingMoveToTarget:
      TrackBoundedMove(false);
      break;
    case kPeakTrackingClimbFromSweep:
    case kPeakTrackingClimbFromEnd:
      TrackClimbSetUp(reduceStep, lux, tensorMode, adaptiveStep, objectTiles, blurMetric, meta);
      break;
    case kPeakTrackingClimbing:
      TrackClimbFrame(tensorMode, adaptiveStep, objectTiles, blurMetric, meta, returnToFinal);
      break;
    // Arrival takes two more frames to close: this one stamps the end time and the next one reads
    // the score. The stored final score is thus measured two frames after the last move was
    // ordered.
    case kPeakTrackingTargetReached:
      peakTrackingState = kPeakTrackingFinished;
      scanEndTime = IspTimeCodeGet();
      break;
    case kPeakTrackingFinished:
      // A sweep that gave up must not overwrite the final values it is returning to. A climb that
      // is sent back goes to the move state directly, without setting this flag.
      if (returningToFinal == 0) {
        finalScore = trackScore;
        if (tensorMode) {
          std::copy_n(trackFilterScore, kFocusFilters, finalFilterScore);
        }
        finalPosition = static_cast<int16_t>(bestScanPos);
      }
      returningToFinal = 0;
      peakTrackingState = kPeakTrackingIdle;
      break;
    default:
      // An unknown state ends the run instead of leaving the lens in an undefined step.
      peakTrackingState = kPeakTrackingIdle;
      break;
  }
  // Saved only after the handler has run. TrackClimbFrame measures the change since the previous
  // frame against this value; saved earlier, it would equal trackScore and the change would read
  // as 0.
  preMeasurement = trackScore;
  if (tensorMode || blurMetric) {
    TrackCopyTo(filterPreMeasurement, &prevBlurL1, &prevBlurL2, &prevBlurConf, &prevBlurExtent);
  }
  if (adaptiveStep) {
    // Entry 1 holds the previous frame's shape. TrackFocusShape needs both entries to see a slope
    // change from positive to negative.
    stepSlopeA[1] = stepSlopeA[0];
    stepSlopeB[1] = stepSlopeB[0];
    stepCurvA[1] = stepCurvA[0];
    stepCurvB[1] = stepCurvB[0];
  }
}

// Lays out a sweep of numJitterPositions positions from bestScanPos. Only the start state chooses
// speeds and direction; a repeated or reversed sweep uses what TrackSweepFrame left in bestScanPos
// and trackDirection. The measuring begins with the next frame.
void CAFAFE::TrackSweepSetUp(bool reduceStep, uint16_t lux, bool tensorMode, bool adaptiveStep,
                             bool blurMetric, sMetaData* meta, uint16_t lensPos,
                             uint32_t directionHint, uint32_t speedIndex, uint32_t speed) {
  const sFocusPeakTrackingSpeedTable& table =
      speedTable != nullptr ? *speedTable : DefaultSpeedTable();
  if (peakTrackingState == kPeakTrackingStart) {
    sweepCount = 0;
    bounceCount = 0;
    // Any of bits 8 to 11 marks a manual climb step held in the low byte: 0x10C gives a climb step
    // of 12 with a sweep step of 4. The value is kept in manualClimbStep, so later starts without
    // these bits still take the manual branch below.
    if ((speed & 0xF00) != 0) {
      manualClimbStep = speed & 0xFF;
      sweepStepSpeed = 4;
      climbStepSpeed = manualClimbStep;
    } else if (speedIndex > 10 || manualClimbStep != 0) {
      // Indexes above 10 also come here, which keeps them from reading the table. Manual steps are
      // not divided by the frame's scale.
      sweepStepSpeed = 4;
      climbStepSpeed = manualClimbStep;
    } else {
      sweepStepSpeed = TrackScaled(table.pairs[speedIndex][0], tensorMode, meta);
      climbStepSpeed = TrackScaled(table.pairs[speedIndex][1], tensorMode, meta);
    }
    bestScanPos = lensPos;
    if (directionHint == 1) {
      trackDirection = 1;
    } else if (directionHint == 2) {
      trackDirection = -1;
    } else {
      // Without a hint the start direction depends on where the lens stands. Outside tensor mode a
      // lens at 149 starts upward and one at 150 downward; fixed steps in tensor mode compare with
      // the default position plus one climb step.
      const bool up = (tensorMode && adaptiveStep && lensPos < 128) ||
                      (tensorMode && !adaptiveStep &&
                       int32_t{lensPos} <= int32_t{matrixParams.defaultPosition} +
                                               static_cast<int32_t>(climbStepSpeed)) ||
                      (!tensorMode && lensPos < 150);
      trackDirection = up ? 1 : -1;
    }
    // Three samples are the least on which the adaptive window votes are taken. A sweep that leads
    // to a climb lowers this number to the samples it really took.
    numJitterPositions = 3;
  }
  currentStep = sweepStepSpeed;
  // The cap is divided by the same scale as the table speeds, so the two stay comparable. It also
  // bounds the manual sweep step.
  currentStep =
      std::min(currentStep, TrackScaled(table.pairs[kSpeedCapEntry][0], tensorMode, meta, true));
  if (!adaptiveStep && reduceStep) {
    // The quotient is cut to an integer: a step of 12 becomes 9 below 16 lux and 10 otherwise.
    currentStep = static_cast<uint32_t>(static_cast<float>(currentStep) / (lux < 16 ? 1.3f : 1.1f));
  } else if (adaptiveStep) {
    // Adaptive stepping discards the table step computed above. The step sizes must be initialised
    // before midStep or minStep is read in the next lines.
    InitAdaptiveStepSizeParams(meta, speedIndex, blurMetric, false);
    const bool fast = meta != nullptr && meta->frameRate >= 238 * 256;
    currentStep = static_cast<uint32_t>(fast || matrixParams.reportFlag == 0 ? midStep : minStep);
  }
  // Signed distance from the first to the last sweep position: three positions at step 6, going
  // down, give -12.
  const int32_t span =
      (numJitterPositions - 1) * trackDirection * static_cast<int32_t>(currentStep);
  int32_t start = bestScanPos;
  // A sweep that would leave the range starts at the range end and heads inward instead. From
  // position 8 with a span of -12 it becomes 0, 6, 12. This counts as a bounce, and the sweep
  // count restarts because the samples now lie elsewhere.
  if (start + span < 0) {
    start = 0;
    trackDirection = 1;
    sweepCount = 0;
    ++bounceCount;
  } else if (start + span > kFocusLastPosition) {
    start = kFocusLastPosition;
    trackDirection = -1;
    sweepCount = 0;
    ++bounceCount;
  }
  for (unsigned k = 0; k < numJitterPositions && k < kFocusSweepSamples; ++k) {
    sweepPos[k] = static_cast<uint16_t>(std::clamp<int32_t>(
        start + trackDirection * static_cast<int32_t>(currentStep * k), 0, 255));
  }
  jitterOrigin = static_cast<uint16_t>(start);
  peakMeasurement = trackScore;
  if (tensorMode) {
    TrackCopyTo(filterPeakMeasurement, &peakBlurL1, &peakBlurL2, &peakBlurConf, &peakBlurExtent);
  }
  peakPos = static_cast<uint16_t>(start);
  // A repeated sweep keeps the extremes of the sweeps before it, so a score that changes too
  // little within one sweep can still pass the threshold over several. A new or reversed sweep
  // starts from extremes that its first sample replaces.
  if (peakTrackingState != kPeakTrackingSweepAgain) {
    sweepMax = 0;
    std::fill(std::begin(sweepFilterMax), std::end(sweepFilterMax), uint64_t{0});
    std::fill(std::begin(sweepBlurMax), std::end(sweepBlurMax), 0.0);
    sweepMin = UINT64_MAX;
    std::fill(std::begin(sweepFilterMin), std::end(sweepFilterMin), UINT64_MAX);
    std::fill(std::begin(sweepBlurMin), std::end(sweepBlurMin), 100.0);
    sweepMaxIndex = 0;
  }
  peakTrackingState = kPeakTrackingSweeping;
  sweepMeasuredIndex = -1;
  jitterIndex = 0;
  // The first position is only requested here; its score arrives with a later frame.
  jitterTargetPos = sweepPos[0];
}

// Handles one sweep sample: it updates the extremes, stores the sample and then decides. The tests
// are ordered: giving up comes first, then a climb, then a reversal, and only an undecided sample
// moves on to the next position. Each decision changes the state for the next frame.
void CAFAFE::TrackSweepFrame(bool adaptiveStep, bool blurMetric, bool tensorMode, bool objectTiles,
                             sMetaData* meta, bool returnToFinal) {
  sweepMeasuredIndex = jitterIndex;
  // A negative index means that no sweep position has been requested yet, so this frame's score is
  // not used and the sweep begins at its first position.
  if (jitterIndex < 0) {
    jitterIndex = 0;
    jitterTargetPos = sweepPos[0];
    return;
  }
  // Index, target and state stay as they are, so the next frame tries the same position again.
  if (blurMetric && !BlurSampleMayGoOn(meta)) {
    return;  // the blur metric has not measured this position yet
  }
  const int16_t j = std::min<int16_t>(jitterIndex, kFocusSweepSamples - 1);
  // The first sample of a fresh series sets both extremes whatever their old values. In a repeated
  // sweep sweepCount is above 0, so its first sample has to beat the kept extremes.
  const bool first = j == 0 && sweepCount == 0;
  // With the blur metric the first average alone decides which sample is the extreme. The score
  // and filter values are then copied from that same sample, even if another sample had a lower
  // score.
  if (first || (blurMetric ? trackBlurL1 < sweepBlurMin[0] : trackScore < sweepMin)) {
    sweepMin = trackScore;
    TrackCopyTo(sweepFilterMin, &sweepBlurMin[0], &sweepBlurMin[1], &sweepBlurMin[2],
                &sweepBlurMin[3]);
    sweepMinIndex = j;
  }
  if (first || (blurMetric ? trackBlurL1 > sweepBlurMax[0] : trackScore > sweepMax)) {
    sweepMax = trackScore;
    TrackCopyTo(sweepFilterMax, &sweepBlurMax[0], &sweepBlurMax[1], &sweepBlurMax[2],
                &sweepBlurMax[3]);
    sweepMaxIndex = j;
  }
  // The sample.
  StoreGravity(j);
  sweepScore[j] = trackScore;
  if (tensorMode) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      sweepFilterScore[f][j] = trackFilterScore[f];
    }
    sweepBlur[0][j] = trackBlurL1;
    sweepBlur[1][j] = trackBlurL2;
    sweepBlur[2][j] = trackBlurConf;
    sweepBlur[3][j] = trackBlurExtent;
  }
  UpdateOneShotJitterData(j);
  if (objectTiles) {
    for (uint16_t o = 0; o < kFocusObjects; ++o) {
      if (ObjectPresent(o)) {
        StoreJitterAFScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(j));
      }
    }
  }
  if (blurMetric) {
    UpdateOneShotJitterBlurMData(j);
  }

  // The extremes already include this sample. With the plain score, 1000 followed by 1060 gives
  // dMin 6 and starts a climb, while 1000 followed by 940 gives dMax 6 and reverses the sweep.
  const uint64_t dMax = PercentOf(trackScore, sweepMax);
  const uint64_t dMin = PercentOf(trackScore, sweepMin);
  const double bMax = blurMetric ? PercentOfDbl(trackBlurL1, sweepBlurMax[0]) : 0.0;
  const double bMin = blurMetric ? PercentOfDbl(trackBlurL1, sweepBlurMin[0]) : 0.0;
  bool rising = false;
  bool falling = false;
  if (adaptiveStep && j >= 2) {
    // The windows' votes over the first three sweep samples, at the sweep's spacing.
    const double spacing = static_cast<double>(currentStep);
    jitterStep = static_cast<int16_t>(currentStep);
    JitterWindowSums(spacing);
    // One of the two sums is enough for a vote, so both flags can be true when the sums disagree.
    // The climb is tested first below and wins in that case.
    rising = jitterSumPosA > jitterSumNegA || jitterSumPosB > jitterSumNegB;
    falling = jitterSumPosA < jitterSumNegA || jitterSumPosB < jitterSumNegB;
    if (blurMetric) {
      // The blur-metric tiles vote too; a face counts with the tiles of the whole scene.
      jitterBlurSumNegL1 = jitterBlurSumPosL1 = jitterBlurSumNegL2 = jitterBlurSumPosL2 = 0.0f;
      // For kind 1 the tiles of kind 0 are added first, and the returned value tells the second
      // call where to go on. The sums had to be cleared before, since both calls contribute to
      // them.
      const uint32_t next = blurMObjectSource == 1 ? AddBlurTileVotes(0, 0, spacing) : 0;
      AddBlurTileVotes(blurMObjectSource, next, spacing);
      rising = rising || jitterBlurSumPosL2 > jitterBlurSumNegL2;
      falling = falling || jitterBlurSumPosL2 < jitterBlurSumNegL2;
    }
  }
  // Fixed steps obey the caller's request at once. Adaptive stepping ignores that request here and
  // gives up at the third bounce instead.
  if ((!adaptiveStep && returnToFinal) || (adaptiveStep && bounceCount > 2)) {
    peakTrackingState = kPeakTrackingReturnToFinal;
    trackTarget = static_cast<uint16_t>(std::clamp<int16_t>(finalPosition, 0, 255));
    // The first part of the way back is ordered in this same frame; the return state makes the
    // remaining moves.
    TrackBoundedMove(true);
    return;
  }
  if (adaptiveStep ? rising : dMin >= 5) {
    peakTrackingState = kPeakTrackingClimbFromSweep;
    // The climb starts from the position of this sample in the current direction.
    // numJitterPositions becomes the number of samples taken, which TrackClimbSetUp copies: a
    // decision at index 1 hands over two.
    bestScanPos = jitterTargetPos;
    numJitterPositions = static_cast<uint16_t>(j + 1);
    return;
  }
  if (adaptiveStep ? falling : (blurMetric ? bMax > 4.0 : dMax >= 5)) {
    // The score falls this way, so the next sweep starts at this position in the opposite
    // direction, with fresh extremes and a fresh sweep count.
    sweepCount = 0;
    peakTrackingState = kPeakTrackingSweepReverse;
    ++bounceCount;
    bestScanPos = jitterTargetPos;
    trackDirection = static_cast<int16_t>(-trackDirection);
    return;
  }
  ++jitterIndex;
  if (jitterIndex < static_cast<int16_t>(numJitterPositions)) {
    jitterTargetPos = sweepPos[jitterIndex];
  } else {
    // An undecided sweep goes on from where it ended: after 100, 104, 108 the next one covers 108,
    // 112, 116.
    bestScanPos = jitterTargetPos;
    if (sweepCount < kSweepRepeats && bounceCount < kBounceLimit) {
      // With fixed steps, a blur-metric rise of more than four percent is accepted only here, at
      // the end of a full sweep. The score's own rise was already tested at each sample.
      peakTrackingState = !adaptiveStep && blurMetric && bMin > 4.0 ? kPeakTrackingClimbFromSweep
                                                                    : kPeakTrackingSweepAgain;
    } else {
      peakTrackingState = kPeakTrackingReturnToFinal;
      trackTarget = static_cast<uint16_t>(std::clamp<int16_t>(finalPosition, 0, 255));
      TrackBoundedMove(true);
    }
    ++sweepCount;
  }
  jitterTargetPos = std::min<uint16_t>(jitterTargetPos, kFocusLastPosition);
}

// Writes one frame into the parallel climb histories; the same index in each of them must mean the
// same frame and lens position. It has to run before bestScanPos is stepped, since that is the
// position recorded for the sample.
void CAFAFE::TrackStoreClimbSample(uint32_t at, bool tensorMode) {
  StoreGravity(static_cast<int16_t>(at));
  climbScore[at] = trackScore;
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    // Outside tensor mode the filter scores are not refreshed, so zeros are stored rather than old
    // values.
    hillTrackScores.score[f][at] = tensorMode ? trackFilterScore[f] : 0;
  }
  climbBlur[0][at] = trackBlurL1;
  climbBlur[1][at] = trackBlurL2;
  climbBlur[2][at] = trackBlurConf;
  climbBlur[3][at] = trackBlurExtent;
  const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
  for (uint32_t w = 0; w < n; ++w) {
    if (uint64_t* entry = WindowHistoryAt(at, w)) {
      *entry = windowScore[w];
    }
    // The window histories are flat, with one row of n windows per sample: with nine windows,
    // window 4 of sample 2 lies at 2 * 9 + 4 = 22. The window count must therefore stay the same
    // throughout a climb, or earlier rows would be read at wrong offsets.
    const uint64_t k = uint64_t{at} * n + w;
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      if (filterWindowScoreHistory.filter[f] != nullptr && k < kFocusWindowHistory) {
        filterWindowScoreHistory.filter[f][k] = filterWindowScore[f][w];
      }
    }
  }
  climbPos[at] = bestScanPos;
}

// Chooses the first climb step, fills the history and orders the first move. After a sweep the
// history begins with the sweep's samples; after a range end it begins with this frame alone,
// because the older samples belong to the abandoned climb.
void CAFAFE::TrackClimbSetUp(bool reduceStep, uint16_t lux, bool tensorMode, bool adaptiveStep,
                             bool objectTiles, bool blurMetric, sMetaData* meta) {
  const sFocusPeakTrackingSpeedTable& table =
      speedTable != nullptr ? *speedTable : DefaultSpeedTable();
  if (!adaptiveStep) {
    currentStep = std::min(climbStepSpeed,
                           TrackScaled(table.pairs[kSpeedCapEntry][1], tensorMode, meta, true));
    if (reduceStep) {
      currentStep =
          static_cast<uint32_t>(static_cast<float>(currentStep) / (lux < 16 ? 1.3f : 1.1f));
    }
  } else {
    // The step trace starts again from this frame.
    climbStepCount = 0;
    // The direction is handed over before the shape and step size are computed from the trace.
    if (blurMetric) {
      scanDirection = trackDirection;
      TrackBlurShape(true);
      GetPeakTrackingStepSizeFromBlurMSharpnessCurve(0);
      // A negative step is raised to 0 first, as the conversion to unsigned would turn it into a
      // huge distance.
      currentStep = static_cast<uint32_t>(std::max<int16_t>(blurMScanStep, 0));
    } else {
      TrackFocusShape(true);
      GetPeakTrackingStepSizeFromFocusCurve(0);
      currentStep = static_cast<uint32_t>(std::max<int16_t>(scanStep, 0));
    }
    // The set-up used step number 0, so the first climb frame passes 1. The shape tests rely on
    // this count to know how many frames the trace holds.
    ++climbStepCount;
  }
  if (peakTrackingState == kPeakTrackingClimbFromEnd) {
    // The count is set together with the one sample stored below. Old scores beyond it may remain,
    // because the searches are given the count and read no further.
    climbCount = 1;
    std::fill(std::begin(gravityX), std::end(gravityX), 0.0f);
    std::fill(std::begin(gravityY), std::end(gravityY), 0.0f);
    std::fill(std::begin(gravityZ), std::end(gravityZ), 0.0f);
    if (windowScoreHistory != nullptr) {
      std::fill_n(windowScoreHistory, kFocusWindowHistory, uint64_t{0});
    }
    for (uint64_t* h : filterWindowScoreHistory.filter) {
      if (h != nullptr) {
        std::fill_n(h, kFocusWindowHistory, uint64_t{0});
      }
    }
    if (objectTiles) {
      for (uint64_t* h : tileScoreHistory.filter) {
        if (h != nullptr) {
          std::fill_n(h, kFocusTileHistory, uint64_t{0});
        }
      }
    }
    if (blurMetric) {
      for (double* h : blurMTileScoreHistory.metric) {
        if (h != nullptr) {
          std::fill_n(h, kFocusTileHistory, 0.0);
        }
      }
    }
    TrackStoreClimbSample(0, tensorMode);
    TrackStoreClimbTiles(0, objectTiles, blurMetric);
  } else {
    // Every sweep sample becomes a climb sample.
    climbCount = std::min<uint32_t>(numJitterPositions, kFocusClimbSamples);
    const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
    for (uint32_t k = 0; k < climbCount; ++k) {
      climbScore[k] = sweepScore[k];
      for (unsigned f = 0; f < kFocusFilters; ++f) {
        hillTrackScores.score[f][k] = sweepFilterScore[f][k];
      }
      for (unsigned m = 0; m < 4; ++m) {
        climbBlur[m][k] = sweepBlur[m][k];
      }
      climbPos[k] = sweepPos[k];
      for (uint32_t w = 0; w < n; ++w) {
        const uint64_t at = uint64_t{k} * n + w;
        // The index has to fit both the short sweep history and the climb history. Sweep histories
        // 3 and 4 supply filters 2 and 3, the two whose window rows are seeded here.
        if (jitterWindowHistory[3] != nullptr && at < kFocusJitterWindowHistory &&
            at < kFocusWindowHistory) {
          if (filterWindowScoreHistory.filter[2] != nullptr) {
            filterWindowScoreHistory.filter[2][at] = jitterWindowHistory[3][at];
          }
          if (filterWindowScoreHistory.filter[3] != nullptr) {
            filterWindowScoreHistory.filter[3][at] = jitterWindowHistory[4][at];
          }
        }
      }
      for (uint16_t o = 0; o < kFocusObjects; ++o) {
        SaveJitterAFScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(k));
        if (blurMetric) {
          SaveJitterBlurMScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(k));
        }
      }
    }
  }
  // Both ways into a climb take the sweep's maximum as the first peak, so a climb frame has to
  // beat it to count as higher.
  peakMeasurement = sweepMax;
  std::copy_n(sweepFilterMax, kFocusFilters, filterPeakMeasurement);
  peakBlurL1 = sweepBlurMax[0];
  peakBlurL2 = sweepBlurMax[1];
  peakBlurConf = sweepBlurMax[2];
  peakBlurExtent = sweepBlurMax[3];
  // Recorded before bestScanPos is stepped below, so it is the position where the climb begins,
  // not the one just requested.
  peakPos = bestScanPos;
  peakTrackingState = kPeakTrackingClimbing;
  bestScanPos = static_cast<uint16_t>(std::clamp<int32_t>(
      bestScanPos + static_cast<int32_t>(currentStep) * trackDirection, 0, kFocusLastPosition));
}

// Handles one climb frame in a fixed order: step size, storing the sample, reasons to give up, the
// peak test, and last the next position. The climb ends when the score has dropped from its peak
// or when the next step would leave the range with enough samples stored.
void CAFAFE::TrackClimbFrame(bool tensorMode, bool adaptiveStep, bool objectTiles, bool blurMetric,
                             sMetaData* meta, bool returnToFinal) {
  if (blurMetric && !BlurSampleMayGoOn(meta)) {
    return;
  }
  if (!adaptiveStep) {
    // A change of seven percent or more since the previous frame, up or down, cuts the step to
    // four fifths. With the floor of 6 below, a step of 12 goes to 9, 7 and then 6.
    if (PercentOf(trackScore, preMeasurement) >= 7) {
      climbStepSpeed = 4 * climbStepSpeed / 5;
    }
    // This also lifts a smaller manual or scaled step to 6, so a fixed-step climb cannot stall at
    // 0.
    climbStepSpeed = std::max<uint32_t>(climbStepSpeed, 6);
    currentStep = climbStepSpeed;
  } else {
    if (blurMetric) {
      scanDirection = trackDirection;
      TrackBlurShape(false);
      GetPeakTrackingStepSizeFromBlurMSharpnessCurve(static_cast<int16_t>(climbStepCount));
      currentStep = static_cast<uint32_t>(std::max<int16_t>(blurMScanStep, 0));
    } else {
      TrackFocusShape(false);
      GetPeakTrackingStepSizeFromFocusCurve(static_cast<int16_t>(climbStepCount));
      currentStep = static_cast<uint32_t>(std::max<int16_t>(scanStep, 0));
    }
    ++climbStepCount;
  }
  // The frame's sample; a full history slides by one.
  if (climbCount >= kFocusClimbSamples) {
    // The oldest sample is dropped and the rest move down by one. The parallel histories must all
    // shift in the same frame, or one index would mix different positions. The ranges overlap,
    // hence memmove.
    const uint32_t last = kFocusClimbSamples - 1;
    std::memmove(climbScore, climbScore + 1, last * sizeof climbScore[0]);
    std::memmove(climbPos, climbPos + 1, last * sizeof climbPos[0]);
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      std::memmove(hillTrackScores.score[f], hillTrackScores.score[f] + 1, last * sizeof(uint64_t));
    }
    for (unsigned m = 0; m < 4; ++m) {
      std::memmove(climbBlur[m], climbBlur[m] + 1, last * sizeof(double));
    }
    std::memmove(gravityX, gravityX + 1, last * sizeof(float));
    std::memmove(gravityY, gravityY + 1, last * sizeof(float));
    std::memmove(gravityZ, gravityZ + 1, last * sizeof(float));
    const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
    if (windowScoreHistory != nullptr && n != 0) {
      // One sample is a whole row of n windows here, so the shift is n entries rather than one.
      std::memmove(windowScoreHistory, windowScoreHistory + n, last * n * sizeof(uint64_t));
    }
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      if (filterWindowScoreHistory.filter[f] != nullptr && n != 0) {
        std::memmove(filterWindowScoreHistory.filter[f], filterWindowScoreHistory.filter[f] + n,
                     last * n * sizeof(uint64_t));
      }
    }
    for (uint16_t o = 0; o < kFocusObjects; ++o) {
      for (uint16_t k = 0; k < last; ++k) {
        if (objectTiles) {
          SaveAFScoreHistoryPerObjAtSinglePos(o, k);
        }
        if (blurMetric) {
          SaveBlurMScoreHistoryPerObjAtSinglePos(o, k);
        }
      }
    }
    TrackStoreClimbSample(last, tensorMode);
  } else {
    TrackStoreClimbSample(climbCount, tensorMode);
    ++climbCount;
  }
  // climbCount - 1 is the entry just written in both cases: the last one of a full history, or the
  // one added before the count was raised.
  TrackStoreClimbTiles(static_cast<uint16_t>(climbCount - 1), objectTiles, blurMetric);

  // Early-out evidence.
  bool evidence = false;
  if (!adaptiveStep) {
    if (returnToFinal) {
      peakTrackingState = kPeakTrackingMoveToTarget;
      trackTarget = static_cast<uint16_t>(std::clamp<int16_t>(finalPosition, 0, 255));
      TrackBoundedMove(true);
      return;
    }
  } else {
    // Enough of the windows (or of the blur-metric tiles) past their peak, or the trace's shape.
    if (blurMetric) {
      const uint32_t tiles = BlurMObjectTiles(blurMObjectSource);
      evidence = tensorBlurMSharpnessEarlyOut(blurMObjectSource, &blurMTileScoreHistory, tiles,
                                              windowWeight, tiles, climbPos, climbCount,
                                              &matrixParams, &matrixDebug);
    } else {
      evidence = tensorFocusEarlyOut(&filterWindowScoreHistory, numValidWindows, windowWeight,
                                     numValidWindows, climbPos, climbCount, &matrixParams,
                                     &matrixDebug, true, objectTiles);
    }
    // A sign change in the focus or blur trace counts as much as the votes of the windows or
    // tiles.
    evidence = evidence || (blurMetric ? blurMTrace.blurPeakPassed != 0 : peakPassed != 0);
    // The third bounce ends the adaptive climb before the peak test, whatever the evidence says.
    if (bounceCount > 2) {
      peakTrackingState = kPeakTrackingMoveToTarget;
      trackTarget = static_cast<uint16_t>(std::clamp<int16_t>(finalPosition, 0, 255));
      TrackBoundedMove(true);
      return;
    }
    // Evidence from fewer than five samples is dropped, so an early dip cannot end the climb.
    evidence = evidence && climbCount > 4;
  }

  // The peak test.
  const bool higher = blurMetric ? trackBlurL1 > peakBlurL1 : trackScore > peakMeasurement;
  if (higher) {
    // bestScanPos has not been stepped yet, so it is still the position at which this score was
    // measured.
    peakMeasurement = trackScore;
    TrackCopyTo(filterPeakMeasurement, &peakBlurL1, &peakBlurL2, &peakBlurConf, &peakBlurExtent);
    peakPos = bestScanPos;
  } else {
    // Fixed steps need a clear drop: with a peak of 1000, a score of 961 gives 3 and the climb
    // goes on, while 960 gives 4 and ends it. Adaptive stepping accepts any frame that is not
    // higher, but only together with the evidence.
    const bool fell = adaptiveStep || (blurMetric ? PercentOfDbl(trackBlurL1, peakBlurL1) >= 4.0
                                                  : PercentOf(trackScore, peakMeasurement) > 3);
    if (fell && (!adaptiveStep || evidence)) {
      peakTrackingState = kPeakTrackingMoveToTarget;
      // The search must come before the move, because TrackBoundedMove reads trackTarget.
      trackTarget = TrackFinalSearch(tensorMode, adaptiveStep, objectTiles, blurMetric);
      maxScanAngle = GetMaxGravityAngle(gravityX, gravityY, gravityZ, climbCount);
      TrackBoundedMove(true);
      return;
    }
  }
  ePeakTrackingAFState state = static_cast<ePeakTrackingAFState>(peakTrackingState);
  // The position is kept signed so that a step below 0 stays visible to the limit check.
  const int16_t next =
      static_cast<int16_t>(bestScanPos + trackDirection * static_cast<int32_t>(currentStep));
  const int16_t to = CheckForPeakTrackingLimits(tensorMode, adaptiveStep, objectTiles, blurMetric,
                                                next, climbCount, &trackDirection, &state);
  peakTrackingState = state;
  if (state == kPeakTrackingMoveToTarget) {
    TrackBoundedMove(true);
  } else {
    // This also places the lens at the range end when the climb has to start again; the next frame
    // then stores its first sample there.
    bestScanPos = static_cast<uint16_t>(std::clamp<int16_t>(to, 0, 255));
  }
}

// Passes a position inside the range through unchanged. Outside it, the climb either ends with a
// search over its samples or starts again from the range end in the opposite direction. With two
// samples and `next` at -3 it returns 0 and turns the direction upward.
int16_t CAFAFE::CheckForPeakTrackingLimits(bool tensorMode, bool adaptiveStep, bool objectTiles,
                                           bool blurMetric, int16_t next, uint32_t count,
                                           int16_t* direction, ePeakTrackingAFState* state) {
  if (next >= 0 && next <= kFocusLastPosition) {
    return next;
  }
  if (count > 2) {
    *state = kPeakTrackingMoveToTarget;
    // The caller uses trackTarget for the move in this case, not the returned value.
    trackTarget = TrackFinalSearch(tensorMode, adaptiveStep, objectTiles, blurMetric);
    maxScanAngle = GetMaxGravityAngle(gravityX, gravityY, gravityZ, count);
    return static_cast<int16_t>(trackTarget);
  }
  // Too few samples to place a peak: the climb starts again from the range end.
  *state = kPeakTrackingClimbFromEnd;
  // Counting the restart is what keeps an adaptive climb from running between the range ends
  // without limit.
  ++bounceCount;
  if (next < 0) {
    *direction = 1;
    return 0;
  }
  *direction = -1;
  return kFocusLastPosition;
}

// Computes the lens position from the stored samples with the method that fits the mode. The
// search for a fallback runs only when the first answer used the override position or lies outside
// 1 to 255. The result is at most 255, provided bestScanPos is in range.
uint16_t CAFAFE::TrackFinalSearch(bool tensorMode, bool adaptiveStep, bool objectTiles,
                                  bool blurMetric) {
  const uint32_t n = std::min<uint32_t>(climbCount, kFocusClimbSamples);
  if (!tensorMode) {
    return std::min<uint16_t>(PeakPredict(climbScore, climbPos, static_cast<int>(n)), 255);
  }
  uint16_t result;
  if (!adaptiveStep) {
    result = tensorSingleWinFocusLensPosPeakTracking(&hillTrackScores, climbPos, n, &matrixParams,
                                                     &matrixDebug, false);
    return std::min<uint16_t>(result, 255);
  }
  if (blurMetric) {
    const auto blurSearch = [&](uint16_t kind) {
      const uint32_t tiles = BlurMObjectTiles(kind);
      return tensorFocusLensPositionBlurM(kind, &blurMTileScoreHistory, tiles, windowWeight, tiles,
                                          climbPos, n, &matrixParams, &matrixDebug);
    };
    const uint16_t kind = blurMObjectSource;
    result = blurSearch(kind);
    if (kind == 1 && (usedOverrideDefaultPosition != 0 || result < 1 || result > 255)) {
      // A face's answer is checked against the whole scene's: the two are averaged, and one
      // without a usable position does not pull the other towards 0.
      const uint16_t face = result;
      const uint16_t scene = blurSearch(0);
      const bool faceUsable = face >= 1 && face <= 255;
      const bool sceneUsable = scene >= 1 && scene <= 255;
      // The mean is cut to an integer: 120 for the face and 131 for the scene give 125. If the
      // face gives 0, the result is 131.
      result =
          faceUsable && sceneUsable
              ? static_cast<uint16_t>((static_cast<float>(face) + static_cast<float>(scene)) / 2.0f)
              : (faceUsable ? face : scene);
    }
  } else {
    decideAFTile4FD(objectTiles);
    // Kind 1 is searched first, and kind 0 only if that answer is not usable. Without object tiles
    // the single-window search comes first and the search over all windows is its fallback.
    if (useObjectTiles != 0) {
      const uint32_t tiles = ObjectTiles(1);
      result =
          tensorFocusLensPositionAFTiles(1, &tileScoreHistory, tiles, windowWeight, tiles, climbPos,
                                         n, &matrixParams, &matrixDebug, true, false, false);
      if (usedOverrideDefaultPosition != 0 || result < 1 || result > 255) {
        const uint32_t tiles0 = ObjectTiles(0);
        result = tensorFocusLensPositionAFTiles(0, &tileScoreHistory, tiles0, windowWeight, tiles0,
                                                climbPos, n, &matrixParams, &matrixDebug, true,
                                                false, false);
      }
    } else {
      result = tensorSingleWinFocusLensPosPeakTracking(&hillTrackScores, climbPos, n, &matrixParams,
                                                       &matrixDebug, true);
      if (usedOverrideDefaultPosition != 0 || result < 1 || result > 255) {
        result = tensorFocusLensPosition(&filterWindowScoreHistory, numValidWindows, windowWeight,
                                         numValidWindows, climbPos, n, &matrixParams, &matrixDebug,
                                         true, objectTiles, false);
      }
    }
  }
  // Position 0 does not count as an answer on this path. If nothing usable was found the current
  // position is returned, and the lens stays where it is.
  return result >= 1 && result <= 255 ? result : bestScanPos;
}

// Covers about sixty percent of the remaining distance plus one, at least 1 and at most 64. From
// 50 away the moves are 31, 12, 5 and 2; from 105 or more the first one is 64.
void CAFAFE::TrackBoundedMove(bool firstMove) {
  const int32_t d = std::abs(int32_t{trackTarget} - int32_t{bestScanPos});
  int32_t move;
  if (60 * d < 100) {
    move = 1;
  } else if (60 * d >= 6300) {
    move = 64;
  } else {
    move = 60 * d / 100 + 1;
  }
  if (d >= 1) {
    // The move is cut to the distance so that the lens cannot pass the target. At distance 0 it
    // stays 1, which the arrival test below accepts.
    move = std::min(move, d);
  }
  const int32_t towards = trackTarget > bestScanPos ? 1 : -1;
  // On the first move the caller has already set the state, so arrival is not reported even if the
  // target is reached. The next frame's call then finds distance 0 and reports it.
  if (firstMove) {
    bestScanPos =
        d == 0 || move == d ? trackTarget : static_cast<uint16_t>(bestScanPos + towards * move);
    return;
  }
  if (move >= d) {
    bestScanPos = trackTarget;
    peakTrackingState = kPeakTrackingTargetReached;
  } else {
    bestScanPos = static_cast<uint16_t>(bestScanPos + towards * move);
  }
}

// The frame's object tiles (those the statistics mark present) and blur-metric tiles (each kind
// the current slot marks valid) at entry `at` of the climb.
void CAFAFE::TrackStoreClimbTiles(uint16_t at, bool objectTiles, bool blurMetric) {
  for (uint16_t o = 0; o < kFocusObjects && objectTiles; ++o) {
    if (ObjectPresent(o)) {
      StoreAFScoreHistoryPerObjAtSinglePos(o, at);
    }
  }
  if (blurMetric && BlurMSlotValid()) {
    // The validity test has to come first, because this line follows blurMStats and uses its level
    // as an index.
    const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
    for (uint16_t o = 0; o < kFocusObjects; ++o) {
      if (slot.enabled[o] == 1) {
        StoreBlurMScoreHistoryPerObjAtSinglePos(o, at);
      }
    }
  }
}

// The climb's focus trace: filters 2 and 3 of this frame at the lens position it was taken at.
// Whether the curve nears or has passed its peak is judged once the trace holds three climb frames.
void CAFAFE::TrackFocusShape(bool restart) {
  if (restart) {
    ClearFocusStepTrace();
  }
  // The sample is added before the flags are set, so they judge the trace with this frame
  // included.
  ShiftFocusTrace(trackFilterScore[2], trackFilterScore[3], static_cast<int16_t>(bestScanPos),
                  restart);
  const bool judged = climbStepCount > 1;
  nearPeak =
      judged && (stepCurvA[0] < 0 || stepCurvB[0] < 0 || stepSlopeA[0] < stepSlopeB[0]) ? 1 : 0;
  // One filter is enough, but the sign has to change between two frames: a slope going from 0.8 to
  // -0.3 sets the flag, one going from -0.1 to -0.3 does not.
  peakPassed = judged && ((stepSlopeA[0] < 0 && stepSlopeA[1] > 0) ||
                          (stepSlopeB[0] < 0 && stepSlopeB[1] > 0))
                   ? 1
                   : 0;
}

// The climb's blur-metric trace, from the frame's averages of the object kind that focus follows.
void CAFAFE::TrackBlurShape(bool restart) {
  if (restart) {
    blurMTrace = {};
  }
  ShiftBlurTrace(trackBlurL1, trackBlurL2, trackBlurConf, trackBlurExtent,
                 static_cast<int16_t>(bestScanPos), restart);
  // The flag is suppressed one frame longer than in the focus trace, which is judged from a count
  // of 2; here it can first stand at 3.
  if (climbStepCount <= 2) {
    blurMTrace.blurPeakPassed = 0;
  }
}

}  // namespace irisk

// Planning an adaptive one-shot search: the step-size bounds from the frame time and the lens
// controller's steps, the three-position jitter that finds the direction in which focus improves,
// the layout of the scan after it, the storing of each frame's scores into the search histories,
// and the two rules that choose the next step from the shape of the focus curve (large steps while
// it rises steadily, small ones as it bends towards a peak).

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CMotionService.h"

namespace irisk {

namespace {

// The jitter's three positions, and its frames.
constexpr uint16_t kJitterPositions = 3;
// The time that the moves of one search step may take, ms.
constexpr float kStepTimeBudgetMs = 900.0f;
constexpr int16_t kLargestTimeStep = 25;
// The lens is nearer the top than the bottom of its range above this position.
constexpr int kJitterTurnPosition = 126;
constexpr int16_t kHintedStep = 10;
// How long the jitter waits for a blur-metric sample of its position, µs (as the scan does).
constexpr uint32_t kBlurSampleWaitUs = 1000000;
constexpr int kHintedStart = 32;
// Window and tile weights of the blur-metric jitter, by object kind.
constexpr float kCentreWeights[16] = {2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1};
constexpr float kFaceTileWeights[16] = {2, 8, 8, 2, 4, 16, 16, 4, 4, 16, 16, 4, 2, 8, 8, 2};

int16_t LensPosition(const sMetaData* meta) { return meta != nullptr ? meta->ae.focusPosition : 0; }

struct sLensSteps {
  int16_t fine = 0, medium = 0, coarse = 0;
  uint16_t reference = 0;
};

sLensSteps LensSteps(const sMetaData* meta) {
  sLensSteps s;
  if (meta != nullptr) {
    s.fine = meta->af.fineStep;
    s.medium = meta->af.mediumStep;
    s.coarse = meta->af.coarseStep;
    s.reference = meta->af.lensReferencePosition;
  }
  return s;
}

uint16_t ClampPosition(int value) { return static_cast<uint16_t>(std::clamp(value, 0, 255)); }

// The normalised slope of three samples g apart: how fast the curve still rises at the newest.
double JitterSlope(double a0, double a1, double a2, double g) {
  const double r1 = a1 / a2;
  const double r0 = a0 / a2;
  return ((1.0 - r1) / g + (r1 - r0) / g) * 0.5;
}

}  // namespace

void CAFAFE::SetDebugPrintMode(const sCAFDbgPrint* flags) {
  if (flags != nullptr) {
    dbgPrint = *flags;
  }
}

void CAFAFE::InitAdaptiveStepSizeParams(sMetaData* meta, uint32_t, bool, bool hintedScan) {
  // How many moves of one frame to move and one to settle, plus 16 ms, fit into the budget.
  int16_t timeStep = 1;
  const uint16_t rate = meta != nullptr ? meta->frameRate : 0;
  if (rate != 0) {
    const float frameMs = 1000.0f / (static_cast<float>(rate) * 0.00390625f);
    int moves = 0;
    for (int k = 1; k <= 256; ++k) {
      if (frameMs + static_cast<float>(k) * (2.0f * frameMs + 16.0f) < kStepTimeBudgetMs) {
        moves = k;
      }
    }
    if (moves != 0) {
      timeStep = static_cast<int16_t>(std::min(256 / moves, int{kLargestTimeStep}));
    }
  }
  const sLensSteps steps = LensSteps(meta);
  const auto increment = [](int16_t low, int16_t high) {
    const int gap = high - low;
    return static_cast<int16_t>(gap >= 6 ? gap / 3 : 2);
  };
  if (matrixParams.restrictFilters != 0) {
    minStep = steps.fine;
    midStep = steps.medium;
    maxStep = std::max(timeStep, steps.coarse);
    stepIncrement = increment(steps.fine, steps.medium);
    scanStep = steps.medium;
  } else if (!hintedScan) {
    minStep = steps.medium;
    midStep = steps.coarse;
    maxStep = std::max(timeStep, steps.coarse);
    stepIncrement = increment(steps.medium, steps.coarse);
    scanStep = steps.coarse;
  } else {
    minStep = midStep = maxStep = scanStep = kHintedStep;
    stepIncrement = 2;
  }
  blurMStepConstA = 25;
  blurMStepConstB = 10;
  stepHoldLimit = 2;
}

// Phase 0 of a jitter: the step bounds, the direction, and the cases that need no jitter. True
// when the jitter goes on.
bool CAFAFE::StartJitter(sMetaData* meta, int direction, bool objectTiles, bool blurMetric,
                         bool hintedScan, bool blurJitter) {
  const int16_t pos = LensPosition(meta);
  jitterIndex = 0;
  InitAdaptiveStepSizeParams(meta, 0, false, hintedScan);
  ClearJitterSlopes();
  jitterStep = minStep;
  jitterDirection = static_cast<int16_t>(direction);
  jitterPos[0] = pos;
  numJitterPositions = kJitterPositions;
  continueFromJitter = continueFromJitterB = 0;
  if (hintedScan) {
    // The lens controller's reference position decides; no jitter is made.
    const uint16_t reference = LensSteps(meta).reference;
    scanDirection = pos < reference ? 1 : -1;
    startAtLowEnd = pos < reference ? 1 : 0;
    startAtHighEnd = pos >= reference ? 1 : 0;
    InitScanAfterJitter(meta, objectTiles, blurMetric, true);
    EndJitter();
    return false;
  }
  const int third = pos + 2 * jitterStep * direction;
  if (third < 0 || third >= 255) {
    // The jitter would leave the range: the scan starts at the near end.
    const bool low = third < 0;
    scanPos[0] = low ? 0 : kFocusLastPosition;
    scanDirection = low ? 1 : -1;
    startAtLowEnd = low ? 1 : 0;
    startAtHighEnd = low ? 0 : 1;
    InitScanAfterJitter(meta, objectTiles, blurMetric, false);
    if (blurJitter) {
      blurMScanStep = LensSteps(meta).medium;
    }
    EndJitter();
    return false;
  }
  jitterPos[1] = static_cast<int16_t>(pos + jitterStep * direction);
  jitterPos[2] = static_cast<int16_t>(third);
  return true;
}

void CAFAFE::ClearJitterSlopes() {
  std::fill(std::begin(jitterSlopeA), std::end(jitterSlopeA), 0.0);
  std::fill(std::begin(jitterSlopeB), std::end(jitterSlopeB), 0.0);
  std::fill(std::begin(jitterBlurSlopeL1), std::end(jitterBlurSlopeL1), 0.0);
  std::fill(std::begin(jitterBlurSlopeL2), std::end(jitterBlurSlopeL2), 0.0);
  jitterSumNegA = jitterSumPosA = jitterSumNegB = jitterSumPosB = 0.0f;
  jitterBlurSumNegL1 = jitterBlurSumPosL1 = jitterBlurSumNegL2 = jitterBlurSumPosL2 = 0.0f;
}

void CAFAFE::EndJitter() {
  directionDecided = 1;
  jitterPhase = 0;
  oneShotState = kOneShotScanning;
}

// Stores a jitter sample; the blur-curve jitter stores the blur metric's too and runs both step
// rules.
void CAFAFE::StoreJitterSample(int16_t index, bool tensorMode, bool objectTiles, bool blurMetric,
                               sMetaData* meta) {
  UpdateOneShotJitterData(index);
  if (blurMetric) {
    UpdateOneShotJitterBlurMData(index);
  }
  UpdateOneShotScanData(index, tensorMode, objectTiles, meta);
  if (blurMetric) {
    UpdateOneShotBlurMScanData(index);
  }
  UpdateScanPrevMeasurement(index, tensorMode);
  if (blurMetric) {
    const uint32_t k = 4u * static_cast<uint32_t>(index) + blurMObjectSource;
    if (blurMAvgL1 != nullptr && k < kFocusBlurMAvgHistory) {
      blurMTrace.sharpness[1] = blurMAvgL1[k];
      blurMTrace.avgL2[2] = blurMAvgL2[k];
    }
  }
  GetStepSizeFromFocusCurve(index);
  if (blurMetric) {
    GetStepSizeFromBlurMSharpnessCurve(index);
  }
}

// One frame of the jitter: phases 0 to 3, each storing a sample, the last deciding.
void CAFAFE::JitterFrame(sMetaData* meta, int direction, bool tensorMode, bool objectTiles,
                         bool blurMetric, bool hintedScan, bool blurJitter) {
  jitterCurPos = LensPosition(meta);
  directionDecided = 0;
  switch (jitterPhase) {
    case 0:
      if (!StartJitter(meta, direction, objectTiles, blurMetric, hintedScan, blurJitter)) {
        return;
      }
      StoreJitterSample(0, tensorMode, objectTiles, blurJitter, meta);
      jitterTargetPos = static_cast<uint16_t>(jitterPos[0]);
      jitterPhase = 1;
      return;
    case 1:
      // The lens has now settled at the first position.
      StoreJitterSample(0, tensorMode, objectTiles, blurJitter, meta);
      jitterTargetPos = static_cast<uint16_t>(jitterPos[1]);
      jitterPhase = 2;
      return;
    case 2:
      if (blurJitter && !BlurSampleMayGoOn(meta)) {
        return;
      }
      StoreJitterSample(1, tensorMode, objectTiles, blurJitter, meta);
      jitterTargetPos = static_cast<uint16_t>(jitterPos[2]);
      jitterPhase = 3;
      return;
    default:
      if (blurJitter && !BlurSampleMayGoOn(meta)) {
        return;
      }
      StoreJitterSample(2, tensorMode, objectTiles, blurJitter, meta);
      DecideDirection(meta, objectTiles, blurMetric, hintedScan, blurJitter);
      return;
  }
}

// The blur-curve jitter and peak tracking wait for a blur-metric sample taken where the lens now
// stands, but no longer than a scan waits for one: after a second they go on with the frame.
bool CAFAFE::BlurSampleMayGoOn(const sMetaData* meta) {
  if (BlurSampleHere(meta)) {
    blurMWaitIndex = -1;
    return true;
  }
  if (blurMWaitIndex == -1) {
    blurMSyncStartTime = IspTimeCodeGet();
    blurMSyncEndTime = 0;
    blurMSyncDurationUs = 0;
    blurMWaitIndex = static_cast<int16_t>(jitterPhase);
    return false;
  }
  blurMSyncEndTime = IspTimeCodeGet();
  uint64_t start = 0, end = 0;
  uint32_t us = 0;
  GetAFScanBlurmSyncTimes(&start, &end, &us);
  if (us <= kBlurSampleWaitUs) {
    return false;
  }
  blurMSyncLost = 1;
  blurMWaitIndex = -1;
  return true;
}

bool CAFAFE::BlurSampleHere(const sMetaData* meta) const {
  return blurMStats != nullptr &&
         blurMStats->lensPosition == static_cast<uint16_t>(LensPosition(meta));
}

void CAFAFE::GetScanDirectionFromFocusCurve(sMetaData* meta, uint32_t directionHint,
                                            bool tensorMode, bool objectTiles, bool blurMetric,
                                            bool hintedScan) {
  int direction = LensPosition(meta) <= kJitterTurnPosition ? 1 : -1;
  if (directionHint == 1) {
    direction = 1;
  } else if (directionHint == 2) {
    direction = -1;
  }
  JitterFrame(meta, direction, tensorMode, objectTiles, blurMetric, hintedScan, false);
}

void CAFAFE::GetScanDirectionFromBlurCurve(sMetaData* meta, uint32_t, bool tensorMode,
                                           bool objectTiles, bool blurMetric, bool hintedScan) {
  SetBlurMObjectIdForAf();
  const int direction = LensPosition(meta) <= kJitterTurnPosition ? 1 : -1;
  JitterFrame(meta, direction, tensorMode, objectTiles, blurMetric, hintedScan, true);
}

// The jitter's verdict: do the windows' (and the blur tiles') slopes fall or rise?
void CAFAFE::DecideDirection(sMetaData* meta, bool objectTiles, bool blurMetric, bool hintedScan,
                             bool blurJitter) {
  const double g = jitterStep;
  if (blurJitter) {
    // The windows count by the blur-metric object: the centre pattern, the face window, or evenly.
    for (unsigned i = 0; i < kFocusWindows; ++i) {
      float w = 1.0f;
      if (blurMObjectSource == 0) {
        w = kCentreWeights[i];
      } else if (blurMObjectSource == 1) {
        w = i == 0 ? 16.0f : 1.0f;
      }
      jitterWeightA[i] = jitterWeightB[i] = w;
    }
  }
  JitterWindowSums(g);
  bool falling = jitterSumNegA > jitterSumPosA || jitterSumNegB > jitterSumPosB;
  bool rising = !falling && (jitterSumNegA < jitterSumPosA || jitterSumNegB < jitterSumPosB);
  if (blurJitter) {
    BlurJitterSums();
    const bool blurFalling =
        jitterBlurSumPosL1 < jitterBlurSumNegL1 || jitterBlurSumNegL2 > jitterBlurSumPosL2;
    const bool blurRising =
        jitterBlurSumNegL1 < jitterBlurSumPosL1 || jitterBlurSumNegL2 < jitterBlurSumPosL2;
    const bool focusFalling = falling;
    const bool focusRising = rising;
    falling = focusFalling && blurFalling;
    rising = !falling && focusRising && blurRising;
  }

  const int p = LensPosition(meta);
  const int s = scanStep;
  const bool up = jitterDirection > 0;
  startAtLowEnd = startAtHighEnd = 0;
  continueFromJitter = continueFromJitterB = 0;
  const auto low = [&](bool atEnd, int otherwise) {
    scanDirection = static_cast<int16_t>(atEnd ? 1 : otherwise);
    startAtLowEnd = atEnd ? 1 : 0;
    return atEnd;
  };
  const auto high = [&](bool atEnd, int otherwise) {
    scanDirection = static_cast<int16_t>(atEnd ? -1 : otherwise);
    startAtHighEnd = atEnd ? 1 : 0;
    return atEnd;
  };
  if (falling) {
    // The focus got worse along the jitter: the scan turns against it.
    if (up) {
      low(p < 3 * s, -1);
    } else {
      high(p > 255 - 3 * s, 1);
    }
  } else if (rising) {
    // It got better: the scan goes on from the jitter's positions.
    const bool atEnd = up ? high(p > 255 - 3 * s, 1) : low(p < 3 * s, -1);
    continueFromJitter = atEnd ? 0 : 1;
  } else if (p < 127) {
    low(true, 1);
  } else {
    high(true, -1);
  }
  InitScanAfterJitter(meta, objectTiles, blurMetric, hintedScan);
  EndJitter();
}

// The windows' votes over the three jitter samples `spacing` apart: a window whose normalised
// slope falls adds its weight to the falling sum, any other to the rising sum, for filter 2 (A)
// and filter 3 (B) apart.
void CAFAFE::JitterWindowSums(double spacing) {
  const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
  jitterSumNegA = jitterSumPosA = jitterSumNegB = jitterSumPosB = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    const auto a = [&](unsigned buffer, uint32_t sample) {
      return static_cast<double>(JitterHistoryScore(buffer, sample, i));
    };
    jitterSlopeA[i] = JitterSlope(a(3, 0), a(3, 1), a(3, 2), spacing);
    jitterSlopeB[i] = JitterSlope(a(4, 0), a(4, 1), a(4, 2), spacing);
    (jitterSlopeA[i] < 0 ? jitterSumNegA : jitterSumPosA) += jitterWeightA[i];
    (jitterSlopeB[i] < 0 ? jitterSumNegB : jitterSumPosB) += jitterWeightB[i];
  }
}

// Adds the blur-metric tiles of one object kind to the L1 (weight A) and L2 (weight B) votes of
// the jitter samples, their weights and slopes from index `firstWeight` on. Returns the index after
// the last tile taken; sixteen at most are.
uint32_t CAFAFE::AddBlurTileVotes(unsigned object, uint32_t firstWeight, double spacing) {
  const uint32_t tiles = BlurMObjectTiles(object);
  if (jitterBlurMTileHistory[0] == nullptr || jitterBlurMTileHistory[1] == nullptr) {
    return firstWeight;
  }
  uint32_t k = firstWeight;
  for (uint32_t t = 0; t < tiles && k < kFocusWindows; ++t, ++k) {
    const auto v = [&](unsigned metric, uint32_t sample) {
      return jitterBlurMTileHistory[metric][kFocusTileHistoryStride * sample + 4 * t + object];
    };
    jitterBlurSlopeL1[k] = JitterSlope(v(0, 0), v(0, 1), v(0, 2), spacing);
    jitterBlurSlopeL2[k] = JitterSlope(v(1, 0), v(1, 1), v(1, 2), spacing);
    (jitterBlurSlopeL1[k] < 0 ? jitterBlurSumNegL1 : jitterBlurSumPosL1) += jitterWeightA[k];
    (jitterBlurSlopeL2[k] < 0 ? jitterBlurSumNegL2 : jitterBlurSumPosL2) += jitterWeightB[k];
  }
  return k;
}

// The blur-metric tiles' votes of the jitter, weighted by where in the object each tile lies.
void CAFAFE::BlurJitterSums() {
  jitterBlurSumNegL1 = jitterBlurSumPosL1 = jitterBlurSumNegL2 = jitterBlurSumPosL2 = 0.0f;
  const unsigned object = blurMObjectSource;
  const uint32_t tiles = BlurMObjectTiles(object);
  if (tiles == 0 || jitterBlurMTileHistory[0] == nullptr) {
    return;
  }
  for (uint32_t t = 0; t < tiles; ++t) {
    const float w = object == 0 ? kCentreWeights[t] : object == 1 ? kFaceTileWeights[t] : 1.0f;
    jitterWeightA[t] = jitterWeightB[t] = w;
  }
  AddBlurTileVotes(object, 0, jitterStep);
}

void CAFAFE::ApplyMatrixOverride() {
  // A downward scan from high in the range: the positions of the better half decide.
  matrixParams.qualityPercentile = 75;
  matrixParams.qualityThreshold = 20000.0f;
  matrixParams.bestPosSelectMode = kTensorBestPosMedian;
  matrixParams.selectPercentile = 50;
}

void CAFAFE::InitScanAfterJitter(sMetaData* meta, bool objectTiles, bool blurMetric,
                                 bool hintedScan) {
  const sLensSteps steps = LensSteps(meta);
  const int p = LensPosition(meta);
  const int16_t farStep = matrixParams.mediumStepSelect != 0 ? steps.medium : steps.coarse;
  const bool overrideHere = scanDirection == -1 && (oneShotFlag != 0 ? p >= 79 : p >= 100);
  if (startAtLowEnd != 0) {
    scanPos[0] = hintedScan ? ClampPosition(steps.reference - kHintedStart) : 0;
    scanStep = hintedScan ? kHintedStep : steps.fine;
  } else if (startAtHighEnd != 0) {
    scanPos[0] = hintedScan ? ClampPosition(steps.reference + kHintedStart) : kFocusLastPosition;
    scanStep = hintedScan ? kHintedStep : farStep;
    if (!hintedScan && scanDirection == -1) {
      ApplyMatrixOverride();
    }
  } else if (continueFromJitter != 0) {
    // The three jitter samples are the scan's first three.
    for (unsigned k = 0; k < kJitterPositions; ++k) {
      scanPos[k] = historyPos[k] = ClampPosition(jitterPos[k]);
    }
    skipNextUpdate = 1;
    scanPos[3] = ClampPosition(jitterPos[2] + scanStep * scanDirection);
    curScanPositionIndex = reportScanPositionIndex = 2;
    historyCount = kJitterPositions;
    if (overrideHere) {
      ApplyMatrixOverride();
    }
  } else {
    scanPos[0] = ClampPosition(jitterPos[2]);
    scanStep = p < 128 ? steps.fine : farStep;
    if (overrideHere) {
      ApplyMatrixOverride();
    }
  }
  if (continueFromJitter == 0) {
    ClearFirstPositions(objectTiles, blurMetric);
  }
  preMeasurement = 0;
  std::fill(std::begin(filterPreMeasurement), std::end(filterPreMeasurement), 0);
  ClearFocusStepTrace();
}

void CAFAFE::ClearFocusStepTrace() {
  std::fill(std::begin(stepPos), std::end(stepPos), 0);
  stepPosDiff[0] = stepPosDiff[1] = 20;
  std::fill(std::begin(stepScoreA), std::end(stepScoreA), 0);
  std::fill(std::begin(stepScoreB), std::end(stepScoreB), 0);
  for (double* v : {stepSlopeA, stepSlopeB, stepCurvA, stepCurvB}) {
    v[0] = v[1] = 0.0;
  }
  nearPeak = peakPassed = 0;
  stepScoreBNow = stepScoreBPrev = stepScoreBMax = stepScoreBDelta = 0;
}

// Positions 0 to 2 held the jitter's samples: a scan that does not continue from them starts clean.
void CAFAFE::ClearFirstPositions(bool objectTiles, bool blurMetric) {
  skipNextUpdate = 0;
  const uint32_t entries = kJitterPositions * std::min<uint32_t>(numValidWindows, kFocusWindows);
  for (unsigned k = 0; k < kJitterPositions; ++k) {
    weightedScoreHistory[k] = 0;
    score[k] = 0;
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      filterScore.score[f][k] = 0;
      filterWeightedScoreHistory[f][k] = 0;
    }
  }
  if (windowScoreHistory != nullptr) {
    std::fill_n(windowScoreHistory, entries, 0);
  }
  if (HistoryExists()) {
    for (uint64_t* h : filterWindowScoreHistory.filter) {
      std::fill_n(h, entries, 0);
    }
    for (uint32_t* h : objectScoreHistory) {
      std::fill_n(h, entries, 0);
    }
    if (objectTiles && ObjectPresent(0)) {
      const uint32_t tiles = ObjectTiles(0);
      for (uint64_t* h : tileScoreHistory.filter) {
        for (unsigned k = 0; k < kJitterPositions; ++k) {
          for (uint32_t t = 0; t < tiles; ++t) {
            h[kFocusTileHistoryStride * k + 4 * t] = 0;
          }
        }
      }
    }
  }
  if (blurMetric) {
    InitScanAfterJitterBlurM();
    blurMTrace = {};
  }
}

void CAFAFE::InitScanAfterJitterBlurM() {
  if (!HistoryExists() || !BlurMSlotValid()) {
    return;
  }
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  double* const averages[4] = {blurMAvgL1, blurMAvgL2, blurMAvgConf, blurMAvgExtent};
  for (unsigned o = 0; o < kFocusObjects; ++o) {
    if (slot.enabled[o] != 1) {
      continue;
    }
    const uint32_t tiles = BlurMObjectTiles(o);
    for (unsigned k = 0; k < kJitterPositions; ++k) {
      for (unsigned m = 0; m < 4; ++m) {
        for (uint32_t t = 0; t < tiles; ++t) {
          blurMTileScoreHistory.metric[m][kFocusTileHistoryStride * k + 4 * t + o] = 0.0;
        }
        averages[m][4 * k + o] = 0.0;
      }
    }
  }
}

bool CAFAFE::ObjectPresent(unsigned object) const {
  if (!StatsReader().Valid() || object >= kFocusObjects) {
    return false;
  }
  const uint32_t present[kFocusObjects] = {stats->denseAFValid, stats->denseAFFaceValid,
                                           stats->afGridValid, stats->denseAFOtherValid};
  return present[object] == 1;
}

uint32_t CAFAFE::ObjectTiles(unsigned object) const {
  if (!StatsReader().Valid() || object >= kFocusObjects) {
    return 0;
  }
  return std::min<uint32_t>(stats->regionCellCount[object], kFocusObjectTiles);
}

void CAFAFE::StoreGravity(int16_t index) {
  const CMotionService* motion = CMotionService::instance;
  if (motion == nullptr || curScanPositionIndex > 64 || index < 0 ||
      index >= static_cast<int16_t>(kFocusGravitySamples)) {
    return;
  }
  _sVector3d gravity = {};
  if (motion->GetGravityByTs(0, &gravity, false) == 0) {
    gravityX[index] = gravity.x;
    gravityY[index] = gravity.y;
    gravityZ[index] = gravity.z;
  }
}

void CAFAFE::UpdateOneShotScanData(int16_t index, bool tensorMode, bool objectTiles,
                                   sMetaData* meta) {
  if (index < 0 || index >= static_cast<int16_t>(kFocusScanPositions)) {
    return;
  }
  const auto i = static_cast<uint32_t>(index);
  scanFrameId[i] = meta != nullptr ? meta->frameCount : 0;
  StoreGravity(index);
  // The score that this frame contributes: the slave window's, the separate windows' while phase
  // detection runs, the designated window's, or the weighted score.
  const uint64_t* perFilter = filterWeightedAFScore;
  if (slaveWindowID != -1) {
    score[i] = slaveScore;
    perFilter = slaveFilterAverages;
  } else if (secondaryWindowDesc != 0 && pdafState != 0) {
    score[i] = separateWindowMeanScore;
    perFilter = filterSeparateWindowScore;
  } else if (singleWindowDesc != 0) {
    score[i] = objectWindowScore;
    perFilter = objectWindowFilterAverages;
  } else {
    score[i] = weightedAFScore;
  }
  if (tensorMode) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      filterScore.score[f][i] = perFilter[f];
    }
  }
  const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
  unsigned windowOf[kFocusWindows] = {};
  for (unsigned k = 0, j = 0; k < kFocusWindows && j < n; ++k) {
    if (windowValid[k] != 0) {
      windowOf[j++] = k;
    }
  }
  for (uint32_t w = 0; w < n; ++w) {
    const uint64_t at = uint64_t{i} * n + w;
    if (at >= kFocusWindowHistory) {
      break;
    }
    if (windowScoreHistory != nullptr) {
      windowScoreHistory[at] = windowScore[w];
    }
    if (tensorMode && HistoryExists()) {
      for (unsigned f = 0; f < kFocusFilters; ++f) {
        filterWindowScoreHistory.filter[f][at] = filterWindowScore[f][w];
      }
      // Each window's four auxiliary values, one history an object.
      for (unsigned o = 0; o < kFocusObjects; ++o) {
        objectScoreHistory[o][at] = windowAuxValues[windowOf[w]][o];
      }
    }
  }
  if (objectTiles) {
    for (uint16_t o = 0; o < kFocusObjects; ++o) {
      if (ObjectPresent(o)) {
        StoreAFScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(i));
      }
    }
  }
}

void CAFAFE::UpdateOneShotBlurMScanData(int16_t index) {
  StoreGravity(index);
  if (index < 0 || index >= static_cast<int16_t>(kFocusScanPositions) || !BlurMSlotValid()) {
    return;
  }
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  for (uint16_t o = 0; o < kFocusObjects; ++o) {
    if (slot.enabled[o] == 1) {
      StoreBlurMScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(index));
    }
  }
  blurMFrameId[index] = blurMStats->frameNumber;
  blurMScanPos[index] = blurMStats->lensPosition;
}

void CAFAFE::UpdateOneShotJitterData(int16_t index) {
  const uint32_t n = std::min<uint32_t>(numValidWindows, kFocusWindows);
  if (index < 0 || jitterWindowHistory[3] == nullptr) {
    return;
  }
  for (uint32_t w = 0; w < n; ++w) {
    const uint64_t at = uint64_t(index) * n + w;
    if (at < kFocusJitterWindowHistory) {
      jitterWindowHistory[3][at] = filterWindowScore[2][w];
      jitterWindowHistory[4][at] = filterWindowScore[3][w];
    }
  }
}

void CAFAFE::UpdateOneShotJitterBlurMData(int16_t index) {
  if (index < 0 || !BlurMSlotValid()) {
    return;
  }
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  for (uint16_t o = 0; o < kFocusObjects; ++o) {
    if (slot.enabled[o] == 1) {
      StoreJitterBlurMScoreHistoryPerObjAtSinglePos(o, static_cast<uint16_t>(index));
    }
  }
}

void CAFAFE::UpdateScanPrevMeasurement(int16_t index, bool tensorMode) {
  if (index < 0 || index >= static_cast<int16_t>(kFocusScanPositions)) {
    return;
  }
  preMeasurement = score[index];
  if (tensorMode) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      filterPreMeasurement[f] = filterScore.score[f][index];
    }
  }
}

// Moves a tile or average history entry, or fills it from the frame; `tiles` 0 does nothing.
template <typename T>
void CAFAFE::CopyTileEntries(T* const* to, const T* const* from, unsigned arrays, uint32_t size,
                             uint16_t object, uint32_t toPos, uint32_t fromPos, uint32_t tiles) {
  for (unsigned a = 0; a < arrays; ++a) {
    if (to[a] == nullptr || from[a] == nullptr) {
      return;
    }
    for (uint32_t t = 0; t < tiles; ++t) {
      const uint64_t dst = uint64_t{kFocusTileHistoryStride} * toPos + 4 * t + object;
      const uint64_t src = uint64_t{kFocusTileHistoryStride} * fromPos + 4 * t + object;
      if (dst < size && src < size) {
        to[a][dst] = from[a][src];
      }
    }
  }
}

void CAFAFE::StoreAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  StoreFrameTiles(tileScoreHistory.filter, kFocusTileHistory, object, pos);
}

void CAFAFE::StoreJitterAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  StoreFrameTiles(jitterTileHistory, kFocusWindowHistory, object, pos);
}

void CAFAFE::StoreFrameTiles(uint64_t* const* to, uint32_t size, uint16_t object, uint16_t pos) {
  const uint32_t tiles = ObjectTiles(object);
  for (unsigned f = 0; f < kFocusFilters && object < kFocusObjects; ++f) {
    for (uint32_t t = 0; t < tiles && to[f] != nullptr; ++t) {
      const uint64_t at = uint64_t{kFocusTileHistoryStride} * pos + 4 * t + object;
      if (at < size) {
        to[f][at] = objectTileScores[f][object][t];
      }
    }
  }
}

void CAFAFE::StoreFrameBlurTiles(double* const* to, uint32_t size, double* const* averages,
                                 uint32_t averageSize, uint16_t object, uint16_t pos) {
  if (object >= kFocusObjects) {
    return;
  }
  const uint32_t tiles = BlurMObjectTiles(object);
  for (unsigned m = 0; m < 4; ++m) {
    for (uint32_t t = 0; t < tiles && to[m] != nullptr; ++t) {
      const uint64_t at = uint64_t{kFocusTileHistoryStride} * pos + 4 * t + object;
      if (at < size) {
        to[m][at] = objectBlurMTileScores[m][object][t];
      }
    }
    const uint64_t at = 4 * uint64_t{pos} + object;
    if (tiles != 0 && averages[m] != nullptr && at < averageSize) {
      averages[m][at] = objectBlurMAverages[m][object];
    }
  }
}

void CAFAFE::StoreBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  double* const averages[4] = {blurMAvgL1, blurMAvgL2, blurMAvgConf, blurMAvgExtent};
  StoreFrameBlurTiles(blurMTileScoreHistory.metric, kFocusTileHistory, averages,
                      kFocusBlurMAvgHistory, object, pos);
}

void CAFAFE::StoreJitterBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  StoreFrameBlurTiles(jitterBlurMTileHistory, kFocusWindowHistory, jitterBlurMAvg,
                      kFocusJitterBlurMAvg, object, pos);
}

void CAFAFE::SaveAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  if (object < kFocusObjects) {
    CopyTileEntries(tileScoreHistory.filter, tileScoreHistory.filter, kFocusFilters,
                    kFocusTileHistory, object, pos, pos + 1u, ObjectTiles(object));
  }
}

void CAFAFE::SaveJitterAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  if (object < kFocusObjects) {
    // The jitter history is the smaller: both are read within it.
    CopyTileEntries(tileScoreHistory.filter, jitterTileHistory, kFocusFilters, kFocusWindowHistory,
                    object, pos, pos, ObjectTiles(object));
  }
}

void CAFAFE::SaveBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  if (object >= kFocusObjects) {
    return;
  }
  const uint32_t tiles = BlurMObjectTiles(object);
  CopyTileEntries(blurMTileScoreHistory.metric, blurMTileScoreHistory.metric, 4, kFocusTileHistory,
                  object, pos, pos + 1u, tiles);
  double* const averages[4] = {blurMAvgL1, blurMAvgL2, blurMAvgConf, blurMAvgExtent};
  const uint64_t to = 4 * uint64_t{pos} + object;
  for (double* a : averages) {
    if (tiles != 0 && a != nullptr && to + 4 < kFocusBlurMAvgHistory) {
      a[to] = a[to + 4];
    }
  }
}

void CAFAFE::SaveJitterBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos) {
  if (object >= kFocusObjects) {
    return;
  }
  const uint32_t tiles = BlurMObjectTiles(object);
  CopyTileEntries(blurMTileScoreHistory.metric, jitterBlurMTileHistory, 4, kFocusWindowHistory,
                  object, pos, pos, tiles);
  double* const averages[4] = {blurMAvgL1, blurMAvgL2, blurMAvgConf, blurMAvgExtent};
  const uint64_t at = 4 * uint64_t{pos} + object;
  for (unsigned m = 0; m < 4; ++m) {
    if (tiles != 0 && averages[m] != nullptr && jitterBlurMAvg[m] != nullptr &&
        at < kFocusJitterBlurMAvg) {
      averages[m][at] = jitterBlurMAvg[m][at];
    }
  }
}

void CAFAFE::decideAFTile4FD(bool objectTiles) {
  useObjectTiles = 0;
  if (!objectTiles || !ObjectPresent(1) || ObjectTiles(1) == 0 ||
      singleWindowIndex >= kFocusWindows) {
    return;
  }
  // The face window must be large against one focus tile: its diagonal at least 10.8 tiles'.
  const uint32_t size = stats->afWindowSize[singleWindowIndex];
  const float w = PackedWidth(size);
  const float h = PackedHeight(size);
  const float tw = static_cast<float>(stats->afGridTileWidth);
  const float th = static_cast<float>(stats->afGridTileHeight);
  useObjectTiles = std::sqrt(w * w + h * h) >= std::sqrt(tw * tw + th * th) * 12.0f * 0.9f ? 1 : 0;
}

}  // namespace irisk

// One-shot focus, one frame at a time: the scan sends the lens through a list of positions (or
// plans them frame by frame), scores each frame where it was taken, and at the end picks the
// in-focus position from the curve. A frame whose measurement is not there yet (a lens still
// moving, a blur-metric sample of another position) ends the call early and the same position is
// scored again on the next frame.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// How long a scan waits for the blur-metric sample of a position, µs.
constexpr uint32_t kBlurSyncLimitUs = 1000000;
// Adaptive scans write the following slot, so they may do so just from an index below this one.
constexpr uint16_t kLastIndex = kFocusScanPositions - 1;
constexpr char kDashes[] = "----------------------------------------\n";

// Position 0 is treated as no usable result, even though the lens range begins there.
bool Usable(uint16_t position) { return position >= 1 && position <= kFocusLastPosition; }

}  // namespace

// Leaves the request in oneShotState; the next ProcessSingleAF sees it, takes the region snapshot
// and chooses the first state.
void CAFAFE::SingleAF(bool restartOnRegionChange, bool, bool, bool) {
  oneShotState = kOneShotRequested;
  oneShotFlag = restartOnRegionChange ? 1 : 0;
  StartSingleAF(false, false, false);
}

// Resets the per-scan state but does not touch oneShotState, so callers can set the state before
// calling. The position list in scanPos is left alone too, as the scan is about to walk it.
void CAFAFE::StartSingleAF(bool, bool, bool) {
  scanStartTime = IspTimeCodeGet();
  scanActive = 1;
  // With no index set, the next processed frame is taken as the one before the scan: it is not
  // scored and the lens then goes to position 0 of the list.
  curScanPositionIndex = reportScanPositionIndex = kFocusNoIndex;
  blurMWaitIndex = -1;
  blurMSyncStartTime = blurMSyncEndTime = 0;
  blurMSyncDurationUs = 0;
  // A new scan has lost no blur-metric sample yet.
  blurMSyncLost = blurMEndSyncLost = blurMPositionMismatch = blurMUnusable = 0;

  minStep = 20;
  midStep = 40;
  maxStep = 60;
  stepIncrement = 5;
  scanDirection = 1;
  scanStep = 20;
  blurMScanStep = 20;
  blurMStepConstA = 25;
  blurMStepConstB = 13;
  stepHoldLimit = 2;
  stepHoldCount = 0;
  slowingDown = 0;
  jitterStep = 20;
  jitterDirection = 1;
  jitterPhase = 0;
  directionDecided = startAtLowEnd = startAtHighEnd = 0;
  continueFromJitter = continueFromJitterB = skipNextUpdate = 0;
  ClearJitterSlopes();
  ClearFocusStepTrace();
  blurMTrace = {};

  peakMeasurement = preMeasurement = 0;
  peakIndex = 0;
  dropCount = 0;
  earlyOutThreshold = 0;
  std::fill(std::begin(filterDropCount), std::end(filterDropCount), 0);
  std::fill(std::begin(filterEarlyOutThreshold), std::end(filterEarlyOutThreshold), 0);
  std::fill(std::begin(filterPeakMeasurement), std::end(filterPeakMeasurement), 0);
  std::fill(std::begin(filterPreMeasurement), std::end(filterPreMeasurement), 0);
  std::fill(std::begin(filterPeakIndex), std::end(filterPeakIndex), 0);
  std::fill(std::begin(filterPeakPos), std::end(filterPeakPos), 0);
  blurDropCountL1 = blurDropCountL2 = 0;
  std::fill(std::begin(score), std::end(score), 0);
  filterScore = {};
  std::fill(std::begin(historyPos), std::end(historyPos), 0);
  historyCount = 0;
  std::fill(std::begin(weightedScoreHistory), std::end(weightedScoreHistory), 0);
  if (windowScoreHistory != nullptr) {
    std::fill_n(windowScoreHistory, kFocusWindowHistory, 0);
  }
  std::fill(std::begin(blurMScanPos), std::end(blurMScanPos), 0);
  if (historyBuffersAllocated != 0) {
    ClearHistory();
  }

  // The other focus modes are dropped, since a one-shot scan takes over the lens.
  peakTrackingState = kPeakTrackingIdle;
  pdafState = 0;
  pdafFocusing = 0;
  manualState = kPositionIdle;
  followState = kPositionIdle;
}

// The first state of a search: direction finding (the jitter, or a blur-metric scan) or the list.
void CAFAFE::ChooseFirstState(bool adaptiveScan, bool jitterStart, bool blurMetric,
                              bool fixedListScan, uint16_t lux) {
  // The jitter needs enough light, measured against scanLevelLimit. The blur-metric route has no
  // such condition but gives way to a fixed list.
  if ((adaptiveScan && jitterStart && lux >= matrixParams.scanLevelLimit) ||
      (blurMetric && !fixedListScan)) {
    // A blur-metric scan without adaptive jitter also gets this state, yet ProcessSingleAF skips
    // the direction search for it and walks the list in this state.
    oneShotState = kOneShotDirectionFinding;
    jitterPhase = 0;
  } else {
    oneShotState = kOneShotScanning;
    // Replaces the configured percentile in matrixParams, so it stays in force after the scan. The
    // direction-finding branch leaves the present values alone.
    matrixParams.selectPercentile = fixedListScan ? 66 : 75;
    matrixParams.qualityPercentile = 75;
  }
}

void CAFAFE::RestartSingleAF(bool restartOnRegionChange, bool, bool adaptiveScan, bool jitterStart,
                             bool blurMetric, bool fixedListScan, uint16_t lux) {
  ChooseFirstState(adaptiveScan, jitterStart, blurMetric, fixedListScan, lux);
  oneShotFlag = restartOnRegionChange ? 1 : 0;
  StartSingleAF(false, false, false);
}

CAFAFE::sRoiSnapshot CAFAFE::CurrentRoi() const {
  return {singleWindowDesc, {singleWindowExtent[0], singleWindowExtent[1]}, singleWindowIndex};
}

// A single window gives 2. Type 1 needs the multi-window mode, no slave window and a non-zero
// weight on every window; one zero weight turns it into 0.
uint32_t CAFAFE::GetSingleAFRoiType() {
  bool allWeighted = true;
  for (uint8_t w : windowWeight) {
    allWeighted = allWeighted && w != 0;
  }
  uint32_t type = 0;
  if (singleWindowDesc != 0) {
    type = 2;
  } else if (focusMode == 1 && slaveWindowID == -1 && allWeighted) {
    type = 1;
  }
  singleAFRoiType = static_cast<int32_t>(type);
  return type;
}

bool CAFAFE::MultiWindowCase() const {
  return focusMode == 1 && slaveWindowID == -1 && singleWindowDesc == 0;
}

// Handles one frame. The position requested by the previous call is scored now, and the next one
// is prepared. Example: the first call scores nothing and sets the report index to 0, the second
// scores index 0 and sets it to 1. An early return leaves the index, so the same position is
// measured again.
void CAFAFE::ProcessSingleAF(bool tensorMode, bool zarvoMode, bool adaptiveScan, bool jitterStart,
                             bool objectTiles, bool blurMetric, bool hintedScan, bool fixedListScan,
                             sMetaData* meta, uint32_t directionHint) {
  if (historyBuffersAllocated == 0 || !HistoryExists()) {
    // Without the history buffers only the plain list scan runs.
    tensorMode = zarvoMode = adaptiveScan = jitterStart = objectTiles = blurMetric = false;
    fixedListScan = false;
  }
  if (fixedListScan) {
    adaptiveScan = jitterStart = false;
  }
  // Built after the narrowing above, so later steps see the reduced set of modes and not the
  // arguments as passed.
  sScanFlags flags{tensorMode,  zarvoMode,  adaptiveScan, jitterStart,
                   objectTiles, blurMetric, hintedScan,   fixedListScan};
  const uint16_t lux = meta != nullptr ? meta->ae.luxLevel : 0;

  if (oneShotState == kOneShotRequested) {
    roiSnapshot = CurrentRoi();
    roiRestarted = 0;
    matrixModeWindowID = -1;
    ChooseFirstState(adaptiveScan, jitterStart, blurMetric, fixedListScan, lux);
  } else {
    const sRoiSnapshot now = CurrentRoi();
    const bool changed = now.desc != roiSnapshot.desc || now.extent[0] != roiSnapshot.extent[0] ||
                         now.extent[1] != roiSnapshot.extent[1] || now.index != roiSnapshot.index;
    // roiRestarted limits this to one restart per request; it is cleared when a new request is
    // taken up. Without it, a region that keeps moving would prevent the scan from finishing.
    if (oneShotFlag != 0 && roiRestarted == 0 && changed) {
      // The focus region moved: the search starts over, once.
      roiSnapshot = now;
      roiRestarted = 1;
      RestartSingleAF(true, tensorMode, adaptiveScan, jitterStart, blurMetric, fixedListScan, lux);
    }
    // The state was set at the end of an earlier call, so the recorded score is from a frame after
    // the search picked its position. A restart just above changes the state and cancels the
    // recording.
    if (oneShotState == kOneShotScanFinished) {
      RecordFinalScore(tensorMode);
    }
  }
  if (scanActive == 0) {
    return;
  }
  if (adaptiveScan && jitterStart && oneShotState == kOneShotDirectionFinding) {
    if (blurMetric) {
      GetScanDirectionFromBlurCurve(meta, directionHint, tensorMode, objectTiles, true, hintedScan);
    } else {
      GetScanDirectionFromFocusCurve(meta, directionHint, tensorMode, objectTiles, false,
                                     hintedScan);
    }
    // The direction search hands over by setting the scanning state. Until then the list must not
    // advance.
    if (oneShotState != kOneShotScanning) {
      return;
    }
  }
  curScanPositionIndex = reportScanPositionIndex;
  const uint16_t i = curScanPositionIndex;
  if (i == kFocusNoIndex) {
    FirstScanFrame(flags, meta);
  } else if (!ScoreScanFrame(flags, meta, i)) {
    return;
  }
  AdvanceScan(flags, i);
  if (oneShotState == kOneShotScanFinished) {
    DumpScan(flags);
  }
}

// Keeps the slave window's score if one is set, otherwise the weighted score. The reported state
// lasts until GetMetaData turns it into idle.
void CAFAFE::RecordFinalScore(bool tensorMode) {
  const bool slave = slaveWindowID != -1;
  finalScore = slave ? slaveScore : weightedAFScore;
  if (tensorMode) {
    std::copy_n(slave ? slaveFilterAverages : filterWeightedAFScore, kFocusFilters,
                finalFilterScore);
  }
  oneShotState = kOneShotReported;
  finalPosition = static_cast<int16_t>(bestScanPos);
  scanEndTime = IspTimeCodeGet();
}

void CAFAFE::FirstScanFrame(const sScanFlags& f, sMetaData* meta) {
  if (!(f.tensor && f.adaptive) || directionDecided != 0) {
    return;
  }
  // Two equal positions leave the direction as it was.
  if (scanPos[1] > scanPos[0]) {
    scanDirection = 1;
  } else if (scanPos[1] < scanPos[0]) {
    scanDirection = -1;
  }
  InitAdaptiveStepSizeParams(meta, 10, f.blur, f.hinted);
  // A start near an end of the range turns the scan away from it.
  const bool low = scanPos[0] == 0 || (scanDirection == -1 && scanPos[0] < 3 * scanStep);
  // With a step of 20 the margin is 60: a scan going up from 200 exceeds 195 and is turned
  // downward, while one going down from 50 is turned upward. Starting at 0 counts as the low end
  // in either direction.
  const bool high = !low && scanDirection == 1 && scanPos[0] > 255 - 3 * scanStep;
  if (low || high) {
    directionDecided = 1;
    scanDirection = low ? 1 : -1;
    startAtLowEnd = low ? 1 : 0;
    startAtHighEnd = high ? 1 : 0;
    blurMScanStep = meta != nullptr ? meta->af.mediumStep : 0;
    InitScanAfterJitter(meta, f.objectTiles, f.blur, f.hinted);
  }
}

// Matches the blur-metric sample to a scanned position. False while the scan must wait for it.
bool CAFAFE::SyncBlurSample(sMetaData* meta, uint16_t i) {
  // Called for its effect on the engine; the returned validity is not used.
  static_cast<void>(decideBlurMDataValid(meta));
  blurMScanIndex = i;
  const uint16_t frameLens = meta != nullptr ? static_cast<uint16_t>(meta->ae.focusPosition) : 0;
  // With no statistics there is nothing to wait for, so the scan goes on as if the sample matched.
  if (blurMStats == nullptr || blurMStats->lensPosition == frameLens) {
    blurMWaitIndex = -1;
    return true;
  }
  for (uint16_t k = 0; k <= i && k < kFocusScanPositions; ++k) {
    if (scanPos[k] == blurMStats->lensPosition) {
      // The sample may lag behind the lens. If index 4 is being scored and the sample was taken at
      // the position of index 2, it is stored under 2. Repeated positions resolve to the first of
      // them.
      blurMScanIndex = k;
      blurMWaitIndex = -1;
      return true;
    }
  }
  // A sample of a position not yet scanned: wait for the right one, for a second at most.
  if (blurMWaitIndex == -1) {
    // The first frame of a wait starts the clock with a zero duration, so it always reaches the
    // return of false below.
    blurMSyncStartTime = IspTimeCodeGet();
    blurMSyncEndTime = 0;
    blurMSyncDurationUs = 0;
    blurMWaitIndex = static_cast<int16_t>(i);
  } else {
    blurMSyncEndTime = IspTimeCodeGet();
    uint64_t start = 0, end = 0;
    uint32_t us = 0;
    GetAFScanBlurmSyncTimes(&start, &end, &us);
  }
  if (blurMSyncDurationUs <= kBlurSyncLimitUs) {
    return false;
  }
  // blurMWaitIndex stays set, so until a sample matches, later frames measure from the same start
  // and pass through here without a fresh wait.
  blurMSyncLost = 1;
  return true;
}

// Scores the frame taken at index i. False when the call ends here (a blur-metric wait).
bool CAFAFE::ScoreScanFrame(const sScanFlags& f, sMetaData* meta, uint16_t i) {
  if (f.blur && !SyncBlurSample(meta, i)) {
    return false;
  }
  // After a jitter start one frame must not be stored again. The flag is tested here and once more
  // below, where it is cleared, so clearing it earlier would break the second test.
  if (!(f.adaptive && f.jitter && skipNextUpdate != 0)) {
    UpdateOneShotScanData(static_cast<int16_t>(i), f.tensor, f.objectTiles, meta);
    if (f.blur) {
      // Stored under the index found by SyncBlurSample, which can be earlier than i.
      UpdateOneShotBlurMScanData(static_cast<int16_t>(blurMScanIndex));
    }
  }
  // Comes after the update because the peak test reads the score and histories just written for
  // this frame.
  const bool earlyOut = PeakAndEarlyOut(f, i);
  bool ended = false;
  if (f.adaptive) {
    if (f.jitter && skipNextUpdate != 0) {
      skipNextUpdate = 0;
    } else {
      GetStepSizeFromFocusCurve(static_cast<int16_t>(i));
      // Scanning downward at or below the fifth table entry, the step is replaced by the medium
      // step, overriding the one just derived from the curve.
      if (meta != nullptr && scanDirection == -1 && !f.hinted &&
          meta->ae.focusPosition <= matrixParams.searchTable[4]) {
        scanStep = meta->af.mediumStep;
      }
    }
    UpdateScanPrevMeasurement(static_cast<int16_t>(i), f.tensor);
    // An adaptive scan has no fixed length, so it stops at the end of the range it is heading for,
    // or by early-out from the sixth sample on. The zarvo mode ignores the early-out because its
    // search reads a different curve.
    ended = (i > 4 && earlyOut && !f.zarvo) || (scanPos[i] == 0 && scanDirection == -1) ||
            (scanPos[i] == kFocusLastPosition && scanDirection == 1);
  } else {
    UpdateScanPrevMeasurement(static_cast<int16_t>(i), f.tensor);
    // With 8 positions the scan ends on index 7 at the latest.
    ended = (earlyOut && !f.zarvo) || i + 1 >= numScanPositions;
  }
  // The lists hold 256 positions: a scan that reaches the last ends as if its list were done. A
  // scan that already ended and only waits for its last blur-metric sample stays ended, whatever
  // the score of the frame taken there again says.
  ended = ended || i >= kLastIndex || oneShotState == kOneShotWaitLastBlurM;
  if (ended) {
    EndScan(f, i);
  }
  return true;
}

bool CAFAFE::PeakAndEarlyOut(const sScanFlags& f, uint16_t i) {
  const uint32_t n = numValidWindows;
  if (!MultiWindowCase()) {
    if (score[i] > peakMeasurement) {
      peakMeasurement = score[i];
      peakIndex = i;
      bestScanPos = scanPos[i];
      // The ratio is in 64ths: score 6400 with ratio 48 gives 4800. Shifting first keeps the
      // product small at the cost of the score's low six bits.
      earlyOutThreshold = (score[i] >> 6) * earlyOutRatio;
    }
    if (f.tensor) {
      UpdateWeightedSumModeDataPerFilter();
    }
    if (earlyOutEnable == 0 || bestScanPos == 0) {
      return false;
    }
    return f.tensor ? peakPredictTensorEarlyOut(&matrixDebug, f.adaptive, f.objectTiles)
                    : peakPredictEarlyOut();
  }
  // With several windows there is no single running peak. The latest position is a placeholder
  // until FinalPosition searches the histories.
  peakIndex = i;
  bestScanPos = scanPos[i];
  if (f.tensor) {
    return tensorFocusEarlyOut(&filterWindowScoreHistory, n, windowWeight, n, scanPos, i + 1u,
                               &matrixParams, &matrixDebug, f.adaptive, f.objectTiles);
  }
  return matrixFocusEarlyOut(windowScoreHistory, n, windowWeight, n, scanPos, i + 1u,
                             &matrixParams);
}

// Without the blur metric the scan closes at once. With it, the scan may first pass through a
// waiting state, during which this method is called again for the same index.
void CAFAFE::EndScan(const sScanFlags& f, uint16_t i) {
  if (!f.blur) {
    scanActive = 0;
    oneShotState = kOneShotScanFinished;
    FinalPosition(f, i);
    return;
  }
  if (oneShotState != kOneShotWaitLastBlurM) {
    scanActive = 0;
    oneShotState = kOneShotScanFinished;
    if (blurMScanIndex != i) {
      // The last position's blur-metric sample is still to come.
      blurMSyncStartTime = IspTimeCodeGet();
      // Kept active so that ProcessSingleAF does not return early and goes on checking for the
      // missing sample.
      scanActive = 1;
      oneShotState = kOneShotWaitLastBlurM;
      return;
    }
    FinalPosition(f, i);
    return;
  }
  blurMSyncEndTime = IspTimeCodeGet();
  uint64_t start = 0, end = 0;
  uint32_t us = 0;
  GetAFScanBlurmSyncTimes(&start, &end, &us);
  const bool arrived = blurMScanIndex == i;
  if (!arrived && blurMSyncDurationUs <= kBlurSyncLimitUs) {
    return;
  }
  // The limit has passed, so the scan closes without the sample, and EvaluateBlurUsable will then
  // reject the blur metric.
  blurMEndSyncLost = arrived ? blurMEndSyncLost : 1;
  scanActive = 0;
  oneShotState = kOneShotScanFinished;
  FinalPosition(f, i);
}

// The blur curve is usable if each scanned index holds a sample of the same position and no wait
// timed out. A slot still 0 from StartSingleAF counts as a mismatch unless the scan position is 0
// as well.
void CAFAFE::EvaluateBlurUsable(uint16_t i) {
  blurMPositionMismatch = 0;
  for (uint16_t k = 0; k <= i && k < kFocusScanPositions; ++k) {
    blurMPositionMismatch |= blurMScanPos[k] != scanPos[k] ? 1 : 0;
  }
  blurMUnusable = blurMSyncLost != 0 || blurMEndSyncLost != 0 ? 1 : blurMPositionMismatch;
}

// Picks the search by case: several windows, a single window or slave, or none. In the last case
// bestScanPos keeps the running maximum found by PeakAndEarlyOut. A scan of one sample has no
// curve, so its position is taken directly.
void CAFAFE::FinalPosition(const sScanFlags& f, uint16_t i) {
  const uint32_t n = numValidWindows;
  const uint32_t samples = i + 1u;
  bool searched = false;
  if (MultiWindowCase()) {
    if (i == 0) {
      bestScanPos = scanPos[0];
      maxScanAngle = 0.0f;
    } else {
      if (!f.tensor) {
        bestScanPos = matrixFocusLensPosition(windowScoreHistory, n, windowWeight, n, scanPos,
                                              samples, &matrixParams, &matrixDebug);
      } else if (!f.blur) {
        bestScanPos = tensorFocusLensPosition(&filterWindowScoreHistory, n, windowWeight, n,
                                              scanPos, samples, &matrixParams, &matrixDebug,
                                              f.adaptive, f.objectTiles, f.fixedList);
      } else {
        EvaluateBlurUsable(i);
        uint32_t count = BlurMObjectTiles(blurMObjectSource);
        if (count == 0) {
          // No object tiles means no blur curve to search, so the hybrid search is told to ignore
          // the metric and given the ordinary window count.
          blurMUnusable = 1;
          count = n;
        }
        bestScanPos = tensorFocusLensPositionHybrid(
            blurMObjectSource, &blurMTileScoreHistory, &filterWindowScoreHistory, n, windowWeight,
            count, scanPos, samples, &matrixParams, &matrixDebug, f.fixedList, blurMUnusable != 0);
      }
      if (f.adaptive && !Usable(bestScanPos)) {
        bestScanPos = static_cast<uint16_t>(matrixParams.defaultPosition);
        usedOverrideDefaultPosition = 1;
      }
      if (f.zarvo) {
        // Replaces the position found above, but that search has still run, so its debug record
        // and fallback flag remain.
        bestScanPos = zarvoFocusLensPosition(&filterWindowScoreHistory, n, windowWeight, n, scanPos,
                                             samples, &matrixParams, &matrixDebug);
      }
      searched = true;
    }
  } else if (focusMode == 1 || peakPredictionEnabled != 0) {
    finalFallbackUsed = 0;
    if (i == 0) {
      bestScanPos = scanPos[0];
      maxScanAngle = 0.0f;
    } else {
      bestScanPos = f.tensor ? SingleWindowTensorPosition(f, i)
                             : PeakPredict(score, scanPos, static_cast<int>(samples));
      if (f.adaptive && !Usable(bestScanPos)) {
        bestScanPos = static_cast<uint16_t>(matrixParams.defaultPosition);
        usedOverrideDefaultPosition = 1;
        finalFallbackUsed = 1;
      }
      searched = true;
    }
  }
  if (searched) {
    // The gravity change is measured over as many samples as were scanned, capped at the size of
    // the gravity arrays. It is skipped when no search was made.
    maxScanAngle = GetMaxGravityAngle(gravityX, gravityY, gravityZ,
                                      std::min<uint32_t>(samples, kFocusGravitySamples));
  }
}

// Tries sources in order and stops at an accepted one: object tiles if present and enabled,
// otherwise the single window and then the multi-window search. finalFallbackUsed records that the
// first choice was turned down.
uint16_t CAFAFE::SingleWindowTensorPosition(const sScanFlags& f, uint16_t i) {
  const uint32_t samples = i + 1u;
  if (f.blur) {
    EvaluateBlurUsable(i);
    if (BlurMObjectTiles(blurMObjectSource) == 0) {
      blurMUnusable = 1;
    }
  }
  // Runs before the test below, which reads useObjectTiles.
  decideAFTile4FD(f.objectTiles);
  if (f.objectTiles && ObjectPresent(1) && useObjectTiles != 0) {
    // The face's tiles first; failing them, the default object's.
    const auto tileSearch = [&](uint16_t object) {
      const uint32_t objectTileCount = ObjectTiles(object);
      if (f.blur) {
        return tensorFocusLensPositionHybridAFTiles(
            object, &blurMTileScoreHistory, 1, &tileScoreHistory, objectTileCount, windowWeight,
            objectTileCount, scanPos, samples, &matrixParams, &matrixDebug, f.fixedList,
            blurMUnusable != 0);
      }
      return tensorFocusLensPositionAFTiles(
          object, &tileScoreHistory, objectTileCount, windowWeight, objectTileCount, scanPos,
          samples, &matrixParams, &matrixDebug, f.adaptive, true, f.fixedList);
    };
    const uint16_t face = tileSearch(1);
    bool accepted = Usable(face);
    // The flag was left by the search just made. In median mode it is cleared and a usable
    // position is kept; in other modes it rejects the face's result.
    if (usedOverrideDefaultPosition != 0) {
      if (matrixParams.bestPosSelectMode == kTensorBestPosMedian) {
        usedOverrideDefaultPosition = 0;
      } else {
        accepted = false;
      }
    }
    if (accepted) {
      return face;
    }
    finalFallbackUsed = 1;
    return tileSearch(0);
  }
  const uint16_t single = tensorSingleWinFocusLensPos(&filterScore, scanPos, samples, &matrixParams,
                                                      &matrixDebug, f.adaptive, f.objectTiles);
  // Both checks are needed: the search returns its estimate even when the quality was too low and
  // the flag is set.
  if (usedOverrideDefaultPosition == 0 && Usable(single)) {
    return single;
  }
  finalFallbackUsed = 1;
  const uint32_t n = numValidWindows;
  return tensorFocusLensPosition(&filterWindowScoreHistory, n, windowWeight, n, scanPos, samples,
                                 &matrixParams, &matrixDebug, f.adaptive, f.objectTiles,
                                 f.fixedList);
}

void CAFAFE::AdvanceScan(const sScanFlags& f, uint16_t i) {
  // While waiting for the last blur-metric sample the index is held, so the next frame scores the
  // same position again.
  if (oneShotState != kOneShotWaitLastBlurM) {
    reportScanPositionIndex = static_cast<uint16_t>(i + 1);  // 0 after the first frame
  }
  const bool scored = i != kFocusNoIndex;
  if (f.adaptive && scanActive != 0 && scored && i < kLastIndex) {
    // Computed in float so that a downward step can go below zero before clamping: 10 minus 20
    // becomes 0, not a wrapped 16-bit value. Reaching 0 while going down then ends the scan in
    // ScoreScanFrame.
    const float next = static_cast<float>(scanPos[i]) +
                       static_cast<float>(scanStep) * static_cast<float>(scanDirection);
    scanPos[i + 1] = base::ClampedCast<uint16_t>(next, 0, kFocusLastPosition, scanPos[i]);
  }
  if (!scored) {
    return;
  }
  if (f.adaptive && f.jitter && continueFromJitter != 0 && i == 2) {
    // The jitter preset the count to its three samples.
    historyPos[2] = scanPos[2];
    return;
  }
  // Once the history is full, further positions are dropped and the count stays at its limit.
  if (historyCount < kFocusScanPositions) {
    ++historyCount;
    historyPos[historyCount - 1] = scanPos[i];
  }
}

void CAFAFE::DumpScan(const sScanFlags& f) const {
  // This switch gates the whole dump; the ones below select its parts.
  if (dbgPrint.flag[kDbgPrintDumps] == 0) {
    return;
  }
  if (dbgPrint.flag[kDbgPrintWindowHistory] != 0) {
    vrm::CLogger::Print("%s", kDashes);
    const uint32_t entries = std::min<uint32_t>(historyCount, kFocusScanPositions);
    // Counts valid windows, matching how the history is packed, while w is the window number
    // printed.
    uint32_t k = 0;
    for (unsigned w = 0; w < numValidWindows && w < kFocusWindows; ++w) {
      if (windowValid[w] == 0) {
        continue;
      }
      for (uint32_t p = 0; p < entries; ++p) {
        vrm::CLogger::Print("%s: %3d %3d %3d %lld\n", Name(), static_cast<int>(w),
                            static_cast<int>(p), historyPos[p],
                            static_cast<long long>(WindowHistoryScore(p, k)));
      }
      vrm::CLogger::Print("%s: bestScanPos %d\n\n", Name(), bestScanPos);
      ++k;
    }
    vrm::CLogger::Print("%s", kDashes);
  }
  for (uint16_t o = 0; o < kFocusObjects; ++o) {
    if (dbgPrint.flag[kDbgPrintTileHistory] != 0 && f.objectTiles && ObjectPresent(o)) {
      PrintAFTileScoreHistoryPerObj(o);
    }
  }
  // The blur history is printed for non-adaptive scans with a valid level, and there for the
  // enabled objects.
  if (dbgPrint.flag[kDbgPrintBlurMHistory] != 0 && !f.adaptive && BlurMSlotValid()) {
    const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
    for (uint16_t o = 0; o < kFocusObjects; ++o) {
      if (slot.enabled[o] == 1) {
        PrintBlurMScoreHistoryPerObj(o);
      }
    }
  }
}

}  // namespace irisk

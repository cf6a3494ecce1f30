// The focus engine's results: the focus sub-record of the frame's metadata, the engine's fields of
// the host focus section, the host's scan-history query, scan times and the largest gravity change
// of a scan.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/pdaf_result.h"

namespace irisk {

namespace {

constexpr uint16_t kMetaDataVersion = 3;
// The reported method is written to the host only up to this value.
constexpr uint32_t kLastHostMethod = 8;
constexpr unsigned kHistoryBlock = 16;

// A requested scan that has not begun, and one already reported, do not count as searching.
bool Searching(uint32_t oneShotState) {
  return oneShotState == kOneShotScanning || oneShotState == kOneShotScanFinished ||
         oneShotState == kOneShotDirectionFinding || oneShotState == kOneShotWaitLastBlurM;
}

}  // namespace

// Fills the part of the record that the focus modes share. The order inside matters: the PDAF
// block settles afPdafWaiting, the method choice reads it, and the host fields are written from
// the finished values.
void CAFAFE::GetMetaDataCommon(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF) {
  std::copy_n(windowScore, kFocusWindows, m->afWindowScores);
  std::copy_n(filterWindowScore[2], kFocusWindows, m->afFilter2WindowScores);
  std::copy_n(filterWindowScore[3], kFocusWindows, m->afFilter3WindowScores);
  std::memcpy(m->afObjectBlocks, objectScoreBlock, sizeof m->afObjectBlocks);
  std::copy_n(windowWeight, kFocusWindows, m->afWindowWeights);
  m->afFirstScanPos = scanPos[0];
  m->afValid = 1;
  // Without statistics the width and separate-window index keep whatever the record already held.
  // Otherwise the width is that of the widest enabled window, or 0 if none is enabled.
  if (stats != nullptr) {
    uint32_t widest = 0;
    for (unsigned k = 0; k < kFocusWindows; ++k) {
      if (stats->afWindowEnable[k] != 0) {
        widest = std::max<uint32_t>(widest, PackedWidth(stats->afWindowSize[k]));
      }
    }
    m->afWindowWidth = widest;
    m->afSeparateWindowIndex = stats->floatAfWindowIndex;
  }

  // These branches rely on the numeric order of the PDAF states. A state that fits none of them
  // leaves afStatus and afPdafWaiting unchanged in the record.
  if (pdafState < PDAF::kStatusTracking) {
    m->afPdafWaiting = 0;
    // From moving to the target until finished, peak tracking reports 1. Other activity, including
    // an earlier peak-tracking state, reports 2, and no activity reports 0.
    if (peakTrackingState >= kPeakTrackingMoveToTarget &&
        peakTrackingState <= kPeakTrackingFinished) {
      m->afStatus = 1;
    } else if (peakTrackingState != 0 || oneShotState != 0 || manualState != 0 ||
               followState != 0) {
      m->afStatus = 2;
    } else {
      m->afStatus = 0;
    }
  } else if (pdafState <= PDAF::kStatusPending) {
    // Waiting means that continuous focus is on but PDAF has not begun focusing.
    const bool waiting = pdafFocusing == 0 && continuousFocusEnabled != 0;
    m->afPdafWaiting = waiting ? 1 : 0;
    m->afStatus = waiting ? 2 : 0;
  } else if (pdafState == PDAF::kStatusLocked) {
    m->afPdafWaiting = 0;
    m->afStatus = 0;
  }

  m->afPdafState = pdafState;
  m->afPdafFocusing = pdafFocusing;
  m->afPdafConfidence = pdafConfidence;
  m->afPdafRawPos = pdafRawPos;
  m->afPdafFilteredPos = pdafFilteredPos;
  m->afPdafTargetPos = pdafTargetPos;
  m->afSearching = Searching(oneShotState) ? 1 : 0;
  m->afPeakTracking = peakTrackingState != 0 ? 1 : 0;
  m->afManual = manualState != 0 ? 1 : 0;
  m->afSeparateScore = separateWindowScore;

  // Several modes can have state at once, so the order is a priority: one-shot, peak tracking,
  // PDAF waiting, then follow.
  uint32_t method = kFocusingNone;
  if (oneShotState != kOneShotIdle) {
    method = kFocusingOneShot;
  } else if (peakTrackingState != kPeakTrackingIdle) {
    method = peakTrackingType == kPeakTrackingType0 || peakTrackingType == kPeakTrackingType2
                 ? kFocusingPeakTracking
                 : kFocusingPeakTrackingOther;
  } else if (m->afPdafWaiting == 1) {
    method = kFocusingPdafWaiting;
  } else if (followState != kPositionIdle) {
    method = kFocusingFollow;
  }
  m->afFocusingMethod = method;
  // Example: one-shot runs, then peak tracking starts. The change stores one-shot as the last
  // method, and later peak-tracking frames keep reporting it. When the engine goes idle, peak
  // tracking itself is reported, because focusingMethod is not overwritten by none.
  uint32_t reported = lastActiveFocusingMethod;
  if (method != focusingMethod) {
    lastActiveFocusingMethod = focusingMethod;
    reported = focusingMethod;
  }
  if (method != kFocusingNone) {
    // After a mode ends the engine keeps reporting the one that ran last.
    focusingMethod = method;
  }
  m->afLastFocusingMethod = reported;

  m->afManualRequestId = reportedManualRequestId;
  m->afSlaveWindowID = lastSlaveWindowID;
  m->afReserved = static_cast<uint32_t>(-1);
  RoiSnapshotWords(m->afRoiSnapshot);
  m->afRoiRestarted = roiRestarted;

  if (hostAF != nullptr) {
    WriteCommonHostFields(hostAF, m->afStatus, method, reported, m->afPdafWaiting);
  }
}

// Writes five words, the descriptor's low half first: 0x00120034 becomes 0x0034, 0x0012. The
// engine's record and the host's share this layout.
void CAFAFE::RoiSnapshotWords(uint16_t* words) const {
  words[0] = static_cast<uint16_t>(roiSnapshot.desc);
  words[1] = static_cast<uint16_t>(roiSnapshot.desc >> 16);
  words[2] = roiSnapshot.extent[0];
  words[3] = roiSnapshot.extent[1];
  words[4] = roiSnapshot.index;
}

void CAFAFE::WriteCommonHostFields(sCIspMetaDataSharedAF* hostAF, uint32_t status, uint32_t method,
                                   uint32_t reported, uint16_t pdafWaiting) const {
  hostAF->weightedAFScore.Set(weightedAFScore);
  hostAF->bestScanPos = bestScanPos;
  hostAF->earlyOutThreshold.Set(earlyOutThreshold);
  hostAF->earlyOutEnable = earlyOutEnable;
  hostAF->searching = Searching(oneShotState) ? 1 : 0;
  hostAF->peakTrackingActive = peakTrackingState != 0 ? 1 : 0;
  hostAF->focusMode = focusMode;
  hostAF->selectPercentile = matrixParams.selectPercentile;
  hostAF->peakDropCount = matrixParams.peakDropCount;
  hostAF->peakDropRatio = matrixParams.peakDropRatio;
  hostAF->pdafWaiting = pdafWaiting;
  // A status above 2 leaves the host's earlier value standing. This can occur because
  // GetMetaDataCommon does not set the status for every PDAF state.
  if (status <= 2) {
    hostAF->focusStatus = status;
  }
  hostAF->roiRestarted = roiRestarted;
  hostAF->focusingMethod = method;
  if (reported <= kLastHostMethod) {
    hostAF->lastFocusingMethod = reported;
  }
  hostAF->separateWindowScore.Set(separateWindowScore);
  hostAF->separateWindowIndex = static_cast<uint16_t>(separateWindowIndex);
  hostAF->finalPosition = static_cast<uint16_t>(finalPosition);
  hostAF->finalScore.Set(finalScore);
  hostAF->manualActive = manualState != 0 ? 1 : 0;
  RoiSnapshotWords(hostAF->roiSnapshot);
  hostAF->lastSlaveWindowID = static_cast<uint32_t>(lastSlaveWindowID);
  hostAF->commonValid = 1;
}

// Reports one-shot progress and also advances it: a reported scan becomes idle here. The record
// must be the one used on the previous frame, since its old lens position is carried over.
void CAFAFE::GetMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF, bool a, bool b) {
  m->version = kMetaDataVersion;
  // An override below 256 is a position; a larger value means there is none and the best position
  // applies.
  const uint16_t base = focusPosOverride < 256 ? focusPosOverride : bestScanPos;
  const bool jitterShown = a && b && oneShotState == kOneShotDirectionFinding;
  if (hostAF != nullptr) {
    uint16_t measured = kFocusNoIndex;
    if (jitterShown) {
      measured = jitterTargetPos;
    } else if (curScanPositionIndex < kFocusScanPositions) {
      // The measured position uses the index of the frame just scored, while the lens request
      // further down uses the report index, which AdvanceScan has already moved on. After scoring
      // index 3 they name positions 3 and 4.
      measured = scanPos[curScanPositionIndex];
    }
    hostAF->measurementPosition = measured;
  }
  // Runs before the state is reset below, so the frame that reports completion still names
  // one-shot as its method.
  GetMetaDataCommon(m, hostAF);
  // Must precede the assignments below, which replace the old position.
  m->afPrevLensPosition = m->afLensPosition;
  if (oneShotState == kOneShotRequested) {
    m->afLensPosition = bestScanPos;
  } else if (jitterShown) {
    m->afLensPosition = jitterTargetPos;
  } else if (scanActive != 0) {
    // Before the first frame is counted the report index is out of range, and the lens is sent to
    // the first position of the list.
    m->afLensPosition = reportScanPositionIndex < kFocusScanPositions
                            ? scanPos[reportScanPositionIndex]
                            : scanPos[0];
  } else {
    m->afLensPosition = base;
  }
  m->afScanFinished = oneShotState == kOneShotScanFinished ? 1 : 0;
  m->afDone = oneShotState == kOneShotReported ? 1 : 0;
  // The done flag was taken from this state just above, so it shows for one call; the next call
  // finds the engine idle.
  if (oneShotState == kOneShotReported) {
    oneShotState = kOneShotIdle;
  }
  // While the scan waits on its first position it is still shown as requested. Otherwise this is
  // the state after the reset above, so a completed scan shows idle beside its done flag.
  m->afOneShotState =
      scanActive != 0 && reportScanPositionIndex == 0 ? kOneShotRequested : oneShotState;
}

void CAFAFE::BeginModeMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF) {
  m->version = kMetaDataVersion;
  GetMetaDataCommon(m, hostAF);
  m->afPrevLensPosition = m->afLensPosition;
  m->afScanFinished = 0;
  m->afOneShotState = oneShotState;
  m->afPeakTrackingState = peakTrackingState;
  m->afManualState = manualState;
}

// Separates where the frame was measured from where the lens goes next. At sweep index -1 the
// measurement belongs to the position from which the sweep set out.
void CAFAFE::GetPeakTrackingMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF) {
  BeginModeMetaData(m, hostAF);
  const bool sweeping = peakTrackingState == kPeakTrackingSweeping;
  uint16_t p = bestScanPos;
  if (sweepMeasuredIndex == -1) {
    p = jitterOrigin;
  } else if (sweeping) {
    p = jitterTargetPos;
  }
  if (hostAF != nullptr) {
    hostAF->measurementPosition = p;
  }
  m->afLensPosition = sweeping ? jitterTargetPos : bestScanPos;
  m->afDone = peakTrackingState == kPeakTrackingFinished ? 1 : 0;
  if (peakTrackingState != kPeakTrackingIdle && historyCount < kFocusScanPositions) {
    // The slot after the counted entries is written without advancing the count, so a repeated
    // call replaces the value instead of adding one.
    historyPos[historyCount] = p;
  }
}

void CAFAFE::GetPDAFMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF) {
  BeginModeMetaData(m, hostAF);
  if (hostAF != nullptr) {
    hostAF->measurementPosition = pdafStartPos;
  }
  m->afLensPosition = bestScanPos;
  if (pdafState == PDAF::kStatusTracking || pdafState == PDAF::kStatusPending) {
    // While tracking or pending, done mirrors pdafFocusing; in other states it is set just for a
    // lock.
    m->afDone = pdafFocusing;
    if (historyCount < kFocusScanPositions) {
      historyPos[historyCount] = pdafStartPos;
    }
  } else {
    m->afDone = pdafState == PDAF::kStatusLocked ? 1 : 0;
  }
}

void CAFAFE::GetManualPositionMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF) {
  // Must come before the common part, which copies this id into the record.
  reportedManualRequestId = manualRequestId;
  BeginModeMetaData(m, hostAF);
  if (hostAF != nullptr) {
    hostAF->measurementPosition = manualPos;
  }
  m->afLensPosition = bestScanPos;
  m->afDone = manualState == kPositionSent ? 1 : 0;
}

uint64_t CAFAFE::WindowHistoryScore(uint32_t entry, uint32_t validIndex) const {
  const uint64_t* score = WindowHistoryAt(entry, validIndex);
  return score != nullptr ? *score : 0;
}

// The arrays must hold up to kFocusScanPositions positions and kFocusWindows histories. A window
// that is not valid gets its flag cleared, while its scores are left untouched.
void CAFAFE::ScanHistoryGet(uint32_t* count, uint16_t* positions,
                            sCIspAFScoreHistory* history) const {
  const uint32_t n = std::min<uint32_t>(historyCount, kFocusScanPositions);
  *count = n;
  std::copy_n(historyPos, n, positions);
  // Scores are stored for valid windows alone, so j is a running number among them. If windows 0
  // and 3 are valid, window 3 is read at index 1.
  uint32_t j = 0;
  for (unsigned w = 0; w < kFocusWindows; ++w) {
    history[w].valid = windowValid[w];
    if (windowValid[w] == 0) {
      continue;
    }
    for (uint32_t k = 0; k < n; ++k) {
      history[w].score[k].Set(WindowHistoryScore(k, j));
    }
    ++j;
  }
}

void CAFAFE::GetScanHistoryMetaData(sCIspMetaDataSharedAF* hostAF) const {
  if (hostAF == nullptr) {
    return;
  }
  const uint32_t m = std::min<uint32_t>(historyCount, kHistoryBlock);
  // The full count is reported although the block holds at most 16 entries, so it can exceed what
  // follows. The entries are the first of the scan, not the latest.
  hostAF->historyCount = historyCount;
  std::copy_n(historyPos, kHistoryBlock, hostAF->historyPos);
  uint32_t j = 0;
  for (unsigned w = 0; w < kFocusWindows; ++w) {
    const bool valid = windowValid[w] != 0;
    for (uint32_t k = 0; k < kHistoryBlock; ++k) {
      // Unlike ScanHistoryGet, unused entries and windows that are not valid are written as zero,
      // so no scores of an earlier scan remain in the host's record.
      hostAF->windowHistory[w][k].Set(valid && k < m ? WindowHistoryScore(k, j) : 0);
    }
    j += valid ? 1 : 0;
  }
  for (uint32_t k = 0; k < kHistoryBlock; ++k) {
    hostAF->weightedScoreHistory[k].Set(k < m ? weightedScoreHistory[k] : 0);
  }
  std::copy_n(matrixDebug.candidatePos, kFocusWindows, hostAF->candidatePos);
  hostAF->resultPos = matrixDebug.resultPos;
  hostAF->numWindows = matrixDebug.numWindows;
  hostAF->resultWindow = matrixDebug.resultWindow;
  std::copy_n(matrixDebug.candidateWindow, kFocusWindows, hostAF->candidateWindow);
  std::copy_n(matrixDebug.candidateWeight, kFocusWindows, hostAF->candidateWeight);
  std::copy_n(matrixDebug.windowConfident, kFocusWindows, hostAF->windowConfident);
}

namespace {

// Correct across a wrap of the low word: start 0xFFFFFFF0 and end 0x10 differ by 32 ticks. The
// interval must be shorter than one full turn of 32 bits.
uint32_t DurationUs(uint64_t start, uint64_t end) {
  // The time code's low words, subtracted with wrap-around.
  return ClockToMicroSecondConvert(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

}  // namespace

void CAFAFE::GetAFScanTimes(uint64_t* start, uint64_t* end, uint32_t* us) {
  scanDurationUs = DurationUs(scanStartTime, scanEndTime);
  *start = scanStartTime;
  *end = scanEndTime;
  *us = scanDurationUs;
}

// Also refreshes blurMSyncDurationUs, for which the one-shot code calls it while discarding the
// outputs. The end time has to be stored before the call.
void CAFAFE::GetAFScanBlurmSyncTimes(uint64_t* start, uint64_t* end, uint32_t* us) {
  blurMSyncDurationUs = DurationUs(blurMSyncStartTime, blurMSyncEndTime);
  *start = blurMSyncStartTime;
  *end = blurMSyncEndTime;
  *us = blurMSyncDurationUs;
}

// Compares all pairs of samples and keeps the smallest cosine, which belongs to the largest angle
// because acos decreases. The result is in radians: (0, 0, 1) against (0, 1, 0) gives about 1.57.
// Fewer than two usable samples give 0.
float CAFAFE::GetMaxGravityAngle(const float* gx, const float* gy, const float* gz, uint32_t n) {
  float smallest = 1.0f;
  for (uint32_t i = 0; i < n; ++i) {
    const float li = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i] + gz[i] * gz[i]);
    // A zero vector has no direction, and normalizing it would divide by zero.
    if (li == 0.0f) {
      continue;
    }
    for (uint32_t j = i + 1; j < n; ++j) {
      const float lj = std::sqrt(gx[j] * gx[j] + gy[j] * gy[j] + gz[j] * gz[j]);
      if (lj == 0.0f) {
        continue;
      }
      const float c =
          (gx[i] / li) * (gx[j] / lj) + (gy[i] / li) * (gy[j] / lj) + (gz[i] / li) * (gz[j] / lj);
      smallest = std::min(smallest, c);
    }
  }
  // Rounding can leave a cosine a hair outside [-1, 1].
  return std::acos(std::clamp(smallest, -1.0f, 1.0f));
}

}  // namespace irisk

// Putting the lens where the focus engine is told: at the host's position (manual), at a position
// the filter passes in (follow), or step by step towards the phase-detection estimate. The filter
// moves the lens to `bestScanPos` after each call; a move ends on the frame after the lens got
// there, whose score is recorded as the final one.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/records/pdaf_result.h"

namespace irisk {

namespace {

// A logical lens position: the positions that reach the lens controller are 0 to 255.
uint16_t LogicalPosition(uint16_t pos) { return std::min(pos, kFocusLastPosition); }

int32_t ClampPosition(int32_t pos) { return std::clamp<int32_t>(pos, 0, kFocusLastPosition); }

}  // namespace

void CAFAFE::StartPosition(uint32_t* state, uint16_t* target, uint16_t pos, bool clearHistory) {
  *state = kPositionRequested;
  *target = LogicalPosition(pos);
  historyCount = 0;
  std::fill(std::begin(historyPos), std::end(historyPos), 0);
  if (windowScoreHistory != nullptr) {
    std::fill_n(windowScoreHistory, kFocusWindowHistory, 0);
  }
  if (clearHistory && historyBuffersAllocated != 0 && HistoryExists()) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      std::fill_n(filterWindowScoreHistory.filter[f], kFocusWindowHistory, 0);
      std::fill_n(tileScoreHistory.filter[f], kFocusTileHistory, 0);
    }
    for (double* metric : blurMTileScoreHistory.metric) {
      std::fill_n(metric, kFocusTileHistory, 0.0);
    }
  }
  peakTrackingState = kPeakTrackingIdle;
  pdafState = 0;
  oneShotState = kOneShotIdle;
  pdafFocusing = 0;
  oneShotFlag = 0;
}

void CAFAFE::ManualPositionSet(uint32_t requestId, uint16_t pos, bool clearHistory) {
  StartPosition(&manualState, &manualPos, pos, clearHistory);
  manualRequestId = requestId;
  followState = kPositionIdle;
}

void CAFAFE::FollowPositionSet(uint16_t pos, bool clearHistory) {
  StartPosition(&followState, &followPos, pos, clearHistory);
}

// One frame of a move: the lens is commanded on the first, and the score of the frame after, taken
// at the new position, closes the move.
void CAFAFE::AdvancePosition(uint32_t* state, uint16_t target, uint32_t endState,
                             bool withFilters) {
  if (*state == kPositionRequested) {
    bestScanPos = target;
    *state = kPositionSent;
  } else if (*state == kPositionSent) {
    if (withFilters) {
      std::copy_n(filterWeightedAFScore, kFocusFilters, finalFilterScore);
    }
    finalScore = weightedAFScore;
    finalPosition = static_cast<int16_t>(bestScanPos);
    *state = endState;
  }
}

void CAFAFE::ProcessManualPosition(bool withFilters) {
  AdvancePosition(&manualState, manualPos, kPositionIdle, withFilters);
}

void CAFAFE::ProcessFollowPosition(bool withFilters) {
  AdvancePosition(&followState, followPos, kPositionDone, withFilters);
}

void CAFAFE::UpdatePDAF(const CPDAFResult& r) {
  const float w = r.curveAValue;
  const float e = r.targetPosition;
  pdafConfidence = w;
  pdafRawPos = e;
  if (pdafFilteredPos == -1.0f || w <= 0.0f) {
    pdafFilteredPos = e;
  } else {
    // A running mean weighted by the confidence.
    pdafFilteredPos = (e + w * pdafFilteredPos) / (w + 1.0f);
  }
  // The invalid mark, and a result whose numbers are not numbers (which would leave the running
  // mean not a number for good), restart the estimate from where the lens is.
  if (w == -1.0f || !std::isfinite(pdafFilteredPos)) {
    pdafRawPos = pdafFilteredPos = static_cast<float>(bestScanPos);
  }
  const uint32_t status = r.status;
  if (status == PDAF::kStatusNotAvailable || status == PDAF::kStatusNoData ||
      status == PDAF::kStatusLocked) {
    pdafTargetPos = static_cast<int16_t>(r.focusPosGoal);
  } else {
    pdafTargetPos = base::ClampedCast<int16_t>(std::round(pdafFilteredPos), 0, kFocusLastPosition,
                                               static_cast<int16_t>(bestScanPos));
  }
}

void CAFAFE::ProcessPDAF(const CPDAFResult* r, short, uint32_t) {
  if (r == nullptr) {
    return;
  }
  const int32_t p = bestScanPos;
  const int32_t t = pdafTargetPos;
  const int32_t distance = std::abs(p - t);
  PDAF::CurvePoint blend[kPdafBlendPoints];
  // The record is packed: its curve is copied out by bytes.
  std::memcpy(blend, reinterpret_cast<const uint8_t*>(r) + offsetof(CPDAFResult, passThrough),
              sizeof blend);
  const float alpha = PDAF::EstimateCurve(blend, kPdafBlendPoints, static_cast<float>(distance));
  int32_t n = base::ClampedCast<int32_t>(
      alpha * static_cast<float>(t) + (1.0f - alpha) * static_cast<float>(p), -65536, 65536, p);

  const int32_t minStep = static_cast<int16_t>(r->curveBFloor);
  const int32_t maxStep = static_cast<int16_t>(r->curveBValue);
  if (minStep != 0) {
    const int32_t m = std::abs(minStep);
    if (distance <= m) {
      n = t;
    } else if (std::abs(n - p) < m) {
      n = n - p >= 0 ? p + m : p - m;
    }
  }
  if (maxStep != 0) {
    const int32_t limit = std::abs(maxStep);
    n = p + std::clamp(n - p, -limit, limit);
  }
  n = ClampPosition(n);
  pdafStartPos = static_cast<uint16_t>(p);

  const uint32_t status = r->status;
  if (status == PDAF::kStatusTracking || status == PDAF::kStatusPending) {
    bestScanPos = static_cast<uint16_t>(n);
  } else if (status <= PDAF::kStatusLocked) {
    finalPosition = static_cast<int16_t>(n);
    finalScore = separateWindowMeanScore;
    std::copy_n(filterSeparateWindowScore, kFocusFilters, finalFilterScore);
  }
  // The phase detection's own word for a lens that has reached its target and stays there.
  pdafFocusing = r->focusStable;
  pdafState = status;
}

}  // namespace irisk

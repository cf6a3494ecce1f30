// Matrix and tensor focus: their configuration, the matrix search over the windows' peaks, the
// single-window search over the filter bank, the trimmed-mean search, and the early-out tests that
// stop a multi-window scan once enough of the windows' weight has passed its peak.
//
// A window history holds the score of window w at sample s at w + stride x s, stride being the
// windows recorded per sample; sample s was taken at positions[s].

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/focus/CAFAFE.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// The sizes of the histories that the searches read.
constexpr uint32_t kMaxWindows = kFocusWindows;

/// Element w + stride x s of a history of `size` entries, 0 beyond it.
template <typename T>
T HistoryAt(const T* history, uint64_t size, uint32_t w, uint32_t stride, uint32_t s) {
  // The index is built in 64 bits, so a large stride times sample cannot wrap back into the
  // buffer. With stride 3, window 1 at sample 2 is element 7. A null history or an index past the
  // end reads as zero, so callers may pass sample counts the buffer does not cover.
  const uint64_t index = uint64_t{w} + uint64_t{stride} * s;
  return history != nullptr && index < size ? history[index] : T{};
}

/// The drop test of one curve: whether it has fallen below the drop ratio of its running maximum
/// on `peakDropCount` samples since that maximum. `count` ends holding the drop count.
template <typename At, typename Count>
bool PassedPeak(At at, uint32_t samples, const MatrixFocusParameters& p, Count* count) {
  // Takes the curve's own type, so the same test serves the integer scores and the double blur
  // metrics. It starts at zero, so a first score of zero or more becomes the maximum.
  decltype(at(0)) top{};
  *count = 0;
  for (uint32_t s = 0; s < samples; ++s) {
    const auto v = at(s);
    // Equality counts as a new maximum, so a plateau at the top restarts the drop count at its
    // last sample.
    if (v >= top) {
      top = v;
      *count = 0;
    } else if (64 * v < p.peakDropRatio * top) {
      ++*count;
    }
  }
  // A required count of 0 is met by any curve, even an empty one.
  return *count >= p.peakDropCount;
}

}  // namespace

// Values are stored without range checks. The percentile is not permanent: ChooseFirstState
// overwrites it with 66 or 75 when a one-shot search begins directly in the scanning state.
void CAFAFE::MatrixModeConfigSet(uint16_t selectPercentile, uint16_t peakDropCount,
                                 uint16_t peakDropRatio, uint16_t contrastThreshold,
                                 uint16_t defaultPosition) {
  matrixParams.selectPercentile = selectPercentile;
  matrixParams.peakDropCount = peakDropCount;
  matrixParams.peakDropRatio = peakDropRatio;
  matrixParams.contrastThreshold = contrastThreshold;
  // Stored signed, so 0xFFFF is kept as -1; MatrixModeConfigGet casts it back to the same 16 bits.
  matrixParams.defaultPosition = static_cast<int16_t>(defaultPosition);
}

// Writes through all five pointers unconditionally, so none may be null.
void CAFAFE::MatrixModeConfigGet(uint16_t* selectPercentile, uint16_t* peakDropCount,
                                 uint16_t* peakDropRatio, uint16_t* contrastThreshold,
                                 uint16_t* defaultPosition) const {
  *selectPercentile = matrixParams.selectPercentile;
  *peakDropCount = matrixParams.peakDropCount;
  *peakDropRatio = matrixParams.peakDropRatio;
  *contrastThreshold = matrixParams.contrastThreshold;
  *defaultPosition = static_cast<uint16_t>(matrixParams.defaultPosition);
}

// Copies the caller's table, so the caller's buffer is not needed after the return. The slope
// table is derived from the stored copy and has to be rebuilt whenever the table or its length
// changes.
void CAFAFE::TensorModeConfigSet(float qualityThreshold, bool altThresholdEnable,
                                 float altQualityThreshold, eAFTensorBestPosSelectMode mode,
                                 uint16_t thresholdLevel, bool restrictFilters,
                                 uint16_t scanLevelLimit, const uint8_t* table,
                                 uint32_t tableLength, uint16_t qualityPercentile, bool reportFlag,
                                 bool mediumStepSelect, uint8_t blurSpreadDisable) {
  MatrixFocusParameters& p = matrixParams;
  p.qualityThreshold = qualityThreshold;
  p.altThresholdEnable = altThresholdEnable ? 1 : 0;
  p.altQualityThreshold = altQualityThreshold;
  p.bestPosSelectMode = mode;
  p.thresholdLevel = thresholdLevel;
  p.restrictFilters = restrictFilters ? 1 : 0;
  p.scanLevelLimit = scanLevelLimit;
  // No more than the table holds is ever stored.
  const uint32_t length = table != nullptr ? std::min(tableLength, kMatrixSearchTable) : 0;
  // Skipping the copy also keeps a null table away from memcpy. An empty table sets the length to
  // 0 but leaves the earlier entries in the array.
  if (length != 0) {
    std::memcpy(p.searchTable, table, length);
  }
  p.searchTableLength = length;
  diff1d(p.searchTable, length, p.searchTableSlope);
  p.qualityPercentile = qualityPercentile;
  p.reportFlag = reportFlag ? 1 : 0;
  p.mediumStepSelect = mediumStepSelect ? 1 : 0;
  p.blurSpreadDisable = blurSpreadDisable;
}

// Each destination array must hold as many elements as its counterpart in the debug record, since
// whole arrays are copied whatever the counts say. Rows of the score matrix are numPositions long,
// so that count is needed to index it.
void CAFAFE::MatrixModeDebugGet(uint32_t* candidatePos, uint8_t* candidateWeight,
                                uint8_t* candidateWindow, uint16_t* lensPos, uint64_t* scoreMatrix,
                                uint16_t* resultPos, uint16_t* numWindows,
                                uint16_t* numPositions) const {
  const MatrixFocusDebug& d = matrixDebug;
  std::copy(std::begin(d.candidatePos), std::end(d.candidatePos), candidatePos);
  std::copy(std::begin(d.candidateWeight), std::end(d.candidateWeight), candidateWeight);
  std::copy(std::begin(d.candidateWindow), std::end(d.candidateWindow), candidateWindow);
  std::copy(std::begin(d.lensPos), std::end(d.lensPos), lensPos);
  std::copy(std::begin(d.scoreMatrix), std::end(d.scoreMatrix), scoreMatrix);
  *resultPos = d.resultPos;
  *numWindows = d.numWindows;
  *numPositions = d.numPositions;
}

// A non-negative override wins over the configured default. Zero is a real override: with override
// 0 and default 120 the result is 0, with override -1 it is 120.
uint16_t CAFAFE::FallbackPosition() const {
  return static_cast<uint16_t>(overrideDefaultPosition >= 0 ? overrideDefaultPosition
                                                            : matrixParams.defaultPosition);
}

// Reads scores through a callback and an opaque source, so the copy does not depend on how the
// source lays out its history.
void CAFAFE::DebugScoreMatrix(MatrixFocusDebug* dbg, uint32_t windows, const uint16_t* positions,
                              uint32_t samples, uint64_t (*score)(const void*, uint32_t, uint32_t),
                              const void* source) const {
  const uint32_t n = std::min<uint32_t>(samples, kMatrixDebugPositions);
  dbg->numPositions = static_cast<uint16_t>(n);
  for (uint32_t s = 0; s < kMatrixDebugPositions; ++s) {
    dbg->lensPos[s] = s < n ? positions[s] : 0;
  }
  // Cleared first because the packed rows below fill just the front part when there are few
  // windows or positions.
  std::fill(std::begin(dbg->scoreMatrix), std::end(dbg->scoreMatrix), 0);
  for (uint32_t w = 0; w < windows && w < kMaxWindows; ++w) {
    for (uint32_t s = 0; s < n; ++s) {
      // Rows are packed to the n positions in use, not to the array's full width: with n = 10,
      // window 2 at sample 3 lands at 23.
      dbg->scoreMatrix[w * n + s] = score(source, w, s);
    }
  }
}

// Predicts a peak position for each window with enough contrast, sorts these by position and takes
// the weighted percentile. It also sets matrixModeWindowID and usedOverrideDefaultPosition, which
// say where the result came from.
uint16_t CAFAFE::matrixFocusLensPosition(const uint64_t* history, uint32_t stride,
                                         const uint8_t* weights, uint32_t windows,
                                         const uint16_t* positions, uint32_t samples,
                                         const MatrixFocusParameters* p, MatrixFocusDebug* dbg) {
  // Stays -1 when the search ends in the fallback position, since no window was chosen.
  matrixModeWindowID = -1;
  const uint32_t n = std::min(windows, kMaxWindows);
  const uint32_t s = std::min<uint32_t>(samples, kFocusScanPositions);
  const auto at = [&](uint32_t w, uint32_t i) {
    return HistoryAt(history, kFocusWindowHistory, w, stride, i);
  };
  uint32_t keys[kMaxWindows];
  uint32_t keyCount = 0;
  uint32_t totalWeight = 0;
  // With fewer than two samples there is no curve to judge, so the loop is skipped and the zero
  // total weight leads to the fallback.
  for (uint32_t w = 0; w < n && s >= 2; ++w) {
    uint64_t top = 0;
    uint64_t bottom = ~uint64_t{0};
    for (uint32_t i = 0; i < s; ++i) {
      top = std::max(top, at(w, i));
      bottom = std::min(bottom, at(w, i));
    }
    // The spread must exceed a percentage of the window's maximum. With threshold 10 and a maximum
    // of 1000, a minimum of 900 is dropped (10000 <= 10000) and 899 is kept. An all-zero window is
    // dropped too, as 0 <= 0.
    if ((top - bottom) * 100 <= top * p->contrastThreshold) {
      continue;
    }
    // Counted after the contrast test, so flat windows do not raise the share that the percentile
    // has to reach.
    totalWeight += weights[w];
    // The history interleaves the windows, while PeakPredict takes one contiguous curve. The
    // scratch buffer is shared with SingleWindowSearch and zarvoFocusLensPosition, so its content
    // must not be relied on across calls.
    uint64_t* curve = work_.curve;
    for (uint32_t i = 0; i < s; ++i) {
      curve[i] = at(w, i);
    }
    const uint32_t peak = PeakPredict(curve, positions, static_cast<int>(s));
    // Position goes in the high 16 bits, then weight, then window, so a plain integer sort orders
    // by position. Peak 100, weight 5, window 2 gives 0x00640502. Equal positions fall back to
    // weight, then window.
    keys[keyCount++] = peak << 16 | uint32_t{weights[w]} << 8 | (w & 0xFF);
  }
  // A zero total also covers an empty key list, which keeps keys[keyCount - 1] below valid. This
  // path returns before the debug record is touched, so that record still describes an earlier
  // search.
  if (n == 0 || totalWeight == 0) {
    usedOverrideDefaultPosition = 1;
    return FallbackPosition();
  }
  usedOverrideDefaultPosition = 0;
  std::sort(keys, keys + keyCount);
  // The weighted percentile: the first peak at which the weight so far reaches the share asked.
  uint32_t chosen = keys[keyCount - 1];
  // Example with percentile 75: weights 1, 2, 1 at positions 80, 100, 140 total 4, so 300 is
  // needed. The running sums give 100, then 300, and position 100 is chosen. Should the share not
  // be reached, the last key stands.
  uint32_t accumulated = 0;
  for (uint32_t k = 0; k < keyCount; ++k) {
    accumulated += keys[k] >> 8 & 0xFF;
    if (accumulated * 100 >= totalWeight * p->selectPercentile) {
      chosen = keys[k];
      break;
    }
  }
  matrixModeWindowID = static_cast<int32_t>(chosen & 0xFF);
  const uint16_t result = static_cast<uint16_t>(chosen >> 16);
  if (dbg != nullptr) {
    dbg->resultPos = result;
    dbg->numWindows = static_cast<uint16_t>(n);
    dbg->resultWindow = chosen & 0xFF;
    for (uint32_t k = 0; k < kFocusWindows; ++k) {
      // Candidate entries follow the sorted positions, not the window numbers: windowConfident[k]
      // belongs to candidateWindow[k]. Slots past the list are zeroed so no earlier candidates
      // show through.
      const bool listed = k < keyCount;
      dbg->candidatePos[k] = listed ? keys[k] >> 16 : 0;
      dbg->candidateWeight[k] = listed ? static_cast<uint8_t>(keys[k] >> 8) : 0;
      dbg->candidateWindow[k] = listed ? static_cast<uint8_t>(keys[k]) : 0;
      dbg->windowConfident[k] = listed ? 1 : 0;
    }
    // The callback is a plain function pointer, so its lambda cannot capture; the history and
    // stride travel through this struct instead.
    struct sSource {
      const uint64_t* history;
      uint32_t stride;
    } source = {history, stride};
    DebugScoreMatrix(
        dbg, n, positions, s,
        [](const void* src, uint32_t w, uint32_t i) {
          const sSource& h = *static_cast<const sSource*>(src);
          return HistoryAt(h.history, kFocusWindowHistory, w, h.stride, i);
        },
        &source);
  }
  return result;
}

// Rates every filter's curve, picks one with ChooseFilter and predicts the position from that
// filter's curve. Rows of scores are rowStride apart, which lets two differently sized score banks
// share this search.
uint16_t CAFAFE::SingleWindowSearch(const uint64_t* scores, uint32_t rowStride, uint32_t samples,
                                    const uint16_t* positions, const MatrixFocusParameters* p,
                                    MatrixFocusDebug* dbg, uint32_t method, bool rejectEdges,
                                    eFilterChoice choice) {
  if (dbg != nullptr) {
    dbg->searchMethod = method;
  }
  const short s = static_cast<short>(samples);
  uint64_t quality[kFocusFilters];
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    uint64_t* curve = work_.curve;
    // Smoothing is applied to a copy, so the quality comes from the smoothed curve while the peak
    // prediction further down still sees the recorded scores.
    std::copy_n(scores + f * rowStride, samples, curve);
    focusCurveSmooth(curve, s);
    quality[f] = focusCurveQualityCheck(curve, s);
    if (rejectEdges && samples > 0) {
      const int32_t peak = PeakPredictGauss(scores + f * rowStride, positions, samples);
      // A peak on the first or last position may lie outside the scanned range, so the filter is
      // given zero quality and loses to one with a peak inside. If all candidates end at zero, the
      // lowest allowed filter is chosen.
      if (peak == positions[0] || peak == positions[samples - 1]) {
        quality[f] = 0;
      }
    }
  }
  const unsigned best = ChooseFilter(quality, choice);
  // Widened before multiplying, because the square of a large 16-bit threshold does not fit an
  // int. A threshold of 300 compares against 90000. The outcome is recorded for debugging and does
  // not change the result.
  const uint64_t threshold = uint64_t{p->contrastThreshold} * p->contrastThreshold;
  const bool confident = quality[best] > threshold;
  const uint16_t result = static_cast<uint16_t>(
      PeakPredictGauss(scores + best * rowStride, positions, static_cast<int>(samples)));
  const bool alternate = (p->altThresholdEnable != 0 || singleWindowDesc != 0) &&
                         p->thresholdLevel <= 3 && oneShotFlag == 0;
  const float lowConfidence = alternate ? p->altQualityThreshold : p->qualityThreshold;
  // Low quality raises the flag but the estimate is still returned. SingleWindowTensorPosition
  // reads the flag and then turns to the multi-window search.
  usedOverrideDefaultPosition = lowConfidence > static_cast<float>(quality[best]) ? 1 : 0;
  if (dbg != nullptr) {
    dbg->resultPos = result;
    dbg->bestFilter[0] = best;
    dbg->windowConfident[0] = confident ? 1 : 0;
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      dbg->filterQuality[f][0] = static_cast<double>(quality[f]);
    }
    dbg->blurQualityL1[0] = dbg->blurQualityL2[0] = dbg->blurQualityExtent[0] = 0.0;
  }
  return result;
}

// The range limits are inclusive and a tie goes to the lower filter, because a later one must be
// strictly better: qualities 5, 9, 9, 2 choose filter 1. In the two-or-three case a tie gives 2.
unsigned CAFAFE::ChooseFilter(const uint64_t* quality, eFilterChoice choice) {
  unsigned first = 0;
  unsigned last = kFocusFilters - 1;
  switch (choice) {
    case eFilterChoice::kAll:
      break;
    case eFilterChoice::kAllTiles:
      last = 5;
      break;
    case eFilterChoice::kChannels:
      last = 3;
      break;
    case eFilterChoice::kTwoOrThree:
      return quality[3] > quality[2] ? 3 : 2;
  }
  unsigned best = first;
  for (unsigned f = first + 1; f <= last; ++f) {
    if (quality[f] > quality[best]) {
      best = f;
    }
  }
  return best;
}

// The tiles flag matters just for an unrestricted search; once restricted, edge rejection decides
// between filters 0 to 3 and the pair 2 and 3.
CAFAFE::eFilterChoice CAFAFE::FilterChoice(bool restrict, bool rejectEdges, bool tiles) {
  if (!restrict) {
    return tiles ? eFilterChoice::kAllTiles : eFilterChoice::kAll;
  }
  return rejectEdges ? eFilterChoice::kChannels : eFilterChoice::kTwoOrThree;
}

uint16_t CAFAFE::tensorSingleWinFocusLensPos(const sFilterBankScanPosAFScores* scores,
                                             const uint16_t* positions, uint32_t samples,
                                             const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                             bool rejectEdgePeaks, bool) {
  const uint32_t s = std::min<uint32_t>(samples, kFocusScanPositions);
  return SingleWindowSearch(&scores->score[0][0], kFocusScanPositions, s, positions, p, dbg, 1,
                            rejectEdgePeaks,
                            FilterChoice(p->restrictFilters != 0, rejectEdgePeaks, false));
}

// The rows here are kFocusClimbSamples long, so the stride differs from the scan's bank.
// wideChoice both rejects edge peaks and widens the choice to filters 0 to 3; restrictFilters is
// not consulted.
uint16_t CAFAFE::tensorSingleWinFocusLensPosPeakTracking(
    const sFilterBankHillTrackAFScoresPerFilter* scores, const uint16_t* positions,
    uint32_t samples, const MatrixFocusParameters* p, MatrixFocusDebug* dbg, bool wideChoice) {
  const uint32_t s = std::min<uint32_t>(samples, kFocusClimbSamples);
  return SingleWindowSearch(&scores->score[0][0], kFocusClimbSamples, s, positions, p, dbg, 2,
                            wideChoice,
                            wideChoice ? eFilterChoice::kChannels : eFilterChoice::kTwoOrThree);
}

// Builds one curve from the mean of the windows without their strongest, then predicts its peak.
// The scores come from the first object's history in the engine; the history, weights and
// parameters passed in are not used.
uint16_t CAFAFE::zarvoFocusLensPosition(const sFilterBankMatrixAFScores*, uint32_t stride,
                                        const uint8_t*, uint32_t windows, const uint16_t* positions,
                                        uint32_t samples, const MatrixFocusParameters*,
                                        MatrixFocusDebug*) {
  const uint32_t n = std::min(windows, kMaxWindows);
  const uint32_t s = std::min<uint32_t>(samples, kFocusScanPositions);
  vrm::CLogger::Print("zarvoFocusLensPosition running!\n");
  vrm::CLogger::Print("lensPositionCount = %zu, windowCount = %zu\n", static_cast<size_t>(s),
                      static_cast<size_t>(n));
  const uint32_t* history = objectScoreHistory[0];
  uint64_t* value = work_.curve;
  for (uint32_t i = 0; i < s; ++i) {
    uint32_t top = 0;
    uint32_t topWindow = 0;
    uint64_t sum = 0;
    for (uint32_t w = 0; w < n; ++w) {
      const uint32_t v = HistoryAt(history, kFocusWindowHistory, w, stride, i);
      if (w == 0 || v > top) {
        top = v;
        topWindow = w;
      }
      sum += v;
    }
    // The mean of the windows without the strongest one.
    const uint64_t rest = n != 0 ? sum - top : 0;
    // Scores 10, 20 and 90 leave 30 over two windows, so the value is 15. With a single window
    // nothing remains to average and the value is 0, which also avoids dividing by zero.
    value[i] = n > 1 ? rest / (n - 1) : 0;
    vrm::CLogger::Print(
        "lens position[%d] = %d, max_win_id = %d, max_maxval=%d, avg_maxval=%llu, sum_maxval= "
        "%llu\n",
        static_cast<int>(i), positions[i], static_cast<int>(n != 0 ? topWindow : 0),
        static_cast<int>(n != 0 ? top : 0), static_cast<unsigned long long>(value[i]),
        static_cast<unsigned long long>(rest));
  }
  const int32_t result = PeakPredictGauss(value, positions, static_cast<int>(s));
  vrm::CLogger::Print("final lens position = %d\n", static_cast<int>(result));
  return static_cast<uint16_t>(result);
}

// Adds up the weight of the windows that passed their peak and compares it with the percentile of
// the total. Unlike matrixFocusLensPosition, the total includes windows without contrast.
bool CAFAFE::matrixFocusEarlyOut(const uint64_t* history, uint32_t stride, const uint8_t* weights,
                                 uint32_t windows, const uint16_t*, uint32_t samples,
                                 const MatrixFocusParameters* p) {
  const uint32_t n = std::min(windows, kMaxWindows);
  uint32_t total = 0;
  uint32_t passed = 0;
  for (uint32_t w = 0; w < n; ++w) {
    uint64_t count = 0;
    const bool past = PassedPeak(
        [&](uint32_t s) { return HistoryAt(history, kFocusWindowHistory, w, stride, s); }, samples,
        *p, &count);
    total += weights[w];
    passed += past ? weights[w] : 0;
  }
  // Weights 4, 2, 2 at percentile 75 need 600, so passing the first two windows is enough. With a
  // total weight of zero both sides are 0 and the test holds.
  return passed * 100 >= total * p->selectPercentile;
}

bool CAFAFE::tensorFocusEarlyOut(const sFilterBankMatrixAFScores* histories, uint32_t stride,
                                 const uint8_t* weights, uint32_t windows, const uint16_t*,
                                 uint32_t samples, const MatrixFocusParameters* p,
                                 MatrixFocusDebug* dbg, bool alsoFilter3, bool) {
  const uint32_t n = std::min(windows, kMaxWindows);
  uint32_t total = 0;
  for (uint32_t w = 0; w < n; ++w) {
    total += weights[w];
  }
  // Kept as total times percentile, undivided, so the comparison stays in integers; the weight
  // passed is multiplied by 100 to match.
  const uint32_t level = total * p->selectPercentile;
  bool filterPassed[kFocusFilters];
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    uint32_t passed = 0;
    filterDropCount[f] = 0;
    for (uint32_t w = 0; w < n; ++w) {
      const uint64_t* history = histories != nullptr ? histories->filter[f] : nullptr;
      // PassedPeak resets the count for each window, so filterDropCount ends with the last
      // window's count, not a sum.
      const bool past = PassedPeak(
          [&](uint32_t s) { return HistoryAt(history, kFocusWindowHistory, w, stride, s); },
          samples, *p, &filterDropCount[f]);
      passed += past ? weights[w] : 0;
    }
    filterPassed[f] = passed * 100 >= level;
  }
  if (dbg != nullptr) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      dbg->filterEarlyOut[f] = filterPassed[f] ? 1 : 0;
      dbg->earlyOutDropCount[f] = filterDropCount[f];
      dbg->filterEarlyOutLevel[f] = level;
    }
  }
  // Filters 2 and 3 alone can stop the scan, the latter just when asked; the other results go to
  // the debug record.
  return filterPassed[2] || (alsoFilter3 && filterPassed[3]);
}

bool CAFAFE::tensorBlurMSharpnessEarlyOut(uint16_t blurBase, const sBlurMTileScores* histories,
                                          uint32_t, const uint8_t* weights, uint32_t windows,
                                          const uint16_t*, uint32_t samples,
                                          const MatrixFocusParameters* p, MatrixFocusDebug* dbg) {
  const uint32_t n = std::min(windows, kMaxWindows);
  uint32_t total = 0;
  double passedL1 = 0.0;
  double passedL2 = 0.0;
  const auto curve = [&](unsigned metric, uint32_t w) {
    const double* history = histories != nullptr ? histories->metric[metric] : nullptr;
    // The inner lambda outlives this call, so it captures the history pointer, window and base by
    // value.
    return [history, w, blurBase](uint32_t s) {
      // A window's entries lie four apart from the base: with base 8, window 3 reads column 20.
      return HistoryAt(history, kFocusTileHistory, blurBase + 4 * w, kFocusTileHistoryStride, s);
    };
  };
  for (uint32_t w = 0; w < n; ++w) {
    total += weights[w];
    passedL1 += PassedPeak(curve(0, w), samples, *p, &blurDropCountL1) ? weights[w] : 0;
    passedL2 += PassedPeak(curve(1, w), samples, *p, &blurDropCountL2) ? weights[w] : 0;
  }
  const uint32_t level = total * p->selectPercentile;
  const bool l1 = passedL1 * 100.0 >= level;
  const bool l2 = passedL2 * 100.0 >= level;
  if (dbg != nullptr) {
    dbg->sharpnessEarlyOutL1 = l1 ? 1 : 0;
    dbg->sharpnessEarlyOutL2 = l2 ? 1 : 0;
    dbg->sharpnessDropCountL1 = blurDropCountL1;
    dbg->sharpnessDropCountL2 = blurDropCountL2;
    dbg->sharpnessLevelL1 = dbg->sharpnessLevelL2 = level;
  }
  // Either metric is enough to stop the scan.
  return l1 || l2;
}

}  // namespace irisk

// Tensor focus: each window (or object tile) is scored by several candidate curves, the filters of
// the filter bank and, with the blur metric, the sharpness and blur-extent curves. Per window the
// curve with the best-shaped peak wins and predicts a lens position; the windows are ranked by that
// quality, and the answer is a percentile of the positions of the windows that qualified.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/focus/CAFAFE.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {

namespace {

// Filter curves take candidate numbers 0 to 9 and the three blur curves continue from 10. The same
// numbers index work_.quality and work_.peak and are stored as a record's best.
constexpr unsigned kBlurL1 = 10;
constexpr unsigned kBlurL2 = 11;
constexpr unsigned kBlurExtent = 12;

// Says whether the floating-point forms also hold their threshold at qualityThreshold; the integer
// forms do so on any board. Without an environment the id reads as 0 and the answer is false.
bool BoardKeepsQualityFloor() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const uint32_t board = environment != nullptr ? environment->PlatformId() : 0;
  return board == 7 || board == 8;
}

/// x rounded to the nearest integer, halves away from zero.
uint16_t Nearest(double x) { return base::SaturatingCast<uint16_t>(std::round(x)); }

/// Orders by the exchange procedure that fixes where equal values end up: for every i and j,
/// records i and j trade places when i's key is greater than j's. The result is descending.
template <typename T, typename Key>
void ExchangeSort(T* items, uint32_t n, Key key) {
  // The inner loop covers the whole array, not just the items after i. Pass 0 brings the smallest
  // key to the front, and each later pass inserts item i into the descending run before it: {2, 3,
  // 1} becomes {1, 3, 2}, then {3, 1, 2}, then {3, 2, 1}. Starting j at i + 1 would sort ascending
  // instead.
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      if (key(items[i]) > key(items[j])) {
        std::swap(items[i], items[j]);
      }
    }
  }
}

}  // namespace

// The candidate curve c of window w: its value at sample s.
double CAFAFE::sTensorSource::At(unsigned c, uint32_t w, uint32_t s) const {
  if (c < kFocusFilters) {
    if (tiles != nullptr) {
      // Tile histories are read for filters 0 to 5. A higher filter, a null table or an index past
      // the history gives 0, so a missing curve looks flat and earns no special handling later.
      const uint64_t* h = c < 6 ? tiles->filter[c] : nullptr;
      // Entries of one sample lie four apart per tile, with the base selecting one of the
      // interleaved series: base 1, tile 3, sample 0 is entry 13. The blur metrics below use the
      // same layout with blurBase.
      const uint64_t index = uint64_t{tileBase} + 4 * w + uint64_t{kFocusTileHistoryStride} * s;
      return h != nullptr && index < kFocusTileHistory ? static_cast<double>(h[index]) : 0.0;
    }
    const uint64_t* h = filters != nullptr ? filters->filter[c] : nullptr;
    // Window histories are dense: the windows of one sample lie side by side and samples are
    // stride apart. With a stride of 25, window 3 at sample 2 is entry 53.
    const uint64_t index = uint64_t{w} + uint64_t{stride} * s;
    return h != nullptr && index < kFocusWindowHistory ? static_cast<double>(h[index]) : 0.0;
  }
  const uint64_t index = uint64_t{blurBase} + 4 * w + uint64_t{kFocusTileHistoryStride} * s;
  const auto metric = [&](unsigned m) {
    const double* h = blur != nullptr ? blur->metric[m] : nullptr;
    return h != nullptr && index < kFocusTileHistory ? h[index] : 0.0;
  };
  switch (c) {
    case kBlurL1:
      return metric(0);
    case kBlurL2:
      return metric(1);
    default:
      return metric(3) - metric(2);  // extent minus confidence, flipped by the caller
  }
}

// Integer counterpart of At for the filter curves, which keeps scores exact where a double would
// round above 2^53. There is no blur branch, so c must stay below kFocusFilters.
uint64_t CAFAFE::sTensorSource::AtU64(unsigned c, uint32_t w, uint32_t s) const {
  if (tiles != nullptr) {
    const uint64_t* h = c < 6 ? tiles->filter[c] : nullptr;
    const uint64_t index = uint64_t{tileBase} + 4 * w + uint64_t{kFocusTileHistoryStride} * s;
    return h != nullptr && index < kFocusTileHistory ? h[index] : 0;
  }
  const uint64_t* h = filters != nullptr ? filters->filter[c] : nullptr;
  const uint64_t index = uint64_t{w} + uint64_t{stride} * s;
  return h != nullptr && index < kFocusWindowHistory ? h[index] : 0;
}

// Rates the integer candidates of one window: smoothed quality, edge rejection, best filter.
void CAFAFE::RateIntegerWindow(const sTensorSource& src, uint32_t w, const uint16_t* positions,
                               uint32_t samples, bool rejectEdges, eFilterChoice choice,
                               sTensorRecord* record) {
  const short s = static_cast<short>(samples);
  uint64_t quality[kFocusFilters] = {};
  // Object tiles carry six filters. The other four keep the quality 0 they were initialised with
  // and still take part in ChooseFilter.
  const unsigned candidates = src.tiles != nullptr ? 6 : kFocusFilters;
  for (unsigned f = 0; f < candidates; ++f) {
    for (uint32_t i = 0; i < samples; ++i) {
      work_.raw[i] = src.AtU64(f, w, i);
    }
    // Smoothing works in place, so it gets a copy: the quality is judged on the smoothed curve,
    // while the peak is predicted from the untouched samples.
    std::copy_n(work_.raw, samples, work_.curve);
    focusCurveSmooth(work_.curve, s);
    quality[f] = focusCurveQualityCheck(work_.curve, s);
    // A peak on the first or last lens position may belong to a maximum outside the scan, so the
    // filter loses its quality. The samples test also keeps samples - 1 from wrapping around.
    if (rejectEdges && samples > 0) {
      const int32_t peak = PeakPredictGauss(work_.raw, positions, static_cast<int>(samples));
      if (peak == positions[0] || peak == positions[samples - 1]) {
        quality[f] = 0;
      }
    }
  }
  const unsigned best = ChooseFilter(quality, choice);
  // work_.raw still holds the curve of the last candidate tried, so the winner's curve has to be
  // loaded again before its position is predicted.
  for (uint32_t i = 0; i < samples; ++i) {
    work_.raw[i] = src.AtU64(best, w, i);
  }
  record->window = w;
  record->best = best;
  record->position = PeakPredictGauss(work_.raw, positions, static_cast<int>(samples));
  record->quality = static_cast<double>(quality[best]);
  // The exact integer feeds the contrast test and the percentile; the double copy serves the
  // ranking and the threshold comparison.
  record->qualityU64 = quality[best];
  // These columns are indexed by window and not by rank, so they stay correct after the records
  // are sorted. The blur rows are cleared because the integer forms do not rate them.
  for (unsigned c = 0; c < kTensorCandidates; ++c) {
    work_.quality[c][w] = c < kFocusFilters ? static_cast<double>(quality[c]) : 0.0;
  }
}

// Rates the floating-point candidates of one window: each quality is that of the Gaussian fit.
void CAFAFE::RateDoubleWindow(const sTensorSource& src, uint32_t w, const uint16_t* positions,
                              uint32_t samples, eTensorForm form, sTensorRecord* record) {
  const short s = static_cast<short>(samples);
  double quality[kTensorCandidates] = {};
  uint16_t peak[kTensorCandidates] = {};
  bool used[kTensorCandidates] = {};
  const bool hybrid = form != eTensorForm::kBlur;
  // Marks the curves that exist in this form: kBlur has 10 to 12, kHybridTiles adds filters 0 to
  // 5, and kHybrid uses them all. Unused candidates keep quality 0 and peak 0.
  for (unsigned c = 0; c < kTensorCandidates; ++c) {
    used[c] = c >= kBlurL1 || (form == eTensorForm::kHybrid) ||
              (form == eTensorForm::kHybridTiles && c < 6);
  }
  for (unsigned c = 0; c < kTensorCandidates; ++c) {
    if (!used[c]) {
      continue;
    }
    for (uint32_t i = 0; i < samples; ++i) {
      work_.rawD[i] = src.At(c, w, i);
    }
    // The flip has to come before the copy, so that both the smoothed curve and the samples given
    // to the Gaussian fit are turned the same way.
    if (c == kBlurExtent) {
      blurCurveFlipDBL(work_.rawD, s);
    }
    std::copy_n(work_.rawD, samples, work_.curveD);
    focusCurveSmoothDBL(work_.curveD, s);
    quality[c] = focusCurveQualityCheckDBL(work_.curveD, s);
    double error = 0.0;
    // The fit receives quality[c] by address and can replace the rating from the smoothed curve,
    // so the quality check has to run first. The error is not used here.
    peak[c] =
        PeakPredictGaussDBL(work_.rawD, positions, static_cast<int>(samples), &quality[c], &error);
    // Unlike the integer forms, this one rejects edge peaks whatever the caller's rejectEdges
    // says. In the hybrid forms a predicted position of 0 also counts as no peak.
    const bool atEdge =
        samples > 0 && (peak[c] == positions[0] || peak[c] == positions[samples - 1]);
    if (atEdge || (hybrid && peak[c] == 0)) {
      quality[c] = 0.0;
    }
  }
  unsigned best = kBlurL1;
  // Ties go to the earlier curve: qualities 5, 5, 5 choose L1, while 5, 5, 6 choose the extent.
  if (form == eTensorForm::kBlur) {
    best = quality[kBlurL2] > quality[kBlurL1] ? kBlurL2 : kBlurL1;
    best = quality[kBlurExtent] > quality[best] ? kBlurExtent : best;
  } else {
    // The channel filters first, then the rest in a fixed order; a later one must do strictly
    // better.
    best = 0;
    // best starts at filter 0, so a window in which every curve was rated 0 reports filter 0 with
    // quality 0.
    const auto consider = [&](unsigned from, unsigned to) {
      for (unsigned c = from; c <= to; ++c) {
        if (used[c] && quality[c] > quality[best]) {
          best = c;
        }
      }
    };
    consider(1, 3);
    if (matrixParams.restrictFilters == 0) {
      consider(4, 5);
    }
    if (form == eTensorForm::kHybrid) {
      consider(6, 9);
    }
    // Excluded blur curves have still been rated above, so their qualities reach the debug data;
    // the flag just keeps them from winning.
    if (!work_.excludeBlurCurves) {
      consider(kBlurL1, kBlurExtent);
    }
  }
  record->window = w;
  record->best = best;
  record->position = peak[best];
  record->quality = quality[best];
  record->qualityU64 = 0;
  for (unsigned c = 0; c < kTensorCandidates; ++c) {
    // Kept per window and candidate because BlurDecision later needs the peaks of all three blur
    // curves, not just the winner's.
    work_.quality[c][w] = quality[c];
    work_.peak[c][w] = peak[c];
  }
}

// Works in three stages: rate each window into work_.records, rank the records by quality, then
// reduce the ranking to one position by BlurDecision or by the threshold rule. Besides the return
// value it sets matrixModeWindowID, matrixModeWindowList and usedOverrideDefaultPosition. The
// buffers in work_ are reused between stages and between entry points, so calls on one object must
// not overlap. p is required, dbg may be null.
uint16_t CAFAFE::TensorSearch(const sTensorSource& src, const uint8_t* weights, uint32_t windows,
                              const uint16_t* positions, uint32_t samples,
                              const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                              bool rejectEdges, bool forceFallback, eTensorForm form) {
  matrixModeWindowID = -1;
  // Both counts are capped before anything is written, since the tables here and in work_ are
  // indexed by window and by sample.
  const uint32_t n = std::min(windows, kFocusWindows);
  const uint32_t s = std::min<uint32_t>(samples, kFocusScanPositions);
  const bool integer = form == eTensorForm::kFilters || form == eTensorForm::kTiles;
  const bool hybrid = form == eTensorForm::kHybrid || form == eTensorForm::kHybridTiles;
  sTensorRecord* records = work_.records;
  for (uint32_t w = 0; w < n; ++w) {
    if (integer) {
      const eFilterChoice choice =
          FilterChoice(p->restrictFilters != 0, rejectEdges, form == eTensorForm::kTiles);
      RateIntegerWindow(src, w, positions, s, rejectEdges, choice, &records[w]);
    } else {
      RateDoubleWindow(src, w, positions, s, form, &records[w]);
    }
  }
  // The parameter is compared in squared form: a contrastThreshold of 300 asks for a quality above
  // 90000. The outcome goes to the debug flag windowConfident and does not affect the chosen
  // position.
  const uint64_t contrast = uint64_t{p->contrastThreshold} * p->contrastThreshold;
  bool confident[kFocusWindows] = {};
  uint16_t positionOf[kFocusWindows] = {};
  uint32_t bestOf[kFocusWindows] = {};
  // These copies have to be taken before the sort, while records[w] still belongs to window w; the
  // debug tables are written in window order.
  for (uint32_t w = 0; w < n; ++w) {
    confident[w] = integer ? records[w].qualityU64 > contrast
                           : records[w].quality > static_cast<double>(contrast);
    positionOf[w] = static_cast<uint16_t>(records[w].position);
    bestOf[w] = records[w].best;
  }
  ExchangeSort(records, n, [](const sTensorRecord& r) { return r.quality; });

  // Smallest predicted position that counts. The integer forms drop 0, and the forms with blur
  // curves drop 1 as well.
  const uint16_t lowest = hybrid || form == eTensorForm::kBlur ? 2 : 1;
  uint16_t result = 0;
  bool mainPath = false;
  // The blur form skips the quality threshold and leaves mainPath false, so its debug data get no
  // score matrix.
  if (form == eTensorForm::kBlur) {
    result = BlurDecision(records, n, p, src.blurBase);
  } else {
    // The qualification threshold: a percentile of the qualities, but no lower than the floor.
    double threshold;
    if (integer) {
      uint64_t* q = work_.curve;
      for (uint32_t i = 0; i < n; ++i) {
        q[i] = records[i].qualityU64;
      }
      threshold = std::max(computePercentile(q, n, p->qualityPercentile), p->qualityThreshold);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        work_.curveD[i] = records[i].quality;
      }
      threshold = computePercentileDBL(work_.curveD, n, p->qualityPercentile);
      if (BoardKeepsQualityFloor()) {
        threshold = std::max(threshold, static_cast<double>(p->qualityThreshold));
      }
    }
    uint32_t k = 0;
    // The records are in descending order, so the qualified ones form a prefix and the count can
    // stop at the first failure: qualities 90, 70, 40, 10 against a threshold of 50 give k = 2.
    while (k < n && (integer ? static_cast<float>(records[k].quality) >= threshold
                             : records[k].quality >= threshold)) {
      ++k;
    }
    // When every window passes, the threshold has separated nothing, which is treated like no
    // window passing. An empty window list ends here too, as k is then 0.
    bool fallback = k == 0 || k == n || forceFallback;
    if (!fallback) {
      usedOverrideDefaultPosition = 0;
      const uint32_t mode = p->bestPosSelectMode;
      if (mode == kTensorBestPosPercentile || mode == kTensorBestPosMedian) {
        const uint16_t pct = mode == kTensorBestPosMedian ? 50 : p->selectPercentile;
        double value = 0;
        if (PositionPercentile(records, k, pct, lowest, !integer, &value)) {
          result = Nearest(value);
          SetWindowList(records, k);
          mainPath = true;
        } else {
          fallback = true;
        }
      } else {
        // Any other mode takes the position of the best-ranked window as it is, without the range
        // filter of PositionPercentile. Just the first list entry is updated.
        result = static_cast<uint16_t>(records[0].position);
        matrixModeWindowID = static_cast<int32_t>(records[0].window);
        matrixModeWindowList[0] = records[0].window;
        mainPath = true;
      }
    }
    // A separate test and not an else, because a failed percentile in the block above also leads
    // here. This time all n windows vote, whatever their quality.
    if (fallback) {
      usedOverrideDefaultPosition = 1;
      double value = 0;
      if (PositionPercentile(records, n, p->selectPercentile, lowest, !integer, &value)) {
        result = Nearest(value);
        SetWindowList(records, std::min(n, kFocusWindows));
      } else {
        result = FallbackPosition();
      }
    }
  }

  if (dbg != nullptr) {
    dbg->searchMethod = 0;
    dbg->resultPos = result;
    // Rows follow the window index, not the rank, and rows past n are zeroed so that nothing from
    // an earlier call remains in them.
    for (uint32_t k = 0; k < kFocusWindows; ++k) {
      const bool listed = k < n;
      dbg->candidatePos[k] = listed ? positionOf[k] : 0;
      dbg->candidateWeight[k] = listed ? weights[k] : 0;
      dbg->candidateWindow[k] = static_cast<uint8_t>(k);
      dbg->windowConfident[k] = listed && confident[k] ? 1 : 0;
      dbg->bestFilter[k] = listed ? bestOf[k] : 0;
      for (unsigned f = 0; f < kFocusFilters; ++f) {
        dbg->filterQuality[f][k] = listed ? work_.quality[f][k] : 0.0;
      }
      const bool blurCurves = listed && !integer;
      dbg->blurQualityL1[k] = blurCurves ? work_.quality[kBlurL1][k] : 0.0;
      dbg->blurQualityL2[k] = blurCurves ? work_.quality[kBlurL2][k] : 0.0;
      dbg->blurQualityExtent[k] = blurCurves ? work_.quality[kBlurExtent][k] : 0.0;
    }
    // On the blur and fallback paths numWindows, resultWindow, lensPos and scoreMatrix are left as
    // the caller passed them.
    if (mainPath) {
      dbg->numWindows = static_cast<uint16_t>(n);
      dbg->resultWindow = static_cast<uint32_t>(matrixModeWindowID);
      // Filter 2's curves (of windows or tiles), or in the hybrid forms the L1 sharpness.
      const unsigned shown = hybrid ? kBlurL1 : 2;
      const uint32_t m = std::min<uint32_t>(s, kMatrixDebugPositions);
      dbg->numPositions = static_cast<uint16_t>(m);
      for (uint32_t i = 0; i < kMatrixDebugPositions; ++i) {
        dbg->lensPos[i] = i < m ? positions[i] : 0;
      }
      std::fill(std::begin(dbg->scoreMatrix), std::end(dbg->scoreMatrix), 0);
      for (uint32_t w = 0; w < n; ++w) {
        for (uint32_t i = 0; i < m; ++i) {
          // Rows are m entries wide, not kMatrixDebugPositions, so a reader needs numPositions to
          // find them: with m = 8, window 2 at sample 3 is entry 19.
          dbg->scoreMatrix[w * m + i] = integer
                                            ? src.AtU64(shown, w, i)
                                            : base::SaturatingCast<uint64_t>(src.At(shown, w, i));
        }
      }
    }
  }
  return result;
}

// A percentile of the predicted positions of the first `count` ranked records, taken over those
// from `lowest` to 255 in descending order (a single 0 when none is left). False when the
// percentile falls outside the samples.
bool CAFAFE::PositionPercentile(const sTensorRecord* records, uint32_t count, uint16_t pct,
                                uint16_t lowest, bool inDoubles, double* value) {
  // Sorts a copy of the positions, because the caller still needs the records in quality order.
  int32_t* sorted = work_.positions;
  for (uint32_t i = 0; i < count; ++i) {
    sorted[i] = records[i].position;
  }
  ExchangeSort(sorted, count, [](int32_t v) { return v; });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Compacts in place, which works because kept can't run ahead of i. With lowest 2, the
    // positions 120, 80, 1, 0 shrink to 120, 80 and stay in descending order.
    if (sorted[i] >= lowest && sorted[i] <= kFocusLastPosition) {
      sorted[kept++] = sorted[i];
    }
  }
  if (kept == 0) {
    sorted[kept++] = 0;
  }
  // The percentile input overwrites the buffers that held the qualities, so TensorSearch must have
  // its threshold before it calls this.
  if (inDoubles) {
    for (uint32_t i = 0; i < kept; ++i) {
      work_.curveD[i] = sorted[i];
    }
    *value = computePercentileDBL(work_.curveD, kept, pct);
    return *value > -1.0;
  }
  for (uint32_t i = 0; i < kept; ++i) {
    work_.curve[i] = static_cast<uint64_t>(sorted[i]);
  }
  *value = computePercentile(work_.curve, kept, pct);
  return *value != -1.0;
}

// Publishes the first records in rank order, with the best window as matrixModeWindowID. List
// entries past count keep their former values.
void CAFAFE::SetWindowList(const sTensorRecord* records, uint32_t count) {
  matrixModeWindowID = static_cast<int32_t>(records[0].window);
  for (uint32_t i = 0; i < count && i < kFocusWindows; ++i) {
    matrixModeWindowList[i] = records[i].window;
  }
}

uint16_t CAFAFE::BlurDecision(const sTensorRecord* records, uint32_t n,
                              const MatrixFocusParameters* p, uint16_t blurBase) {
  usedOverrideDefaultPosition = 1;
  // All four conditions must hold for the scatter test; otherwise the winners' positions go
  // straight to the percentile at the end.
  const bool spreadRule =
      p->restrictFilters == 0 && oneShotFlag != 0 && p->blurSpreadDisable == 0 && blurBase == 1;
  if (spreadRule) {
    SetWindowList(records, std::min(n, kFocusWindows));
    // All three peaks of every window; widely scattered peaks mean no answer.
    double* peaks = work_.curveD;
    uint32_t count = 0;
    // Collects up to three values per window, so work_.curveD must have room for 3 * n entries.
    // The peaks are those RateDoubleWindow stored during this search.
    for (uint32_t w = 0; w < n; ++w) {
      for (unsigned c : {kBlurL1, kBlurL2, kBlurExtent}) {
        peaks[count++] = work_.peak[c][w];
      }
    }
    ExchangeSort(peaks, count, [](double v) { return v; });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Peaks are whole numbers, so this keeps positions from 2 upwards, the same lower bound as
      // in the percentile path below.
      if (peaks[i] > 1.0 && peaks[i] <= kFocusLastPosition) {
        peaks[kept++] = peaks[i];
      }
    }
    if (kept == 0) {
      return 0;
    }
    // The sample deviation divides by kept - 1 and therefore needs two values; a lone peak is
    // accepted without the test.
    if (kept >= 2) {
      float mean = 0.0f;
      for (uint32_t i = 0; i < kept; ++i) {
        mean += static_cast<float>(peaks[i]);
      }
      mean /= static_cast<float>(kept);
      float squares = 0.0f;
      for (uint32_t i = 0; i < kept; ++i) {
        squares += (static_cast<float>(peaks[i]) - mean) * (static_cast<float>(peaks[i]) - mean);
      }
      // Peaks of 200 and 100 have a mean of 150 and a deviation of about 70.7, so the answer is 0.
      // Peaks of 120, 110 and 100 deviate by 10 and go on to the percentile.
      if (std::sqrt(squares / static_cast<float>(kept - 1)) > 50.0f) {
        return 0;
      }
    }
    return Nearest(computePercentileDBL(peaks, kept, p->selectPercentile));
  }
  double value = 0;
  if (!PositionPercentile(records, n, p->selectPercentile, 2, true, &value)) {
    return FallbackPosition();
  }
  SetWindowList(records, std::min(n, kFocusWindows));
  return Nearest(value);
}

uint16_t CAFAFE::tensorFocusLensPosition(const sFilterBankMatrixAFScores* histories,
                                         uint32_t stride, const uint8_t* weights, uint32_t windows,
                                         const uint16_t* positions, uint32_t samples,
                                         const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                         bool rejectEdgePeaks, bool, bool forceFallback) {
  sTensorSource src;
  src.filters = histories;
  src.stride = stride;
  return TensorSearch(src, weights, windows, positions, samples, p, dbg, rejectEdgePeaks,
                      forceFallback, eTensorForm::kFilters);
}

// Setting src.tiles is what switches the readers to the tile layout. The unnamed parameters have
// no effect; the sample distance is the fixed kFocusTileHistoryStride.
uint16_t CAFAFE::tensorFocusLensPositionAFTiles(
    uint16_t tileBase, const sFilterBankAFTileScores* tiles, uint32_t, const uint8_t* weights,
    uint32_t windows, const uint16_t* positions, uint32_t samples, const MatrixFocusParameters* p,
    MatrixFocusDebug* dbg, bool rejectEdgePeaks, bool, bool forceFallback) {
  sTensorSource src;
  src.tiles = tiles;
  src.tileBase = tileBase;
  return TensorSearch(src, weights, windows, positions, samples, p, dbg, rejectEdgePeaks,
                      forceFallback, eTensorForm::kTiles);
}

uint16_t CAFAFE::tensorFocusLensPositionBlurM(uint16_t blurBase, const sBlurMTileScores* blur,
                                              uint32_t, const uint8_t* weights, uint32_t windows,
                                              const uint16_t* positions, uint32_t samples,
                                              const MatrixFocusParameters* p,
                                              MatrixFocusDebug* dbg) {
  sTensorSource src;
  src.blur = blur;
  src.blurBase = blurBase;
  // The flag lives in work_ and outlasts a call, so each blur or hybrid entry point sets it before
  // searching. RateDoubleWindow consults it in the hybrid forms.
  work_.excludeBlurCurves = false;
  return TensorSearch(src, weights, windows, positions, samples, p, dbg, true, false,
                      eTensorForm::kBlur);
}

uint16_t CAFAFE::tensorFocusLensPositionHybrid(uint16_t blurBase, const sBlurMTileScores* blur,
                                               const sFilterBankMatrixAFScores* histories,
                                               uint32_t stride, const uint8_t* weights,
                                               uint32_t windows, const uint16_t* positions,
                                               uint32_t samples, const MatrixFocusParameters* p,
                                               MatrixFocusDebug* dbg, bool forceFallback,
                                               bool excludeBlurCurves) {
  sTensorSource src;
  src.filters = histories;
  src.stride = stride;
  src.blur = blur;
  src.blurBase = blurBase;
  work_.excludeBlurCurves = excludeBlurCurves;
  return TensorSearch(src, weights, windows, positions, samples, p, dbg, true, forceFallback,
                      eTensorForm::kHybrid);
}

uint16_t CAFAFE::tensorFocusLensPositionHybridAFTiles(
    uint16_t blurBase, const sBlurMTileScores* blur, uint16_t tileBase,
    const sFilterBankAFTileScores* tiles, uint32_t, const uint8_t* weights, uint32_t windows,
    const uint16_t* positions, uint32_t samples, const MatrixFocusParameters* p,
    MatrixFocusDebug* dbg, bool forceFallback, bool excludeBlurCurves) {
  // Filter and blur curves are addressed by separate bases, so the two may select different
  // series. With tiles set, the filter curves come from them and no window history is needed.
  sTensorSource src;
  src.tiles = tiles;
  src.tileBase = tileBase;
  src.blur = blur;
  src.blurBase = blurBase;
  work_.excludeBlurCurves = excludeBlurCurves;
  return TensorSearch(src, weights, windows, positions, samples, p, dbg, true, forceFallback,
                      eTensorForm::kHybridTiles);
}

}  // namespace irisk

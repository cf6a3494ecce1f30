// Focus curves: smoothing, flipping blur curves, percentiles, gradients, the quality of a peak,
// the in-focus position predicted from the samples around the peak, and the early-out tests that
// stop a scan once the score has fallen far enough behind its peak.
//
// A curve is a list of scores in the order they were measured, with the lens position of each
// sample beside it; positions need not be sorted and may repeat.

#include <cmath>
#include <type_traits>

#include "base/arithmetic.h"
#include "irisk/focus/CAFAFE.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {

namespace {

// Boards on which the Gaussian fit keeps the model curve's peak quality instead of the fit error.
bool KeepsModelQuality() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const uint32_t board = environment != nullptr ? environment->PlatformId() : 0;
  return board == 7 || board == 8;
}

template <typename T>
void Smooth(T* curve, short n) {
  T previous = 0;
  for (short i = 0; i < n; ++i) {
    const T x = curve[i];
    const double y = 0.5 * static_cast<double>(x) + 0.5 * static_cast<double>(previous);
    if constexpr (std::is_integral_v<T>) {
      // Two scores near the top of the range can round up past it.
      curve[i] = base::SaturatingCast<T>(y);
    } else {
      curve[i] = y;
    }
    previous = x;
  }
}

// Interpolates the percentile `pct` of values sorted in descending order: value k stands for the
// percentile (n - k - 0.5) x 100 / n, the first value also for 100 and the last for 0. Arithmetic
// in `Real`.
template <typename Real, typename T>
Real Percentile(const T* values, size_t n, uint16_t pct) {
  if (n == 0) {
    return -1;
  }
  if (n == 1) {
    return static_cast<Real>(values[0]);
  }
  if (n == 2) {
    if (pct <= 50) {
      return static_cast<Real>(0.5 * static_cast<double>(values[0]) +
                               0.5 * static_cast<double>(values[1]));
    }
    return static_cast<Real>(values[0]);
  }
  const Real target = static_cast<Real>(pct);
  const auto p = [n](size_t index) -> Real {
    if (index == 0) {
      return 100;
    }
    const Real k = static_cast<Real>(index - 1);
    return (static_cast<Real>(n) - k - static_cast<Real>(0.5)) * 100 / static_cast<Real>(n);
  };
  // Only the first n entries are looked at, so value n - 1 (the table's last) is never needed.
  const auto v = [values](size_t index) -> Real {
    return static_cast<Real>(index == 0 ? values[0] : values[index - 1]);
  };
  long d = -1;
  long c = -1;
  for (size_t i = 0; i < n; ++i) {
    if (d < 0 && p(i) <= target) {
      d = static_cast<long>(i);
    }
    if (p(i) < target) {
      c = static_cast<long>(i) - 1;
      break;
    }
  }
  if (d < 0 && c < 0) {
    return -1;
  }
  if (d == c || c < 0) {
    return v(static_cast<size_t>(d));
  }
  if (d < 0) {
    return v(static_cast<size_t>(c));
  }
  const Real pd = p(static_cast<size_t>(d));
  const Real pc = p(static_cast<size_t>(c));
  return v(static_cast<size_t>(d)) +
         (target - pd) * (v(static_cast<size_t>(c)) - v(static_cast<size_t>(d))) / (pc - pd);
}

// The quality of a curve given by `at(i)` for i below n: how far it falls on both sides of its
// first highest sample, in percent of that sample, multiplied.
template <typename At>
double Quality(At at, short n) {
  if (n <= 1) {
    return 0.0;
  }
  short peak = 0;
  for (short i = 1; i < n; ++i) {
    if (at(i) > at(peak)) {
      peak = i;
    }
  }
  const auto top = at(peak);
  if (top == 0 || peak == 0 || peak == n - 1) {
    return 0.0;
  }
  auto left = top;
  for (short i = 0; i <= peak; ++i) {
    left = at(i) < left ? at(i) : left;
  }
  auto right = top;
  for (short i = peak; i < n; ++i) {
    right = at(i) < right ? at(i) : right;
  }
  const double t = static_cast<double>(top);
  const double leftDrop = (t - static_cast<double>(left)) * 100.0 / t;
  const double rightDrop = (t - static_cast<double>(right)) * 100.0 / t;
  return leftDrop * rightDrop;
}

template <typename T>
double Quality(const T* curve, short n) {
  return Quality([curve](short i) { return curve[i]; }, n);
}

/// The peak sample and its nearest neighbour below and above it in position (-1 where none).
struct sPeakSamples {
  int peak = -1;
  int lower = -1;
  int upper = -1;
};

template <typename T>
sPeakSamples FindPeak(const T* scores, const uint16_t* pos, int n) {
  sPeakSamples s;
  for (int i = 0; i < n; ++i) {
    if (s.peak < 0 || scores[i] > scores[s.peak] ||
        (scores[i] == scores[s.peak] && pos[i] > pos[s.peak])) {
      s.peak = i;
    }
  }
  if (s.peak < 0) {
    return s;
  }
  const uint16_t p = pos[s.peak];
  for (int i = 0; i < n; ++i) {
    if (pos[i] < p && (s.lower < 0 || pos[i] > pos[s.lower])) {
      s.lower = i;
    }
    if (pos[i] > p && (s.upper < 0 || pos[i] < pos[s.upper])) {
      s.upper = i;
    }
  }
  return s;
}

/// The vertex of the parabola through the three log-scores around the peak, and its width.
struct sGaussFit {
  bool found = false;
  float sigma = 0.0f;
  double mu = 0.0;
};

template <typename T>
sGaussFit FitGauss(const T* scores, const uint16_t* pos, int n) {
  sGaussFit fit;
  const sPeakSamples s = FindPeak(scores, pos, n);
  if (s.peak < 0 || (s.lower < 0 && s.upper < 0)) {
    return fit;
  }
  const double xp = pos[s.peak];
  const T yp = scores[s.peak];
  double xl, xu;
  T yl, yu;
  if (s.lower < 0) {
    xu = pos[s.upper];
    yu = scores[s.upper];
    xl = xp - std::fabs(xu - xp);
    yl = yu;
  } else if (s.upper < 0) {
    xl = pos[s.lower];
    yl = scores[s.lower];
    xu = xp + std::fabs(xp - xl);
    yu = yl;
  } else {
    xl = pos[s.lower];
    yl = scores[s.lower];
    xu = pos[s.upper];
    yu = scores[s.upper];
  }
  if (yl == 0 || yp == 0 || yu == 0) {
    return fit;
  }
  const double ll = std::log(static_cast<float>(yl));
  const double lp = std::log(static_cast<float>(yp));
  const double lu = std::log(static_cast<float>(yu));
  // The parabola a x^2 + b x + c through (xl, ll), (xp, lp), (xu, lu), by divided differences.
  const double first = (lp - ll) / (xp - xl);
  const double second = (lu - lp) / (xu - xp);
  const double a = (second - first) / (xu - xl);
  if (!(a < 0.0)) {
    return fit;
  }
  const double b = first - a * (xl + xp);
  fit.sigma = std::sqrt(static_cast<float>(-1.0 / (2.0 * a)));
  fit.mu = static_cast<double>(fit.sigma) * static_cast<double>(fit.sigma) * b;
  fit.found = std::isfinite(fit.mu);
  return fit;
}

int32_t RoundToInt(double value) { return base::SaturatingCast<int32_t>(std::round(value)); }

}  // namespace

void CAFAFE::focusCurveSmooth(uint64_t* curve, short n) { Smooth(curve, n); }

void CAFAFE::focusCurveSmoothDBL(double* curve, short n) { Smooth(curve, n); }

void CAFAFE::blurCurveFlipDBL(double* curve, short n) {
  if (n < 1) {
    return;
  }
  double top = curve[0];
  for (short i = 1; i < n; ++i) {
    top = curve[i] > top ? curve[i] : top;
  }
  for (short i = 0; i < n; ++i) {
    curve[i] = top - curve[i];
  }
}

float CAFAFE::computePercentile(const uint64_t* values, size_t n, uint16_t pct) {
  return Percentile<float>(values, n, pct);
}

double CAFAFE::computePercentileDBL(const double* values, size_t n, uint16_t pct) {
  return Percentile<double>(values, n, pct);
}

void CAFAFE::diff1d(const uint8_t* table, uint32_t n, float* out) {
  if (n == 0) {
    return;
  }
  if (n == 1) {
    // One entry has no slope.
    out[0] = 0.0f;
    return;
  }
  out[0] = static_cast<float>(table[1]) - static_cast<float>(table[0]);
  for (uint32_t i = 1; i + 1 < n; ++i) {
    out[i] = (static_cast<float>(table[i + 1]) - static_cast<float>(table[i - 1])) * 0.5f;
  }
  out[n - 1] = static_cast<float>(table[n - 1]) - static_cast<float>(table[n - 2]);
}

uint64_t CAFAFE::focusCurveQualityCheck(const uint64_t* curve, short n) {
  const float quality = static_cast<float>(Quality(curve, n));
  return static_cast<uint64_t>(std::round(quality));
}

double CAFAFE::focusCurveQualityCheckDBL(const double* curve, short n) { return Quality(curve, n); }

int32_t CAFAFE::PeakPredictGauss(const uint64_t* scores, const uint16_t* pos, int n) {
  const sGaussFit fit = FitGauss(scores, pos, n);
  return fit.found ? RoundToInt(fit.mu) : 0;
}

uint16_t CAFAFE::PeakPredictGaussDBL(const double* scores, const uint16_t* pos, int n,
                                     double* quality, double* error) {
  const sGaussFit fit = FitGauss(scores, pos, n);
  if (!fit.found) {
    return 0;
  }
  const sPeakSamples s = FindPeak(scores, pos, n);
  const double peak = scores[s.peak];
  // The fitted Gaussian at each sample position, worked out where it is needed rather than kept:
  // the focus task's stack is small.
  const auto model = [&fit, pos](int k) {
    const float z = (static_cast<float>(pos[k]) - static_cast<float>(fit.mu)) / fit.sigma;
    return static_cast<double>(std::exp(-(z * z) / 2.0f));
  };
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double d = scores[k] / peak - model(k);
    sum += d * d;
  }
  if (quality != nullptr) {
    *quality = Quality([&model](short k) { return model(k); }, static_cast<short>(n));
  }
  const double meanError = sum / n;
  if (error != nullptr) {
    *error = meanError;
  }
  if (quality != nullptr && !KeepsModelQuality()) {
    *quality = 20.0 * std::log10(1.0 / std::sqrt(static_cast<float>(meanError)));
  }
  const double mu = fit.mu < 0.0 ? 0.0 : (fit.mu > 255.0 ? 255.0 : fit.mu);
  return static_cast<uint16_t>(RoundToInt(mu));
}

uint16_t CAFAFE::PeakPredict(const uint64_t* scores, const uint16_t* pos, int n) {
  const sPeakSamples s = FindPeak(scores, pos, n);
  if (s.peak < 0) {
    return 0;
  }
  const int64_t p = pos[s.peak];
  if (s.lower < 0 || s.upper < 0) {
    return static_cast<uint16_t>(p);
  }
  const int64_t pl = pos[s.lower];
  const int64_t pu = pos[s.upper];
  const uint64_t y = scores[s.peak];
  const int64_t d1 =
      base::WrappingMultiply<int64_t>(p - pl, static_cast<int64_t>(y - scores[s.upper]));
  const int64_t d2 =
      base::WrappingMultiply<int64_t>(pu - p, static_cast<int64_t>(y - scores[s.lower]));
  const int64_t q = base::DivideOrZero<int64_t>(base::WrappingMultiply<int64_t>(d1, pu - pl),
                                                base::WrappingAdd(d1, d2));
  const int64_t half = pu - p + 1 - q;
  // Rounds down, also for a negative half step.
  const int64_t step = half >= 0 ? half / 2 : -((-half + 1) / 2);
  return static_cast<uint16_t>(p + step);
}

namespace {

/// One falling-score test: counts the falling frames and says whether the scan may stop.
bool FallingBehindPeak(uint64_t s, uint64_t previous, uint8_t* drops, uint8_t dropFrames,
                       uint64_t threshold, bool allowPeakAtStart, uint16_t peakIndex) {
  if (s >= previous) {
    *drops = 0;
    return false;
  }
  ++*drops;
  return *drops >= dropFrames && s < threshold && (allowPeakAtStart || peakIndex != 0);
}

}  // namespace

bool CAFAFE::peakPredictEarlyOut() {
  const uint16_t i = curScanPositionIndex;
  if (i >= kFocusScanPositions) {
    return false;
  }
  return FallingBehindPeak(score[i], preMeasurement, &dropCount, earlyOutDropFrames,
                           earlyOutThreshold, earlyOutAllowPeakAtStart != 0, peakIndex);
}

bool CAFAFE::peakPredictTensorEarlyOut(MatrixFocusDebug* dbg, bool useFilter3, bool) {
  const uint16_t i = curScanPositionIndex;
  if (i >= kFocusScanPositions) {
    return false;
  }
  bool result[kFocusFilters];
  for (unsigned f = 0; f < kFocusFilters; ++f) {
    result[f] = FallingBehindPeak(
        filterScore.score[f][i], filterPreMeasurement[f], &filterDropCount[f], earlyOutDropFrames,
        filterEarlyOutThreshold[f], earlyOutAllowPeakAtStart != 0, filterPeakIndex[f]);
  }
  if (dbg != nullptr) {
    for (unsigned f = 0; f < kFocusFilters; ++f) {
      dbg->filterEarlyOut[f] = result[f] ? 1 : 0;
      dbg->earlyOutDropCount[f] = filterDropCount[f];
      dbg->filterEarlyOutLevel[f] = filterEarlyOutThreshold[f];
    }
  }
  return useFilter3 ? result[3] : result[2];
}

}  // namespace irisk

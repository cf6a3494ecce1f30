// Where a contrast search looks, and the bands a settled window's focus measures may keep.
//
// The classic generator spaces its positions evenly in a lens-model space and maps them back; the
// new-statistics generator steps evenly in a tuned space, normalises to 0..255 and gives the whole
// list to the tensor search too. Both may trim the list to a restricted range or to the phase
// detection's suggested positions.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

// Without a sensor's tuning the search takes neutral values of ours: a step of 20 micrometres in
// a linear model, and the tensor search's threshold, limit and default position below.
const CAFOrvak::sNewStatsSearchEntry CAFOrvak::kNeutralSearchEntry = {20, 1.0f, 0, 1.0f};

namespace {

constexpr unsigned kMaxPositions = 256;
constexpr float kTensorQualityDefault = 1000.0f;
constexpr uint16_t kTensorWeightDefault = 50;
constexpr uint16_t kMatrixPositionDefault = 42;

/// The focus-statistics tuning of the frame's sensor, if a tuning is registered.
const sAfStatsConfig* FrameAfStatsConfig(const sMetaData* meta) {
  CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr && meta != nullptr ? service->TuningParamsByID(meta->tuningId) : nullptr;
  return tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
}

/// The classic generator's lens model and its inverse.
struct sLensModel {
  float knee, slopeLow, slopeHigh;
  bool linear;
  double T(double x) const {
    if (knee == 0.0f) {
      return linear ? x : 255.0 / (900.0 - x) - 1.0;
    }
    if (slopeLow > 0.0f) {
      return x <= knee ? slopeLow * x : knee * slopeLow + slopeHigh * (x - knee);
    }
    return knee / (slopeHigh - x) - 1.0;
  }
  uint32_t Inverse(double y) const {
    double v;
    if (knee == 0.0f) {
      v = linear ? y + 0.5 : 900.0 - 255.0 / (y + 1.0) + 0.5;
    } else if (slopeLow > 0.0f) {
      v = y > knee * slopeLow ? knee + (y - knee * slopeLow) / slopeHigh + 0.5 : y / slopeLow + 0.5;
    } else {
      v = slopeHigh - knee / (y + 1.0) + 0.5;
    }
    return base::SaturatingCast<uint32_t>(v);
  }
};

/// The first index of the entry nearest to `target`.
uint32_t Nearest(const uint8_t* list, uint32_t count, uint32_t target) {
  uint32_t best = 0;
  uint32_t distance = 0xFFFFFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = list[i] > target ? list[i] - target : target - list[i];
    if (d < distance) {
      distance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

void CAFOrvak::TrimToTargets(uint8_t* list, uint32_t* count, uint32_t low, uint32_t high) const {
  const uint32_t n = std::min<uint32_t>(*count, kMaxPositions);
  if (n == 0) {
    return;
  }
  const uint32_t f = Nearest(list, n, low);
  const uint32_t m = Nearest(list, n, high);
  if (f == m) {
    return;
  }
  uint8_t kept[kMaxPositions] = {};
  uint32_t k = 0;
  if (f > m) {
    const uint32_t from = std::min(f + 2, n - 1);
    const uint32_t to = m >= 2 ? m - 2 : 0;
    for (uint32_t i = from + 1; i-- > to;) {
      kept[k++] = list[i];
    }
  } else {
    const uint32_t from = f >= 2 ? f - 2 : 0;
    const uint32_t to = std::min(m + 2, n - 1);
    for (uint32_t i = from; i <= to; ++i) {
      kept[k++] = list[i];
    }
  }
  std::copy_n(kept, kMaxPositions, list);
  *count = k;
}

void CAFOrvak::getDefaultFocusScanRange(sCAFCameraFocusState* state, bool newStats) {
  sCAFCameraFocusState& s = *state;
  s.scanStart = s.searchMinPos;
  if (!newStats && s.orientationClass != 4 && s.scanStart < s.scanStartFloor) {
    s.scanStart = s.scanStartFloor;
  }
  s.scanPhase = s.scanStart;
}

void CAFOrvak::computeAFSearchPositions(uint64_t channel, sCAFCameraFocusState* state) {
  (void)channel;
  sCAFCameraFocusState& s = *state;
  const sLensModel model{s.lensKnee, s.lensSlopeLow, s.lensSlopeHigh, s.peakPredictionEnable != 0};
  const uint32_t count = std::min<uint32_t>(s.searchCount, kMaxPositions);
  const double o = model.T(s.scanEnd);
  const double m = o - model.T(s.scanStart);
  const double l = model.T(s.scanPhase);
  const uint32_t v = s.scanFromStart != 0 ? count - 1 : count;
  for (uint32_t i = 0; i < count; ++i) {
    const double b = v != 0 ? l + m * i / v : l;
    const double even = count > 1 ? l + m * i / (count - 1) : l;
    uint32_t p;
    if (b > o) {
      p = model.Inverse(b - m);
    } else if (o < even) {
      p = s.scanEnd;
    } else {
      p = model.Inverse(b);
    }
    p = std::clamp(p, s.searchMinPos, s.searchMaxPos);
    s.searchPositions[i] = static_cast<uint8_t>(std::min<uint32_t>(p, 255));
  }
  s.searchCount = count;
  s.searchRestricted = 0;
  if (focusRangeRestrictionMode == 1 || focusRangeRestrictionMode == 2) {
    s.searchRestricted = 1;
    TrimToTargets(s.searchPositions, &s.searchCount,
                  static_cast<uint32_t>(std::lround(255.0 * s.restrictLower)),
                  static_cast<uint32_t>(std::lround(255.0 * s.restrictUpper)));
  }
}

void CAFOrvak::computeNewStatsAFSearchPositions(uint64_t channel, uint64_t master3ACam,
                                                const sMetaData* meta, sCAFCameraFocusState* state,
                                                const _FE_3A_Stats_Wexa* stats,
                                                const _FE_3A_Stats_Wexa* prevStats) {
  (void)channel;
  (void)master3ACam;
  (void)prevStats;
  sCAFCameraFocusState& s = *state;
  // The configuration index comes from the statistics; one beyond the table takes its last entry.
  const unsigned index =
      stats != nullptr ? std::min<unsigned>(stats->afBandPassIndex[0], kAfBands - 1) : 0;
  sNewStatsSearchEntry entry = kNeutralSearchEntry;
  if (const sAfStatsConfig* config = FrameAfStatsConfig(meta)) {
    const sAfBandPassBand& band = config->bandPass[0][index];
    entry = {band.searchStepBase, band.searchStepScale, band.searchKnee, band.searchSlope};
  }
  const float umpfd = meta != nullptr ? meta->focus.UMPFD : 0.0f;
  const double h = umpfd != 0.0f ? entry.stepBase / double{umpfd} * entry.stepScale : 0.0;
  double values[kMaxPositions];
  uint32_t count = 0;
  if (h > 0.0 && std::isfinite(h)) {
    for (; count < kMaxPositions; ++count) {
      const double value = h * count;
      if (value > 252.0) {
        values[count++] = 255.0;
        break;
      }
      values[count] = value;
    }
  }
  if (count < 2) {
    // No usable step: an even list from 0 to 255, as the classic model's linear case.
    count = 13;
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = 255.0 * i / (count - 1);
    }
  }
  double maximum = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    const double v = values[i];
    const double u = entry.knee;
    const double t = entry.slope;
    values[i] = t > 0.0 ? (v <= t * u ? v / t : v - t * u + u) : 1.0 - u / (v + 1.0);
    maximum = std::max(maximum, values[i]);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const double p = maximum > 0.0 ? values[i] * 255.0 / maximum + 0.5 : 0.0;
    s.searchPositions[i] = s.tensorList[i] = static_cast<uint8_t>(std::clamp(p, 0.0, 255.0));
  }
  s.searchCount = s.tensorCount = count;
  s.searchRestricted = 0;
  if (focusRangeRestrictionMode == 1 || focusRangeRestrictionMode == 2) {
    s.searchRestricted = 1;
    TrimToTargets(s.searchPositions, &s.searchCount,
                  static_cast<uint32_t>(std::lround(255.0 * s.restrictLower)),
                  static_cast<uint32_t>(std::lround(255.0 * s.restrictUpper)));
  }
  if (s.pdafListTrim != 0 && s.searchRestricted == 0) {
    s.pdafListTrim = 0;
    const uint16_t n = s.pdafResult.searchPosCount;
    if (n >= 1 && n <= 32) {
      TrimToTargets(s.searchPositions, &s.searchCount, s.pdafResult.searchPositions[0],
                    s.pdafResult.searchPositions[n - 1]);
    }
  }
  if (DFBE != 0 && meta != nullptr) {
    // The fine search: 5 codes apart, 15 either side of the estimate.
    const int32_t a = meta->focus.focusPositionEstimate;
    const int32_t b = std::clamp(a - 15, 0, 255);
    const int32_t c = std::clamp(a + 15, 0, 255);
    const int32_t p = std::clamp(a, 0, 255);
    const uint32_t first = static_cast<uint32_t>(std::max(c - b + 1, 2)) - 1;
    uint32_t steps = 0;
    if (meta->focus.currentLensPosition < p) {
      int32_t next = b;
      while (steps < first && next <= c) {
        s.searchPositions[steps++] = static_cast<uint8_t>(next);
        next = std::min(next, 250) + 5;
      }
    } else {
      int32_t next = c;
      while (steps < first && next >= b) {
        s.searchPositions[steps++] = static_cast<uint8_t>(next);
        next = std::max(next, 5) - 5;
      }
    }
    s.searchCount = steps > 0 ? steps - 1 : 0;
  }
}

void CAFOrvak::setupSearchPositions(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                                    sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                                    const _FE_3A_Stats_Wexa* prevStats, bool newStats) {
  sCAFCameraFocusState& s = *state;
  CAFAFEWexa& e = *s.engine;
  s.scanPhase = std::clamp(s.scanPhase, s.scanStart, std::max(s.scanStart, s.scanEnd));
  s.scanFromStart = s.scanStart == s.scanPhase ? 1 : 0;
  if (focusRangeRestrictionMode == 2) {
    s.restrictUpper = 0.4f;
    s.restrictLower = 0.0f;
  } else if (focusRangeRestrictionMode == 1) {
    s.restrictUpper = 1.0f;
    s.restrictLower = 0.5f;
  } else {
    s.restrictUpper = 1.0f;
    s.restrictLower = 0.0f;
  }
  if (newStats) {
    computeNewStatsAFSearchPositions(channel, master3ACam, meta, &s, stats, prevStats);
  } else {
    computeAFSearchPositions(channel, &s);
  }
  const uint16_t aeLevel = meta != nullptr ? meta->focus.aeLevel : 0;
  s.matrixCfg[1] = DFBE != 0 ? 10 : 2;
  s.matrixCfg[2] = 56;
  s.matrixCfgAlt = 75;
  s.matrixCfg[0] = NSE != 0 && aeLevel <= 50 ? 50 : 75;
  s.matrixCfg[3] =
      static_cast<uint16_t>(std::clamp(std::lround(21.0 - s.lastTotalGain / 6.0), 0L, 65535L));
  if (meta != nullptr) {
    const float* p = meta->focus.lensPositions;
    const double gz = s.gravityNow[2];
    const long value = std::lround(p[0] + p[1] + (p[2] - p[1]) * 0.5 * (gz + 1.0));
    s.matrixCfg[4] = value > 126 || value < 0 ? 42 : static_cast<uint16_t>(value);
  }
  if (newStats) {
    const sAfStatsConfig* config = FrameAfStatsConfig(meta);
    s.tensorStepScale = config != nullptr ? config->tensorStepScale : kTensorQualityDefault;
    s.tensorWeight = config != nullptr ? config->tensorWeight : kTensorWeightDefault;
    bool aps = false;
    if (NSE != 0) {
      const int32_t estimate = meta != nullptr ? meta->focus.focusPositionEstimate : 0;
      const uint16_t fallback =
          config != nullptr ? config->defaultMatrixPosition : kMatrixPositionDefault;
      s.matrixCfg[4] =
          estimate >= 1 && estimate <= 126 ? static_cast<uint16_t>(estimate) : fallback;
      if (CLensService* lens = CLensService::instance) {
        const uint32_t run =
            static_cast<uint32_t>(lens->GetApsRunMode(static_cast<uint32_t>(channel)));
        aps = !(run == 0 || run == 2 || run == 4 || run == 9);
      }
    }
    const int32_t mode = s.focusNowRecord.mode;
    const bool focusNow = mode == 1 || mode == 2;
    if (focusNow && NPT == 0) {
      s.tensorStepScale = 100.0f;
    }
    bool objectFlag = s.objectActive != 0;
    if (multiCamFocusEnable != 0) {
      objectFlag = objectFlag || Partner(s).objectActive != 0;
    }
    if (NPT != 0 && !objectFlag && focusNow) {
      s.matrixCfgAlt = 75;
      s.matrixCfg[0] = 50;
      s.tensorStepScale = 20000.0f;
    }
    e.TensorModeConfigSet(s.tensorStepScale, objectFlag, 4250.0f, kTensorBestPosPercentile, aeLevel,
                          focusNow, s.tensorWeight, s.tensorList, s.tensorCount, s.matrixCfgAlt,
                          s.focusNowRecord.endWithWait != 0, aps,
                          meta != nullptr ? meta->focus.flashByte : 0);
    s.tensorConfigured = 1;
  }
  e.PeakPredictionEnable(s.peakPredictionEnable != 0);
  const uint8_t enable = 1;
  const uint8_t fromStart = s.scanFromStart;
  const uint8_t drop = NSE != 0 || NPT != 0 ? 2 : static_cast<uint8_t>(s.matrixCfg[1] & 0xFF);
  const uint8_t ratio = static_cast<uint8_t>(s.matrixCfg[2]);
  e.SetEarlyOutParam(&enable, &fromStart, &drop, &ratio);
  e.MatrixModeConfigSet(s.matrixCfg[0], s.matrixCfg[1], s.matrixCfg[2], s.matrixCfg[3],
                        s.matrixCfg[4]);
  if (NSE == 0 || e.CanSetOneShotSearchPositions()) {
    e.SetSearchPosition(s.searchPositions, static_cast<uint16_t>(s.searchCount));
  }
  if (NSE != 0) {
    if (std::all_of(std::begin(s.windowWeightF), std::end(s.windowWeightF),
                    [](float w) { return w == 0.0f; })) {
      std::fill(std::begin(s.windowWeightF), std::end(s.windowWeightF), 1.0f);
      std::fill(std::begin(s.windowJitterWeightF), std::end(s.windowJitterWeightF), 1.0f);
    }
    e.SetOneShotJitterWinWeights(s.windowWeightF, s.windowJitterWeightF, kFocusRegionWindows);
  }
}

namespace {

constexpr uint64_t kWeightsV1[15] = {2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2};
constexpr uint64_t kWeightsV3[16] = {2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1};

/// Mean and deviation of seven samples in double precision, the deviation's root taken in single
/// precision.
void Moments(const double* v, double* mean, double* std) {
  double sum = 0.0;
  for (unsigned k = 0; k < kFocusBandSamples; ++k) {
    sum += v[k];
  }
  *mean = sum / kFocusBandSamples;
  double squares = 0.0;
  for (unsigned k = 0; k < kFocusBandSamples; ++k) {
    squares += (v[k] - *mean) * (v[k] - *mean);
  }
  *std = std::sqrt(static_cast<float>(squares / (kFocusBandSamples - 1)));
}

}  // namespace

void CAFOrvak::SetAcceptableFocusBands(const sAFMetaData* afMeta, sCAFCameraFocusState* state,
                                       uint64_t channel) {
  (void)afMeta;
  (void)channel;
  sCAFCameraFocusState& s = *state;
  const uint32_t windows = std::min<uint32_t>(s.bandWindowCount, kFocusRegionWindows);
  for (uint32_t i = 0; i < windows; ++i) {
    // The focus score, in unsigned integers.
    uint64_t sum = 0;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      sum += s.scoreHist[i][k];
    }
    const uint64_t mean = sum / kFocusBandSamples;
    uint64_t squares = 0;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      const uint64_t d =
          s.scoreHist[i][k] > mean ? s.scoreHist[i][k] - mean : mean - s.scoreHist[i][k];
      squares += d * d;
    }
    const uint64_t deviation =
        base::SaturatingCast<uint64_t>(std::sqrt(static_cast<double>(squares / 6)));
    s.fsMean[i] = mean;
    s.fsStd[i] = deviation;
    const uint64_t ratio = deviation != 0 ? mean / deviation : 0;
    const double low = s.bandLowPct / 100.0;
    s.fsBandLow[i] = low > static_cast<double>(ratio)
                         ? base::SaturatingCast<int64_t>(s.bandFloorPct / 100.0 * mean)
                         : base::SaturatingCast<int64_t>(mean - low * deviation);
    s.fsBandHigh[i] = base::SaturatingCast<int64_t>(mean + s.bandHighPct / 100.0 * deviation);

    // The auxiliary measure, in floats.
    float fsum = 0.0f;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      fsum += s.auxHist[i][k];
    }
    const float amean = fsum / 7.0f;
    float fsq = 0.0f;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      fsq += (s.auxHist[i][k] - amean) * (s.auxHist[i][k] - amean);
    }
    const float astd = std::sqrt(fsq / 6.0f);
    s.auxMean[i] = amean;
    s.auxStd[i] = astd;
    // A deviation of 0 makes the ratio infinite (the mean is the low band), or NaN for a zero
    // mean, which compares false and gives the same.
    const float aratio = amean / astd;
    s.auxBandLow[i] = s.auxBandLowPct / 100.0f > aratio ? amean * s.auxBandFloorPct / 100.0f
                                                        : amean - astd * s.auxBandLowPct / 100.0f;
    s.auxBandHigh[i] = amean + s.auxBandHighPct / 100.0f * astd;

    // Fifteen windows have their weights; a sixteenth, which only the uniform weights serve, 1.
    const uint64_t weight =
        s.bandUniformWeights != 0 || i >= std::size(kWeightsV1) ? 1 : kWeightsV1[i];
    s.windowWeight[i] = weight;
    s.windowWeightF[i] = s.windowJitterWeightF[i] = static_cast<float>(weight);
  }
}

void CAFOrvak::SetAcceptableFocusBandsV3(const sAFMetaData* afMeta, sCAFCameraFocusState* state,
                                         uint64_t channel) {
  sCAFCameraFocusState& s = *state;
  SetAcceptableFocusBands(afMeta, state, channel);
  const uint32_t windows = std::min<uint32_t>(s.bandWindowCount, kFocusRegionWindows);
  for (uint32_t i = 0; i < windows; ++i) {
    Moments(s.beHist[i], &s.beMean[i], &s.beStd[i]);
    s.beBandLow[i] = s.beMean[i] - s.beBandLowK * s.beStd[i];
    s.beBandHigh[i] = s.beMean[i] + s.beBandHighK * s.beStd[i];
    struct {
      const double* hist;
      double *mean, *std, *low, *high;
    } const sh[2] = {
        {s.sh1Hist[i], &s.sh1Mean[i], &s.sh1Std[i], &s.sh1BandLow[i], &s.sh1BandHigh[i]},
        {s.sh2Hist[i], &s.sh2Mean[i], &s.sh2Std[i], &s.sh2BandLow[i], &s.sh2BandHigh[i]},
    };
    for (const auto& m : sh) {
      Moments(m.hist, m.mean, m.std);
      const double low = *m.mean - s.shBandLowK * *m.std;
      *m.low = low < 0.0 ? *m.mean * s.shBandFloorFactor : low;
      *m.high = *m.mean + s.shBandHighK * *m.std;
    }
    const uint64_t weight = s.bandUniformWeights != 0 ? 1 : kWeightsV3[i];
    s.windowWeight[i] = weight;
    s.windowWeightF[i] = s.windowJitterWeightF[i] = static_cast<float>(weight);
  }
}

}  // namespace irisk

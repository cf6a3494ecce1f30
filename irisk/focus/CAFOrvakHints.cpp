// The focus-hint detector: once a focus has settled it freezes bands around each window's focus
// measures and fires a new search when enough weighted windows leave their bands and stay stable
// there. Device motion read from the gravity vector suspends it or marks the bands.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "irisk/abi/fe_stats.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CMotionService.h"

namespace irisk {
namespace {

// A gravity sample whose squared length lies in this range is a steady one (0.85 g to 1.15 g).
constexpr float kSteadyLow = 0.7225f;
constexpr float kSteadyHigh = 1.3225f;
// Beyond this share of |g|^2 along z the device lies flat.
constexpr float kFlatShare = 0.81f;
constexpr uint8_t kFaceDown = 4;
constexpr uint8_t kFaceUp = 5;
// The auxiliary measure is the F3 filter's score, the last in the scoring's order.
constexpr unsigned kAuxFilter = kFocusFilters - 1;
// The blur metric's region that covers the whole frame.
constexpr unsigned kBlurMDefaultRegion = 0;
// Band codes of a window frozen by motion or a moved device: an empty band that every mean leaves.
constexpr int64_t kBandSustainedMotion = 1;
constexpr int64_t kBandMotion = 2;
constexpr int64_t kBandScanMoved = 3;

uint8_t OrientationOf(const float g[3], uint64_t channel) {
  const float sq = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
  if (g[2] * g[2] / sq > kFlatShare) {
    return g[2] > 0.0f ? kFaceUp : kFaceDown;
  }
  const float x = channel > 1 ? g[0] : -g[0];
  double angle = std::atan2(static_cast<double>(g[1]), static_cast<double>(x));
  if (angle < 0.0) {
    angle += 2.0 * std::numbers::pi;
  }
  return static_cast<uint8_t>(static_cast<long>(std::lround(angle * 2.0 / std::numbers::pi)) % 4);
}

}  // namespace

bool CAFOrvak::HintStable(double now, double prev, double pct, double d) {
  return std::fabs(now - prev) <= d * pct * prev / 100.0;
}

int CAFOrvak::ChannelInitFocusHintParams(uint64_t channel) {
  if (channel >= cafChannelTot) {
    return -1;
  }
  sCAFCameraFocusState& s = states_[channel];
  std::fill_n(s.motionRing, kFocusMotionRing, 0.0f);
  std::fill_n(s.orientationRing, kFocusOrientationRing, 0);
  s.motionRingIndex = s.orientationRingIndex = 0;
  s.orientationClass = 0;
  s.motionFactor = 0.0f;
  std::fill_n(s.gravityLogX, kFocusGravityLog, 0.0f);
  std::fill_n(s.gravityLogY, kFocusGravityLog, 0.0f);
  std::fill_n(s.gravityLogZ, kFocusGravityLog, 0.0f);
  s.gravityLogCount = s.gravityLogCountAtArm = 0;
  s.maxScanAngle = 0.0f;
  s.scanAngleLimit = 0.044f;
  for (unsigned i = 0; i < kFocusRegionWindows; ++i) {
    s.fsCurMean[i] = s.fsPrevMean[i] = 0;
    s.auxCurMean[i] = s.auxPrevMean[i] = 0.0f;
    std::fill_n(s.scoreHist[i], kFocusBandSamples, 0);
    std::fill_n(s.auxHist[i], kFocusBandSamples, 0.0f);
    std::fill_n(s.beHist[i], kFocusBandSamples, 0.0);
    std::fill_n(s.sh1Hist[i], kFocusBandSamples, 0.0);
    std::fill_n(s.sh2Hist[i], kFocusBandSamples, 0.0);
    s.fsMean[i] = s.fsStd[i] = s.windowWeight[i] = 0;
    s.fsBandLow[i] = s.fsBandHigh[i] = 0;
    s.auxMean[i] = s.auxStd[i] = s.auxBandLow[i] = s.auxBandHigh[i] = 0.0f;
    s.windowWeightF[i] = s.windowJitterWeightF[i] = 0.0f;
  }
  s.fsStablePct = s.auxStablePct = 7.0f;
  s.beStablePct = s.sh1StablePct = s.sh2StablePct = 20.0f;
  s.hintArmed = 0;
  s.hintSettleCount = 0;
  s.hintSettleLimit = 3;
  s.hintWarmupCount = 0;
  s.hintWarmupFrames = 7;
  s.hintTriggerCount = 0;
  s.hintTriggerFrames = 5;
  s.fsStableRun = s.auxStableRun = 0;
  s.motionMin20 = s.motionMax3 = 0.0f;
  s.totalGain = 1.0f;
  s.hintWeightFraction = 0.666f;
  s.hintWeightTotal = s.hintWeightTriggered = s.hintWeightFsStable = s.hintWeightAuxStable = 0;
  s.focusHint = 0;
  s.holdStartTime = s.holdNowTime = 0;
  s.holdElapsedUs = 0;
  s.scanTimeStart = s.scanTimeEnd = 0;
  s.scanTimeCount = 0;
  s.hintFireTime = 0;
  s.motionLimit = 0.02f;
  s.hintTuningCount = 15;
  s.objectActive = s.objectRoleChanged = 0;
  s.objectSizeMatch = s.objectNewlySeen = s.objectPrevActive = s.objectPosStable = 0;
  s.objectPosStablePct = 20.0f;
  s.bandWidenFs = 1.0f;
  s.bandWidenAux = 5.0f;
  s.motionSustained = 0;
  std::fill_n(&s.objectHist[0][0], 4 * kFocusBandSamples, 0.0f);
  std::fill_n(s.objectMean, 4, 0.0f);
  std::fill_n(s.objectPrevMean, 4, 0.0f);
  s.objectSizeNorm = s.objectPosNorm = s.objectSizeNormPrev = s.objectPosNormPrev = 0.0f;
  for (unsigned i = 0; i < kFocusRegionWindows; ++i) {
    s.beCurMean[i] = s.bePrevMean[i] = s.sh1CurMean[i] = s.sh1PrevMean[i] = 0.0;
    s.sh2CurMean[i] = s.sh2PrevMean[i] = 0.0;
  }
  s.beTriggeredWeight = s.sh1TriggeredWeight = s.sh2TriggeredWeight = 0;
  s.beStableWeight = s.sh1StableWeight = s.sh2StableWeight = 0;
  s.beStableRun = s.sh1StableRun = s.sh2StableRun = 0;
  s.beWindowAverage = 0.0;
  s.hintBlurFlags = 0;
  // Search positions.
  s.searchCount = 13;
  s.searchMinPos = 0;
  s.searchMaxPos = 255;
  s.scanStart = 0;
  s.scanEnd = 255;
  s.scanPhase = 0;
  s.scanStartFloor = 13;
  s.scanFromStart = 1;
  const uint16_t matrix[5] = {75, 2, 56, 20, 42};
  std::copy_n(matrix, 5, s.matrixCfg);
  s.lensKnee = 70.0f;
  s.lensSlopeLow = 1.2f;
  s.lensSlopeHigh = 1.0f;
  // Acceptable bands.
  s.bandLowPct = 325;
  s.bandHighPct = 325;
  s.bandFloorPct = 85;
  s.auxBandLowPct = 325.0f;
  s.auxBandHighPct = 325.0f;
  s.auxBandFloorPct = 85.0f;
  s.beBandLowK = s.beBandHighK = 3.0;
  s.shBandLowK = s.shBandHighK = 3.0;
  s.shBandFloorFactor = 85.0;
  s.peakPredictionEnable = 1;

  // The latest gravity sample, into the current vector or, when that read fails, the previous.
  std::fill_n(s.gravityNow, 3, 0.0f);
  std::fill_n(s.gravityPrev, 3, 0.0f);
  if (motion_ != nullptr) {
    _sVector3d g{};
    float* into = nullptr;
    if (motion_->GetGravityByTs(0, &g, true) == 0) {
      into = s.gravityNow;
    } else if (motion_->GetGravityByTs(0, &g, true) == 0) {
      into = s.gravityPrev;
    }
    if (into != nullptr) {
      into[0] = static_cast<float>(g.x);
      into[1] = static_cast<float>(g.y);
      into[2] = static_cast<float>(g.z);
    }
  }
  return 0;
}

void CAFOrvak::ResetFocusHintParams(sCAFCameraFocusState* state) {
  sCAFCameraFocusState& s = *state;
  Disarm(s);
  s.gravityLogCount = 0;
  s.objectRoleChanged = s.objectNewlySeen = s.motionSustained = 0;
}

void CAFOrvak::Disarm(sCAFCameraFocusState& s) {
  s.hintArmed = 0;
  s.hintSettleCount = s.hintWarmupCount = s.hintTriggerCount = 0;
  s.fsStableRun = s.auxStableRun = 0;
  s.maxScanAngle = 0.0f;
  s.holdStartTime = s.holdNowTime = 0;
  s.holdElapsedUs = 0;
}

void CAFOrvak::MarkBands(sCAFCameraFocusState& s, int64_t low) {
  for (uint32_t i = 0; i < s.bandWindowCount; ++i) {
    s.fsBandLow[i] = low;
    s.fsBandHigh[i] = 0;
    s.windowWeight[i] = 1;
  }
}

void CAFOrvak::HintMotion(sCAFCameraFocusState& s, const sMetaData& meta) {
  _sVector3d g{};
  if (motion_ == nullptr || motion_->GetGravityByTs(0, &g, true) != 0) {
    return;
  }
  s.gravityNow[0] = static_cast<float>(g.x);
  s.gravityNow[1] = static_cast<float>(g.y);
  s.gravityNow[2] = static_cast<float>(g.z);
  float change = 0.0f;
  float length = 0.0f;
  for (unsigned a = 0; a < 3; ++a) {
    const float d = s.gravityPrev[a] - s.gravityNow[a];
    change += d * d;
    length += s.gravityNow[a] * s.gravityNow[a];
  }
  const uint32_t at = s.motionRingIndex % kFocusMotionRing;
  s.motionRing[at] = change;
  if (length > kSteadyLow && length < kSteadyHigh) {
    s.orientationRingIndex = (s.orientationRingIndex + 1) % kFocusOrientationRing;
    s.orientationRing[s.orientationRingIndex] = OrientationOf(s.gravityNow, s.channel);
    for (uint8_t c = 0; c <= kFaceUp; ++c) {
      if (std::count(s.orientationRing, s.orientationRing + kFocusOrientationRing, c) > 4) {
        s.orientationClass = c;
      }
    }
  }
  const float small = 4.0f * s.motionLimit * s.motionLimit;
  if (change < small) {
    s.motionFactor = change * 0.1f / small + 0.9f;
  }
  if (meta.focus.afLogEnable != 0) {
    if (s.gravityLogCount == 0) {
      std::fill_n(s.gravityLogX, kFocusGravityLog, 0.0f);
      std::fill_n(s.gravityLogY, kFocusGravityLog, 0.0f);
      std::fill_n(s.gravityLogZ, kFocusGravityLog, 0.0f);
    }
    if (s.gravityLogCount < kFocusGravityLog) {
      s.gravityLogX[s.gravityLogCount] = s.gravityNow[0];
      s.gravityLogY[s.gravityLogCount] = s.gravityNow[1];
      s.gravityLogZ[s.gravityLogCount] = s.gravityNow[2];
      ++s.gravityLogCount;
    }
  }
  std::copy_n(s.gravityNow, 3, s.gravityPrev);
  s.motionRingIndex = (at + 1) % kFocusMotionRing;
}

float CAFOrvak::MotionExtreme(const sCAFCameraFocusState& s, unsigned frames, bool largest) {
  // The entries written last end just before the ring index.
  float v =
      largest ? 0.0f : s.motionRing[(s.motionRingIndex + kFocusMotionRing - 1) % kFocusMotionRing];
  for (unsigned k = 1; k <= frames; ++k) {
    const float e = s.motionRing[(s.motionRingIndex + kFocusMotionRing - k) % kFocusMotionRing];
    v = largest ? std::max(v, e) : std::min(v, e);
  }
  return v;
}

CAFOrvak::sHintWindows CAFOrvak::HintWindows(sCAFCameraFocusState& s,
                                             const _FE_3A_Stats_Wexa* stats) const {
  const CAFAFEWexa& e = *s.engine;
  sHintWindows h;
  if (stats != nullptr) {
    h.roi = stats->floatAfWindowIndex;
    h.object = stats->faceAfWindowIndex;
    h.objectSize = stats->faceAfWindowSize;
  }
  uint32_t count = 0;
  unsigned compact = 0;
  for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
    if (e.windowValid[k] == 0) {
      continue;
    }
    const bool counted = h.objectSize == 0 ? k != h.roi : k == h.object && h.object != h.roi;
    if (counted) {
      // The blur measures are those of the blur metric's tile that the window lies on.
      const sBlurMTileResult& tile = s.blurMOutput.tile[k];
      s.afWindowScore[count] = e.windowScore[compact];
      s.afWindowAux[count] = static_cast<float>(e.filterWindowScore[kAuxFilter][compact]);
      s.afWindowBe[count] = tile.blurExtent[kBlurMDefaultRegion];
      s.afWindowSh1[count] = tile.sharpnessL1[kBlurMDefaultRegion];
      s.afWindowSh2[count] = tile.sharpnessL2[kBlurMDefaultRegion];
      ++count;
    }
    ++compact;
  }
  s.focusHint = 0;
  s.bandWindowCount = count;
  s.bandUniformWeights = h.objectSize == 0 && count == kFocusRegionWindows ? 1 : 0;
  return h;
}

void CAFOrvak::HintGains(sCAFCameraFocusState& s, const sMetaData& meta) {
  const sMetaFocusInputs& in = meta.focus;
  s.totalGain =
      static_cast<float>(static_cast<double>(in.aeGain0) * in.aeGain1 * in.aeGain2 / 16777216.0);
  s.aeLevel = in.aeLevel;
  s.aeBrightness = in.aeBrightness;
}

void CAFOrvak::HintShiftAndMean(sCAFCameraFocusState& s, bool shift, bool mean, bool blur) {
  for (uint32_t i = 0; i < s.bandWindowCount; ++i) {
    struct {
      double* hist;
      double *cur, *prev;
      double now;
    } const measures[3] = {
        {s.beHist[i], &s.beCurMean[i], &s.bePrevMean[i], s.afWindowBe[i]},
        {s.sh1Hist[i], &s.sh1CurMean[i], &s.sh1PrevMean[i], s.afWindowSh1[i]},
        {s.sh2Hist[i], &s.sh2CurMean[i], &s.sh2PrevMean[i], s.afWindowSh2[i]},
    };
    if (shift) {
      std::copy_backward(s.scoreHist[i], s.scoreHist[i] + kFocusBandSamples - 1,
                         s.scoreHist[i] + kFocusBandSamples);
      std::copy_backward(s.auxHist[i], s.auxHist[i] + kFocusBandSamples - 1,
                         s.auxHist[i] + kFocusBandSamples);
      s.scoreHist[i][0] = s.afWindowScore[i];
      s.auxHist[i][0] = s.afWindowAux[i];
      for (const auto& m : measures) {
        if (blur) {
          std::copy_backward(m.hist, m.hist + kFocusBandSamples - 1, m.hist + kFocusBandSamples);
          m.hist[0] = m.now;
        }
      }
    }
    if (!mean) {
      continue;
    }
    s.fsPrevMean[i] = s.fsCurMean[i];
    s.auxPrevMean[i] = s.auxCurMean[i];
    uint64_t sum = 0;
    float fsum = 0.0f;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      sum += s.scoreHist[i][k];
      fsum += s.auxHist[i][k];
    }
    s.fsCurMean[i] = sum / kFocusBandSamples;
    s.auxCurMean[i] = fsum / static_cast<float>(kFocusBandSamples);
    for (const auto& m : measures) {
      if (blur) {
        *m.prev = *m.cur;
        double dsum = 0.0;
        for (unsigned k = 0; k < kFocusBandSamples; ++k) {
          dsum += m.hist[k];
        }
        *m.cur = dsum / kFocusBandSamples;
      }
    }
  }
}

bool CAFOrvak::HintSettled(const sMetaData& meta) const {
  return meta.focus.settle[0] != 0 || meta.focus.settle[1] != 0 || masterSettleFlags[0] != 0 ||
         masterSettleFlags[1] != 0;
}

void CAFOrvak::HintArm(sCAFCameraFocusState& s, const sMetaData* meta, uint64_t channel,
                       bool blur) {
  s.engine->GetAfMaxScanAngle(&s.maxScanAngle);
  s.engine->GetAFScanTimes(&s.scanTimeStart, &s.scanTimeEnd, &s.scanTimeCount);
  s.gravityLogCountAtArm = s.gravityLogCount;
  s.gravityLogCount = 0;
  if (blur) {
    SetAcceptableFocusBandsV3(&meta->af, &s, channel);
  } else {
    SetAcceptableFocusBands(&meta->af, &s, channel);
  }
  s.hintArmed = 1;
}

void CAFOrvak::HintHoldStart(sCAFCameraFocusState& s) {
  const uint8_t hintHoldActive = s.focusNowRecord.waitForFocus;
  if (hintHoldActive != 0 && s.holdStartTime == 0) {
    s.holdStartTime = IspTimeCodeGet();
  }
}

bool CAFOrvak::HintHoldWaits(sCAFCameraFocusState& s) {
  // A focus now that waits for its focus holds the detector quiet for the request's time limit.
  uint8_t& hintHoldActive = s.focusNowRecord.waitForFocus;
  const uint32_t hintHoldMs = s.focusNowRecord.timeLimitMs;
  if (hintHoldActive == 0) {
    return false;
  }
  s.holdNowTime = IspTimeCodeGet();
  s.holdElapsedUs = ElapsedUs(s.holdStartTime, s.holdNowTime);
  if (static_cast<uint64_t>(s.holdElapsedUs) < uint64_t{hintHoldMs} * 1000) {
    return true;
  }
  hintHoldActive = 0;
  s.holdStartTime = s.holdNowTime = 0;
  s.holdElapsedUs = 0;
  return false;
}

void CAFOrvak::GetFocusHint(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                            sCIspMetaDataSharedAF* sharedAf,
                            sCIspMetaDataSharedCBAFDebug* cbafDebug, sCAFCameraFocusState* state,
                            const _FE_3A_Stats_Wexa* stats, const _FE_3A_Stats_Wexa* prevStats,
                            bool newStats) {
  (void)sharedAf;
  (void)cbafDebug;
  sCAFCameraFocusState& s = *state;
  const CAFAFEWexa& e = *s.engine;
  const sHintWindows h = HintWindows(s, stats);
  const sMetaFocusInputs& in = meta->focus;
  HintGains(s, *meta);
  HintMotion(s, *meta);

  if (e.IsOneShotFocusInProcess() || e.IsPeakTrackingFocusInProcess() || e.IsPDAFInProcess() ||
      in.afLogEnable != 0) {
    Disarm(s);
    return;
  }
  HintHoldStart(s);
  const float limit = s.motionLimit * s.motionLimit;
  s.motionMax3 = MotionExtreme(s, 3, true);
  if (s.motionMax3 > limit) {
    if (s.hintArmed != 0) {
      MarkBands(s, kBandMotion);
    }
    return;
  }
  HintShiftAndMean(s, true, false, false);
  if (s.hintWarmupCount < s.hintWarmupFrames) {
    ++s.hintWarmupCount;
    return;
  }
  if (s.panning != 0) {
    return;
  }
  HintShiftAndMean(s, false, true, false);

  // Arming once the focus has settled.
  s.hintSettleCount = HintSettled(*meta) ? s.hintSettleCount + 1 : 0;
  if (s.hintSettleCount >= s.hintSettleLimit && in.afLogEnable == 0 && s.hintArmed == 0) {
    HintArm(s, meta, channel, false);
    if (s.maxScanAngle > s.scanAngleLimit) {
      MarkBands(s, kBandScanMoved);
    }
  }
  if (s.hintArmed == 0 || HintHoldWaits(s)) {
    return;
  }
  s.motionMin20 = MotionExtreme(s, 20, false);
  if (s.motionMin20 > limit) {
    MarkBands(s, kBandSustainedMotion);
  }

  if (HintEvaluation(s, *meta, h.objectSize, h.object)) {
    FireFocusHint(s, master3ACam, meta, stats, prevStats, newStats);
  }
}

bool CAFOrvak::HintEvaluation(sCAFCameraFocusState& s, const sMetaData& meta, uint32_t objectSize,
                              uint16_t object) {
  const sMetaFocusInputs& in = meta.focus;
  const bool objectWindow = object != kFocusNoIndex && (objectSize & 0xFFFF) != 0;
  const int32_t mode = s.focusNowRecord.mode;
  const bool nowMode = mode == 1 || mode == 2;
  const bool slaveRoleChange =
      multiCamFocusEnable != 0 && s.channel == 1 && s.masterCam == 0 && s.objectRoleChanged != 0;
  if (in.refObjectId == -1 && objectWindow) {
    s.objectActive = 1;
    return true;
  }
  if (in.refObjectId != -1 && objectWindow) {
    const uint64_t size = objectSize & 0xFFFF;
    const uint64_t ref = in.refObjectSize;
    const uint64_t p = nowMode || slaveRoleChange ? 98 : 80;
    if (ref * 100 <= p * size || size * 100 <= p * ref) {
      s.objectActive = 1;
      if (s.objectRoleChanged != 0) {
        return true;
      }
    } else {
      double d = 2.0;
      uint32_t k = 2;
      if (nowMode) {
        d = hintProfileFlag != 0 || in.aeLevel < 3 ? 1.0 : 1.75;
      } else if (multiCamFocusEnable != 0 && s.channel == 1 && s.masterCam == 0 &&
                 s.objectRoleChanged != 0) {
        d = 0.95;
        k = 1;
      }
      const double fs = static_cast<double>(s.fsCurMean[0]);
      const double fsPrev = static_cast<double>(s.fsPrevMean[0]);
      const bool outside = fs < static_cast<double>(s.fsBandLow[0]) / d ||
                           fs > d * static_cast<double>(s.fsBandHigh[0]);
      const bool trigger = outside && HintStable(fs, fsPrev, s.fsStablePct, d) &&
                           HintStable(s.auxCurMean[0], s.auxPrevMean[0], s.auxStablePct, d);
      s.objectActive = 1;
      if (!trigger) {
        s.hintTriggerCount = 0;
        return false;
      }
      ++s.hintTriggerCount;
      return s.hintTriggerCount >= s.hintTriggerFrames * k;
    }
  } else {
    s.objectActive = 0;
  }

  // Many windows: enough of the weight must lie outside its band and hold still there.
  s.hintWeightTotal = s.hintWeightTriggered = s.hintWeightFsStable = s.hintWeightAuxStable = 0;
  for (uint32_t i = 0; i < s.bandWindowCount; ++i) {
    const uint64_t w = s.windowWeight[i];
    const double fs = static_cast<double>(s.fsCurMean[i]);
    const bool fsStable = HintStable(fs, static_cast<double>(s.fsPrevMean[i]), s.fsStablePct, 1.0);
    const bool auxStable = HintStable(s.auxCurMean[i], s.auxPrevMean[i], s.auxStablePct, 1.0);
    const bool outside =
        fs < static_cast<double>(s.fsBandLow[i]) || fs > static_cast<double>(s.fsBandHigh[i]);
    s.hintWeightTotal += w;
    if (outside && fsStable && auxStable) {
      s.hintWeightTriggered += w;
    }
    if (fsStable) {
      s.hintWeightFsStable += w;
    }
    if (auxStable) {
      s.hintWeightAuxStable += w;
    }
  }
  const uint64_t t =
      static_cast<uint64_t>(s.hintWeightFraction * static_cast<float>(s.hintWeightTotal));
  s.fsStableRun = s.hintWeightFsStable > t || s.hintWeightTotal == 0 ? s.fsStableRun + 1 : 0;
  s.auxStableRun = s.hintWeightAuxStable > t || s.hintWeightTotal == 0 ? s.auxStableRun + 1 : 0;
  if (s.hintWeightTriggered <= t && s.hintWeightTotal != 0) {
    s.hintTriggerCount = 0;
    return false;
  }
  ++s.hintTriggerCount;
  return s.hintTriggerCount >= s.hintTriggerFrames ||
         (s.objectRoleChanged != 0 && s.fsStableRun >= s.aeBrightness / 256u);
}

void CAFOrvak::FireFocusHint(sCAFCameraFocusState& s, uint64_t master3ACam, const sMetaData* meta,
                             const _FE_3A_Stats_Wexa* stats, const _FE_3A_Stats_Wexa* prevStats,
                             bool newStats) {
  s.pdafListTrim = 0;
  s.scanStart = s.searchMinPos;
  if (!newStats && s.orientationClass != kFaceDown) {
    s.scanStart = std::max(s.scanStart, s.scanStartFloor);
  }
  s.scanPhase = s.scanStart;
  setupSearchPositions(s.channel, master3ACam, meta, &s, stats, prevStats, newStats);
  s.hintFireTime = IspTimeCodeGet();
  s.focusHint = 1;
  Disarm(s);
  s.gravityLogCount = 0;
  s.objectRoleChanged = 0;
}

}  // namespace irisk

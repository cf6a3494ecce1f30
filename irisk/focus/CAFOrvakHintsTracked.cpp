// The later generations of the focus-hint detector. They keep the first generation's histories,
// bands and hold, but track the object window over seven frames instead of judging it alone,
// widen the bands by the tuning's zoom and gain factors, and turn device motion into a sustained
// state in which every window counts as triggered, so that the hint fires once the device is
// calm again. The third generation judges each window by its three blur measures.

#include <algorithm>
#include <cmath>

#include "irisk/abi/fe_stats.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// These index the rows of objectHist, objectMean and objectPrevMean. HintTrackObject builds its
// now array in the same order, so the two must change together.
constexpr unsigned kObjectX = 0, kObjectY = 1, kObjectW = 2, kObjectH = 3;
// A newly seen object holds the trigger count for this many frames.
constexpr uint32_t kNewObjectTriggerFrames = 10;
constexpr uint32_t kBrightScene = 238;

float Length(float a, float b) { return std::sqrt(a * a + b * b); }

// Both bounds count as inside. A NaN also counts as inside, because both comparisons are false for
// it.
bool Outside(double v, double low, double high) { return v < low || v > high; }

}  // namespace

void CAFOrvak::GetFocusHintV2(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                              sCIspMetaDataSharedAF* sharedAf,
                              sCIspMetaDataSharedCBAFDebug* cbafDebug, sCAFCameraFocusState* state,
                              const _FE_3A_Stats_Wexa* stats, const _FE_3A_Stats_Wexa* prevStats,
                              bool newStats) {
  (void)sharedAf;
  (void)cbafDebug;
  // With blur false, HintEvaluationTracked does not call HintBlurTrigger, so the windows are
  // judged by the fs and aux means and by the sustained motion state.
  GetFocusHintTracked(channel, master3ACam, meta, state, stats, prevStats, newStats, false);
}

void CAFOrvak::GetFocusHintV3(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                              sCIspMetaDataSharedAF* sharedAf,
                              sCIspMetaDataSharedCBAFDebug* cbafDebug, sCAFCameraFocusState* state,
                              const _FE_3A_Stats_Wexa* stats, const _FE_3A_Stats_Wexa* prevStats,
                              bool newStats) {
  (void)sharedAf;
  (void)cbafDebug;
  GetFocusHintTracked(channel, master3ACam, meta, state, stats, prevStats, newStats, true);
}

// Shifts the object's position and size into the histories, renews their means, and derives from
// those the flags that HintEvaluationTracked reads. It sets objectNewlySeen but does not clear it;
// GetFocusHintTracked does that once a hint has fired.
void CAFOrvak::HintTrackObject(sCAFCameraFocusState& s, const sMetaData& meta,
                               const _FE_3A_Stats_Wexa* stats, const sHintWindows& h) {
  // The size arrives packed, width in the high half and height in the low half: 0x00640032 gives
  // 100 and 50. Without statistics the position enters the history as 0 and pulls the mean down.
  const float now[4] = {
      stats != nullptr ? static_cast<float>(stats->faceAfWindowX) : 0.0f,
      stats != nullptr ? static_cast<float>(stats->faceAfWindowY) : 0.0f,
      static_cast<float>(h.objectSize >> 16),
      static_cast<float>(h.objectSize & 0xFFFF),
  };
  for (unsigned m = 0; m < 4; ++m) {
    float* hist = s.objectHist[m];
    // Source and destination overlap with the destination one slot higher, so the copy has to run
    // from the back. The oldest sample drops out.
    std::copy_backward(hist, hist + kFocusBandSamples - 1, hist + kFocusBandSamples);
    hist[0] = now[m];
    // The old mean must be saved before it is recomputed, as the stability test below compares the
    // two.
    s.objectPrevMean[m] = s.objectMean[m];
    float sum = 0.0f;
    for (unsigned k = 0; k < kFocusBandSamples; ++k) {
      sum += hist[k];
    }
    // With seven samples, a width that jumps from 0 to 70 moves the mean by 10 a frame and reaches
    // 70 on the seventh.
    s.objectMean[m] = sum / static_cast<float>(kFocusBandSamples);
  }
  s.objectSizeNorm = Length(s.objectMean[kObjectW], s.objectMean[kObjectH]);
  s.objectPosNorm = Length(s.objectMean[kObjectX], s.objectMean[kObjectY]);
  s.objectSizeNormPrev = Length(s.objectPrevMean[kObjectW], s.objectPrevMean[kObjectH]);
  s.objectPosNormPrev = Length(s.objectPrevMean[kObjectX], s.objectPrevMean[kObjectY]);
  s.objectPrevActive = s.objectActive;
  s.objectSizeMatch = s.objectPosStable = 0;
  // A size of 0 ends the object. A nonzero size with an index outside the region windows leaves
  // objectActive as it was, while both match flags stay 0 for this frame.
  if (h.objectSize == 0) {
    s.objectActive = 0;
  } else if (h.object < kFocusRegionWindows) {
    s.objectActive = 1;
    const float ref = Length(meta.focus.refObjectWidth, meta.focus.refObjectSize);
    const float pct = static_cast<float>(s.objectSizeMatchPct);
    // The test works the same in both directions. With a percentage of 80 and a reference diagonal
    // of 100, mean diagonals from 80 to 125 still match.
    const bool differs =
        ref < s.objectSizeNorm * pct / 100.0f || s.objectSizeNorm < ref * pct / 100.0f;
    s.objectSizeMatch = differs ? 0 : 1;
    // The tolerance scales with the previous distance from the origin: at 500 and 2 percent the
    // distance may change by 10. At a previous distance of 0 it has to stay exactly 0.
    s.objectPosStable = std::fabs(s.objectPosNorm - s.objectPosNormPrev) <=
                                s.objectPosNormPrev * s.objectPosStablePct / 100.0f
                            ? 1
                            : 0;
    if (s.objectPrevActive == 0) {
      s.objectNewlySeen = 1;
    }
  }
}

// Object tracking, gains and motion are updated before the first early return, so they keep
// running while a search is in process. The later steps decide in turn whether to disarm, wait, or
// evaluate the windows and fire.
void CAFOrvak::GetFocusHintTracked(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                                   sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                                   const _FE_3A_Stats_Wexa* prevStats, bool newStats, bool blur) {
  sCAFCameraFocusState& s = *state;
  const CAFAFEWexa& e = *s.engine;
  const sHintWindows h = HintWindows(s, stats);
  HintTrackObject(s, *meta, stats, h);
  if (s.objectNewlySeen != 0) {
    s.hintTriggerFrames = kNewObjectTriggerFrames;
  }
  HintGains(s, *meta);
  HintMotion(s, *meta);

  // A phase-detection move does not disarm these generations; a search or gravity logging does.
  if (e.IsOneShotFocusInProcess() || e.IsPeakTrackingFocusInProcess() ||
      meta->focus.afLogEnable != 0) {
    Disarm(s);
    return;
  }
  HintHoldStart(s);
  // The limit is squared once and the comparisons below use the square, so a motionLimit of 3 is
  // tested as 9.
  const float limit = s.motionLimit * s.motionLimit;
  s.motionMax3 = MotionExtreme(s, 3, true);
  s.motionMin20 = MotionExtreme(s, 20, false);
  // This flag outlives the frame. After a fire it is cleared at the end of this method, so motion
  // seen before arming still counts when the windows are finally evaluated.
  if (s.hintArmed == 0 && (s.motionMin20 > limit || s.motionMax3 > limit)) {
    s.motionSustained = 1;
  }
  // Counts settled frames in a row; one unsettled frame starts it again from 0.
  s.hintSettleCount = HintSettled(*meta) ? s.hintSettleCount + 1 : 0;
  if (s.bandWindowCount == 0) {
    ++s.hintWarmupCount;
  } else {
    // This call runs in each frame that has windows, the second one once warm-up is over. With
    // hintWarmupFrames at 5 and a count of 0, five frames return here and the sixth goes on.
    HintShiftAndMean(s, true, false, blur);
    if (s.hintWarmupCount < s.hintWarmupFrames) {
      ++s.hintWarmupCount;
      return;
    }
    HintShiftAndMean(s, false, true, blur);
  }
  // Settling is required to arm, not to stay armed: once hintArmed is set, an unsettled frame no
  // longer stops the evaluation.
  if (s.hintSettleCount < s.hintSettleLimit && s.hintArmed == 0) {
    return;
  }
  if (s.hintArmed == 0) {
    HintArm(s, meta, channel, blur);
    if (s.maxScanAngle > s.scanAngleLimit) {
      s.motionSustained = 1;
    }
  }
  if (HintHoldWaits(s)) {
    return;
  }
  if (s.motionMin20 > limit) {
    s.motionSustained = 1;
  }
  // Recent motion both sets the sustained state and postpones the evaluation, whereas the
  // 20-sample minimum above sets the state and lets the frame go on.
  if (s.motionMax3 > limit) {
    s.motionSustained = 1;
    return;
  }
  if (s.panning != 0) {
    return;
  }
  if (HintEvaluationTracked(s, *meta, blur)) {
    FireFocusHint(s, master3ACam, meta, stats, prevStats, newStats);
    // Both states have done their work once the hint fires. If motionSustained stayed set, each
    // window would count as triggered again in the next evaluation.
    s.objectNewlySeen = 0;
    s.motionSustained = 0;
  }
}

// Judges one window by its be, sh1 and sh2 measures and returns whether at least one is flagged.
// It also adds the window's weight to the totals in the state, so it must run once per window and
// after HintEvaluationTracked has zeroed them.
bool CAFOrvak::HintBlurTrigger(sCAFCameraFocusState& s, uint32_t i, bool strict) {
  struct {
    double cur, prev, low, high;
    float pct;
    uint64_t *triggered, *stable;
  } const measures[3] = {
      {s.beCurMean[i], s.bePrevMean[i], s.beBandLow[i], s.beBandHigh[i], s.beStablePct,
       &s.beTriggeredWeight, &s.beStableWeight},
      {s.sh1CurMean[i], s.sh1PrevMean[i], s.sh1BandLow[i], s.sh1BandHigh[i], s.sh1StablePct,
       &s.sh1TriggeredWeight, &s.sh1StableWeight},
      {s.sh2CurMean[i], s.sh2PrevMean[i], s.sh2BandLow[i], s.sh2BandHigh[i], s.sh2StablePct,
       &s.sh2TriggeredWeight, &s.sh2StableWeight},
  };
  const uint64_t w = s.windowWeight[i];
  bool any = false;
  bool flags[3] = {};
  for (unsigned m = 0; m < 3; ++m) {
    const auto& x = measures[m];
    const bool stable = HintStable(x.cur, x.prev, x.pct, 1.0);
    // Leaving the band is enough when strict is off. With strict on, a mean that is still changing
    // does not flag the measure, although sustained motion below overrides both rules.
    bool flagged = Outside(x.cur, x.low, x.high) && (stable || !strict);
    if (!flagged) {
      flagged = s.motionSustained != 0;
    }
    if (flagged) {
      *x.triggered += w;
    }
    if (stable) {
      *x.stable += w;
    }
    flags[m] = flagged;
    any = any || flagged;
  }
  // Bit 0 is be, bit 1 sh1 and bit 2 sh2, so be and sh2 together give 5. The trigger log takes the
  // bits apart in this order.
  s.hintBlurFlags = static_cast<uint8_t>(flags[0] | flags[1] << 1 | flags[2] << 2);
  return any;
}

// Takes a weighted vote over the windows, turns it into counts of consecutive frames, and returns
// whether the hint should fire. The totals start from 0 on each call, while the run counters and
// hintTriggerCount carry over between frames.
bool CAFOrvak::HintEvaluationTracked(sCAFCameraFocusState& s, const sMetaData& meta, bool blur) {
  s.hintWeightTotal = s.hintWeightTriggered = s.hintWeightFsStable = s.hintWeightAuxStable = 0;
  s.beTriggeredWeight = s.sh1TriggeredWeight = s.sh2TriggeredWeight = 0;
  s.beStableWeight = s.sh1StableWeight = s.sh2StableWeight = 0;
  const bool log = s.historyBufferCount != 0 && debugFlag[0] != 0;
  // Which rule flags a blur measure: strict asks that its mean also hold still.
  const int32_t mode = s.focusNowRecord.mode;
  const bool nowMode = mode == 1 || mode == 2;
  const uint32_t platform =
      vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
  // On platforms 7 and 8 the mode alone is not enough: aeBrightness must also reach 60928, which
  // is 238 times 256. Elsewhere, and without an environment, the mode decides.
  const bool strict = platform == 7 || platform == 8
                          ? meta.focus.aeBrightness / 256u >= kBrightScene && nowMode
                          : nowMode;
  if (blur) {
    double sum = 0.0;
    for (uint32_t i = 0; i < s.bandWindowCount; ++i) {
      sum += s.beCurMean[i];
    }
    s.beWindowAverage = s.bandWindowCount != 0 ? sum / s.bandWindowCount : 0.0;
  }
  for (uint32_t i = 0; i < s.bandWindowCount; ++i) {
    const uint64_t w = s.windowWeight[i];
    const double fs = static_cast<double>(s.fsCurMean[i]);
    const bool fsStable = HintStable(fs, static_cast<double>(s.fsPrevMean[i]), s.fsStablePct, 1.0);
    const bool auxStable = HintStable(s.auxCurMean[i], s.auxPrevMean[i], s.auxStablePct, 1.0);
    const double widenFs = s.bandWidenFs;
    const double widenAux = s.bandWidenAux;
    // Dividing the lower bound and multiplying the upper one widens the band on both sides: 100 to
    // 200 with a factor of 1.25 becomes 80 to 250. HintBlurTrigger uses its bands unwidened.
    const bool fsOut = Outside(fs, static_cast<double>(s.fsBandLow[i]) / widenFs,
                               widenFs * static_cast<double>(s.fsBandHigh[i]));
    const bool auxOut =
        Outside(s.auxCurMean[i], s.auxBandLow[i] / widenAux, widenAux * s.auxBandHigh[i]);
    // An fs mean outside its band counts when both measures hold still; an aux mean outside its
    // band needs just its own stability.
    const bool fsTrigger =
        (fsOut && fsStable && auxStable) || (auxOut && auxStable) || s.motionSustained != 0;
    bool trigger = fsTrigger;
    s.hintBlurFlags = 0;
    if (blur) {
      // This runs even when BE is 0, because the stable-weight runs and the log need its totals
      // and flags. BE decides whether its verdict replaces the fs one.
      const bool blurTrigger = HintBlurTrigger(s, i, strict);
      if (BE != 0) {
        trigger = blurTrigger;
      }
    }
    s.hintWeightTotal += w;
    if (trigger) {
      s.hintWeightTriggered += w;
    }
    if (fsStable) {
      s.hintWeightFsStable += w;
    }
    if (auxStable) {
      s.hintWeightAuxStable += w;
    }
    if (log && blur) {
      vrm::CLogger::Print(
          "AFDBG CH[%zu]: AFTriggerWin[%2d]=%d: FS=[%d] BE=[%d] SH1=[%d] SH2=[%d] WBEXT=[%.3f]\n",
          static_cast<size_t>(s.channel), static_cast<int>(i), trigger ? 1 : 0, fsTrigger ? 1 : 0,
          s.hintBlurFlags & 1, (s.hintBlurFlags >> 1) & 1, (s.hintBlurFlags >> 2) & 1,
          s.beWindowAverage);
    } else if (log) {
      vrm::CLogger::Print("AFDBG CH[%zu]: AFTriggerWin[%2d]=%d: FS=[%d]\n",
                          static_cast<size_t>(s.channel), static_cast<int>(i), trigger ? 1 : 0,
                          fsTrigger ? 1 : 0);
    }
  }
  // The product is truncated and the comparisons are strict: a fraction of 0.5 of a total weight
  // of 7 gives 3, so a weight of 4 is needed.
  const uint64_t t =
      static_cast<uint64_t>(s.hintWeightFraction * static_cast<float>(s.hintWeightTotal));
  // With no weight at all, the frame counts as both stable and triggered.
  const bool none = s.hintWeightTotal == 0;
  auto run = [&](uint32_t& r, uint64_t stable) { r = stable > t || none ? r + 1 : 0; };
  run(s.fsStableRun, s.hintWeightFsStable);
  run(s.auxStableRun, s.hintWeightAuxStable);
  if (blur) {
    run(s.beStableRun, s.beStableWeight);
    run(s.sh1StableRun, s.sh1StableWeight);
    run(s.sh2StableRun, s.sh2StableWeight);
  }

  if (s.hintWeightTriggered > t || none) {
    // The count rises even when the unchanged object holds the hint back just below. Once that
    // object changes, the frames already counted still apply.
    ++s.hintTriggerCount;
    // The object the last search focused on is still there, unchanged, and the device did not
    // turn: the windows around it may change without a new search.
    if (s.objectNewlySeen == 0 && s.objectActive != 0 && s.objectSizeMatch != 0 &&
        s.maxScanAngle <= s.scanAngleLimit) {
      return false;
    }
  } else if (s.objectNewlySeen != 0) {
    // A newly seen object keeps the count rising without enough triggered weight, so the hint
    // comes after hintTriggerFrames frames at the latest unless evaluation is interrupted.
    ++s.hintTriggerCount;
  } else {
    s.hintTriggerCount = 0;
    return false;
  }
  // After a camera role change the hint need not wait for the trigger count: an aeBrightness of
  // 2560 asks for 10 fs-stable frames in a row instead.
  return s.hintTriggerCount >= s.hintTriggerFrames ||
         (s.objectRoleChanged != 0 && s.fsStableRun >= s.aeBrightness / 256u);
}

}  // namespace irisk

// The exposure engine's step for one frame.
//
// An update travels through three records: this frame's proposal, `currentUpdate` once accepted
// (its mask tells the capture side what to send) and `inFlightUpdate` once handed out, until a
// frame's update counter shows it. Until then new targets are measured against the in-flight EIT,
// and each step is limited so that an integration time (seen `exposureLatency` frames later) and
// a gain (seen `gainLatency` frames later) arrive together.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEAFEFDAssistWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/COverlayService.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

/// The per-frame share of a change of R spread over `frames` frames, at least 1 % when the whole
/// change is.
float StepShare(float r, unsigned frames) {
  // The change is shared out as a root, so equal steps multiply up to r: 1.331 over three frames
  // gives 1.1 each.
  float step = frames == 0 ? r : std::pow(r, 1.0f / static_cast<float>(frames));
  if (step >= 1.0f && step <= 1.01f) {
    // Without this floor a small correction would creep. For r = 1.02 over three frames the root
    // is about 1.007, so 1.01 is taken; for r = 1.005 the whole change goes at once.
    step = std::min(r, 1.01f);
  } else if (step >= 0.99f && step < 1.0f) {
    step = std::max(r, 0.99f);
  }
  return step;
}

// Two gains count as equal within 0.1 %: 1000 and 1001 match, 256 and 257 do not. A zero in b is
// handled apart, so two zeros are equal and a zero against a nonzero value differs.
bool GainsDiffer(uint32_t a, uint32_t b) {
  const double ratio = b == 0 ? (a == 0 ? 1.0 : 2.0) : static_cast<double>(a) / b;
  return ratio > 1.001 || ratio < 0.999;
}

/// The curve of the last 60 gain steps, shared by every engine; made on first use.
constexpr unsigned kGainCurveEntries = 60;
float* gainCurve = nullptr;
// Counts steps rather than entries. It keeps growing past 60, and PlotGainCurve takes the
// remainder to find the slot to overwrite.
uint32_t gainCurveCount = 0;

}  // namespace

void CAEAFE::UpdateFlicker(uint32_t flickerFrequency) {
  // The period of the light is kept at least four lines long.
  const uint32_t cap = static_cast<uint32_t>(DivideOrZero(
      uint64_t{pixelClock} * 32768 + 2 * uint64_t{virtFrmWidth}, 4 * uint64_t{virtFrmWidth}));
  // Frequencies are 16.16 fixed point. The override is in whole units and needs the shift, while
  // the argument already comes scaled: an override of 60 becomes 3932160.
  const uint64_t wanted =
      flickerFreqOverride != 0 ? uint64_t{flickerFreqOverride} << 16 : flickerFrequency;
  const uint32_t f = static_cast<uint32_t>(std::min<uint64_t>(wanted, cap));
  if (f == flickerFreq) {
    return;
  }
  // Past this point the flicker period and the mode ranges are rebuilt together, since the ranges
  // must not rest on an old period. The flag raised at the end stops Process from treating this
  // frame as stable, which is why Process clears it before calling here.
  flickerFreq = f;
  LogLowFlicker(f);
  flickerPeriod = FlickerPeriodOf(f);
  InitExposureModeRanges(&exposureModeRanges);
  exposureRangesChanged = 1;
}

// Finds the threshold EIT in pixel clocks times gain, where a gain of 256 means one. Mode 0
// derives it from the lines left in the longest frame after `sifrExtraLines`, mode 2 from a fixed
// share of a second per channel, and the other modes by searching the exposure table.
void CAEAFE::ComputeSifrTurnoffEIT(const sMetaData& meta) {
  if (unifiedBracketingMode == 0) {
    const uint64_t lines =
        maxVirtFrmHeight > sifrExtraLines ? maxVirtFrmHeight - sifrExtraLines : 0;
    // When the longest long-frame exposure plus the extra lines no longer fits in the frame, the
    // one-frame limit may exceed the remaining lines, so the larger is taken with `maxAGC`.
    // Otherwise the remaining lines count with `maxHighAGC`.
    if (maxVirtFrmHeight <
        DivideOrZero(maxExposureLongFrame, uint64_t{virtFrmWidth}) + sifrExtraLines) {
      sifrTurnoffEIT = std::max(maxEITOfOneFrame, lines * virtFrmWidth) * maxAGC / 256;
    } else {
      sifrTurnoffEIT = lines * virtFrmWidth * maxHighAGC / 256;
    }
  } else if (unifiedBracketingMode == 2) {
    float factor = 0.0f;
    switch (meta.channel) {
      case 0:
      case 2:
        factor = 1.0666667f;
        break;
      case 1:
        factor = 0.93333334f;
        break;
      case 4:
        factor = 0.33333334f;
        break;
      default:
        // The factor stays at zero here, so an unexpected channel gets a threshold of zero as well
        // as the log entry.
        VRM_ERROR("%s: Unexpected channel number (%d) for UB preview!", Name(), meta.channel);
        break;
    }
    // `pixelClock` ticks make one second, so the factor reads as seconds of integration at a gain
    // of one.
    sifrTurnoffEIT = base::SaturatingCast<uint64_t>(factor * static_cast<float>(pixelClock));
  } else {
    sifrTurnoffEIT = DetermineSifrTurnoffEIT(static_cast<eCAETableType>(4), 0.25f);
  }
}

// Chooses between the table split and the primary split. TakeNextUpdate tests the same condition
// as `tableSplit` to decide whether it must set the update mask itself, so the two tests have to
// change together.
void CAEAFE::SplitForProcess(uint64_t eit, EITUpdateParams* params) {
  if (primarySplitEnable == 0 || unifiedBracketingMode != 0) {
    SetParamsToMeetTargetEIT(eit, static_cast<eCAETableType>(4), params, false, false, 0, 0, 0.0f,
                             -1);
  } else {
    SetParamsToMeetTargetEIT(eit, params, 0);
  }
}

void CAEAFE::FollowCropInTileWeights(const sMetaData& frame) {
  const CFEStatsReader reader(stats, statsLength);
  if (!reader.Valid() || std::memcmp(frame.cropRect, cropKey, sizeof cropKey) == 0) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = reader.Header();
  // The crop is given in thousandths of the image: 500 of 3000 rows is 1500. The scales below are
  // 16.16 factors, so the product is shifted down by 16 after multiplying.
  const uint64_t cropHeight =
      (uint64_t{frame.cropRect[3]} * frame.exposure.imageHeight / 1000) & 0xFFFF;
  const uint64_t cropWidth =
      (uint64_t{frame.cropRect[2]} * frame.exposure.imageWidth / 1000) & 0xFFFF;
  AdjustTileWeightingMatrix(
      h.tileRegionHeight, h.tileRegionWidth,
      static_cast<uint16_t>(cropHeight * base::ShiftRight(h.scaleY, h.vShift) >> 16),
      static_cast<uint16_t>(cropWidth * base::ShiftRight(h.scaleX, h.hShift) >> 16));
  // Remembered after the weights have been adjusted. A new crop that arrives with unreadable
  // statistics leaves the old key in place and is picked up again on a later frame.
  std::memcpy(cropKey, frame.cropRect, sizeof cropKey);
}

void CAEAFE::SetUpdateLatencies(const sMetaData& frame) {
  // The front camera's companion-exposure mode shows each value one frame sooner.
  if ((frame.sifrStatus & 0x0E) == 0 && frame.channel == 2 && frame.sifrEnabled != 0 &&
      frame.sifrCount >= 1) {
    // With a gain latency of one, TakeNextUpdate skips its separate gain split, because there is
    // no earlier frame in which the gain could take a partial step.
    exposureLatency = 2;
    gainLatency = 1;
  } else {
    exposureLatency = 3;
    gainLatency = 2;
  }
}

// Keeps the turnoff threshold in step with the mode: 0 off, 1 on, 2 automatic. Switching off
// resets the state to 0, so the next switch on counts as a change and computes the threshold
// afresh.
void CAEAFE::TrackSifrState(const sMetaData& frame) {
  if (frame.sifrEnabled == 0) {
    sifrTurnoffDirty = 0;
    sifrState = 0;
    return;
  }
  const uint32_t state = frame.autoSifr != 0 ? 2 : 1;
  // Or-ed in, so that a request for recomputation already pending in the flag survives a frame
  // whose state is unchanged.
  sifrTurnoffDirty |= state != sifrState;
  sifrState = state;
  if (sifrTurnoffDirty != 0) {
    ComputeSifrTurnoffEIT(frame);
    sifrTurnoffDirty = 0;
  }
}

// Compares brightness to target as a ratio in 1/256. With target 100 and range 10 the band runs
// from 230 to 281, so brightness 109 (279) is inside and 111 (284) is outside. The first frame
// never counts as inside, which forces an initial update.
bool CAEAFE::WithinStableBand(const sMetaData& frame, uint64_t target, uint64_t brightness) const {
  // The band is wider once stable.
  uint32_t range =
      isStable == 0 ? stableRangeGoIn : std::max(stableRangeGoIn, stableRangeGoOut / 2);
  // With a face in view on channel 2 the configured ranges give way to fixed ones, still wider
  // once stable.
  if (fdFaceCount > 0 && frame.channel == 2) {
    range = isStable == 0 ? 20 : 32;
  }
  const uint64_t ratio = DivideOrZero(brightness * 256, target);
  const uint64_t high = DivideOrZero((range + target) * 256, target);
  // A range larger than the target would wrap the unsigned difference, so the lower bound becomes
  // zero.
  const uint64_t low = DivideOrZero((target > range ? target - range : 0) * 256, target);
  return high >= ratio && low <= ratio && firstFrame == 0;
}

void CAEAFE::PlotGainCurve(uint8_t channel, uint64_t gain) {
  if (gainCurve == nullptr) {
    gainCurve = static_cast<float*>(vrm::vrmCalloc(kGainCurveEntries, sizeof(float)));
  }
  if (gainCurve == nullptr) {
    return;
  }
  // Stored in stops around a gain of one: 512 plots as 1 and 128 as -1. StepTowardsTarget keeps
  // the gain at 1 or more, so the logarithm stays finite.
  gainCurve[gainCurveCount % kGainCurveEntries] = std::log2(static_cast<float>(gain) / 256.0f);
  gainCurveCount++;
  COverlayService::GetOrCreate()->setLut(channel, "EITGain", gainCurve, kGainCurveEntries,
                                         DEBUG_OVERLAY_GEN_F32, DEBUG_OVERLAY_LUT_HISTORY,
                                         static_cast<int16_t>(gainCurveCount));
}

void CAEAFE::StepTowardsTarget(const sMetaData& frame, bool noContextSwitch, sProcessPass& pass) {
  // The wanted gain in 1/256. Brightness is floored at 5, so a black frame with target 100 asks
  // for 20 times (5120) instead of dividing by zero; the floor of 1 below keeps the EIT from being
  // multiplied by zero.
  uint64_t g = DivideOrZero(pass.target * 256, std::max<uint64_t>(pass.brightness, 5));
  g = std::max<uint64_t>(g, 1);
  // The first frame and fast convergence take the whole gain at once. Otherwise it is damped, with
  // separate speeds for brightening and darkening.
  if (fastConvergence == 0 && firstFrame == 0) {
    const uint8_t speed = g > 255 ? gainConvSpeedS2L : gainConvSpeedL2S;
    g = CalculateNextTargetGain(static_cast<uint32_t>(std::min<uint64_t>(g, UINT32_MAX)), speed,
                                contextSwitch.state != 2);
  }
  if ((debugFlags & 0x20) != 0) {
    PlotGainCurve(frame.channel, g);
  }
  const uint64_t e = AdjustTargetEIT(currentUpdate.eit * g / 256, noContextSwitch);
  // Two ratios guide the step: r compares the target with the current EIT and sets the step size,
  // while q compares it with the EIT in flight and tells how far is left to go.
  const float r =
      currentUpdate.eit == 0 ? 1.0f : static_cast<float>(e) / static_cast<float>(currentUpdate.eit);
  const float stepE = StepShare(r, exposureLatency);
  const float stepS = StepShare(r, gainLatency);
  const uint64_t refEIT = pass.refEIT;
  const float q = refEIT == 0 ? 1.0f : static_cast<float>(e) / static_cast<float>(refEIT);
  // Example: current 1000, in flight 1500, target 1200. The scene needs more (r = 1.2), but the
  // update on its way already overshoots (q = 0.8), so both partial steps stay at 1500.
  if ((q < 0.997f && r > 1.003f) || (q > 1.003f && r < 0.997f)) {
    // The update in flight and the new target lie on opposite sides: wait for it.
    pass.eitExposure = pass.eitGain = refEIT;
    pass.eitFull = frame.aeUpdateCounter == 0 ? refEIT : e;
    return;
  }
  // A partial step counts from the in-flight EIT and is used while it falls short of the target.
  // From 1000 to 1331 with latencies 3 and 2, the exposure step is 1100 and the gain step about
  // 1153. A step that would pass the target, or is within 0.3 % of none, gives way to the target
  // itself.
  const auto partial = [&](float step) {
    const bool towards = (step > 1.003f && step < q) || (step < 0.997f && step > q);
    return towards ? base::SaturatingCast<uint64_t>(step * static_cast<float>(refEIT)) : e;
  };
  pass.eitFull = e;
  pass.eitExposure = partial(stepE);
  pass.eitGain = partial(stepS);
}

uint64_t CAEAFE::LimitProcessEIT(uint64_t eit) const {
  // The EIT's own limits, and the range that aeMode 1 holds it in.
  const uint64_t ceiling = (maxEIT * digitalGainAllowance / 256) * gainCapDigitalPart / 256;
  // The ceiling is raised to `minExposure` if it lies below, so the floor wins when the two limits
  // cross.
  eit = std::min(std::max(eit, minExposure), std::max(ceiling, minExposure));
  if (aeMode == 1) {
    const float reference = static_cast<float>(aeModeReferenceEIT);
    // The range is in 1/256 stops around the reference: a high value of 256 allows twice the
    // reference EIT.
    const uint64_t upper = base::SaturatingCast<uint64_t>(
        std::exp2(static_cast<float>(aeModeEVHigh) / 256.0f) * reference);
    const uint64_t lower = base::SaturatingCast<uint64_t>(
        std::exp2(static_cast<float>(aeModeEVLow) / 256.0f) * reference);
    eit = std::min(eit, upper);
    // The lower bound goes last, so it prevails over both the upper bound and the ceiling above.
    eit = std::max(eit, lower);
  }
  return eit;
}

// Splits the full target first, then replaces that split with a partial one if gain or integration
// would change, and finally decides whether the result may become `currentUpdate`. The factors
// from EVMinuAdjustment are worked on in local copies, so a refused proposal leaves
// `evMinusFactor` untouched.
void CAEAFE::TakeNextUpdate(const sMetaData& frame, const sProcessPass& pass) {
  const EITUpdateParams ref = pass.inFlightPending ? inFlightUpdate : currentUpdate;
  EITUpdateParams next = {};
  next.extraGain = 256;
  next.frameStartEit = frameStartEIT;
  // Frames 1 to 14 let the EV factor jump to its goal without the per-update limit.
  const bool fast = frame.frameCount - 1 < 14;
  uint32_t evFull = evMinusFactor;
  uint32_t evExposure = evMinusFactor;
  uint32_t evGain = evMinusFactor;
  const uint64_t splitFull = EVMinuAdjustment(pass.eitFull, &evFull, fast);
  const uint64_t splitExposure = EVMinuAdjustment(pass.eitExposure, &evExposure, fast);
  const uint64_t splitGain = EVMinuAdjustment(pass.eitGain, &evGain, fast);
  const bool tableSplit = primarySplitEnable == 0 || unifiedBracketingMode != 0;

  SplitForProcess(splitFull, &next);
  uint32_t ev = evFull;
  if (pass.latencyOK && firstFrame == 0) {
    // A part that the frames show sooner than the rest waits for it: the gain alone, or the
    // integration alone.
    if (gainLatency > 1 &&
        (GainsDiffer(next.analogGain, ref.analogGain) || next.sifrSkip != ref.sifrSkip ||
         (next.sifrSkip != 0 && GainsDiffer(next.sifrAnalogGain, ref.sifrAnalogGain)))) {
      // Each new split starts from a cleared record, so no field of the discarded proposal leaks
      // into it.
      next = {};
      next.extraGain = 256;
      next.frameStartEit = frameStartEIT;
      SplitForProcess(splitGain, &next);
      ev = evGain;
    }
    // Tested on the proposal as it now stands, which may already be the gain split. If integration
    // moves even so, the smaller exposure step replaces it.
    if (gainLatency < exposureLatency && !SameIntegration(next, ref)) {
      next = {};
      next.extraGain = 256;
      next.frameStartEit = frameStartEIT;
      SplitForProcess(splitExposure, &next);
      ev = evExposure;
    }
  }
  if (tableSplit && frame.channel != 3) {
    const bool frameChanged = (frame.channel == 0 || frame.channel == 1 || frame.channel == 4) &&
                              next.vFrameSize != ref.vFrameSize;
    // Unchanged integration needs just the gains and frame size, which show sooner. A forced
    // update, or a new frame size on channels 0, 1 and 4, sends everything.
    next.updateMask = (SameIntegration(next, ref) && !frameChanged && forceUpdate == 0)
                          ? ae_update::kGainsAndFrame
                          : ae_update::kFull;
    lastExposure = next.exposure;
    lastAnalogGain = next.analogGain;
    lastDigitalGain = next.digitalGain;
  }
  // Must run after the mask is assigned, since a toggle adds bits to it, and before the mask is
  // read below to pick the latency.
  splitPDToggleControl(&next, ref);

  const bool integrationChanges = (next.updateMask & ae_update::kIntegration) != 0;
  const uint32_t c = frame.aeUpdateCounter;
  // Limits how far updates may run ahead of the frames. With the frame at counter 10 and a latency
  // of 3, a proposal passes while `updateCounter` is at most 12. Without the latency check, each
  // update must have been seen before the next is accepted.
  const bool accepted = pass.latencyOK ? (integrationChanges ? updateCounter < c + exposureLatency
                                                             : updateCounter < c + gainLatency)
                                       : updateCounter <= c;
  uint64_t refEIT = pass.refEIT;
  if (accepted) {
    currentUpdate = next;
    if (currentUpdate.updateMask != 0) {
      refEIT = ComputeEIT(currentUpdate, evMinusFactor);
      evMinusFactor = ev;
    }
  } else {
    // A refused proposal sends nothing; the other fields still describe the last accepted update.
    currentUpdate.updateMask = 0;
  }
  currentUpdate.eit = refEIT;
  switchedToMaster = 0;
  forceUpdate = 0;
  firstFrame = 0;
  isStable = exposureRangesChanged == 0 && pass.withinBand;
  if (isStable == 0) {
    // The scene is too dark and yet the EIT is no higher than the frame's own, so no brightening
    // is under way. The next line is the mirror case.
    isUnderTarget = pass.target > pass.brightness && refEIT <= frame.frameEIT;
    isOverTarget = pass.brightness > pass.target && refEIT >= frame.frameEIT;
  } else {
    isUnderTarget = isOverTarget = 0;
  }
}

void CAEAFE::CountStaleUpdates(const sMetaData& frame, bool hold) {
  // Frames that show an older update while nothing new is accepted.
  const uint16_t frameCounter = frame.aeUpdateCounter;
  if (currentUpdate.updateMask == 0 && frame.statsValid != 0 && !hold &&
      frameCounter < updateCounter) {
    // Counts consecutive frames; one frame that fails the test above resets it. The error appears
    // from the 100th on.
    noUpdateCount++;
    if (noUpdateCount > 99) {
      VRM_ERROR("%s: No AE Update! curCounter %d, counter in meta %d\n", Name(), updateCounter,
                frameCounter);
    }
    return;
  }
  noUpdateCount = 0;
  if (currentUpdate.updateMask != 0 &&
      (currentUpdate.sifrTurnOff != 0 || currentUpdate.sifrRequest != 0)) {
    // Makes the next frame send a full update even if it is stable. TakeNextUpdate clears the
    // flag, so this has to come after it.
    forceUpdate = 1;
  }
}

void CAEAFE::UpdateGlobalMotion() {
  // The global motion of the frame, from the coarse grid.
  if (fdAEState == nullptr) {
    return;
  }
  float a = 0;
  float b = 0;
  bool valid = false;
  computeMotionParameters(motionData, motionCount, &fdAEState->state, &a, &b, &valid,
                          motionPrevious_, motionCurrent_);
  // Without a valid result the previous parameters stay. They are held in 1/256 units, rounded:
  // 1.5 becomes 384.
  if (valid) {
    motionParams[0] = base::SaturatingCast<int32_t>(a * 256 + 0.5f);
    motionParams[1] = base::SaturatingCast<int32_t>(b * 256 + 0.5f);
  }
}

// Order matters: latencies, configuration and flicker are settled before brightness and target are
// estimated, the three EITs are stepped and limited next, and the update is taken last. `meta` and
// `motion` are kept as plain pointers for the helpers called from here, so the caller's data must
// outlive the call.
void CAEAFE::Process(uint32_t flickerFrequency, const sMetaData* meta, const uint16_t* motion,
                     uint32_t motionElements, bool hold, bool noContextSwitch) {
  if (meta == nullptr) {
    return;
  }
  const sMetaData& frame = *meta;
  FollowCropInTileWeights(frame);
  sProcessPass pass;
  pass.latencyOK = latencyCheckEnable != 0 && flashOffParamsStored == 0;
  SetUpdateLatencies(frame);

  motionData = motion;
  motionCount = motionElements;
  metaData = meta;
  holdTarget = hold;
  exposureRangesChanged = 0;
  activeFdaeWeightMultiplier =
      (frame.statsValid != 0 && frame.frameFlagB != 0 && (frame.channel == 1 || frame.channel == 2))
          ? 1.5f
          : fdaeWeightMultiplier;

  bool configUnchanged = currentSensorConfig == frame.sensorConfig;
  // Boundaries are updated just when the configuration differs. If that succeeds,
  // `configUnchanged` stays false and this frame takes no step, as its brightness was measured
  // under the old configuration.
  if (!configUnchanged && !UpdateEITBoundaries(frame.sensorConfig)) {
    // A configuration that cannot be taken leaves the loop running in the current one.
    configUnchanged = true;
  }
  TrackSifrState(frame);

  UpdateFlicker(flickerFrequency);
  binningFactor = frame.binningFactor;
  EstimateCurrentBrightness();
  targetSceneBrightness = CalculateTargetBrightness(inputTargetBrightness);
  frameStartEIT = currentUpdate.eit;
  currentUpdate.frameStartEit = currentUpdate.eit;
  if (meteringMode == kAEMeteringWindow) {
    curSceneBrightnessEstimate = std::min(curSceneBrightnessEstimate, 2 * tileWeightedBrightness);
  }

  pass.target = targetSceneBrightness;
  pass.brightness = curSceneBrightnessEstimate;
  pass.withinBand = WithinStableBand(frame, pass.target, pass.brightness);
  const uint16_t frameCounter = frame.aeUpdateCounter;
  pass.inFlightPending = inFlightUpdateValid != 0 && frameCounter < inFlightUpdateCounter;
  pass.refEIT = pass.inFlightPending ? inFlightUpdate.eit : currentUpdate.eit;
  // Defaults for a frame without a step: the current EIT, which still passes through the limits
  // below.
  pass.eitFull = pass.eitExposure = pass.eitGain = currentUpdate.eit;
  // A step is also worked out inside the band while updates are outstanding, because the measured
  // frame does not yet show the latest settings.
  if (configUnchanged && (!pass.withinBand || updateCounter != frameCounter)) {
    StepTowardsTarget(frame, noContextSwitch, pass);
  }
  pass.eitFull = LimitProcessEIT(pass.eitFull);
  pass.eitExposure = LimitProcessEIT(pass.eitExposure);
  pass.eitGain = LimitProcessEIT(pass.eitGain);

  // Being in the band is not enough to rest: changed ranges, a forced update or an EV factor still
  // moving need another update. `hold` overrides all of these and reports the loop as stable.
  if ((exposureRangesChanged == 0 && forceUpdate == 0 && evMinusConverging == 0 &&
       pass.withinBand) ||
      hold) {
    // Clears the mask left from the previous frame, which would otherwise send the same update
    // again.
    currentUpdate.updateMask = 0;
    isStable = 1;
    isOverTarget = isUnderTarget = 0;
  } else {
    TakeNextUpdate(frame, pass);
  }
  CountStaleUpdates(frame, hold);
  SendOverlayData();
  UpdateGlobalMotion();
}

// Divides the EIT by a factor (256 is one) that runs from `hdrExposureRatio` at short times to 256
// at long ones. The factor moves gradually, and `evMinusConverging` keeps Process issuing updates
// until it arrives.
uint64_t CAEAFE::EVMinuAdjustment(uint64_t eit, uint32_t* factor, bool fast) {
  if (evMinusEnable == 0) {
    evMinusConverging = 0;
    *factor = 256;
    return eit;
  }
  const uint64_t t =
      std::min<uint64_t>(DivideOrZero(eit * 1'000'000, uint64_t{pixelClock}), evMinusLongUsec);
  const int64_t hdr = hdrExposureRatio;
  int64_t goal;
  if (t <= evMinusShortUsec) {
    goal = hdr;
  } else if (t >= evMinusLongUsec) {
    goal = 256;
  } else {
    // Linear blend between the two times. With a ratio of 512 and limits of 10000 and 30000 µs,
    // 20000 µs gives w = 128 and a goal of 384. The earlier branches ensure the divisor is
    // positive.
    const int64_t w = static_cast<int64_t>(
        DivideOrZero((t - evMinusShortUsec) * 256, uint64_t{evMinusLongUsec} - evMinusShortUsec));
    goal = hdr + ((256 - hdr) * w >> 8);
  }
  const int64_t d = goal - static_cast<int64_t>(*factor);
  const int64_t magnitude = d < 0 ? -d : d;
  int64_t limit = magnitude;
  if (!fast && hdr >= 256) {
    // At a ratio of 512 the factor moves by at most 8 per update, so the full way takes 32
    // updates; the minimum of 3 keeps small ratios moving.
    limit = std::max<int64_t>((hdr - 256) / 32, 3);
  }
  *factor = static_cast<uint32_t>(static_cast<int64_t>(*factor) + std::clamp(d, -limit, limit));
  evMinusConverging = limit < magnitude;
  return DivideOrZero(eit * 256, uint64_t{*factor});
}

// Switches between the split and normal line lengths, judged against the reference update. Frame
// lines are converted so the frame time stays about the same, and the `virtFrm` members change
// along with the proposal. During flash neither switch happens and the state carries over.
void CAEAFE::splitPDToggleControl(EITUpdateParams* next, const EITUpdateParams& ref) {
  const sEITParams& config = sensorConfigs[currentSensorConfig];
  if (config.splitPD == 0) {
    next->splitPD = 0;
    return;
  }
  const bool flash = ambientParamsStored != 0 || flashOffParamsStored != 0 || mainFlashActive != 0;
  const uint64_t splitWidth = config.splitPDLineLength;
  const uint64_t normalWidth = config.lineLength;
  if (ref.splitPD == 0 && next->sifrSkip == 0 && next->sifrTurnOff == 0 && sifrMode != 1 &&
      !flash && splitWidth != 0) {
    const uint64_t oldWidth = virtFrmWidth;
    virtFrmWidth = static_cast<uint32_t>(splitWidth);
    virtFrmHeight = splitPDFrameHeight;
    maxVirtFrmHeight = splitPDMaxFrameHeight;
    // 3000 lines at width 5000 become 1500 at width 10000. The frame must also hold the exposure
    // plus the blanking lines, so the larger count wins.
    uint64_t lines = std::max((oldWidth * next->vFrameSize + splitWidth / 2) / splitWidth,
                              blankingLines + (next->exposure + splitWidth / 2) / splitWidth);
    lines =
        std::min<uint64_t>(std::max<uint64_t>(lines, splitPDFrameHeight), splitPDMaxFrameHeight);
    next->vFrameSize = static_cast<uint32_t>(lines);
    const uint64_t room = (lines > blankingLines ? lines - blankingLines : 0) * splitWidth;
    next->exposure = static_cast<uint32_t>(std::min<uint64_t>(next->exposure, room));
    next->splitPD = 1;
    next->updateMask |= ae_update::kFull;
  } else if (ref.splitPD != 0 && (next->sifrRequest != 0 || sifrMode == 1) && !flash &&
             normalWidth != 0) {
    uint64_t lines = (splitWidth * next->vFrameSize + normalWidth / 2) / normalWidth;
    lines = std::min<uint64_t>(std::max<uint64_t>(lines, normalFrameHeight), normalMaxFrameHeight);
    next->vFrameSize = static_cast<uint32_t>(lines);
    const int64_t imageHeight = metaData != nullptr ? metaData->exposure.imageHeight : 0;
    // Signed, because the normal line may be the shorter one and the second term then reduces the
    // cap: 2980 usable lines of 5000, against a split width of 6000 and 2000 image rows, give
    // 14900000 - 2000000 = 12900000.
    const int64_t capSigned =
        static_cast<int64_t>((lines > blankingLines ? lines - blankingLines : 0) * normalWidth) +
        (static_cast<int64_t>(normalWidth) - static_cast<int64_t>(splitWidth)) * imageHeight;
    const uint64_t cap = capSigned > 0 ? static_cast<uint64_t>(capSigned) : 0;
    if (next->exposure > cap && cap != 0) {
      const uint64_t old = next->exposure;
      next->exposure = static_cast<uint32_t>(cap);
      // Integration lost to the cap is made up in analog gain, so the product holds: halving the
      // exposure doubles a gain of 256 to 512.
      next->analogGain = static_cast<uint16_t>(next->analogGain * old / cap);
    }
    virtFrmWidth = static_cast<uint32_t>(normalWidth);
    virtFrmHeight = normalFrameHeight;
    maxVirtFrmHeight = normalMaxFrameHeight;
    next->splitPD = 0;
    next->updateMask |= ae_update::kFull;
  } else {
    next->splitPD = ref.splitPD;
  }
}

// Searches for about the largest EIT whose table exposure still fits in the frame less
// `sifrExtraLines`. This relies on exposure lines not falling as the EIT grows.
uint64_t CAEAFE::DetermineSifrTurnoffEIT(eCAETableType type, float /*ratio*/) {
  const unsigned t = static_cast<unsigned>(type);
  if (t >= kAEExpGainTableTypes) {
    return minExposure;
  }
  const sExposureGainTable& table = exposureGainTables[t];
  const uint64_t w = virtFrmWidth;
  const uint64_t limit =
      std::min<uint64_t>((uint64_t{maxVirtFrmHeight} + 1) * w, maxExposureLongFrame);
  const uint64_t frameLines = unifiedBracketingMode == 3 ? virtFrmHeight : maxVirtFrmHeight;
  const uint64_t room = frameLines > sifrExtraLines ? frameLines - sifrExtraLines : 0;
  // A flicker period of four lines: the look-ups here ignore the light.
  const uint32_t fourLines =
      static_cast<uint32_t>(DivideOrZero(uint64_t{pixelClock} * 32768 + 2 * w, 4 * w));
  const auto lines = [&](uint64_t eit) {
    uint32_t exposure = 0;
    uint16_t gain = 0;
    LookUpExposureParamsFromTable(eit, table.entries, table.count, &exposure, &gain, limit, 0,
                                  fourLines);
    return DivideOrZero(exposure + w / 2, w);
  };
  uint64_t lo = minExposure;
  uint64_t hi = lo;
  // The last entry gives the top of the search. An empty table leaves both ends at `minExposure`,
  // so the loop cannot run.
  if (table.count > 0) {
    const sExposureGainLUTEntry& last = table.entries[table.count - 1];
    hi = last.ticks * last.gain / 256;
  }
  if (lines(hi) <= room) {
    return hi;
  }
  if (lines(lo) < room) {
    // Stops once the ends are within about 3.5 %. The midpoint is geometric, so 1000 and 16000
    // give 4000, and `lo` stays on the fitting side throughout.
    while (hi > lo * 265 / 256) {
      const float product = static_cast<float>(lo) * static_cast<float>(hi);
      const uint64_t m = base::SaturatingCast<uint64_t>(std::sqrt(static_cast<double>(product)));
      // Rounding can put the midpoint on an end: 5 and 6 give 5. Without this exit the loop would
      // repeat forever.
      if (m <= lo || m >= hi) {
        break;
      }
      if (lines(m) <= room) {
        lo = m;
      } else {
        hi = m;
      }
    }
  }
  return lo;
}

}  // namespace irisk

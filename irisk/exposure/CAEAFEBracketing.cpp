// Bracketed captures: a short run of frames, each with its own exposure, computed at once from
// one request and left in the result's slots, which the capture side takes frame by frame. Also
// the exposure-bias frame while the exposure is held, the temporary limits of a bracketed capture,
// the stretch of frames that a lens move needs, and the unified-bracketing target.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

namespace {

using base::DivideOrZero;

// Lets the solver calls below name an exposure table by its plain number, which is often worked
// out at run time.
constexpr eCAETableType Table(unsigned type) { return static_cast<eCAETableType>(type); }

/// The bracketing modes that name a behaviour of their own; the others step by EV offsets.
enum eBracketMode : uint8_t {
  kBracketSameExposure = 2,
  kBracketCodes = 3,
  kBracketNone = 4,
  kBracketDual = 5,
  kBracketDualToo = 6,
  kBracketDualFixed = 7,
  kBracketDualCodes = 8,
  kBracketDualManual = 9,
};

// Gains here are in 1/256 steps, so 120 * 256 = 30720.
constexpr uint32_t kLowLightGainCap = 30720;  // 120x, for the low-light frame on some boards
// The largest line count that fits in 24 bits, 16777215. AdjustBracketingVsizeForFocus tests the
// bits above it to find frames that a stretch has pushed past it.
constexpr uint32_t kFrameLinesLimit = 0xFFFFFF;

}  // namespace

// The ceiling is maxEIT raised by two gains in 1/256 steps: with both at 512 it is four times
// maxEIT. The floor is applied first and the ceiling last, so the ceiling wins should the two ever
// cross.
uint64_t CAEAFE::ClampToEITLimits(uint64_t eit) const {
  const uint64_t maxTarget = (maxEIT * digitalGainAllowance / 256) * gainCapDigitalPart / 256;
  return std::min(maxTarget, std::max(minExposure, eit));
}

// Records how close a solved frame came to its target, so it must run after the exposure and gains
// are set. Ratio and EV are in 1/256 steps and run opposite ways: target 2000 with 1000 achieved
// gives a ratio of 512 and an EV of -256. An achieved value of 0 gives EV 0 and a ratio of 1,
// because the ratio is kept at 1 or more for its users.
void CAEAFE::SetBracketResult(EITUpdateParams* record, uint64_t target, uint8_t index,
                              uint8_t count) const {
  const uint64_t achieved = ComputeEIT(*record, evMinusFactor);
  record->eit = achieved;
  const double ratio = achieved == 0 ? 0.0 : static_cast<double>(target) / achieved * 256.0;
  record->bracketRatio = std::max<uint32_t>(base::SaturatingCast<uint32_t>(ratio), 1);
  record->bracketEV =
      (achieved == 0 || target == 0)
          ? 0
          : base::SaturatingCast<int16_t>(std::log2(static_cast<double>(achieved) / target) * 256);
  // The index counts within the whole run and not within this request, so a request that starts at
  // frame 1 marks no frame as first.
  record->bracketIndex = index;
  record->bracketFirst = index == 0;
  record->bracketLast = index + 1 == count;
}

// Scales the metered exposure by the bias and by how far the scene falls short of the brightness
// target, both in 1/256 steps, hence the division by 65536. With a target of 100 and an estimate
// of 2, the estimate is taken as 5, the boost is 5120, and with a bias of 256 the result is 20 *
// t. The floor of 5 bounds the boost in near darkness and keeps the divisor from being zero.
uint64_t CAEAFE::LowLightBracketTarget(uint64_t t) {
  const uint64_t target = CalculateTargetBrightness(inputTargetBrightness);
  const uint64_t boost =
      std::max<uint64_t>(1, target * 256 / std::max<uint32_t>(curSceneBrightnessEstimate, 5));
  return t * exposureBiasApplied * boost / 65536;
}

// Solves one frame from its code: 2 is the low-light frame, 1 is the metered exposure with the
// coded table, and any other code is the metered exposure with the caller's table. The camera kind
// comes from the metaData member, which GetMetaDataBracketing sets before it fills any frame.
void CAEAFE::FillCodedFrame(EITUpdateParams* record, int16_t code, uint64_t t, unsigned table,
                            bool raiseGainCap, uint32_t frameLines) {
  const bool lowLightCamera = metaData != nullptr && metaData->cameraKind == 1;
  const unsigned codedTable = lowLightCamera ? 2 : 0;
  if (code == 2) {
    // The low-light frame: what the target asks for beyond the metered exposure, unclamped.
    if (raiseGainCap) {
      analogGainCap = kLowLightGainCap;
    }
    SetParamsToMeetTargetEIT(LowLightBracketTarget(t), Table(codedTable), record, true, true,
                             frameLines, 0, 0.25f, masterSifrSkip);
    // The cap is a member and would carry over into later solves, so it goes back to 0 whether or
    // not it was raised here. The two companion flags are cleared after the solve so that nothing
    // it left in them survives in the low-light frame.
    analogGainCap = 0;
    record->sifrSkip = 0;
    record->sifrTurnOff = 0;
  } else {
    SetParamsToMeetTargetEIT(t, Table(code == 1 ? codedTable : table), record, true, false,
                             frameLines, 0, 0.25f, masterSifrSkip);
  }
}

// Sets the companion exposure in currentUpdate from the flags there, so LowlightSifrTurnoff has to
// run first. If both flags are 0 the companion fields are zeroed and false is returned; otherwise
// the caller learns that the frame needs extra lines.
bool CAEAFE::SetManualSifr(uint64_t exposure, uint16_t gain) {
  if (currentUpdate.sifrSkip == 0 && currentUpdate.sifrTurnOff == 0) {
    currentUpdate.sifrExposure = 0;
    currentUpdate.sifrAnalogGain = currentUpdate.sifrDigitalGain = 0;
    return false;
  }
  // A quarter of the main exposure, limited to what fits in the extra lines: an exposure of 40000
  // with 1000 clocks a line and 8 extra lines gives min(10000, 8000) = 8000.
  currentUpdate.sifrExposure = static_cast<uint32_t>(
      std::min<uint64_t>(exposure / 4, uint64_t{virtFrmWidth} * sifrExtraLines));
  currentUpdate.sifrAnalogGain = gain;
  // 256 is a gain of 1x; the companion frame takes its whole gain from the analog side.
  currentUpdate.sifrDigitalGain = 256;
  return true;
}

// Builds the frame in currentUpdate and copies it out at the end, so fields not set here carry
// over from the frame before. At a clock of 100000000, 10000 microseconds become 1000000 clocks,
// which is 200 lines of 5000 clocks before any companion lines are added.
void CAEAFE::FillManualFrame(EITUpdateParams* record, uint32_t microseconds, uint16_t gain,
                             uint32_t frameLines, uint8_t index, uint8_t count, uint64_t t) {
  const uint64_t exposure =
      std::max<uint64_t>(minExposure, uint64_t{microseconds} * pixelClock / 1'000'000);
  LowlightSifrTurnoff(&currentUpdate, exposure * gain / 256, -1);
  uint64_t lines = DivideOrZero(exposure, uint64_t{virtFrmWidth});
  if (SetManualSifr(exposure, gain)) {
    lines += sifrExtraLines;
  }
  // The frame is not made shorter than the sensor's current frame length, and the 24-bit limit is
  // applied last so that it holds even over that.
  lines = std::min<uint64_t>(std::max<uint64_t>(lines, frameLines), kFrameLinesLimit);
  SetUpBktEitUpdateParam(static_cast<uint32_t>(exposure), static_cast<uint32_t>(lines), gain, index,
                         count, t);
  *record = currentUpdate;
}

// Converts a target of the first camera to the second by the ratio of their effective ratios: at
// 0.5, a target of 10000 becomes 5000. Without both sensors the ratio is 1.0 and the target passes
// through unchanged.
uint64_t CAEAFE::sBracketJob::ToSecond(uint64_t eit) const {
  return base::SaturatingCast<uint64_t>(static_cast<double>(eit) * ratio);
}

// Offsets are in 1/256 EV, so 512 asks for four times the base and -256 for half of it, before the
// limits are applied.
uint64_t CAEAFE::BracketEVTarget(int16_t ev, uint64_t base) const {
  return ClampToEITLimits(
      base::SaturatingCast<uint64_t>(std::exp2(ev / 256.0) * static_cast<double>(base)));
}

// Takes the EV-minus factor out of a target before the solve: a factor of 128 doubles it, 256
// leaves it alone, and 0 gives 0. SetBracketResult passes the same factor to ComputeEIT and
// compares against the target from before this division.
uint64_t CAEAFE::PerEVMinus(uint64_t eit) const { return DivideOrZero(eit * 256, evMinusFactor); }

bool CAEAFE::RaisesCodedGainCap(const sBracketJob& job) const {
  return boardId == 196 && job.meta != nullptr && job.meta->cameraKind == 0;
}

// Solves once and copies the record to the slots, so that the frames cannot differ in exposure;
// the index, the first and last marks and the flag are what vary. currentUpdate gets the plain
// solved record, without the per-frame results.
void CAEAFE::FillSameExposureBrackets(const sBracketJob& job) {
  EITUpdateParams record = job.saved;
  SetParamsToMeetTargetEIT(job.t, Table(job.table), &record, true, false, job.frameLines, 0, 0.25f,
                           masterSifrSkip);
  for (unsigned i = job.first; i < job.end; ++i) {
    EITUpdateParams& out = job.ext->primary[job.Slot(i)];
    out = record;
    SetBracketResult(&out, job.t, static_cast<uint8_t>(i), job.count);
    out.bracketFlag = static_cast<uint8_t>(job.params->perBracket.offsets.first[i]);
  }
  currentUpdate = record;
}

// Starts each frame from the saved record, so that one frame's gains or cleared companion flags do
// not leak into the next. The result is measured against the metered exposure even for the
// low-light frame: one that reaches 20 times that exposure reports an EV of about +1106.
void CAEAFE::FillCodedBrackets(const sBracketJob& job) {
  for (unsigned i = job.first; i < job.end; ++i) {
    EITUpdateParams record = job.saved;
    const int16_t code = job.params->perBracket.offsets.first[i];
    FillCodedFrame(&record, code, job.t, job.table, RaisesCodedGainCap(job), job.frameLines);
    SetBracketResult(&record, job.t, static_cast<uint8_t>(i), job.count);
    record.bracketFlag = static_cast<uint8_t>(code);
    job.ext->primary[job.Slot(i)] = record;
    currentUpdate = record;
  }
}

// Solves a pair of records per frame, one for each camera, from the same saved state. Modes 5 and
// 6 read the offsets as EV steps, mode 8 reads them as frame codes.
void CAEAFE::FillDualBrackets(const sBracketJob& job) {
  const sAEBracketingParams& params = *job.params;
  for (unsigned i = job.first; i < job.end; ++i) {
    // The primary slot takes the partner's list unless the cameras are swapped; the secondary slot
    // takes the other one. FillDualManualBrackets and AdjustBracketingVsizeForFocus choose in the
    // same way, and the three must agree.
    const int16_t* own =
        job.swap ? params.perBracket.offsets.first : params.perBracket.offsets.partner;
    const int16_t* other =
        job.swap ? params.perBracket.offsets.partner : params.perBracket.offsets.first;
    EITUpdateParams a = job.saved;
    EITUpdateParams b = job.saved;
    uint64_t targetA = job.t;
    uint64_t targetB = job.ToSecond(job.t);
    if (job.mode == kBracketDualCodes) {
      // The first camera's low-light frame takes the higher gain cap as in mode 3, the second's
      // on boards 194 to 196.
      const bool raiseOther = boardId >= 194 && boardId <= 196;
      FillCodedFrame(&a, own[i], job.t, job.table, RaisesCodedGainCap(job), job.frameLines);
      FillCodedFrame(&b, other[i], targetB, job.table, raiseOther, job.frameLines);
      a.bracketFlag = static_cast<uint8_t>(own[i]);
      b.bracketFlag = static_cast<uint8_t>(other[i]);
    } else {
      // The limits are applied to the first camera's scale, and the second camera's target is the
      // limited value times the ratio.
      targetA = BracketEVTarget(own[i], job.t);
      targetB = job.ToSecond(BracketEVTarget(other[i], job.t));
      SetParamsToMeetTargetEIT(PerEVMinus(targetA), Table(5), &a, false, false, job.frameLines, 0,
                               0.25f, masterSifrSkip);
      SetParamsToMeetTargetEIT(PerEVMinus(targetB), Table(5), &b, false, false, job.frameLines, 0,
                               0.25f, masterSifrSkip);
    }
    // Both cameras get the longer frame of the two, so that the pair keeps the same length in
    // lines.
    const uint32_t lines =
        std::min<uint32_t>(std::max(a.vFrameSize, b.vFrameSize), kFrameLinesLimit);
    a.vFrameSize = b.vFrameSize = lines;
    SetBracketResult(&a, targetA, static_cast<uint8_t>(i), job.count);
    SetBracketResult(&b, targetB, static_cast<uint8_t>(i), job.count);
    job.ext->primary[job.Slot(i)] = a;
    job.ext->secondary[job.Slot(i)] = b;
    currentUpdate = a;
  }
}

// Solves one pair and repeats it for the whole run; the offsets are not read. The second camera
// uses the opposite table, 3 when the first uses 1 and 1 when it uses 3.
void CAEAFE::FillDualFixedBrackets(const sBracketJob& job) {
  EITUpdateParams a = job.saved;
  EITUpdateParams b = job.saved;
  SetParamsToMeetTargetEIT(job.t, Table(job.table), &a, true, false, job.frameLines, 0, 0.25f,
                           masterSifrSkip);
  SetParamsToMeetTargetEIT(job.ToSecond(job.t), Table(job.table == 1 ? 3 : 1), &b, true, false,
                           job.frameLines, 0, 0.25f, masterSifrSkip);
  // The shared length is capped by the current configuration's tallest frame here, not by the
  // 24-bit limit that the other dual modes use.
  const uint32_t lines = std::min(std::max(a.vFrameSize, b.vFrameSize), maxVirtFrmHeight);
  a.vFrameSize = b.vFrameSize = lines;
  for (unsigned i = job.first; i < job.end; ++i) {
    job.ext->primary[job.Slot(i)] = a;
    job.ext->secondary[job.Slot(i)] = b;
    SetBracketResult(&job.ext->primary[job.Slot(i)], job.t, static_cast<uint8_t>(i), job.count);
    SetBracketResult(&job.ext->secondary[job.Slot(i)], job.ToSecond(job.t), static_cast<uint8_t>(i),
                     job.count);
  }
  currentUpdate = a;
}

// Turns requested times and gains into a pair of frames without a solve. At a clock of 100000000,
// times of 20000 and 10000 microseconds give 2000000 and 1000000 clocks; with 5000 clocks a line
// both frames get 400 lines, plus the companion's share if it is in use.
void CAEAFE::FillDualManualBrackets(const sBracketJob& job) {
  const sAEBracketingParams& params = *job.params;
  for (unsigned i = job.first; i < job.end; ++i) {
    const uint32_t* ownTimes =
        job.swap ? params.perBracket.integrationTimes : params.partnerIntegrationTimes;
    const uint16_t* ownGains = job.swap ? params.gains : params.partnerGains;
    const uint32_t* otherTimes =
        job.swap ? params.partnerIntegrationTimes : params.perBracket.integrationTimes;
    const uint16_t* otherGains = job.swap ? params.partnerGains : params.gains;
    const uint64_t e1 =
        std::max<uint64_t>(minExposure, uint64_t{ownTimes[i]} * pixelClock / 1'000'000);
    const uint64_t e2 =
        std::max<uint64_t>(minExposure, uint64_t{otherTimes[i]} * pixelClock / 1'000'000);
    // The first camera decides the companion exposure for both, and both frames get the longer
    // one's lines.
    LowlightSifrTurnoff(&currentUpdate, e1 * ownGains[i] / 256, -1);
    uint64_t lines = DivideOrZero(std::max(e1, e2), uint64_t{virtFrmWidth});
    if (currentUpdate.sifrSkip != 0 || currentUpdate.sifrTurnOff != 0) {
      lines += sifrExtraLines + 1;
    }
    lines = std::min<uint64_t>(std::max<uint64_t>(lines, job.frameLines), kFrameLinesLimit);
    // The cameras take turns in currentUpdate, primary first, so each slot must be copied before
    // the next turn overwrites it. After the loop currentUpdate holds the secondary camera's last
    // frame.
    const struct {
      uint64_t exposure;
      uint16_t gain;
      EITUpdateParams* slot;
    } cameras[] = {{e1, ownGains[i], &job.ext->primary[job.Slot(i)]},
                   {e2, otherGains[i], &job.ext->secondary[job.Slot(i)]}};
    for (const auto& camera : cameras) {
      // The result is not needed, since the extra lines were already added for the pair. The
      // companion exposure and gain still come from each camera's own values.
      SetManualSifr(camera.exposure, camera.gain);
      SetUpBktEitUpdateParam(static_cast<uint32_t>(camera.exposure), static_cast<uint32_t>(lines),
                             camera.gain, static_cast<uint8_t>(i), job.count, job.t);
      *camera.slot = currentUpdate;
    }
  }
}

// Makes one frame per EV offset, each solved from the saved record with the EV-minus factor taken
// out of its target.
void CAEAFE::FillEVStepBrackets(const sBracketJob& job) {
  for (unsigned i = job.first; i < job.end; ++i) {
    const int16_t ev = job.params->perBracket.offsets.first[i];
    const uint64_t target = BracketEVTarget(ev, job.t);
    EITUpdateParams record = job.saved;
    SetParamsToMeetTargetEIT(PerEVMinus(target), Table(5), &record, false, false, job.frameLines, 0,
                             0.25f, masterSifrSkip);
    record.updateMask = ae_update::kFull;
    SetBracketResult(&record, target, static_cast<uint8_t>(i), job.count);
    record.bracketFlag = static_cast<uint8_t>(ev);
    // Replaces the achieved EV that SetBracketResult has just written with the step that was asked
    // for, so it has to come after that call. The flag holds the low byte of the step, while this
    // field holds all of it.
    record.bracketEV = ev;
    job.ext->primary[job.Slot(i)] = record;
    currentUpdate = record;
  }
}

// Answers a request for frames first up to but not including end. The order matters: the job is
// described, currentUpdate is prepared and saved, the slots are filled, then linked, and the
// common metadata is written last. Without params or ext nothing is touched.
void CAEAFE::GetMetaDataBracketing(uint64_t t, uint8_t first, uint8_t end,
                                   const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                   sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                                   const sMetaData* meta, const SensorConfigParams* primarySensor,
                                   const SensorConfigParams* secondarySensor) {
  if (params == nullptr || ext == nullptr) {
    return;
  }
  // A null meta keeps the earlier pointer, which FillCodedFrame reads. The job keeps the argument
  // itself, so without meta its own choices fall back to defaults.
  metaData = meta != nullptr ? meta : metaData;
  sBracketJob job;
  job.t = t;
  job.first = first;
  // The slot arrays bound the run. If first is not below this end, the fill loops do not run and
  // the entry count becomes 0.
  job.end = std::min<uint8_t>(end, kAEBracketSlots);
  job.mode = static_cast<uint8_t>(params->mode);
  job.count = params->count;
  job.params = params;
  job.ext = ext;
  job.meta = meta;
  job.frameLines = meta != nullptr ? meta->sensorFrameLength : 0;
  job.swap = meta != nullptr && meta->bracketSwap != 0;
  job.table = (meta != nullptr && meta->cameraKind == 1) ? 3 : 1;
  // The check on the primary ratio prevents a division by zero; with a sensor missing, both
  // cameras are treated as equal.
  job.ratio =
      (primarySensor != nullptr && secondarySensor != nullptr && primarySensor->effectiveRatio > 0)
          ? secondarySensor->effectiveRatio / primarySensor->effectiveRatio
          : 1.0;
  const uint8_t mode = job.mode;

  // These fields are set before the copy to job.saved, so that the records built from it carry
  // them as well.
  currentUpdate.bracketKind = mode;
  currentUpdate.sifrLowLight = 0;
  currentUpdate.sifrBlend = 0;
  job.saved = currentUpdate;

  // Manual values take priority over the mode, which is then just reported in the metadata.
  if (params->manual != 0) {
    for (unsigned i = first; i < job.end; ++i) {
      FillManualFrame(&ext->primary[job.Slot(i)], params->perBracket.integrationTimes[i],
                      params->gains[i], job.frameLines, static_cast<uint8_t>(i), job.count, t);
    }
  } else {
    switch (mode) {
      case kBracketSameExposure:
        FillSameExposureBrackets(job);
        break;
      case kBracketCodes:
        FillCodedBrackets(job);
        break;
      case kBracketNone:
        break;
      case kBracketDual:
      case kBracketDualToo:
      case kBracketDualCodes:
        FillDualBrackets(job);
        break;
      case kBracketDualFixed:
        FillDualFixedBrackets(job);
        break;
      case kBracketDualManual:
        FillDualManualBrackets(job);
        break;
      default:
        // Modes 0 and 1: steps of exposure value around the metered exposure. The infrared and
        // projector modes (10 and above) make no colour frames here.
        if (mode <= 1) {
          FillEVStepBrackets(job);
        }
        break;
    }
  }
  // Mode 4 leaves the slots as they are.
  if (params->manual != 0 || mode != kBracketNone) {
    FinishBracketSlots(ext, first, job.end);
  }
  ext->ae.bracketing = 1;
  ext->ae.bracketMode = mode;
  // Counts the frames of this request, not of the whole run: first 1 and end 4 give 3.
  ext->ae.eitEntryCount = static_cast<uint8_t>(job.end > first ? job.end - first : 0);
  ext->tag = params->multiCamera;
  ext->stretchedFrames = 0;
  ext->reserved0[0] = ext->reserved0[1] = 0;
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

// Gives each frame the ratio of the one after it, in both cameras' slots. It looks ahead, so it
// must run after the slots are filled. The last frame has no follower here and keeps the value it
// had.
void CAEAFE::FinishBracketSlots(sAEMetaDataExt* ext, uint8_t first, uint8_t end) {
  const unsigned frames = end > first ? end - first : 0;
  for (unsigned s = 0; s < frames; ++s) {
    if (s + 1 < frames) {
      ext->primary[s].nextBracketRatio = ext->primary[s + 1].bracketRatio;
      ext->secondary[s].nextBracketRatio = ext->secondary[s + 1].bracketRatio;
    }
    ext->primary[s].patternTag = 0;
    ext->secondary[s].patternTag = 0;
  }
}

// Writes a single frame rather than a run. When enabled, the held exposure is solved again with
// the current bias; when not, the update mask and flags are cleared and the exposure values in
// currentUpdate stay as they were.
void CAEAFE::GetMetaDataExpBias(const sMetaData* meta, uint64_t t, sAEMetaDataExt* ext,
                                sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                                bool enable) {
  if (ext == nullptr) {
    return;
  }
  if (enable) {
    // A change of sensor configuration is taken up before the target is clamped and solved.
    if (meta != nullptr && meta->sensorConfig != currentSensorConfig) {
      UpdateEITBoundaries(meta->sensorConfig);
    }
    // The held exposure, re-expressed with the bias in force.
    uint64_t target = t * exposureBiasApplied;
    // The product still has 8 fraction bits. Dividing by the factor instead of 256 removes them
    // and the EV-minus factor in one step, and the mask first drops the fraction. With t 1000 and
    // a bias of 384 the product is 384000: a factor of 128 gives 3000, and without EV-minus the
    // result is 1500.
    target = evMinusEnable != 0 ? DivideOrZero(target & ~uint64_t{0xFF}, uint64_t{evMinusFactor})
                                : target / 256;
    target = ClampToEITLimits(target);
    // The table solve is used when the primary split is off or unified bracketing is on; otherwise
    // the other overload, which takes no table, solves the frame.
    if (primarySplitEnable == 0 || unifiedBracketingMode != 0) {
      SetParamsToMeetTargetEIT(target, Table(4), &currentUpdate, false, false, 0, 0, 0.0f, -1);
    } else {
      SetParamsToMeetTargetEIT(target, &currentUpdate, 0);
    }
    currentUpdate.eit = ComputeEIT(currentUpdate, evMinusFactor);
    currentUpdate.updateMask |= ae_update::kFull;
  } else {
    currentUpdate.updateMask = 0;
    ext->ae.flags = 0;
  }
  holdTarget = enable;
  ext->ae.bracketing = 0;
  ext->ae.eitEntryCount = 0;
  ext->stretchedFrames = 0;
  ext->reserved0[0] = ext->reserved0[1] = 0;
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

// Writes a frame from a caller's exposure time, gains and optional frame rate, without a solve.
// The frame rate in manual is changed in place to the one actually used. A null argument among
// ext, manual and sensor, or a zero clock, leaves everything untouched.
void CAEAFE::GetMetaDataExpManual(const sMetaData* meta, sAEMetaDataExt* ext,
                                  CAEManualExposureGainSet* manual, sCIspMetaDataSharedAE* host,
                                  sCIspMetaDataSharedCTMStats* ctm,
                                  const SensorConfigParams* sensor) {
  if (ext == nullptr || manual == nullptr || sensor == nullptr || sensor->pixelClock == 0) {
    return;
  }
  if (meta != nullptr && meta->sensorConfig != currentSensorConfig) {
    UpdateEITBoundaries(meta->sensorConfig);
  }
  const double clock = sensor->pixelClock;
  // Frame rates in 1/256 frames a second: the sensor's shortest frame, and the longest that the
  // configuration allows.
  const uint32_t fastest =
      sensor->frameTimeUs > 0 ? base::SaturatingCast<uint32_t>(256e6 / sensor->frameTimeUs) : 0;
  const uint32_t slowest =
      sensor->lineTimeUs > 0 && maxVirtFrmHeight > 0
          ? base::SaturatingCast<uint32_t>(256e6 / (sensor->lineTimeUs * maxVirtFrmHeight))
          : 0;
  uint64_t time = manual->exposureTime;
  if (manual->frameRate != 0) {
    // The inner minimum keeps the lower bound from passing the upper one, which std::clamp
    // requires. When the fastest rate is unknown the result is 0, and the request goes on as one
    // without a frame rate; hence the second test.
    manual->frameRate = std::clamp(manual->frameRate, std::min(slowest, fastest), fastest);
    if (manual->frameRate != 0) {
      // The exposure cannot outlast its frame: at 7680 the time is cut to 33333 microseconds.
      time = std::min<uint64_t>(time, 256'000'000ull / manual->frameRate);
    }
  }
  const uint64_t ticks =
      static_cast<uint64_t>(static_cast<float>(time) * static_cast<float>(clock) / 1e6f + 0.5f);
  const sEITParams& config = sensorConfigs[currentSensorConfig];
  const bool splitPD = config.splitPD != 0;
  const uint64_t framePeriodUs = manual->frameRate != 0 ? 256'000'000ull / manual->frameRate : 0;
  // With a fixed rate the companion exposure needs more than 16085 microseconds left in the frame:
  // for a period of 33333, a time of 17247 still allows it and 17248 does not.
  const bool sifr = meta != nullptr && meta->autoSifr != 0 &&
                    (manual->frameRate == 0 || time + 16085 < framePeriodUs);
  uint64_t line = sensor->lineLength;
  uint64_t sifrExposure = 0;
  if (sifr) {
    // The room for the companion exposure, in clocks. The subtraction is signed, so an offset
    // larger than valueA gives no room instead of a huge unsigned number.
    const int64_t room =
        (static_cast<int64_t>(sensor->valueA) - sensor->readoutOffset) * sensor->lineLength;
    sifrExposure = std::min<uint64_t>(ticks / 4, room > 0 ? static_cast<uint64_t>(room) : 0);
  } else if (splitPD && sensor->splitPDLineLength != 0) {
    line = sensor->splitPDLineLength;
  }
  // The line count of the slowest allowed frame. If that rate is unknown there is no practical
  // limit.
  const uint64_t longest =
      slowest != 0 ? DivideOrZero(static_cast<uint64_t>(clock) * 256 / slowest, line) : UINT32_MAX;
  uint64_t lines;
  if (manual->frameRate != 0) {
    // A fixed rate sets the frame length by itself: at a clock of 100000000 and a rate of 7680, a
    // frame is 3333333 clocks, or 666 lines of 5000.
    lines = DivideOrZero(static_cast<uint64_t>(clock) * 256 / manual->frameRate, line);
  } else {
    const uint64_t blanking = sensor->valueA > 0 ? static_cast<uint64_t>(sensor->valueA) : 0;
    // Without a rate the frame grows to hold the exposure and blanking, starting from the sensor's
    // own frame length and stopping at the longest allowed.
    lines = std::min(std::max<uint64_t>(sensor->frameLength, blanking + DivideOrZero(ticks, line)),
                     longest);
  }

  EITUpdateParams& u = currentUpdate;
  u.exposure = static_cast<uint32_t>(ticks);
  u.sifrExposure = static_cast<uint32_t>(sifrExposure);
  u.vFrameSize = static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
  u.analogGain = manual->analogGain;
  u.digitalGain = manual->digitalGain;
  u.sifrAnalogGain = sifr ? manual->analogGain : 0;
  u.sifrDigitalGain = sifr ? manual->digitalGain : 0;
  u.sifrLines = sifr ? sifrExtraLines : 0;
  u.sifrTurnOff = 0;
  // A set flag means that a companion exposure is in use, which is also how SetManualSifr reads
  // it.
  u.sifrSkip = sifr;
  u.splitPD = splitPD;
  // Computed after the exposure and gains above, which it is derived from.
  u.eit = ComputeEIT(u, evMinusFactor);
  u.updateMask |= ae_update::kFull;

  // The frame geometry of the line length in use; a configuration never made current keeps it.
  const uint32_t height = splitPD ? splitPDFrameHeight : normalFrameHeight;
  const uint32_t maxHeight = splitPD ? splitPDMaxFrameHeight : normalMaxFrameHeight;
  if (height != 0 && maxHeight != 0) {
    virtFrmHeight = height;
    maxVirtFrmHeight = maxHeight;
    virtFrmWidth = splitPD ? config.splitPDLineLength : config.lineLength;
  }

  ext->ae.bracketing = 0;
  ext->ae.eitEntryCount = 0;
  ext->stretchedFrames = 0;
  ext->reserved0[0] = ext->reserved0[1] = 0;
  ext->manualExtra = manual->extra;
  ext->manualSecondGain = manual->secondGain;
  if (sifr) {
    ext->manualSifrSecondGain = manual->secondGain;
  }
  ext->ae.aeControlMode = 0x102;
  GetMetaData(meta, &ext->ae, host, nullptr, ctm);
}

// Saves the loop's state, then narrows the time and gain limits for a bracketed capture; a zero
// argument leaves its limit alone. RestoreBracketingConstraints must follow before the next call,
// because there is one saved copy and a second call would overwrite it with the narrowed limits.
void CAEAFE::SetBracketingConstraints(uint32_t maxTimeMs, int16_t gainLimit) {
  bracketSaved.update = currentUpdate;
  bracketSaved.virtFrmHeight = virtFrmHeight;
  bracketSaved.maxVirtFrmHeight = maxVirtFrmHeight;
  bracketSaved.inputTargetBrightness = inputTargetBrightness;
  bracketSaved.currentSensorConfig = currentSensorConfig;
  std::copy(std::begin(fdAEDebugParam), std::end(fdAEDebugParam), bracketSaved.fdAEDebugParam);
  if (maxTimeMs != 0) {
    bracketSaved.limitsChanged = 1;
    bracketSaved.maxEITOfOneFrame = maxEITOfOneFrame;
    bracketSaved.maxExposureLongFrame = maxExposureLongFrame;
    // At a clock of 100000000, 100 ms is 10000000 clocks. The tallest frame also bounds it, since
    // a longer exposure would not fit. The limit for one frame below uses the current height
    // instead, so it can be lower still.
    const uint64_t longest =
        std::min<uint64_t>(uint64_t{maxTimeMs} * pixelClock / 1000,
                           minExposure + uint64_t{maxVirtFrmHeight} * virtFrmWidth);
    maxExposureLongFrame = longest;
    maxEITOfOneFrame =
        std::min<uint64_t>(longest, minExposure + uint64_t{virtFrmHeight} * virtFrmWidth);
  }
  if (gainLimit != 0) {
    bracketSaved.gainLimitsChanged = 1;
    bracketSaved.maxAGC = maxAGC;
    bracketSaved.maxHighAGC = maxHighAGC;
    maxAGC = maxHighAGC = static_cast<uint32_t>(gainLimit);
  }
  if (maxTimeMs != 0 || gainLimit != 0) {
    // The mode ranges are built again so that they follow the new limits; the restore does the
    // same.
    InitExposureModeRanges(&exposureModeRanges);
  }
}

// Puts back the limits that were marked as changed and clears the marks, so that a repeated call
// does not restore them again. The saved exposure is put back in any case.
void CAEAFE::RestoreBracketingConstraints() {
  bool restored = false;
  if (bracketSaved.limitsChanged != 0) {
    maxEITOfOneFrame = bracketSaved.maxEITOfOneFrame;
    maxExposureLongFrame = bracketSaved.maxExposureLongFrame;
    restored = true;
  }
  if (bracketSaved.gainLimitsChanged != 0) {
    maxAGC = bracketSaved.maxAGC;
    maxHighAGC = bracketSaved.maxHighAGC;
    bracketSaved.gainLimitsChanged = 0;
    restored = true;
  }
  if (restored) {
    InitExposureModeRanges(&exposureModeRanges);
  }
  bracketSaved.limitsChanged = 0;
  forceUpdate = 1;
  // The exposure from before the capture is the one the loop goes on from.
  currentUpdate = bracketSaved.update;
  // Read from the restored record, so it must follow that assignment.
  frameStartEIT = currentUpdate.eit;
}

// Lengthens frames so that the lens can move between two focus codes, and marks the frames
// affected. It works on filled slots, since it adds to their line counts and reads their
// exposures. Codes are indexed by position in the run, slots by position in this request.
void CAEAFE::AdjustBracketingVsizeForFocus(uint8_t first, uint8_t end,
                                           const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                           const sMetaData* meta) {
  if (params == nullptr || ext == nullptr) {
    return;
  }
  end = std::min<uint8_t>(end, kAEBracketSlots);
  const bool swap = meta != nullptr && meta->bracketSwap != 0;
  const int16_t* primaryCodes = swap ? params->focusDeltas : params->partnerFocusDeltas;
  const int16_t* secondaryCodes = swap ? params->partnerFocusDeltas : params->focusDeltas;
  const uint64_t line = virtFrmWidth;
  // Rounds up, so that a partly used line counts as whole: 10001 clocks at 5000 a line give 3
  // lines. A line length of 0 gives 0.
  const auto lines = [&](uint64_t clocks) { return DivideOrZero(clocks + line - 1, line); };
  // 16 ms for the lens to move, in lines.
  const uint64_t move = lines(uint64_t{pixelClock} * 16'000 / 1'000'000);
  const uint64_t settle = meta != nullptr ? meta->exposure.lensSettleTime : 0;
  ext->stretchedFrames = 0;
  bool previousStretched = false;
  for (unsigned k = first; k < end; ++k) {
    EITUpdateParams* slots[2] = {&ext->primary[k - first], &ext->secondary[k - first]};
    // The following frame's slots, whose integration the stretch must also hold.
    const EITUpdateParams* nexts[2] = {slots[0] + 1, slots[1] + 1};
    const int16_t* codes[2] = {primaryCodes, secondaryCodes};
    bool stretched = false;
    for (unsigned c = 0; c < 2; ++c) {
      EITUpdateParams& slot = *slots[c];
      const int16_t code = codes[c][k];
      // The run is taken to start from focus code 0. For a later first frame the code before it
      // still comes from the list, though its slot is not in this request.
      const int16_t previous = k == 0 ? 0 : codes[c][k - 1];
      slot.focusCode = static_cast<uint16_t>(code);
      if (code != previous) {
        // Bit 0x100 tells that the focus changes with this frame; it is cleared otherwise, because
        // the record may carry it from before.
        slot.updateMask |= 0x100;
      } else {
        slot.updateMask &= static_cast<uint16_t>(~0x100u);
      }
      uint64_t grown = slot.vFrameSize;
      // A frame whose follower has another code grows by the follower's exposure and the move
      // time. With a follower of 1000000 clocks, 5000 a line and a move of 320 lines, 3000 lines
      // become 3520. The last frame has no follower, and grows by the settle and move times if its
      // code is not 0.
      if (k + 1 < end) {
        if (codes[c][k + 1] != code) {
          grown += lines(nexts[c]->exposure) + move;
          stretched = true;
        }
      } else if (code != 0) {
        grown += lines(settle) + move;
        stretched = true;
      }
      slot.vFrameSize = static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
    }
    // Even if one camera alone moves its lens, both frames take the longer length, so that the
    // pair stays equal.
    const uint32_t both = std::max(slots[0]->vFrameSize, slots[1]->vFrameSize);
    slots[0]->vFrameSize = slots[1]->vFrameSize = both;
    // Marks a frame when the one before it was stretched beyond 24 bits of lines, that is to
    // 16777216 or more.
    const bool mark =
        k > first && previousStretched && (ext->primary[k - first - 1].vFrameSize >> 24) != 0;
    slots[0]->focusStretched = slots[1]->focusStretched = mark;
    if (mark) {
      ext->stretchedFrames++;
    }
    previousStretched = stretched;
  }
  // The first slot is judged by its focus code, since it has no earlier slot to look at. The loop
  // cannot have marked it, so it is not counted twice.
  if (ext->primary[0].focusCode != 0 || ext->secondary[0].focusCode != 0) {
    ext->primary[0].focusStretched = ext->secondary[0].focusStretched = 1;
    ext->stretchedFrames++;
  }
}

// Computes the target of one channel. Kind 3 starts from the low-light target and ignores ev, kind
// 1 from the base shifted by ev, and both then pass through the channel's gain table. Other kinds
// use the shifted base directly. The limits are applied before the EV-minus factor is taken out.
uint64_t CAEAFE::UBTargetEIT(uint8_t channel, int16_t ev, uint8_t kind, uint64_t base) {
  const double f = std::exp2(ev / 256.0);
  uint64_t result;
  if (kind == 1 || kind == 3) {
    const double value = kind == 3 ? static_cast<double>(LowLightBracketTarget(base))
                                   : f * static_cast<double>(base);
    static constexpr uint8_t kTables[] = {10, 11, 12, 12, 13};
    // Channels beyond the list share table 12 with channels 2 and 3, which also keeps the index in
    // bounds.
    const unsigned type = channel < sizeof kTables ? kTables[channel] : 12;
    result = UBTargetEITPiece(exposureGainTables[type], value);
  } else {
    result = base::SaturatingCast<uint64_t>(f * static_cast<double>(base));
  }
  return DivideOrZero(ClampToEITLimits(result) * 256, uint64_t{evMinusFactor});
}

// Multiplies an exposure by the gain that the table gives for it. The ticks must rise along the
// table for the search to work. An empty table means a gain of 1x, and an exposure outside the
// table takes the gain of the nearest end.
uint64_t CAEAFE::UBTargetEITPiece(const sExposureGainTable& table, double value) const {
  const unsigned n = std::min<unsigned>(table.count, kAEExpGainEntries);
  if (n == 0) {
    return base::SaturatingCast<uint64_t>(value);
  }
  const sExposureGainLUTEntry* e = table.entries;
  if (static_cast<double>(e[0].ticks) >= value) {
    return base::SaturatingCast<uint64_t>(value * e[0].gain / 256);
  }
  if (static_cast<double>(e[n - 1].ticks) <= value) {
    return base::SaturatingCast<uint64_t>(value * e[n - 1].gain / 256);
  }
  unsigned i = 1;
  // The checks above leave a value strictly between the first and last knots, so this stops with
  // it above knot i - 1 and not above knot i. A table with one entry has already returned.
  while (i < n - 1 && static_cast<double>(e[i].ticks) < value) {
    ++i;
  }
  // The gain is interpolated on logarithmic scales between the two knots around the exposure.
  const float h = std::log10(static_cast<float>(value) / static_cast<float>(e[i - 1].ticks)) /
                  std::log10(static_cast<float>(e[i].ticks) / static_cast<float>(e[i - 1].ticks));
  // With knots of 1000 ticks at gain 256 and 100000 ticks at gain 1024, a value of 10000 lies
  // halfway on the logarithmic scale; the gain is then 2, halfway between 1 and 4 in the same
  // sense, and the result is about 20000.
  const float gain = std::pow(
      10.0f, h * std::log10(e[i].gain / 256.0f) + (1 - h) * std::log10(e[i - 1].gain / 256.0f));
  return base::SaturatingCast<uint64_t>(gain * static_cast<float>(value));
}

}  // namespace irisk

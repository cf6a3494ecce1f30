// The YUV-domain noise set-ups of a frame: the chroma temporal filter with its motion table, the
// spatial noise filter, the luma sharpener and the colour-correction matrix of the noise block.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

namespace {

constexpr eCNoiClrProcComponent kNoiseCcm{7};
// Where a host-supplied raw frame's noise values lie: the noise section's lux-adaptive knob (the
// level of the noise filter and the sharpener), its three gains and second noise value, the CNF
// byte that the set-up records, and the raw-processing section's noise value.
constexpr size_t kNoiseLevel = offsetof(sCIspMetaDataSharedNoise, luxAdaptiveKnob);
constexpr size_t kNoiseGain = offsetof(sCIspMetaDataSharedNoise, nfValues);
constexpr size_t kNoiseSecond = offsetof(sCIspMetaDataSharedNoise, nfValue);
constexpr size_t kNoiseCnf = 4;
constexpr size_t kRawNoise = offsetof(sCIspMetaDataSharedRawProcessing, rnfValueA);
// The RGB to YCbCr matrix that the noise filter's chroma tables are built in (4.12).
constexpr int16_t kRgbToYcc[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333};

bool FlashLit(const sWexaBayerInputs& in) { return in.f1 || in.f2; }

bool HostRaw(const sWexaBayerInputs& in) {
  return in.inputKind == kMetaFrameKindReprocess || in.inputKind == kMetaFrameKindReprocess2;
}

}  // namespace

float CAlgoControlWexa::MakeMotiontable(uint16_t* table, uint64_t count, sMetaData* meta,
                                        float step, float* sigmas) {
  if (table == nullptr || meta == nullptr || sigmas == nullptr || count < kMotionTableEntries ||
      meta->channel > 5 || CTuningParamService::instance == nullptr) {
    return -1.0f;
  }
  CSensorTuningParam* tuning = CTuningParamService::instance->TuningParamsOfChannel(meta->channel);
  const sCTFTuningParam* ctf = tuning != nullptr ? tuning->CTFTuningParamGet() : nullptr;
  if (ctf == nullptr) {
    return -1.0f;
  }
  // Floats 23 to 27 are the five curves' amplitudes.
  float amplitude[kMotionCurves];
  for (unsigned k = 0; k < kMotionCurves; ++k) {
    amplitude[k] = ctf->t[23 + k];
  }
  return MotionTableFill(table, amplitude, step, sigmas);
}

int CAlgoControlWexa::CTFSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPNOIProcDrvWexa* noi = w->noiProcDrv;
  if (noi == nullptr) {
    return SetupAbsent(channel, "CTFSetup");
  }
  sWexaBayerState& b = w->bayer;
  sMetaData& m = *Frame().meta;
  constexpr uint8_t kBypassBit = 1 << 1;
  if (d->tfDisabled != 0 || in.flowKind == kAlgoControlFlowStill ||
      in.flowKind == kAlgoControlFlowOwnParameters) {
    b.ctfState |= kBypassBit;
    noi->CTFBypass(true);
    return 0;
  }
  b.pathWordState = m.algo.passWord == 0 ? 1 : 0;
  b.linearisationMode = m.stats.linearisationSwitch[0] & 0xF;

  bool bypass;
  const bool hostRaw = in.inputKind == kMetaFrameKindReprocess;
  if (in.override[0] != 0 && (in.bracketMode == 6 || in.bracketMode == 1)) {
    bypass = true;
  } else {
    switch (m.algo.temporalFilterInput) {
      case 2:
      case 3:
        bypass = noi->IsCTFBypass();
        break;
      case 1:
        bypass = false;
        if (noi->IsCTFBypass() && b.ctfFrameCount != 1) {
          b.ctfFrameCount = 0;
        }
        break;
      default: {
        const bool follower = w->historyFollower != 0 &&
                              (w->slaveProcConfig != 0 ||
                               (m.frameKind == kMetaFrameKindStill && d->captureConfig != 0));
        bypass = b.ctfOffSwitch != 0 || follower;
        break;
      }
    }
  }
  if (hostRaw && HostByte(Frame(), kWexaGeometrySection, kWexaHostProcessedByte) == 1 &&
      HostByte(Frame(), kWexaRawSection, 69) != 0) {
    bypass = true;
  }
  b.ctfState = static_cast<uint8_t>(bypass ? b.ctfState | kBypassBit : b.ctfState & ~kBypassBit);
  noi->CTFBypass(bypass || b.ctfFrameCount == 0 || b.ctfPrevBypass != 0);
  b.ctfPrevBypass = bypass ? 1 : 0;

  const bool averaging = d->params.tnrAvgEn != 0;
  const bool tfFlag = d->params.tfSwitch != 0;
  if (averaging) {
    noi->CTFConfig(0, 0, false, false, eNoiProcMLUTMode{0}, 0, 0, 0, 0);
  } else {
    noi->CTFConfig(0, 0, tfFlag, false, eNoiProcMLUTMode{2}, 1, 1, 0, 0);
  }

  float y = 0.0f;
  bool madeTable = false;
  if (averaging) {
    if (!bypass && b.averageTableReady != 0 && d->block325 != nullptr) {
      uint8_t shift = 3;
      uint16_t offset = 0;
      noi->CTFMotionMemAccess(d->block325, 0, kMotionTableEntries, shift, offset, true);
    }
  } else if (d->camProcMode == 0) {
    // The processing switch: camera processing configuration 0 runs every group.
    sIspNrSharpeningTuning tuning;
    NrTuningRead(Frame(), in, bypass, &tuning);
    float s = tuning.ctfStrength.valid != 0 ? tuning.ctfStrength.value : 128.0f;
    if (in.tuningId == 835 && FlashLit(in)) {
      s *= 1.9f;
    }
    // The current thresholds: the host's pair for its own raw frames; the exposure record of
    // this system carries none, so other frames keep the last pair.
    float t[2] = {b.lastThresholds[0], b.lastThresholds[1]};
    if (hostRaw) {
      constexpr size_t kPair = offsetof(sCIspMetaDataSharedAE, motionThresholds);
      t[0] = std::bit_cast<float>(HostWord(Frame(), kWexaExposureSection, kPair));
      t[1] = std::bit_cast<float>(HostWord(Frame(), kWexaExposureSection, kPair + 4));
    }
    if (b.lastThresholds[0] == 0.0f && b.lastThresholds[1] == 0.0f) {
      b.lastThresholds[0] = t[0];
      b.lastThresholds[1] = t[1];
    }
    const float e = in.hr ? in.hrRatio / 4096.0f : 1.0f;
    const uint16_t v = hostRaw ? HostHalf(Frame(), kWexaGeometrySection, 386) : b.nf.noise2;
    float sigmas[kMotionCurves] = {};
    float x = 0.0f;
    // Two floats travel as one 64-bit word each, first in the low half.
    auto pack = [](const float* pair) {
      return uint64_t{std::bit_cast<uint32_t>(pair[0])} | uint64_t{std::bit_cast<uint32_t>(pair[1])}
                                                              << 32;
    };
    // The driver's arguments by position: its "totalGain" is the post-sensor gain here, and the
    // two frame dimensions are the numerator of the noise filter's area scale.
    noi->CTFProcess(m.channel, static_cast<uint16_t>(in.frameSize[0]),
                    static_cast<uint16_t>(in.frameSize[1]), pack(t), pack(b.lastThresholds), tfFlag,
                    b.motionStats != 0, in.gainA, in.gainB, in.postSensorGain, in.noise,
                    in.flashByte, in.extraGain, static_cast<uint16_t>(in.modeValue), v,
                    base::SaturatingCast<uint32_t>(in.fsclScale * 1024.0f), in.multiScale,
                    b.pathWordState != 0, sigmas, &x, e, base::SaturatingCast<uint16_t>(s));
    const float step = MakeMotiontable(b.motionTable, kWexaMotionTableEntries, &m, x, sigmas);
    if (step >= 0.0f) {
      y = step;
      uint8_t shift = 3;
      uint16_t offset = 0;
      noi->CTFMotionMemAccess(b.motionTable, 0, kWexaMotionTableEntries, shift, offset, true);
      b.motionTableLoaded = 1;
      madeTable = true;
    }
    b.lastThresholds[0] = t[0];
    b.lastThresholds[1] = t[1];
  }
  if (HostSectionPresent(Frame(), kWexaRawSection)) {
    const uint32_t strength = madeTable ? base::SaturatingCast<uint32_t>(y * 65536.0f) : 0;
    (void)Frame().hostMetaSections.Write(kWexaRawSection, kWexaRawCtfStrength, &strength,
                                         sizeof(strength));
  }
  noi->CTFDataFormatConfig(w->tfBufferFormat, d->CTFPixFmt == 0 ? 1 : 0, tfFlag, false, false,
                           false);
  ++b.ctfFrameCount;
  return 0;
}

int CAlgoControlWexa::NFSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPNOIProcDrvWexa* noi = w->noiProcDrv;
  if (noi == nullptr) {
    return SetupAbsent(channel, "NFSetup");
  }
  sWexaBayerState& b = w->bayer;
  const sMetaData& m = *Frame().meta;
  const sWexaFrame& f = Frame();
  if (b.nfSwitch != 0) {
    const bool stillLevel =
        (in.flashByte || in.override[0] != 0 || in.flowKind == kAlgoControlFlowStill) &&
        !in.flashSwitch;
    const uint8_t levelSwitch = b.nfLevelSwitch[stillLevel ? 1 : 0];
    const bool pathOff = in.pathWord != 0;
    sBTRGGB16 wb = {in.wb[0], in.wb[1], in.wb[2], in.wb[3]};
    if (!HostRaw(in)) {
      noi->EnableCNF(levelSwitch != 0);
      (void)f.hostMetaSections.Write(kWexaNoiseSection, kNoiseCnf, &levelSwitch, 1);
      noi->NFBypass(pathOff);
      if (BayerParamsDue(f, in, b, 12)) {
        b.nf = {in.gainA, in.gainB, in.gainC, in.noise2, {in.exposure[0], in.exposure[1]}};
        // The lux-adaptive knob sets the level; the chroma level is the host's.
        if (in.flowKind != kAlgoControlFlowOwnParameters) {
          GenerateLuxAdaptiveParams(d, &m);
          b.nfLevel = d->luxCtrl != nullptr ? d->analysis.luxKnob : d->params.nfKnob;
          b.nfChromaLevel = d->params.cnfKnob;
        }
        uint32_t u;
        if (in.flowKind == kAlgoControlFlowStill || in.flowKind == kAlgoControlFlowOwnParameters) {
          u = 1024;
        } else if (in.multiScale) {
          u = 256;
        } else {
          u = NfScale(in.frameSize[0], in.frameSize[1], in.sensorSize[0], in.sensorSize[1]);
        }
        // The driver's arguments by position: the frame's sensor, whether it is a re-processing
        // pass, the two levels, gainA, the third gain, gainB, the noise value, the flash byte,
        // the extra-gain byte, the mode value, the second noise value, the area scale and the
        // multi-scale switch.
        noi->NFProcess(in.tuningId, in.flowKind == kAlgoControlFlowOwnParameters, b.nfLevel,
                       b.nfChromaLevel, in.gainA, in.gainC, in.gainB, in.noise, in.flashByte,
                       in.extraGain, static_cast<uint16_t>(in.modeValue), in.noise2, u,
                       in.multiScale, &wb, kRgbToYcc);
        noi->NFApply();
      }
    } else {
      // The host's own raw frame: its noise section's levels, gains and noise, and the noise value
      // of its raw-processing section.
      const uint8_t level = HostByte(f, kWexaNoiseSection, kNoiseLevel, b.nfLevel);
      const uint8_t chroma = b.nfChromaLevel;
      const uint16_t gainA = HostHalf(f, kWexaNoiseSection, kNoiseGain, in.gainA);
      const uint16_t gainB = HostHalf(f, kWexaNoiseSection, kNoiseGain + 2, in.gainB);
      const uint16_t gainC = HostHalf(f, kWexaNoiseSection, kNoiseGain + 4, in.gainC);
      const uint16_t noise2 = HostHalf(f, kWexaNoiseSection, kNoiseSecond, in.noise2);
      const uint16_t noise = HostHalf(f, kWexaRawSection, kRawNoise, in.noise);
      // The area scale against the raw size that the host's frame description gives.
      const uint32_t gw =
          HostHalf(f, kWexaGeometrySection, offsetof(sCIspMetaDataSharedInput, rawWidth));
      const uint32_t gh =
          HostHalf(f, kWexaGeometrySection, offsetof(sCIspMetaDataSharedInput, rawHeight));
      const uint32_t u = NfScale(in.frameSize[0], in.frameSize[1], gw, gh);
      noi->NFProcess(in.tuningId, in.flowKind == kAlgoControlFlowOwnParameters, level, chroma,
                     gainA, gainC, gainB, noise, in.flashByte, in.extraGain,
                     static_cast<uint16_t>(in.modeValue), noise2, u, in.multiScale, &wb, kRgbToYcc);
      noi->EnableCNF(HostByte(f, kWexaNoiseSection, kNoiseCnf) != 0);
      noi->NFBypass(pathOff);
      noi->NFApply();
    }
  }
  noi->NFBypass(b.nfSwitch == 0 || w->stepGated != 0 || in.pathWord == 1);
  return 0;
}

int CAlgoControlWexa::YSHSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "YSHSetup");
  }
  sWexaBayerState& b = w->bayer;
  sMetaData& m = *Frame().meta;
  const sWexaFrame& f = Frame();
  // The sharpener's noise scale over the black-level range; 0 when the range is empty, which the
  // driver takes as an invalid variance.
  const float rangeScale = YshRangeScale(d->whiteLevel, m.algo.blackLevel, d->blackLevelOffset);
  const float variance = rangeScale * static_cast<float>(in.blackRange) / 256.0f;
  // The noise-mode byte says whether the sharpener takes the variance; one that is not a positive
  // number (an empty black-level range) is never taken.
  const bool varianceValid = b.noiseMode != 0 && std::isfinite(variance) && variance > 0.0f;
  float ratio = 1.0f;
  if (m.algo.multiSensorStats != 0) {
    ratio = static_cast<float>(in.exposure[1]) /
            static_cast<float>(in.exposure[0] != 0 ? in.exposure[0] : 1);
  }
  const bool ctfOn = (b.ctfState & (1 << 1)) == 0 && !in.still;
  const uint16_t fscl = base::SaturatingCast<uint16_t>(in.fsclScale * 256.0f);
  const bool mbnr = d->mbnrOn != 0;
  if (HostRaw(in)) {
    clr->YSHBypass(in.pathWord != 0);
    if (in.pathWord == 0) {
      const uint8_t level = HostByte(f, kWexaNoiseSection, kNoiseLevel, b.yshLevel);
      const uint32_t g0 = HostHalf(f, kWexaNoiseSection, kNoiseGain, in.gainA);
      const uint32_t g1 = HostHalf(f, kWexaNoiseSection, kNoiseGain + 2, in.gainB);
      const uint32_t g2 = HostHalf(f, kWexaNoiseSection, kNoiseGain + 4, in.gainC);
      const uint32_t total = static_cast<uint32_t>((uint64_t{g0} * g1 * g2) >> 16);
      const uint32_t e0 = in.exposure[0];
      const uint32_t e1 = in.exposure[1];
      clr->YSHProcess(&m, level, total, g2, HostHalf(f, kWexaRawSection, kRawNoise, in.noise), e0,
                      e1, in.multiScale, mbnr, fscl, in.hr, variance, ratio, varianceValid, ctfOn,
                      in.preservePedestal);
    }
    return 0;
  }
  const bool msStep0 = d->msOnGoing != 0 && d->msMode == 4 && d->stepId == 0;
  const uint8_t channelLevel = d->params.shKnob[in.still ? 1 : 0];
  const bool enabled = channelLevel != 0 && in.pathWord == 0 && !msStep0;
  clr->YSHBypass(!enabled);
  if (!enabled || !BayerParamsDue(f, in, b, 12)) {
    return 0;
  }
  sIspNrSharpeningTuning tuning;
  NrTuningRead(f, in, (b.ctfState & (1 << 1)) != 0, &tuning);
  b.yshLevel = channelLevel;
  if (tuning.yshLevel.valid != 0) {
    b.yshLevel = tuning.yshLevel.value;
  } else if (in.flowKind != kAlgoControlFlowOwnParameters && d->luxCtrl != nullptr) {
    GenerateLuxAdaptiveParams(d, &m);
    b.yshLevel = d->analysis.luxKnob;
  }
  // The driver's arguments by position: the level, total and post-sensor gains, noise value,
  // exposures, the multi-scale and MBNR switches, the front-scaler factor in 8.8 (its level), the
  // HR byte, the variance (d x the range factor), the exposure ratio, whether the variance holds,
  // the temporal-filter state and pp.
  clr->YSHProcess(&m, b.yshLevel, in.totalGain, in.postSensorGain, in.noise, in.exposure[0],
                  in.exposure[1], in.multiScale, mbnr, fscl, in.hr, variance, ratio, varianceValid,
                  ctfOn, in.preservePedestal);
  return 0;
}

int CAlgoControlWexa::CCMSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || Frame().meta == nullptr) {
    return -1;
  }
  if (w->noiProcDrv == nullptr) {
    return SetupAbsent(channel, "CCMSetup");
  }
  const sAlgoControlManual& manual = d->params.paramManual;
  int16_t coefficients[9];
  // The host's source-mode word 1 chooses the matrix.
  CcmSelect(manual.mode[1], manual.ccm, Frame().meta->ae.ccm, w->bayer.lastCcm,
            w->bayer.ccmHalve != 0, coefficients);
  w->noiProcDrv->CSCCoefficientsSet(kNoiseCcm, coefficients);
  return 0;
}

}  // namespace irisk

// The Bayer-domain set-ups of a frame on the raw-processing driver: the raw noise filter (RNF),
// the raw vertical filter, highlight-region desaturation (HRD), the hue map, highlight recovery
// (HR), demosaic, the CCF filter and the front scaler (FSCL).
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPHueMapDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/noise_records.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

constexpr uint8_t kCtfBypassBit = 1 << 1;

bool HostRaw(const sWexaBayerInputs& in) { return in.inputKind == kMetaFrameKindReprocess; }
bool BothFlash(const sWexaBayerInputs& in) { return in.f1 && in.f2; }
bool CtfBypassed(const sWexaBayerState& b) { return (b.ctfState & kCtfBypassBit) != 0; }
uint16_t RadiusScale(const sAlgoControlChDescr& d, const sWexaBayerInputs& in) {
  const uint16_t scale = d.params.rnfRadiusScale;
  return BothFlash(in) && scale != 0 ? static_cast<uint16_t>(scale - 1) : scale;
}

}  // namespace

int CAlgoControlWexa::RNFSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "RNFSetup");
  }
  sWexaBayerState& b = w->bayer;
  const sWexaFrame& f = Frame();
  const bool ctfOff = !CtfBypassed(b) && !in.still;
  const bool enable = d->params.rnfEn != 0;
  const uint16_t wbRgb[3] = {in.wb[0], in.wb[1], in.wb[3]};

  auto process = [&](uint8_t level) {
    // The driver's arguments by position: the sensor, whether this is a re-processing pass, the
    // level, the gain product (which it does not read), gainA, gainB, the post-sensor gain, the
    // noise value, the black-level range factor (not read), the white balance of the state block,
    // the total gain (not read), the frame's noise parameter, its noise-model flag, its binning
    // flag and its noise selector (the same metadata fields, in the same places of the noise
    // model's request, that the HRD and MBNR tables read), and then whether the frame is
    // bracketed, still or multi-scale (not read) and whether the level is fixed (a still, or the
    // temporal filter bypassed).
    raw->RNFProcess(in.tuningId, in.flowKind == kAlgoControlFlowOwnParameters, level,
                    static_cast<uint16_t>((uint32_t{in.gainA} * in.gainB) >> 8), in.gainA, in.gainB,
                    in.postSensorGain, in.noise, in.blackRange, b.rnf.wb, in.totalGain,
                    in.noiseParam, in.noiseModelFlag, in.binned, in.noiseSelector,
                    in.bracketMode != 0xFF, in.still, in.bracketMode, in.multiScale,
                    in.still || CtfBypassed(b));
  };

  if (HostRaw(in)) {
    const uint8_t* section = f.hostMetaSections.Locate(kWexaRawSection, 62, 14);
    if ((HostByte(f, kWexaGeometrySection, kWexaHostProcessedByte) == 1 &&
         HostByte(f, kWexaRawSection, 70) != 0) ||
        section == nullptr || HostByte(f, kWexaRawSection, 66) == 0) {
      raw->RNFBypass(true);
      return 0;
    }
    const bool on = HostByte(f, kWexaRawSection, 62) != 0;
    raw->RNFBypass(!on);
    if (on) {
      raw->RNFConfig(HostByte(f, kWexaRawSection, 72) != 0, HostByte(f, kWexaRawSection, 75) != 0,
                     b.rnfRadial[0] != 0, b.rnfRadial[1] != 0);
      raw->RNFRadiusScaleSet(RadiusScale(*d, in));
      std::copy(wbRgb, wbRgb + 3, b.rnf.wb);
      process(HostByte(f, kWexaRawSection, 63, d->params.rnfKnob));
      raw->RNFApply(ctfOff, 128);
    }
    return 0;
  }

  const bool due = in.firstFrame || in.still || in.prevStill || b.inputKindSwitch != 0 ||
                   (CPipelineDecimationService::instance != nullptr &&
                    (DecimationSlotReady(f, 3) || in.override[0] != 0 || in.override[1] != 0));
  sIspNrSharpeningTuning tuning;
  NrTuningRead(f, in, CtfBypassed(b), &tuning);
  if (tuning.rnfLevel.valid != 0) {
    d->params.rnfKnob = tuning.rnfLevel.value;
  }
  const uint32_t h = tuning.rnfStrength.valid != 0 ? tuning.rnfStrength.value : 128;
  if (enable && due) {
    b.rnf.gainA = in.gainA;
    b.rnf.gainB = in.gainB;
    std::copy(wbRgb, wbRgb + 3, b.rnf.wb);
    b.rnf.width = static_cast<uint16_t>(in.frameSize[0]);
    b.rnf.height = static_cast<uint16_t>(in.frameSize[1]);
    raw->RNFConfig(b.rnfRadial[0] != 0, b.rnfRadial[1] != 0, false, false);
    raw->RNFRadiusScaleSet(RadiusScale(*d, in));
    const float mult = in.tuningId == 835 && BothFlash(in) ? 1.6f : 1.2f;
    const uint8_t level =
        in.still || CtfBypassed(b) ? d->params.rnfKnob : RnfLevelScale(d->params.rnfKnob, mult);
    process(level);
  }
  bool bypass;
  if (in.flowKind == kAlgoControlFlowOwnParameters) {
    bypass = false;
  } else if (in.bypassColour || !enable) {
    bypass = true;
  } else {
    bypass = d->params.rnfKnob == 0;
  }
  raw->RNFBypass(bypass);
  uint8_t strength = static_cast<uint8_t>(std::min<uint32_t>(h, 255));
  if (!in.still && !CtfBypassed(b)) {
    const float u = (in.tuningId == 882 || in.tuningId == 835) && BothFlash(in)
                        ? RnfFlashStrengthScale(static_cast<float>(in.totalGain) / 256.0f)
                        : 1.1f;
    strength = RnfStrengthApply(u, h);
  }
  raw->RNFApply(ctfOff, strength);
  return 0;
}

int CAlgoControlWexa::RVFSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "RVFSetup");
  }
  sWexaBayerState& b = w->bayer;
  const sRVFConfig* setting = Frame().tuning != nullptr ? Frame().tuning->RVFSetting() : nullptr;
  if (setting == nullptr) {
    raw->RVFBypass(true);
    return 0;
  }
  if (b.rvfConfigured == 0) {
    raw->RVFConfig(setting);
    b.rvfConfigured = 1;
  }
  raw->RVFBypass(b.rvfSwitch == 0 || setting->enable == 0 || in.hr || in.f1 || in.f2);
  return 0;
}

int CAlgoControlWexa::HRDSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "HRDSetup");
  }
  sWexaBayerState& b = w->bayer;
  // HRD is configured on every frame that has tuning; the purple-fringe kernels only without flash.
  static constexpr sBCFPurpleFringeCoeff kNoFringe = {};
  if (CSensorTuningParam* tuning = Frame().tuning) {
    const bool flash = in.f1 || in.f2;
    const sHRDConfig* config = tuning->HRDSetting(flash);
    const sBCFPurpleFringeCoeff* fringe = &kNoFringe;
    if (!flash && tuning->BCFPurpleFringeCoeffGet() != nullptr) {
      fringe = tuning->BCFPurpleFringeCoeffGet();
    }
    if (config != nullptr) {
      raw->HRDConfig(config, fringe, eFEFirstPixelType{in.firstPixel}, in.hr, in.f1, in.f2);
      b.hrdConfigured = 1;
    }
  }
  raw->HRDBypass(!in.hr && b.hrdSwitch == 0);
  raw->HRDProcess(Frame().meta, w->hrdStrength);
  return 0;
}

int CAlgoControlWexa::HueMapSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPHueMapDrvWexa* hue = w->hueMap;
  if (hue == nullptr) {
    return SetupAbsent(channel, "HueMapSetup");
  }
  hue->Enable(false);
  w->bayer.hueMapOn = 0;
  if (!in.hr || Frame().buffer7 == nullptr) {
    return 0;
  }
  // The hue map's gain, table, offset, scale and block counts have no place in this system's
  // frame record yet, so an HR frame's map stays off.
  return SetupAbsent(channel, "HueMapSetup (hue-map parameters of the frame)");
}

int CAlgoControlWexa::HRSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "HRSetup");
  }
  sWexaBayerState& b = w->bayer;
  if (!in.hr || in.bypassColour || algoMisc_ == nullptr) {
    raw->HRBypass(true);
    b.hrApplied = 0;
    w->hrRan = 0;
    return 0;
  }
  // The three curves at the frame's highlight level.
  uint16_t rcv[17];
  uint16_t blend[129];
  uint16_t softClip[325];
  algoMisc_->CalcHRrcvLUT(rcv, b.hrLevel);
  algoMisc_->CalcHRInBlendLUT(blend, b.hrLevel);
  algoMisc_->CalcHRSoftClipLUT(softClip, b.hrLevel);
  raw->HRrcvLUTSet(rcv);
  raw->HRInBlendLUTSet(blend);
  raw->HRSoftClipLUTSet(softClip);
  sHRout out = b.hr;
  out.enable = 1;
  out.width = static_cast<uint16_t>(in.frameSize[0]);
  out.height = static_cast<uint16_t>(in.frameSize[1]);
  // The white balance of HR frames (R, G, B in 1.0 units) sets the clip levels; the LSC gain
  // word, a 13-bit fraction, scales the level (1.0 when the frame has none); the HR ratio is the
  // frame's exposure ratio.
  const float gains[3] = {in.wb[0] / 4096.0f, in.wb[1] / 4096.0f, in.wb[3] / 4096.0f};
  const float scaleB = in.lscGain[0] != 0 ? in.lscGain[0] / 8192.0f : 1.0f;
  raw->HRParamSet(&out, 1.0f, gains, scaleB, 0xFFFF, in.hrRatio / 4096.0f, b.hrBlocks[0],
                  b.hrBlocks[1]);
  b.hrApplied = 1;
  w->hrRan = 1;
  return 0;
}

int CAlgoControlWexa::DemosaicSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "DemosaicSetup");
  }
  sWexaBayerState& b = w->bayer;
  raw->DemosaicSetInputSel(0);
  if (b.demosaicInitialised == 0) {
    raw->DemosaicInit();
    raw->DemosaicRadiusScaleSet(RadiusScale(*d, in));
    b.demosaicInitialised = 1;
  }
  if (d->camProcMode == 0) {
    sBTRGGB16 wb = {in.wb[0], in.wb[1], in.wb[2], in.wb[3]};
    raw->DemosaicGainAdaptiveSet(in.tuningId, in.flowKind == kAlgoControlFlowOwnParameters,
                                 in.totalGain, in.gainA, in.gainB, in.noise, in.blackRange,
                                 b.demosaicValue, in.noise2, in.extraGain, in.flashByte,
                                 in.multiScale, static_cast<uint16_t>(in.modeValue), &wb);
  }
  return 0;
}

int CAlgoControlWexa::CCFSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr) {
    return -1;
  }
  if (d->rawProcDrv == nullptr) {
    return SetupAbsent(channel, "CCFSetup");
  }
  d->rawProcDrv->CCFBypass(true);
  return 0;
}

int CAlgoControlWexa::FSCLSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "FSCLSetup");
  }
  sWexaBayerState& b = w->bayer;
  const uint16_t gainProduct =
      static_cast<uint16_t>(std::min<uint32_t>((uint32_t{b.rnf.gainA} * b.rnf.gainB) >> 8, 0xFFFF));
  const bool stillPass =
      in.flowKind == kAlgoControlFlowStill || in.flowKind == kAlgoControlFlowOwnParameters;
  // The picture: the still or processing size whole, or the front scaler's crop record (the
  // crop at its origin, scaled to the picture size).
  const sSize16 size = d->size.rawProcSize;
  const sBTRect& origin = d->params.fsclCrop;
  if (!stillPass && d->fscl != 0) {
    raw->SetPictureSize(origin.x, origin.y, static_cast<uint16_t>(d->fsclIn[0]),
                        static_cast<uint16_t>(d->fsclIn[1]), static_cast<uint16_t>(d->fsclOut[0]),
                        static_cast<uint16_t>(d->fsclOut[1]), gainProduct, false);
  } else {
    raw->SetPictureSize(0, 0, size.width, size.height, size.width, size.height, gainProduct, false);
  }
  const bool due = in.firstFrame || b.inputKindSwitch != 0 || DecimationSlotReady(Frame(), 14);
  if (due) {
    // The driver's arguments by position: the sensor, the mode value, gainA, gainB, the
    // post-sensor gain, the second noise value (its setting select) and the black-level range
    // factor (its gain).
    raw->FsclProcess(in.tuningId, in.modeValue, in.gainA, in.gainB, in.postSensorGain, in.noise2,
                     in.blackRange);
    raw->FsclApply(in.multiScale);
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr != nullptr) {
    clr->TileBypass(false);
  }
  const bool pass0 = d->mpMode == 0 || (d->mpMode == 4 && d->passId == 2);
  raw->FSCLChromaSuppressEnable(!(in.preservePedestalSwitch && pass0));
  raw->FSCLDotFixEnable(true);
  const uint32_t tile = w->tileGdcFrame != 0 ? 0 : b.tileSwitch != 0 ? (in.still ? 1 : 0) : 1;
  const bool k = b.tileMode == 0 || b.tileMode == 18 || b.tileMode == 19;
  if (clr != nullptr) {
    clr->TileConfig(tile, k);
  }
  // The front scaler's three configuration values, whose fields the register map does not name.
  b.fsclValues[0] = 15;
  b.fsclValues[1] = 53;
  b.fsclValues[2] = k ? 2 : 1;
  return 0;
}

void CAlgoControlWexa::LtmRawLumaProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                         const sLtmLuma& luma) {
  if (d.rawProcDrv == nullptr || w.multiScaleSwitch == 0) {
    return;
  }
  const int16_t avg[3] = {static_cast<int16_t>(luma.avg[0]), static_cast<int16_t>(luma.avg[1]),
                          static_cast<int16_t>(luma.avg[2])};
  const int16_t c = static_cast<int16_t>(std::min<uint32_t>(luma.c, 0x7FFF));
  const int16_t max[3] = {c, c, c};
  d.rawProcDrv->LTMCompCoeffAvgYSet(avg);
  d.rawProcDrv->LTMCompCoeffMaxYSet(max);
}

}  // namespace irisk

/*
 * Flattens a frame's metadata and its channel's values into one plain record and answers the
 * questions that the set-ups ask about that frame. BayerInputsGet comes first, since NrTuningRead
 * and BayerParamsDue work from the record it fills. The host reads need only the frame and turn a
 * failed read into the caller's fallback. Nothing is kept here between calls: the lasting state is
 * the caller's sWexaBayerState, which BayerStateReset initialises and BayerParamsDue consults for
 * one switch.
 */
#include "irisk/algo/wexa/wexa_bayer_inputs.h"

#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/algo_control_wexa_channel.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"

namespace irisk {

// The strength word lies in a reserved span of the raw-processing record.
static_assert(offsetof(sCIspMetaDataSharedRawProcessing, reserved10) <= kWexaRawCtfStrength);
// The word must also end inside the span: 172 + 4 = 176, which is exactly where the copied fields
// begin, so it can't move up by even one byte.
static_assert(kWexaRawCtfStrength + 4 <= offsetof(sCIspMetaDataSharedRawProcessing, reserved10) +
                                             sizeof(sCIspMetaDataSharedRawProcessing::reserved10));
static_assert(kWexaRawCtfStrength + 4 <= 176);  // where the copied fields begin

bool BayerInputsGet(const sWexaFrame& f, const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                    sWexaBayerInputs* in) {
  *in = sWexaBayerInputs{};
  // These three come from the frame itself, before the metadata check, so they are filled even
  // when the result is false.
  in->channel = f.channel;
  in->flowKind = f.flowKind;
  in->still = f.still;
  const sMetaData* m = f.meta;
  if (m == nullptr) {
    return false;
  }
  in->frameNumber = m->frameCount;
  in->firstFrame = m->frameCount == 0;
  in->tuningId = m->tuningId;
  in->f1 = m->flash.mainFlashFrame != 0;
  in->f2 = m->flash.preflashOn != 0;
  in->flashByte = m->flashFrame != 0;
  in->hr = m->algo.hrOn != 0;
  in->hrRatio = m->tone.hdrExposureRatio;
  in->inputKind = m->frameKind;
  in->firstPixel = static_cast<uint8_t>(m->formatWord >> format_word::kFirstPixelShift);
  // Only four bits count: mode words 0x0100 and 0x1100 both give 1 and select the bypass.
  in->bypassColour = ((m->bayerModeWord >> 8) & 0xF) == 1;
  in->modeValue = m->modeValue;
  in->gainA = m->frameGainA;
  in->gainB = m->frameGainB;
  in->gainC = m->frameGainC;
  in->noise = m->statsGen12.noiseModelInput[0];
  in->noise2 = m->statsGen12.noiseModelInput[1];
  in->binned = m->algo.binning[0] != 0 || m->algo.binning[1] != 0;
  in->noiseModelFlag = m->algo.noiseModelFlagA != 0 || m->algo.noiseModelFlagB != 0;
  in->noiseSelector = m->algo.noiseSelector;
  in->noiseParam = m->algo.noiseModelValue4;
  in->bracketMode = m->ae.bracketMode;
  in->override[0] = m->statsGen12.overrideFlag[0];
  in->override[1] = m->statsGen12.overrideFlag[1];
  for (unsigned k = 0; k < 4; ++k) {
    in->wb[k] = m->wbGain[k];
  }
  in->lscGain[0] = m->calValue[0];
  in->lscGain[1] = m->calValue[1];
  in->extraGain = m->algo.extraGainFlag != 0;
  in->totalGain = d.tuning.totalGain;
  in->postSensorGain = d.tuning.secondGain;
  in->blackRange = d.tuning.hrGain;
  in->fsclScale = d.tuning.fsclScale;
  in->prevStill = d.prevStillFrame != 0;
  in->multiScale = w.multiScaleSwitch != 0;
  in->preservePedestalSwitch = w.preservePedestal != 0;
  // Uses the switch and bracket mode stored above, so it has to follow them. With the switch on,
  // mode 16 gives true and mode 18 false.
  in->preservePedestal =
      in->preservePedestalSwitch && in->bracketMode >= 15 && in->bracketMode <= 17;
  in->flashSwitch = d.flashStill != 0;
  in->pathWord = m->algo.passWord;
  in->frameSize[0] = m->exposure.imageWidth;
  in->frameSize[1] = m->exposure.imageHeight;
  in->sensorSize[0] = m->statsGen12.rawWidth;
  in->sensorSize[1] = m->statsGen12.rawHeight;
  in->exposure[0] = m->vhdrExposure[0].integration;
  in->exposure[1] = m->vhdrExposure[1].integration;
  return true;
}

void NrTuningRead(const sWexaFrame& f, const sWexaBayerInputs& in, bool ctfBypass,
                  sIspNrSharpeningTuning* tuning) {
  // Walks the record as a flat array of slots, which holds only while it consists of nothing but
  // sIspNrTuningValue members.
  sIspNrTuningValue* slot = reinterpret_cast<sIspNrTuningValue*>(tuning);
  for (size_t i = 0; i < sizeof(*tuning) / sizeof(*slot); ++i) {
    slot[i] = {128, 0};
  }
  if (f.tuning != nullptr) {
    // The preflash flag goes before the main-flash one. Both are bools, so the compiler would not
    // notice a swap.
    f.tuning->IspNrSharpeningGet(tuning, in.still, ctfBypass, in.f2, in.f1, in.fsclScale);
  }
}

bool DecimationSlotReady(const sWexaFrame& f, unsigned slot) {
  if (CPipelineDecimationService::instance == nullptr || f.meta == nullptr) {
    return false;
  }
  // The rate is 8.8 fixed point: 7680 becomes 30.0. A rate of zero is passed on as 1.0.
  float rate = f.meta->frameRate != 0 ? f.meta->frameRate / 256.0f : 1.0f;
  int unused = 0;
  return CPipelineDecimationService::instance->IsSlotReadyToRun(
      slot, static_cast<uint32_t>(f.channel), f.meta->frameCount, rate, unused, 1.0f);
}

bool BayerParamsDue(const sWexaFrame& f, const sWexaBayerInputs& in, const sWexaBayerState& b,
                    unsigned slot) {
  // These cases return before the decimation service is asked, so they recompute even where no
  // service exists. Other frames then never do.
  if (in.firstFrame || in.still || in.prevStill || b.inputKindSwitch != 0) {
    return true;
  }
  return DecimationSlotReady(f, slot);
}

bool HostSectionPresent(const sWexaFrame& f, unsigned section) {
  return f.hostMetaSections.Locate(section, 0, 0) != nullptr;
}

// The read's status decides, not the value, so whatever a failed read left in `v` is dropped. A
// caller can't tell the fallback from an equal host value; HostSectionPresent tells whether the
// section is there.
uint8_t HostByte(const sWexaFrame& f, unsigned section, size_t offset, uint8_t fallback) {
  uint8_t v = fallback;
  return f.hostMetaSections.Read(section, offset, &v, sizeof(v)) == eHostMetaAccess::kDone
             ? v
             : fallback;
}

uint16_t HostHalf(const sWexaFrame& f, unsigned section, size_t offset, uint16_t fallback) {
  uint16_t v = fallback;
  return f.hostMetaSections.Read(section, offset, &v, sizeof(v)) == eHostMetaAccess::kDone
             ? v
             : fallback;
}

uint32_t HostWord(const sWexaFrame& f, unsigned section, size_t offset, uint32_t fallback) {
  uint32_t v = fallback;
  return f.hostMetaSections.Read(section, offset, &v, sizeof(v)) == eHostMetaAccess::kDone
             ? v
             : fallback;
}

}  // namespace irisk

namespace irisk {

// Clears everything, then sets what must not start at zero. Buffer pointers such as `lscTable` and
// `sbm.grid` become null without a release, so references held through them have to be given back
// first. The reset does not itself make parameters due: `inputKindSwitch` is cleared too.
void BayerStateReset(sWexaBayerState* b) {
  *b = sWexaBayerState{};
  b->rvfSwitch = 1;
  b->hrdSwitch = 1;
  b->nfSwitch = 1;
  b->nfLevelSwitch[0] = 1;
  b->nfLevelSwitch[1] = 1;
  b->lceOn = 1;
  b->lceStrength = 128;
  b->lceTuning = 1.0f;
  b->hrLevel = 0.6f;
  b->demosaicValue = 128;
  // Unity in 13-bit fraction: 8192 / 8192 = 1.0.
  b->lscGain = 8192;
  b->lscSwitch = 1;
  b->ltm.globalHistSwitch = 1;
  // The four tone gains start at unity in their own scales, 4096 / 4096 and 256 / 256; left at
  // zero they would stand for a gain of 0.
  b->ltm.linearGain = 4096;
  b->ltm.secondStageGain = 256;
  b->ltm.goc2Gain = 4096;
  b->ltm.combinedScale = 4096;
  b->sbmLevel = 128;
}

}  // namespace irisk

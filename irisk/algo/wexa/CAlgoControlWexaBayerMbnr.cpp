// The multi-band noise reduction of a frame: the raw block's MBNR, the multi-scale stages
// (pyramid, multi-scale MBNR, SBS and SBM) and the multi-scale geometry that the frame's flow
// receives.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"

namespace irisk {

namespace {

// A frame with this bit set is handled like a still in MbnrParameters: its first level is not
// reduced, its band levels are not scaled by gain and the temporal filter stays off.
constexpr uint8_t kCtfBypassBit = 1 << 1;

// Switches the four multi-scale stages together, so that they never disagree. A null block is
// accepted, which spares the callers a test.
void MsStagesBypass(CISPMSProcDrvWexa* ms, bool bypass) {
  if (ms == nullptr) {
    return;
  }
  ms->MsProcMsPYRBypass(bypass);
  ms->MsProcMsMBNRBypass(bypass);
  ms->MsProcMsSBSBypass(bypass);
  ms->MsProcMsSBMBypass(bypass);
}

}  // namespace

// Loads the noise levels, gains and coefficients into the raw block and, when the step is gated
// in, into the multi-scale block. MBNRSetup calls it only when the values need reloading. The raw
// block and the frame's metadata must exist, as both are used without a test.
void CAlgoControlWexa::MbnrParameters(sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                      const sWexaBayerInputs& in, uint16_t blockW,
                                      uint16_t blockH) {
  CISPRawProcDrvWexa* raw = d.rawProcDrv;
  sWexaBayerState& b = w.bayer;
  sMetaData& m = *Frame().meta;
  const bool ctf = (b.ctfState & kCtfBypassBit) != 0;
  sMbnrUseCase& record = d.mbnr[in.still ? 1 : 0];
  uint8_t level[10];
  std::memcpy(level, record.lumaStrength, sizeof(level));
  sIspNrSharpeningTuning tuning;
  NrTuningRead(Frame(), in, ctf, &tuning);
  // Each tuned level replaces the recorded one on its own, so a tuning may override some levels
  // and leave the others.
  for (unsigned i = 0; i < 10; ++i) {
    if (tuning.mbnrLevel[i].valid != 0) {
      level[i] = tuning.mbnrLevel[i].value;
    }
  }
  // Only the first level is written back, because MBNRSetup reads it from this record afterwards
  // to decide whether the raw block is bypassed.
  if (tuning.mbnrLevel[0].valid != 0) {
    record.lumaStrength[0] = level[0];
  }
  const uint32_t strength = tuning.mbnrStrength.valid != 0 ? tuning.mbnrStrength.value : 128;

  // Read back from the raw block, so the second converter has to be set before this runs.
  int16_t csc2[9] = {};
  raw->RsmProcCSC2Get(csc2);
  // Equal gains of 4096 serve when the channel has no white-balance block to ask.
  uint16_t wb[4] = {4096, 4096, 4096, 4096};
  if (w.wbg != nullptr) {
    w.wbg->GainGet(wb);
  }
  uint16_t gains[4];
  MbnrGainsNormalise(wb, gains);

  // Video frames outside the bypass state use seven eighths of the first level, cut to a whole
  // number: 80 becomes 70 and 45 becomes 39. The record keeps the full level.
  const uint8_t q = in.still || ctf ? level[0] : static_cast<uint8_t>(level[0] * 0.875f);
  // Without the coefficient calculator these zeros are what the block receives.
  int8_t a[9] = {};
  int8_t c[9] = {};
  if (algoMisc_ != nullptr) {
    algoMisc_->CalcMBNRNFCoeff(in.totalGain, q, level[1], in.fsclScale, 0, in.preservePedestal, a,
                               c);
  }
  raw->MBNRNFCoeffSet(a, c);
  // The driver's arguments by position: the inverse-deviation parameter 128 and mode 0, the
  // normalised gains and the second converter as its two tables, the front-scaler factor, the
  // black-level range as a divisor, the block size and pp.
  int16_t csc2Copy[9];
  std::memcpy(csc2Copy, csc2, sizeof(csc2Copy));
  raw->MBNRConfig(&m, 128, 0, gains, csc2Copy, in.fsclScale, in.blackRange / 256.0f, blockW, blockH,
                  in.preservePedestal);

  CISPMSProcDrvWexa* ms = w.msProcDrv;
  if (ms != nullptr) {
    int16_t diagonal[9];
    MbnrCsc2Diagonal(gains, diagonal);
    ms->MsProcMsMBNRCSC2CoeffSet(diagonal);
  }
  // The multi-scale converter above is set even when the step is not gated in; only the band
  // levels and strength depend on the gate.
  if (w.stepGated == 0 || ms == nullptr) {
    return;
  }
  const uint16_t scaled = MbnrStrengthScale(strength, in.preservePedestal);
  // The five bands take the level pairs (2, 3), (4, 5), (6, 7), (8, 9) and (8, 9).
  const uint16_t first[5] = {level[2], level[4], level[6], level[8], level[8]};
  const uint16_t second[5] = {level[3], level[5], level[7], level[9], level[9]};
  uint16_t bandFirst[5];
  uint16_t bandSecond[5];
  std::copy(first, first + 5, bandFirst);
  std::copy(second, second + 5, bandSecond);
  // The copies made above stand for stills and the bypass state. Otherwise the bands are scaled by
  // the total gain in units of 256, so 512 goes in as 2.0.
  if (!in.still && !ctf) {
    MbnrBandLevels(first, second, MbnrGainScale(in.totalGain / 256.0f), bandFirst, bandSecond);
  }
  // One lower for multi-scale frames, so a scale of 3 becomes 2. The stored scale must be at least
  // 1 there, or the byte wraps to 255.
  const uint8_t radius = static_cast<uint8_t>(b.mbnrRadiusScale - (in.multiScale ? 1 : 0));
  // The driver's arguments by position: the front-scaler factor as its strength scale, the
  // black-level range as its divisor, the radius scale as its mode, the block size as its two
  // values, the noise-mode byte and whether the temporal filter runs.
  ms->MsMBNRSetup(&m, scaled, bandFirst, bandSecond, in.fsclScale, in.blackRange / 256.0f, radius,
                  blockW, blockH, b.noiseMode != 0, !(in.still || ctf));
}

// Decides for each frame which noise-reduction stages run. The raw block's bypass may be written
// more than once on the way down, and the last write counts, so the blocks below must keep their
// order. Returns -1 when the channel or its inputs are missing.
int CAlgoControlWexa::MBNRSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPRawProcDrvWexa* raw = d->rawProcDrv;
  if (raw == nullptr) {
    return SetupAbsent(channel, "MBNRSetup");
  }
  sWexaBayerState& b = w->bayer;
  CISPMSProcDrvWexa* ms = w->msProcDrv;
  // With the decimation service present, it alone decides whether the parameters are due; without
  // it, the first frame or a switch of input kind does.
  const bool slot = CPipelineDecimationService::instance != nullptr
                        ? DecimationSlotReady(Frame(), 15)
                        : in.firstFrame || b.inputKindSwitch != 0;
  // Set again only on the path that runs the multi-scale stages, so an earlier frame's value
  // cannot linger.
  d->mbnrApplied = 0;
  const sMbnrUseCase& record = d->mbnr[in.still ? 1 : 0];
  const bool on = d->mbnrHwEn[in.still ? 1 : 0] != 0;
  if (!on) {
    raw->MBNRBypass(true);
    // The same three values are stored wherever the multi-scale stages are bypassed, here and when
    // the step is not gated in.
    b.mbnrValues[0] = 22;
    b.mbnrValues[1] = 24;
    b.mbnrValues[2] = 65585;
    MsStagesBypass(ms, true);
  } else {
    uint16_t blockW = 63;
    uint16_t blockH = 63;
    // The front scaler's crop record: the crop (fsclIn) within the picture (fsclOut).
    if (d->fscl != 0 && !in.still) {
      blockW = MbnrBlockSize(d->fsclIn[0], d->fsclOut[0]);
      blockH = MbnrBlockSize(d->fsclIn[1], d->fsclOut[1]);
    }
    raw->MBNRBypass(false);
    raw->MBNRSetup(static_cast<uint16_t>(b.mbnrRadiusScale - (in.f1 && in.f2 ? 1 : 0)),
                   !in.multiScale, !in.multiScale);
    // Reloading is skipped when the block's values still hold. A frame that follows a still must
    // reload, since the still left its own levels in the block.
    if (in.firstFrame || in.still || slot || b.prevMbnrStill != 0) {
      MbnrParameters(*d, *w, in, blockW, blockH);
    }
    if (w->stepGated != 0) {
      d->mbnrApplied = 1;
      sMsMbnrM$ConfigInfo info = {};
      const sSize16 still = d->size.rawProcSize;
      // The geometry is computed for twice the raw size in each direction: 2000x1500 goes in as
      // 4000x3000.
      ComputeMsMbnrM$Config(2u * still.width, 2u * still.height, b.nfLevelSwitch[0] != 0,
                            b.nfSwitch != 0, b.nfLevelSwitch[1] != 0, &info, 5, 10);
      uint8_t bytes[sizeof(info)];
      std::memcpy(bytes, &info, sizeof(bytes));
      CFlowControl* flow = in.still ? d->stillFlow : d->videoFlow;
      if (flow != nullptr) {
        flow->SetMsMBNRM$Config(bytes, channel);
      }
      if (ms != nullptr) {
        // The block takes the level count less one, so 5 levels are sent as 4; a count of 0 is
        // held at 0.
        ms->SetMsProcConfig(
            {static_cast<uint32_t>(info.levelCount != 0 ? info.levelCount - 1 : 0)});
      }
      b.mbnrValues[0] = 45;
      b.mbnrValues[1] = 24;
      b.mbnrValues[2] = 49;
      MsStagesBypass(ms, false);
      if (ms != nullptr) {
        ms->SetMsProcMsSBSConfig({1, 0}, false);
        ms->SetMsProcMsSBMConfig({0}, false);
      }
    } else {
      b.mbnrValues[0] = 22;
      b.mbnrValues[1] = 24;
      b.mbnrValues[2] = 65585;
      MsStagesBypass(ms, true);
    }
  }
  // Updated only after the reload test above, which needs the previous frame's value.
  b.prevMbnrStill = in.still ? 1 : 0;
  if (!in.multiScale) {
    raw->SBSBypass(true);
    if (d->clrProcDrv != nullptr) {
      d->clrProcDrv->SBMBypass(true);
      d->clrProcDrv->HPPBypass(true);
    }
    b.sbm.hppOutput = 0;
    // Overrides the bypass cleared earlier: outside multi-scale the raw block's noise reduction
    // ends up bypassed even when it is enabled.
    raw->MBNRBypass(true);
  } else {
    raw->SBSSetup(true, false, on);
    // Asks for a fresh update where earlier results do not apply: a replay, the first two frame
    // numbers, a switch of input kind or a still. The request is only raised here, not cleared.
    if (b.ltmReplay != 0 || in.frameNumber < 2 || b.inputKindSwitch != 0 || in.still) {
      b.sbm.updateRequest = 1;
    }
    // The record is held by reference, so this sees a first level that the tuning changed in this
    // same call.
    if (record.lumaStrength[0] == 0) {
      raw->MBNRBypass(true);
    }
  }
  // The low-pass output is selected only in step 1 of a running mode 4 sequence with the step
  // gated in. Writing 0 in the other cases undoes an earlier selection.
  const bool step1 = d->msOnGoing != 0 && d->msMode == 4 && d->stepId == 1;
  raw->RsmProcLPoutSelect(step1 && w->stepGated != 0 ? 1 : 0);
  return 0;
}

}  // namespace irisk

// The global tone set-ups of a frame, after local tone mapping: the GOC1 gain stage, local
// contrast, the 257-point tone curve, the output colour conversion and ranges, and the SBM stage
// with its HPP grid.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"

namespace irisk {

namespace {

// The host's manual-control types that these set-ups read.
constexpr unsigned kManualToneCurve = 2;

bool Replayed(const sWexaBayerInputs& in) {
  return in.inputKind == kMetaFrameKindReprocess || in.inputKind == kMetaFrameKindReprocess2;
}

// Sensor patterns whose forced frames take the default curve on a flow with its own parameters.
constexpr uint8_t kDefaultCurvePatterns[] = {1, 6};

/// Whether the frame takes the square-root curve. On a flow that brings its own parameters only a
/// forced frame of one of the patterns above does, and only while the channel allows it.
bool DefaultCurveWanted(const sAlgoControlChDescr& d, const sWexaBayerInputs& in, bool forced) {
  if (in.flowKind != kAlgoControlFlowOwnParameters) {
    return forced;
  }
  const bool pattern = std::find(std::begin(kDefaultCurvePatterns), std::end(kDefaultCurvePatterns),
                                 in.bracketMode) != std::end(kDefaultCurvePatterns);
  return d.tuning.sqrtToneCurve != 0 && d.sqrtToneCurveEn != 0 && pattern;
}

/// Writes the channel's tone-curve buffer for as many entries as it holds (at most the table's).
void ReplayedToneCurveWrite(const sAlgoControlChDescr& d, CISPCLRProcDrvWexa& clr) {
  vrm::CBuffer* buffer = d.toneCurveBuf;
  if (buffer == nullptr || buffer->PlaneCount() == 0) {
    return;
  }
  const uint32_t entries =
      static_cast<uint32_t>(std::min<uint64_t>(buffer->Size() / sizeof(uint16_t), kCurveEntries));
  if (entries == 0) {
    return;
  }
  uint16_t table[kCurveEntries] = {};
  std::memcpy(table, buffer->Data<const uint16_t>(), entries * sizeof(uint16_t));
  clr.GammaMemAccess(table, 0, 0, entries, true);
}

}  // namespace

int CAlgoControlWexa::GOCSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || Frame().meta == nullptr) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "GOCSetup");
  }
  sWexaLtmState& ltm = w->bayer.ltm;
  const sMetaData& m = *Frame().meta;
  // The frame's ratio gain (1/8192) scales the stage while the LTM that would carry it is bypassed.
  const bool ratio = m.tone.hdrRatioValid != 0 && clr->IsLTMBypass();
  uint32_t combined = ltm.combinedScale;
  const uint16_t g =
      GocGainCompute(ltm.secondStageGain, ratio, uint32_t{m.tone.hdrExposureRatio} * 2, &combined);
  ltm.combinedScale = static_cast<uint16_t>(std::min<uint32_t>(combined, 0xFFFF));
  clr->GOC1GainsSet(g, g, g);
  return 0;
}

int CAlgoControlWexa::LCESetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "LCESetup");
  }
  sWexaBayerState& b = w->bayer;
  const sMetaData& m = *Frame().meta;
  if (b.lceOn == 0 || w->backEnd.altDestination == 0) {
    clr->LCEBypass(true);
    return 0;
  }
  clr->LCEBypass(false);
  sIspNrSharpeningTuning tuning;
  NrTuningRead(Frame(), in, (b.lceFlags & 2) != 0, &tuning);
  if (tuning.lceStrength.valid != 0) {
    b.lceStrength = tuning.lceStrength.value;
  }
  // The exposure ratio of a frame that carries one; a first exposure of 0 counts as 1.
  float x = 1.0f;
  if (m.algo.multiSensorStats != 0) {
    x = static_cast<float>(in.exposure[1]) /
        static_cast<float>(in.exposure[0] != 0 ? in.exposure[0] : 1);
  }
  const bool local = (b.lceFlags & 2) == 0 && !in.still;
  const bool pedestal = in.preservePedestalSwitch && (in.bracketMode >= 15 && in.bracketMode <= 17);
  uint8_t strength = b.lceStrength;
  uint16_t gains[3] = {in.gainA, in.gainB, static_cast<uint16_t>(in.postSensorGain)};
  // The driver takes three 8.8 gains whose product sets the contrast curve: the frame's gainA,
  // gainB and post-sensor gain, whose product is its total gain. Then the tuning float and the
  // ratio (which the driver keeps but does not apply), the local flag, the channel's mode byte and
  // the pedestal flag.
  clr->LCEProcess(strength, gains[0], gains[1], gains[2], b.lceTuning, x, local, b.lceMode != 0,
                  pedestal);
  return 0;
}

const uint16_t* CAlgoControlWexa::ToneCurveChoose(const sAlgoControlChDescr& d,
                                                  const sWexaBayerInputs& in,
                                                  uint32_t* count) const {
  *count = kCurveEntries;
  auto bufferCurve = [count](vrm::CBuffer* buffer) -> const uint16_t* {
    if (buffer == nullptr || buffer->PlaneCount() == 0 ||
        buffer->Size() < kCurveEntries * sizeof(uint16_t)) {
      return nullptr;
    }
    *count = kCurveEntries;
    return buffer->Data<const uint16_t>();
  };
  const sAlgoControlManual& manual = d.params.paramManual;
  if (in.flowKind == kAlgoControlFlowOwnParameters) {
    const uint16_t* own = bufferCurve(d.toneCurveBuf);
    return own != nullptr ? own : d.params.gammaTable;
  }
  if (manual.mode[kManualToneCurve] == 2) {
    return manual.gtc;
  }
  if (d.bUseLtmRgbGTC != 0 && d.ltmLatest != nullptr && d.ltmLatest->PlaneCount() != 0 &&
      d.ltmLatest->Size() >= sizeof(sLTMMetaDataBuffer)) {
    return d.ltmLatest->Data<const sLTMMetaDataBuffer>()->globalCurveTable;
  }
  const uint16_t* buffer = bufferCurve(d.toneCurveBuf);
  return buffer != nullptr ? buffer : d.params.gammaTable;
}

int CAlgoControlWexa::ToneCurveSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "ToneCurveSetup");
  }
  sWexaBayerState& b = w->bayer;
  const sAlgoControlManual& manual = d->params.paramManual;
  // A forced-curve frame: the host asked for the default (square-root) curve.
  const bool forced = d->sqrtToneCurveEn != 0 || d->tuning.sqrtToneCurve != 0;
  if (d->toneCurveUpdated != 0) {
    b.toneCurveDirty = 1;
    d->toneCurveUpdated = 0;
  }
  const sWexaBackEndState& be = w->backEnd;
  if (b.toneCurveProgrammed != 0 && !forced && b.toneCurveDirty == 0 && b.toneCurveForced == 0 &&
      be.throttledStats == 0 && be.decimationBypass == 0 && manual.mode[kManualToneCurve] != 2 &&
      !Replayed(in)) {
    return 0;
  }
  uint32_t count = kCurveEntries;
  const uint16_t* curve = ToneCurveChoose(*d, in, &count);
  // With throttled statistics a capture frame's curve is kept, and the frames between captures
  // take it rather than a curve of their own, unless the host overrides the curve.
  if (be.throttledStats != 0 && in.flowKind != kAlgoControlFlowOwnParameters) {
    if (Frame().meta->backEnd.captureMark != 0) {
      std::memcpy(throttledToneCurve_, curve, sizeof throttledToneCurve_);
      throttledToneCurveSaved_ = true;
    } else if (throttledToneCurveSaved_ && manual.mode[kManualToneCurve] != 2) {
      curve = throttledToneCurve_;
    }
  }
  if (Replayed(in)) {
    // A replayed frame keeps the curve of its first pass, which the channel's tone-curve buffer
    // holds when the host sent one.
    ReplayedToneCurveWrite(*d, *clr);
    b.toneCurveProgrammed = 1;
    b.toneCurveDirty = 0;
    b.toneCurveForced = forced ? 1 : 0;
    return 0;
  }
  b.defaultCurve = DefaultCurveWanted(*d, in, forced) ? 1 : 0;
  if (!clr->IsGammaBypass()) {
    // The driver reads the curve into the table; it never writes through the pointer.
    uint16_t table[kCurveEntries];
    std::memcpy(table, b.defaultCurve != 0 ? kSqrtToneCurve.data() : curve, sizeof(table));
    clr->GammaMemAccess(table, 0, 0, count, true);
  }
  b.toneCurveProgrammed = 1;
  b.toneCurveDirty = 0;
  b.toneCurveForced = forced ? 1 : 0;
  return 0;
}

int CAlgoControlWexa::ColorRangeSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || Frame().meta == nullptr) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "ColorRangeSetup");
  }
  sCLRProcColorRangeSetting s = {};
  const uint8_t kind = Frame().flowKind;
  if (kind == kAlgoControlFlowOwnParameters) {
    MapColorRange(static_cast<eCIspVOutputColorRangeModes>(Frame().meta->algo.colourOutputMode),
                  &s);
  } else {
    // The host's conversion of each flow kind: coefficients, then offsets, minimums and maximums.
    const sAlgoControlCsc& csc = d->params.cscCfg[kind == kAlgoControlFlowStill ? 1 : 0];
    std::memcpy(s.coefficients, csc.coefficients, sizeof(s.coefficients));
    std::memcpy(s.inputOffset, csc.settings, sizeof(csc.settings));
  }
  sWexaBayerState& b = w->bayer;
  // A capture frame between ordinary ones changes the matrix even when the setting does not. An
  // ordinary frame is not one of them: the stream's every frame is ordinary, and keeps its colour.
  constexpr uint32_t kOrdinaryFrame = 1;
  const uint32_t captureKind = Frame().meta->flash.aePhase;
  const uint8_t firstRow = captureKind != 0 && captureKind != kOrdinaryFrame ? 1 : 0;
  if (b.colourRangeProgrammed != 0 && b.colourRangeFirstRow == firstRow &&
      std::memcmp(&s, &b.colourRange, sizeof(s)) == 0) {
    return 0;
  }
  b.colourRange = s;
  b.colourRangeProgrammed = 1;
  b.colourRangeFirstRow = firstRow;
  int16_t coefficients[9];
  std::memcpy(coefficients, s.coefficients, sizeof(coefficients));
  if (firstRow != 0) {
    // A capture frame keeps only the luma row.
    std::fill(coefficients + 3, coefficients + 9, int16_t{0});
  }
  int32_t in[3];
  int32_t out[3];
  int32_t low[3];
  for (unsigned i = 0; i < 3; ++i) {
    in[i] = static_cast<int32_t>(s.inputOffset[i]);
    out[i] = static_cast<int32_t>(s.outputOffset[i]);
    low[i] = static_cast<int32_t>(s.minimum[i]);
  }
  clr->CSCCoefficientsSet(coefficients);
  if (d->rawProcDrv != nullptr) {
    // The raw block's conversion after its LTM compression takes the same coefficients.
    d->rawProcDrv->PostLTMCSC1CoefficientsSet(coefficients);
  }
  clr->CSCOffsetSet(in, out);
  clr->CSCClipSet(low, s.maximum);
  return 0;
}

void CAlgoControlWexa::HppGridFill(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool ltc) {
  sWexaSbmState& sbm = w.bayer.sbm;
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  const sLTMMetaDataBuffer* ltm = d.ltmLatest != nullptr && d.ltmLatest->PlaneCount() != 0 &&
                                          d.ltmLatest->Size() >= sizeof(sLTMMetaDataBuffer)
                                      ? d.ltmLatest->Data<const sLTMMetaDataBuffer>()
                                      : nullptr;
  // The hardware's input, GTC and output curves, read once from the register image.
  static constexpr uint32_t kTables[3] = {98, 109, 116};
  for (unsigned t = 0; t < 3; ++t) {
    if (sbm.tableValid[t] == 0 && w.regConfig != nullptr && (t != 1 || w.useTable109 != 0)) {
      w.regConfig->AccessTable(kTables[t], sbm.tables[t], kCurveEntries, 0, 0, 0);
      sbm.tableValid[t] = 1;
    }
  }
  vrm::CBuffer* grid = sbm.grid;
  const uint32_t entries = ltm != nullptr ? uint32_t{ltm->gridColumns} * ltm->gridRows : 0;
  const uint32_t stride = w.hppDoubleSize != 0 ? 1560 : 520;
  if (ltm == nullptr || entries == 0 || grid->PlaneCount() == 0 ||
      grid->Size() < uint64_t{ltm->gridRows} * stride) {
    // Nothing to build the grid from, or no room for it: the stage stays off.
    w.dma[bayer_dma::kHpp] = 0;
    clr->HPPBypass(true);
    return;
  }
  AlgoMisc::sCalcHPPGridLutConfig& config = hppConfig_;
  config = {};
  config.cellsX = ltm->gridColumns;
  config.cellsY = ltm->gridRows;
  config.cells = ltm->localTable;
  config.cellsStride = ltm->rowPitchBytes;
  config.wideCells = ltm->spatialCcmPresent;
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    config.inputCurve[i] = sbm.tables[0][i];
    config.midCurve[i] = w.useTable109 != 0 ? sbm.tables[1][i] : static_cast<uint32_t>(i) << 8;
    config.outputCurve[i] = sbm.tables[2][i];
  }
  config.unityGain = 1;
  uint16_t mix[kCurveEntries];
  // The calculator's arguments: the output stride in bytes, the grid, a work table that it does
  // not read, the SBM gain, whether the LTC stage takes the grid, and the exposure-ratio flag.
  algoMisc_->CalcHPPGridLut(&config, static_cast<int>(stride), grid->Data<uint16_t>(), mix,
                            w.sbmBytes[0] / 256.0f, ltc, Frame().meta->tone.hdrRatioValid != 0);
  grid->PayloadSet(uint64_t{entries} * 6);
  grid->WriteBack();
  clr->WMixMemAccess(mix, 0, kCurveEntries, false);
  int32_t inOffset[3];
  int32_t outOffset[3];
  int16_t matrix[9];
  clr->CSCOffsetGet(inOffset, outOffset);
  clr->CSCCoefficientsGet(matrix);
  int newIn[3];
  int newOut[3];
  int16_t inverse[9];
  algoMisc_->CalcSBMwMixCSCOffset(inOffset, outOffset, newIn, newOut);
  const bool invertible = algoMisc_->CalcSBMwMixCSCCoeffs(matrix, inverse);
  sbm.gridStride = stride;
  sBTRegion region = {};
  const sBTRect& r = w.bayer.ltm.statsRect;
  region.x0 = static_cast<uint16_t>(2 * r.x);
  region.y0 = static_cast<uint16_t>(2 * r.y);
  region.x1 = static_cast<uint16_t>(2 * (r.x + r.width));
  region.y1 = static_cast<uint16_t>(2 * (r.y + r.height));
  clr->HPPConfig(w.sbmBytes[1], d.params.ltmProcMode != 0 ? 1 : 0, &region, w.hppDoubleSize != 0);
  clr->SBMWMixMemAccess(mix, 0, kCurveEntries, true);
  clr->SBMwMixCSCOffsetSet(newIn, newOut);
  if (invertible) {
    clr->SBMwMixCSCCoefficientsSet(inverse);
  }
  clr->HPPBypass(false);
  w.dma[bayer_dma::kHpp] = 1;
}

int CAlgoControlWexa::SBMSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "SBMSetup");
  }
  sWexaBayerState& b = w->bayer;
  sWexaSbmState& sbm = b.sbm;
  const bool ms4 = d->msOnGoing != 0 && d->msMode == 4;
  const bool step0 = ms4 && d->stepId == 0;
  const bool step1 = ms4 && d->stepId == 1;
  w->dma[bayer_dma::kSbmFirst] = 0;
  w->dma[bayer_dma::kSbmSecond] = 0;
  w->dma[bayer_dma::kBackEndOut] = step1 ? 0 : w->backEnd.altDestination;
  if (!in.multiScale) {
    w->dma[bayer_dma::kHpp] = 0;
    clr->HPPBypass(true);
    clr->BEConfig(false, false);
    sbm.updateRequest = 0;
    return 0;
  }
  if (sbm.updateRequest != 0) {
    clr->SBMBypass(false);
    const sBTRect& r = b.ltm.statsRect;
    clr->SBMConfig(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), b.sbmLevel, 128,
                   true, false);
    const bool ltc = clr->IsLTCEnable() && b.ltcForSbm != 0 && d->params.ltmFreeze == 0;
    if (sbm.grid != nullptr) {
      sbm.grid->Release();
      sbm.grid = nullptr;
    }
    if (!step0) {
      vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, CALGOCONTROL_POOL_HPP_GAIN_GRID));
      sbm.grid = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
    }
    if (sbm.grid != nullptr && !in.preservePedestalSwitch && algoMisc_ != nullptr) {
      HppGridFill(*d, *w, ltc);
    } else {
      w->dma[bayer_dma::kHpp] = 0;
      clr->HPPBypass(true);
    }
  } else if (sbm.grid != nullptr) {
    w->dma[bayer_dma::kHpp] = 1;
    clr->HPPBypass(false);
  }
  const bool alt = w->backEnd.altDestination != 0;
  if (step1) {
    clr->BEConfig(false, true);
  } else {
    clr->BEConfig(alt, !alt);
  }
  sbm.updateRequest = 0;
  return 0;
}

}  // namespace irisk

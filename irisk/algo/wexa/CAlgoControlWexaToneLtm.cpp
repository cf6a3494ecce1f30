// The local tone mapping of a frame: whether the colour block gathers its histogram and thumbnail
// statistics (HITH) and with what geometry, the LTM luma coefficients for the frame's exposure
// against the reference exposure, the split of the output gain over the linear filter, the LTM's
// second stage and GOC2, and the curves of the LTM buffer that the frame uses.
//
// The frame's exposure ratio is the one that the tone-mapping driver derives from the metadata;
// the output gain is that ratio over the ratio that the curves in use were made for, so a frame
// without curves keeps the neutral gain, and without curve buffers the curve stages are off.
//
// The frame's exposure product is formed as the tone-mapping driver forms the one it gives its
// curves, so a curve buffer's exposure compares with the frame's directly: the frame's luma is
// scaled to the exposure of the curves in use, and the previous curves are taken when they fit
// the stored ratio better than the latest.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/overlay_records.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/CLTMDrvLTM52.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {

namespace {

constexpr unsigned kHithStride = 3072;
constexpr uint32_t kGtcTable = 109;
constexpr eCNoiClrProcComponent kNoiseCcm{7};
constexpr unsigned kManualLtm = 3;
constexpr uint8_t kLtmModeNoBuffer = 3;      // the metadata's LTM mode that uses no curve buffer
constexpr unsigned kLtmOverrideRows = 6;     // the host's curves: 6 rows of its line length
constexpr size_t kLtmOverlayTextBytes = 64;  // 63 characters and the end
constexpr uint32_t kLtmOverlayTextMs = 2000;
constexpr size_t kLtmCcmBlockEntries = 92;  // a curve and its 27 colour-matrix codes
// The channel and the board whose curves are re-sampled for a darker frame, and which never take
// the previous curves.
constexpr uint64_t kLtmFrameLevelChannel = 2;
constexpr uint32_t kLtmBoard = 174;
constexpr float kLtmScaleRise = 1.25f;  // a stored scale moves by at most these factors a frame
constexpr float kLtmScaleFall = 0.75f;
constexpr uint8_t kLtmFlagTunedScale = 1 << 3;  // no previous curves; the tuned output scale
constexpr uint32_t kLtmStartFrameLead = 3;      // frames past the start frame that gather nothing
constexpr uint32_t kStatsKindNone = 3;          // a statistics kind that gathers nothing
constexpr uint8_t kLtcModeUnbypassed = 3;       // the colour table takes the curves' output as is
constexpr uint32_t kCompensationGains = 81;

const sLTMMetaDataBuffer* LtmRecord(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 ||
      buffer->Size() < sizeof(sLTMMetaDataBuffer)) {
    return nullptr;
  }
  return buffer->Data<const sLTMMetaDataBuffer>();
}

// The frame's exposure against its reference, as the tone-mapping driver derives it; a frame that
// carries none of the gains counts as unit.
float LtmExposureRatio(const sMetaData& m) {
  const float r = CLTMDrvLTM52::computeExposureRatio(&m);
  return std::isfinite(r) && r > 0.0f ? r : 1.0f;
}

// The ratio that a curve buffer's tables were made for: the part its curves carry times the rest.
float LtmBufferRatio(const sLTMMetaDataBuffer& ltm) {
  const float r = ltm.curveGain * ltm.residualGain;
  return std::isfinite(r) && r > 0.0f ? r : 0.0f;
}

// A multi-pass capture gathers its statistics on one pass of the last step of its multi-step mode:
// pass 1 of modes 3 and 4, pass 2 of mode 2.
bool LtmGatheringPass(const sAlgoControlChDescr& d) {
  const bool lastStep = d.msMode >= kMultiStepModes || d.stepId + 1 == kMultiStepCounts[d.msMode];
  const bool pass =
      ((d.mpMode == 3 || d.mpMode == 4) && d.passId == 1) || (d.mpMode == 2 && d.passId == 2);
  return lastStep && pass;
}

// In modes 2 and 4 the gathering pass makes the curves that the later passes use, and goes without
// curves of its own.
bool LtmFollowerPass(const sAlgoControlChDescr& d) {
  return d.mpOnGoing != 0 && d.mpMode != 3 && LtmGatheringPass(d);
}

// A buffer whose curves can be programmed.
const sLTMMetaDataBuffer* LtmReadyRecord(vrm::CBuffer* buffer) {
  const sLTMMetaDataBuffer* ltm = LtmRecord(buffer);
  return ltm != nullptr && ltm->dataValid != 0 && ltm->tablesReady != 0 ? ltm : nullptr;
}

// How far the exposure of a buffer's curves lies from the current one: its scale times its
// exposure product over the current product.
float LtmBufferRating(const sLTMMetaDataBuffer& ltm, uint64_t product) {
  return ltm.curveGain * static_cast<float>(static_cast<double>(ltm.exposureIndex) / product);
}

// Whether the previous curves suit the frame better than the latest: only while the stored ratio
// is below 1, and then when they lie closer to it. A still-flow channel and a channel that forbids
// the choice keep the latest. In synchronisation the previous curves must also be of the
// channel's minimum frame or later, and a frame of a new scene keeps the latest.
bool LtmPreviousPreferred(const sAlgoControlChDescr& d, const sWexaLtmState& l, const sMetaData& m,
                          uint64_t product) {
  if (StillFlowFrame(d) || (l.flags & kLtmFlagTunedScale) != 0 || d.params.ltmFreeze != 0 ||
      product == 0 || l.storedRatio >= 1.0f) {
    return false;
  }
  const sLTMMetaDataBuffer* previous = LtmReadyRecord(d.ltmOlder);
  const sLTMMetaDataBuffer* current = LtmReadyRecord(d.ltmLatest);
  if (previous == nullptr || current == nullptr) {
    return false;
  }
  if (l.sync != 0 && (m.algoControl.sceneChange != 0 || previous->frameNumber < l.minFrameCount)) {
    return false;
  }
  return std::fabs(LtmBufferRating(*previous, product) - l.storedRatio) <
         std::fabs(LtmBufferRating(*current, product) - l.storedRatio);
}

// The exposure record or the LTM header asks the frame to gather nothing.
bool LtmSkipRequested(const sMetaData& m) {
  return m.pdaf.exposureSkip != 0 || m.pdaf.ltmSkip != 0;
}

// The curve buffer that a re-processing pass's metadata names as its own; none without one.
vrm::CBuffer* LtmOwnCurves(const sMetaData& m) {
  uint64_t handle;
  std::memcpy(&handle, m.pdaf.ltmOwnCurves, sizeof handle);
  return reinterpret_cast<vrm::CBuffer*>(handle);
}

// The 8 x 6 local curves of a buffer, each of 65 points at i/64, re-sampled at yScale times those
// abscissae: the curves of a brighter exposure made to fit a darker frame. Blocks that the
// buffer's row pitch would place past its table are left alone.
void LtmCurvesResample(sLTMMetaDataBuffer& ltm, float yScale) {
  constexpr int kPoints = kLtmMeanCurvePoints;
  float xs[kPoints];
  for (int i = 0; i < kPoints; ++i) {
    xs[i] = static_cast<float>(i) / (kPoints - 1);
  }
  const size_t pitch = ltm.rowPitchBytes / sizeof(uint16_t);
  const size_t block = ltm.spatialCcmPresent != 0 ? kLtmCcmBlockEntries : kPoints;
  for (size_t row = 0; row < kLtmGridRows; ++row) {
    for (size_t column = 0; column < kLtmGridColumns; ++column) {
      const size_t first = row * pitch + column * block;
      if (first + kPoints > kLtmLocalTableEntries) {
        continue;
      }
      uint16_t* curve = ltm.localTable + first;
      float ys[kPoints];
      float out[kPoints];
      for (int i = 0; i < kPoints; ++i) {
        ys[i] = curve[i] / 65535.0f;
      }
      CLTMDrvLTM52::interpolate(xs, ys, kPoints, xs, out, kPoints, true, yScale);
      for (int i = 0; i < kPoints; ++i) {
        curve[i] = base::ClampedCast<uint16_t>(out[i] * 65535.0f, 0, 65535, 0);
      }
    }
  }
}

// The debug overlay's record of the channel, made on first use; none without the overlay or past
// its cameras.
sDebugOverlay_camera* OverlayCamera(uint64_t channel) {
  COverlayService* overlay = COverlayService::instance;
  return overlay != nullptr && channel < COverlayService::kCameras
             ? overlay->Camera(static_cast<uint32_t>(channel))
             : nullptr;
}

}  // namespace

float CAlgoControlWexa::LtmYScaleHeld(float yScale) const {
  if (yScale >= kYScaleLimit) {
    VRM_LOG_WARNING("%s: yScale %.3f is higher than %.3f\n", Name(), static_cast<double>(yScale),
                    static_cast<double>(kYScaleLimit));
    return kYScaleHeld;
  }
  return yScale;
}

bool CAlgoControlWexa::LtmStatsWanted(const sAlgoControlChDescr& d, const sWexaBayerInputs& in,
                                      const sMetaData& m) const {
  if (in.flowKind == kAlgoControlFlowStill || in.flowKind == kAlgoControlFlowOwnParameters ||
      LtmSkipRequested(m)) {
    return false;
  }
  // In throttled-statistics mode the LTM-due flag decides, but for captures; otherwise slot 8 of
  // the decimation service, always without the service.
  const sWexaBackEndState& be = WexaChannelGet(in.channel)->backEnd;
  if (be.throttledStats != 0 && m.backEnd.captureMark == 0) {
    if (be.ltmDue == 0) {
      return false;
    }
  } else if (CPipelineDecimationService::instance != nullptr && !DecimationSlotReady(Frame(), 8)) {
    return false;
  }
  const sWexaLtmState& l = WexaChannelGet(in.channel)->bayer.ltm;
  if (l.startFrameWait != 0 && m.frameCount <= uint64_t{l.startFrame} + kLtmStartFrameLead) {
    return false;
  }
  if (d.mpOnGoing != 0 && !LtmGatheringPass(d)) {
    return false;
  }
  if (StatsKindOf(m.pdaf) == kStatsKindNone) {
    return false;
  }
  // A frame without an exposure gathers only with the channel's LTM-statistics switch on.
  return m.ae.exposureTimeUs != 0 || d.stillFrame != 0 || l.statsSwitch != 0;
}

void CAlgoControlWexa::LtmHithProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool on) {
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  sWexaLtmState& l = w.bayer.ltm;
  const sAlgoControlCmdParams& p = d.params;
  if (!on) {
    for (uint32_t i = 0; i < CISPCLRProcDrvWexa::kThumbnails; ++i) {
      clr->ThumbnailEnable(i, false);
    }
    clr->LocalHistogramEnable(false);
    clr->GlobalHistogramEnable(false);
    l.hithSize = 0;
    w.dma[bayer_dma::kHith] = 0;
    w.dma[bayer_dma::kLocalHist] = 0;
    return;
  }
  uint32_t enabled = 0;
  for (uint32_t i = 0; i < CISPCLRProcDrvWexa::kThumbnails; ++i) {
    clr->ThumbnailEnable(i, p.thumbEn[i] != 0);
    enabled += p.thumbEn[i] != 0 ? 1 : 0;
  }
  // The host's histogram switches: A is the request word after the thumbnails, B the local
  // histogram's; the global histogram follows the local one unless its own switch is off.
  const bool local = p.hithSwitchB != 0;
  clr->LocalHistogramEnable(local);
  clr->GlobalHistogramEnable(local && l.globalHistSwitch != 0);
  const sLtmLayout& layout = d.size.layout;
  // One thumbnail sample per block of the tone-mapping grid, whose columns and rows are fixed;
  // the grid command sets the blocks' size and phase, not their number.
  l.hithSize = enabled * kLtmGridColumns * kLtmGridRows;
  l.hithStride = kHithStride;
  w.dma[bayer_dma::kHith] = p.hithSwitchA != 0 ? 1 : 0;
  w.dma[bayer_dma::kLocalHist] = local ? 1 : 0;
  clr->ThumbnailDownsampleFactorSet(p.thumbDownsample[0], p.thumbDownsample[1]);
  clr->LocalHistogramConfig(eCLRProcHITHLocalHistInputSel{2});
  clr->LocalHistogramBlockSizeSet(layout.blockWidth, layout.blockHeight, layout.localHistBlockWidth,
                                  layout.localHistBlockHeight);
  clr->LocalHistogramShiftSet(p.localHistSel & 0xFF);
}

void CAlgoControlWexa::LtmLumaProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, float yScale,
                                      bool staticClut) {
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  const sLtmLuma luma = LtmLumaCompute(yScale);
  const uint16_t c = static_cast<uint16_t>(std::min<uint32_t>(luma.c, 0xFFFF));
  clr->ThumbnailConfig(0, eCLRProcHITHThumbnailGenSel{1}, eCLRProcHITHThumbnailInputSel{2});
  clr->LTMSelMixSet(0);
  clr->LTMCoeffAvgYSet(static_cast<int16_t>(luma.avg[0]), static_cast<int16_t>(luma.avg[1]),
                       static_cast<int16_t>(luma.avg[2]));
  clr->LTMCoeffMaxYSet(c, c, c);
  clr->LTMGridSizeSet(kLtmGridColumns, kLtmGridRows);
  clr->LTMBorderReplicationEnable(w.bayer.ltm.borderReplication != 0);
  LtmRawLumaProgram(d, w, luma);
  clr->LTMLumaShiftSet(15 - luma.n - (staticClut ? 1 : 0));
}

void CAlgoControlWexa::LtmCurvesOff(CISPCLRProcDrvWexa* clr, sAlgoControlWexaCh& w) {
  clr->LTCEnable(false);
  clr->LTMCCMEnable(false);
  clr->LTMGlobalCCMEnable(false);
  clr->LTMwMixLUTEnable(false);
  w.bayer.ltm.ltcOn = 0;
  w.dma[bayer_dma::kLtmCurves] = 0;
}

vrm::CBuffer* CAlgoControlWexa::LtmAuxCopy(const void* curves, size_t bytes, uint64_t channel,
                                           const char* what) {
  vrm::CBuffer* fresh = ltmAuxPool_ != nullptr ? ltmAuxPool_->Get(vrm::kNoWait) : nullptr;
  if (fresh == nullptr) {
    VRM_ERROR("ch=%zu LTMAux buffer unavailable for the %s curves\n", static_cast<size_t>(channel),
              what);
    return nullptr;
  }
  bytes = std::min(bytes, static_cast<size_t>(fresh->Size()));
  uint8_t* target = fresh->Data<uint8_t>();
  if (bytes != 0) {
    std::memcpy(target, curves, bytes);
  }
  std::memset(target + bytes, 0, fresh->Size() - bytes);
  fresh->WriteBack();
  return fresh;
}

vrm::CBuffer* CAlgoControlWexa::LtmOverrideCurves(sAlgoControlChDescr& d) {
  sAlgoControlManual& manual = d.params.paramManual;
  vrm::CBuffer*& held = d.generationHeld[kWexaHeldLtmOverride];
  if (manual.ltmUpdated == 0) {
    return held;
  }
  // Never more than the host stored. The host's new curves wait for a buffer; until then the
  // frames go without curves.
  const size_t stored = manual.pLTMData != nullptr ? manual.ltmDataCapacity : 0;
  vrm::CBuffer* fresh =
      LtmAuxCopy(manual.pLTMData, std::min(size_t{manual.ltmCount} * kLtmOverrideRows, stored),
                 d.channel, "override");
  if (fresh == nullptr) {
    return nullptr;
  }
  if (held != nullptr) {
    held->Release();
  }
  held = fresh;
  manual.ltmUpdated = 0;
  return held;
}

void CAlgoControlWexa::LtmCurvesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                        vrm::CBuffer* buffer) {
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  sWexaLtmState& l = w.bayer.ltm;
  const sLTMMetaDataBuffer* ltm = LtmRecord(buffer);
  l.inUse = buffer;
  // The overlay's message names the frame whose statistics made the curves.
  if (COverlayService* overlay = COverlayService::instance;
      ltm != nullptr && overlay != nullptr && (overlay->overlayFlags & OVERLAY_FLAG_MESSAGE) != 0) {
    char text[kLtmOverlayTextBytes];
    std::snprintf(text, sizeof text, "ltmFc=%d", static_cast<int>(ltm->frameNumber));
    overlay->MessageSet(text, kLtmOverlayTextMs);
  }
  if (ltm != nullptr) {
    l.ccmWord = ltm->ccmWord;
    l.curveGain = ltm->curveGain;
  }
  if (ltm == nullptr || ltm->dataValid == 0 || ltm->tablesReady == 0) {
    LtmCurvesOff(clr, w);
    return;
  }
  uint16_t gains[kCompensationGains];
  std::memcpy(gains, ltm->compensationGains, sizeof gains);
  clr->CompGainMemAccess(gains, 0, kCompensationGains, true);
  // The overlay shows the curves in use when it draws tone curves.
  if (COverlayService* overlay = COverlayService::instance;
      overlay != nullptr &&
      (overlay->overlayFlags & (OVERLAY_FLAG_TONE_CURVES | OVERLAY_FLAG_LOCAL_TONE_CURVES)) != 0) {
    overlay->setLTMData(static_cast<uint32_t>(d.channel), ltm);
  }

  const bool frozen = l.frozen != 0;
  const sAlgoControlManual& manual = d.params.paramManual;
  if (frozen) {
    clr->LTMGTCEnable(false);
  } else {
    clr->LTMGTCEnable(true);
    uint16_t gtc[kCurveEntries];
    std::memcpy(gtc, manual.mode[kManualLtm] == 2 ? manual.ltmGtc : ltm->globalCurveTable,
                sizeof(gtc));
    if (w.regConfig != nullptr) {
      w.regConfig->AccessTable(kGtcTable, gtc, kCurveEntries, 0, 0, 1);
    }
  }
  clr->LTMCCMEnable(false);
  // The global colour matrix is on only for the curves that carry one.
  clr->LTMGlobalCCMEnable(ltm->globalCcm != 0);
  if (ltm->globalCcm != 0) {
    clr->LTMCCMMidLuminance(ltm->ccmMidLuminance);
  }
  clr->LTMPinWhiteEnable(false);
  clr->LTMwMixLUTEnable(true);
  // The curve grid of the buffer: its columns and rows, each curve 92 entries with the spatial
  // colour matrix, else 65. The host's override curves take the place of the buffer's: 6 rows of
  // the host's line length.
  if (manual.mode[kManualLtm] == 2) {
    vrm::CBuffer* curves = LtmOverrideCurves(d);
    if (curves == nullptr) {
      LtmCurvesOff(clr, w);
      l.inUse = nullptr;
      return;
    }
    l.inUse = curves;
    l.curveRows = kLtmOverrideRows;
    l.curveStride = manual.ltmCount;
  } else {
    l.curveRows = ltm->gridRows;
    l.curveStride = ltm->rowPitchBytes;
  }
  // Curves of 92 entries carry their colour matrices.
  if (ltm->spatialCcmPresent != 0) {
    clr->LTMCCMEnable(true);
  }
  l.gridOrigin[0] = d.size.ltmGridStart[0];
  l.gridOrigin[1] = d.size.ltmGridStart[1];
  if (frozen) {
    LtmCurvesOff(clr, w);
    return;
  }
  clr->LTCEnable(true);
  l.ltcOn = 1;
  w.dma[bayer_dma::kLtmCurves] = 1;
}

void CAlgoControlWexa::OverlayBufferPut(uint64_t channel, const sBTRect& pixels, uint32_t frame) {
  if (sDebugOverlay_camera* camera = OverlayCamera(channel)) {
    camera->ltcBoxGrid = pixels;
    camera->ltcBoxGridFrame = frame;
  }
}

void CAlgoControlWexa::OverlayBufferPut(uint64_t channel, const sDebugOverlay_grid& blocks,
                                        uint32_t frame) {
  if (sDebugOverlay_camera* camera = OverlayCamera(channel)) {
    camera->ltcGrid = blocks;
    camera->gridFrame = frame;
  }
}

int CAlgoControlWexa::LTMSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPCLRProcDrvWexa* clr = d->clrProcDrv;
  if (clr == nullptr) {
    return SetupAbsent(channel, "LTMSetup");
  }
  const sMetaData& m = *Frame().meta;
  sWexaLtmState& l = w->bayer.ltm;
  clr->LTMwMixLUTEnable(true);
  l.ltcOn = 0;
  Frame().meta->pdaf.ltmStaticClut = 0;

  const bool stats = LtmStatsWanted(*d, in, m);
  LtmHithProgram(*d, *w, stats);
  const bool follower = LtmFollowerPass(*d);

  // The debug overlay draws the frame's grid when it asks for it: its origin in pixels, and in
  // 16.16 blocks, each with the block size.
  if (const COverlayService* overlay = COverlayService::instance;
      overlay != nullptr && (overlay->overlayFlags & OVERLAY_FLAG_LTC_GRID) != 0) {
    const int32_t* start = d->size.ltmGridStart;
    const sSize16 block = d->size.ltmBlockSize;
    const auto pixels = [](int32_t phase, uint32_t size) {
      return static_cast<uint32_t>(-((int64_t{phase} * size) >> 16));
    };
    OverlayBufferPut(channel,
                     sBTRect{pixels(start[0], block.width), pixels(start[1], block.height),
                             block.width, block.height},
                     m.frameCount);
    OverlayBufferPut(channel, sDebugOverlay_grid{start[0], start[1], block.width, block.height},
                     m.frameCount);
  }

  // The light path programs only whether curves are in use, after the exposure, luma and gain
  // steps. A replay of stored curves, held capture curves, throttled statistics and the
  // decimation bypass need the whole path.
  const sAlgoControlManual& manual = d->params.paramManual;
  const sWexaBackEndState& be = w->backEnd;
  const bool light = l.statsSwitch != 0 && !LtmSkipRequested(m) && w->bayer.ltmReplay == 0 &&
                     d->generationHeld[kWexaHeldLtmCapture] == nullptr && be.throttledStats == 0 &&
                     be.decimationBypass == 0 && in.flowKind != kAlgoControlFlowStill &&
                     manual.mode[kManualLtm] != 2 && !(in.inputKind == kMetaFrameKindReprocess);
  if (!light && l.bypassRequest != 0) {
    clr->LTMBypass(true);
    w->dma[bayer_dma::kLtmCurves] = 0;
  }

  // The reference is the first frame with an exposure; a product of 0 (no exposure yet) neither
  // becomes the reference nor scales the frame.
  const uint64_t product = LtmExposureProduct(*d, *w, m);
  if (l.referenceSet == 0 && product != 0) {
    l.reference = product;
    l.referenceSet = 1;
  }
  LtmCaptureFreeze(*d, *w, m);
  const float yScale =
      LtmYScaleHeld(product != 0 && l.referenceSet != 0
                        ? static_cast<float>(static_cast<double>(l.reference) / product)
                        : 1.0f);
  const bool staticClut = Frame().tuning != nullptr && Frame().tuning->EnableStaticCLUT() != 0;
  l.staticClut = staticClut ? 1 : 0;
  const float ratio = LtmExposureRatio(m);
  LtmScalesProgram(*d, *w, stats, yScale, ratio);
  LtmCaptureHold(*d, m);
  const bool previous = LtmPreviousPreferred(*d, l, m, product);

  if (light) {
    const bool curves = LtmRecord(d->ltmLatest) != nullptr;
    clr->LTCEnable(curves);
    l.ltcOn = curves ? 1 : 0;
    w->dma[bayer_dma::kLtmCurves] = l.ltcOn;
    return 0;
  }

  clr->LTMBypass(false);
  vrm::CBuffer* buffer = LtmBufferChoose(*d, *w, in, m, previous);
  vrm::CBuffer* const lastInUse = l.inUse;
  // Without curves of its own, a replay takes those that its first pass stored; a follower goes
  // without.
  if (follower || LtmRecord(buffer) == nullptr || m.pdaf.ltmMode == kLtmModeNoBuffer) {
    if (follower || !LtmReplayedCurvesProgram(*d, *w, in)) {
      LtmCurvesOff(clr, *w);
      l.inUse = nullptr;
    }
  } else {
    // The curves in use set the exposure that the frame's luma and gains are scaled to.
    if (LtmReadyRecord(buffer) != nullptr) {
      sLTMMetaDataBuffer& ltm = *buffer->Data<sLTMMetaDataBuffer>();
      LtmScalesProgram(*d, *w, stats, LtmBufferExposure(*d, *w, ltm, buffer, lastInUse, product),
                       ratio);
    }
    LtmCurvesProgram(*d, *w, buffer);
  }

  // Curves of LTC mode 3 go through the colour table unbypassed, with the output offsets of the
  // noise block's converter at 4096; a frame of a statistics kind bypasses the table.
  static constexpr int32_t kZero[3] = {0, 0, 0};
  static constexpr int32_t kUnbypassedOffsets[3] = {4096, 4096, 4096};
  const sLTMMetaDataBuffer* used = LtmRecord(l.inUse);
  const bool unbypassed = used != nullptr && used->ltcMode == kLtcModeUnbypassed;
  if (w->noiProcDrv != nullptr) {
    w->noiProcDrv->CSCOffsetSet(kNoiseCcm, kZero, unbypassed ? kUnbypassedOffsets : kZero);
  }
  clr->CLUTBypass(!unbypassed && !staticClut);
  if (StatsKindOf(m.pdaf) != 0) {
    clr->CLUTBypass(true);
  }
  Frame().meta->pdaf.ltmStaticClut = staticClut ? 1 : 0;
  clr->GOC2GainsSet(l.goc2Gain, l.goc2Gain, l.goc2Gain);
  l.follower = follower ? 1 : 0;
  if (l.freezeCountdown != 0 && !StillFlowFrame(*d)) {
    --l.freezeCountdown;
  }
  return 0;
}

void CAlgoControlWexa::LtmCaptureFreeze(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                                        const sMetaData& m) {
  constexpr uint8_t kCaptureFrame = 6;
  constexpr uint32_t kFreezeFrames = 2;
  constexpr uint64_t kUnfrozenChannel = 2;
  uint32_t locked = 0;
  static_cast<void>(Frame().hostMetaSections.Read(
      kHostMetaExposure, offsetof(sCIspMetaDataSharedAE, aeLocked), &locked, sizeof locked));
  if (!StillFlowFrame(d) || m.algoControl.captureState != kCaptureFrame || locked != 0 ||
      w.bayer.ltm.sync == 0 || d.channel == kUnfrozenChannel || w.backEnd.throttledStats == 0) {
    return;
  }
  for (uint64_t channel = 0; channel < ChannelCountGet(); ++channel) {
    if (sAlgoControlWexaCh* other = WexaChannelGet(channel); other != nullptr) {
      other->bayer.ltm.freezeCountdown = kFreezeFrames;
    }
  }
}

void CAlgoControlWexa::LtmCaptureHold(sAlgoControlChDescr& d, const sMetaData& m) {
  constexpr uint8_t kCaptureStarts = 2;
  constexpr uint8_t kCaptureEnds = 1;
  vrm::CBuffer*& held = d.generationHeld[kWexaHeldLtmCapture];
  const uint8_t state = m.algoControl.captureState;
  const bool request = m.algoControl.captureHold != 0;
  if (request && state == kCaptureStarts && m.backEnd.captureMark != 0 && held == nullptr) {
    // Only curves that exist can be held: without them nothing is held, and nothing given back.
    if (d.ltmLatest != nullptr) {
      d.ltmLatest->Retain();
      held = d.ltmLatest;
    }
  } else if (!request && state == kCaptureEnds && held != nullptr) {
    if (d.ltmLatest != nullptr) {
      d.ltmLatest->Release();
    }
    d.ltmLatest = std::exchange(held, nullptr);
  }
}

vrm::CBuffer* CAlgoControlWexa::LtmBufferChoose(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                                const sWexaBayerInputs& in, const sMetaData& m,
                                                bool previous) const {
  vrm::CBuffer* buffer = nullptr;
  if (in.flowKind == kAlgoControlFlowOwnParameters) {
    buffer = LtmOwnCurves(m);
  } else {
    // The previous curves when the exposure prefers them, but for channel 2 and on board 174.
    // (The frame level that would let channel 2 take them is reported by no stage, so channel 2
    // always keeps the latest.)
    buffer = previous && d.channel != kLtmFrameLevelChannel && BoardIdentityGet().board != kLtmBoard
                 ? d.ltmOlder
                 : d.ltmLatest;
    if (w.backEnd.throttledStats != 0 && m.backEnd.captureMark == 0) {
      buffer = LtmMasterCurves(w.bayer.ltm, in);
    }
  }
  // Past its second pass, a multi-pass capture of mode 2 takes the curves of its gathering pass.
  if (d.mpOnGoing != 0 && d.mpMode == 2 && d.passId > 2) {
    buffer = d.heldLtmBuf;
  }
  // A frame that asks for a replay takes the replayed curves.
  const bool replay =
      Frame().extra != nullptr && (Frame().extra->flags & extra_info_flags::kLtm) != 0;
  w.bayer.ltmReplay = replay ? 1 : 0;
  if (replay) {
    buffer = d.generationHeld[kWexaHeldLtmReplay];
  }
  return buffer;
}

vrm::CBuffer* CAlgoControlWexa::LtmMasterCurves(const sWexaLtmState& l,
                                                const sWexaBayerInputs& in) const {
  const sAlgoControlChDescr* md = masterKnown_ != 0 ? DescriptorGet(masterChannel_) : nullptr;
  const sAlgoControlWexaCh* mw = masterKnown_ != 0 ? WexaChannelGet(masterChannel_) : nullptr;
  if (md == nullptr || mw == nullptr) {
    return nullptr;
  }
  if (in.flowKind != kAlgoControlFlowStill) {
    return l.master != 0 ? md->ltmLatest : nullptr;
  }
  if (l.masterStill == 0) {
    return nullptr;
  }
  if (md->mpMode == 2) {
    return md->heldLtmBuf;
  }
  return mw->bayer.ltm.stillCurves != nullptr ? mw->bayer.ltm.stillCurves : md->ltmLatest;
}

bool CAlgoControlWexa::LtmReplayedCurvesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                                const sWexaBayerInputs& in) {
  if (in.inputKind != kMetaFrameKindReprocess) {
    return false;
  }
  const CHostMetaBuffer& host = Frame().hostMetaSections;
  const auto* stored = host.SectionAs<sCIspMetaDataSharedLtmStatistics>(kHostMetaLtmStatistics);
  if (stored == nullptr || stored->valid == 0) {
    return false;
  }
  // The first pass stored its rows as one block of its line length each, or packed, each row its
  // grid's curves. Rows past the section's room are not there.
  const bool wide = stored->cellBytes == kLtmCcmBlockEntries;
  const size_t rowBytes = stored->configuration != 0
                              ? size_t{stored->lineLength}
                              : size_t{stored->gridWidth} * stored->cellBytes * sizeof(uint16_t);
  const size_t rows =
      rowBytes != 0 ? std::min<size_t>(stored->gridHeight, sizeof(stored->grid) / rowBytes) : 0;
  if (rows == 0) {
    return false;
  }
  vrm::CBuffer* replayed = LtmAuxCopy(stored->grid, rowBytes * rows, d.channel, "replayed");
  if (replayed == nullptr) {
    return false;
  }
  if (vrm::CBuffer* earlier = std::exchange(d.generationHeld[kWexaHeldLtmReplay], replayed)) {
    earlier->Release();
  }

  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  clr->LTCEnable(true);
  clr->LTMPinWhiteEnable(false);
  clr->LTMwMixLUTEnable(true);
  clr->LTMCCMEnable(wide);
  if (const auto* grid = host.SectionAs<sCIspMetaDataSharedLtmGrid>(kHostMetaLtmGrid)) {
    clr->LTMRegionSet(grid->regionLeft, grid->regionTop, grid->regionRight, grid->regionBottom);
    clr->LTMGridConfig(static_cast<int32_t>(grid->gridStartX),
                       static_cast<int32_t>(grid->gridStartY), grid->blockWidth, grid->blockHeight);
  }
  if (w.regConfig != nullptr) {
    uint16_t gtc[kCurveEntries];
    std::memcpy(gtc, stored->toneCurve, sizeof(gtc));
    w.regConfig->AccessTable(kGtcTable, gtc, kCurveEntries, 0, 0, 1);
  }
  sWexaLtmState& l = w.bayer.ltm;
  l.inUse = replayed;
  l.curveStride = static_cast<uint32_t>(rowBytes);
  l.curveRows = static_cast<uint32_t>(rows);
  l.ltcOn = 1;
  w.dma[bayer_dma::kLtmCurves] = 1;
  return true;
}

void CAlgoControlWexa::LtmScalesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool stats,
                                        float yScale, float ratio) {
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  sWexaLtmState& l = w.bayer.ltm;
  const bool staticClut = l.staticClut != 0;
  l.yScale = yScale;
  LtmLumaProgram(d, w, yScale, staticClut);
  if (stats) {
    // The static colour table keeps fixed global-histogram scales; without it they follow the
    // exposure ratio, the luma's also the exposure against the reference.
    const float scale = 2048.0f / yScale;
    clr->LocalHistogramOffsetScaleSet(0, base::SaturatingCast<uint32_t>(scale));
    static constexpr uint16_t kOffsets[4] = {0, 0, 0, 0};
    static constexpr uint16_t kStaticScales[4] = {512, 512, 512, 256};
    const uint16_t colour = base::SaturatingCast<uint16_t>(ratio * 256.0f);
    const uint16_t ratioScales[4] = {colour, colour, colour,
                                     base::SaturatingCast<uint16_t>(ratio / yScale * 256.0f)};
    clr->GlobalHistogramOffsetScaleSet(kOffsets, staticClut ? kStaticScales : ratioScales);
  }

  // The output scale is the frame's exposure ratio over the one that the curves in use were made
  // for; before any curves, and while a freeze counts down, every stage keeps its neutral gain.
  float outScale = 1.0f;
  if (l.freezeCountdown != 0) {
    outScale = 1.0f;
  } else if (l.frozen != 0 || (l.flags & kLtmFlagTunedScale) != 0) {
    outScale = (l.tunedOutScale > 0.0f ? l.tunedOutScale : 1.0f) * yScale;
  } else if (l.storedRatio > 0.0f) {
    outScale = ratio / l.storedRatio;
  }
  if (outScale >= kOutScaleLimit) {
    VRM_LOG_WARNING("%s: outScaler %.3f is higher than %.3f\n", Name(),
                    static_cast<double>(outScale), static_cast<double>(kOutScaleLimit));
    outScale = kOutScaleHeld;
  }
  l.prevRatio = ratio;
  const sLtmOutputGains gains = LtmOutputGainsSplit(outScale);
  clr->GOC2Bypass(true);
  clr->LTMHorzFiltEnable(false);
  if (gains.linearFilter) {
    clr->LTMLinFiltCoeffSet(gains.linearGain, gains.linearGain, gains.linearGain);
    clr->LTMHorzFiltEnable(true);
  }
  if (gains.goc2) {
    clr->GOC2Bypass(false);
  }
  l.linearGain = gains.linearGain;
  l.secondStageGain = gains.secondStageGain;
  l.goc2Gain = gains.goc2Gain;
  l.combinedScale = gains.combined;
}

uint64_t CAlgoControlWexa::LtmExposureProduct(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                              const sMetaData& m) {
  sWexaLtmState& l = w.bayer.ltm;
  uint64_t product = CLTMDrvLTM52::computeExposureIndex(&m);
  // A paired slave's product is the master's, scaled by the slave's exposure over the master's.
  if (const sAlgoControlWexaCh* mw = masterKnown_ != 0 && masterChannel_ != d.channel
                                         ? WexaChannelGet(masterChannel_)
                                         : nullptr;
      l.pairedExposure != 0 && mw != nullptr && mw->bayer.ltm.exposureTimeUs != 0) {
    const double scaled = static_cast<double>(mw->bayer.ltm.product) * m.ae.exposureTimeUs /
                          mw->bayer.ltm.exposureTimeUs;
    product = base::ClampedCast<uint64_t>(scaled, 0, UINT64_MAX, 0);
  }
  l.product = product;
  l.exposureTimeUs = m.ae.exposureTimeUs;
  return product;
}

float CAlgoControlWexa::LtmBufferExposure(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                          sLTMMetaDataBuffer& ltm, vrm::CBuffer* buffer,
                                          const vrm::CBuffer* lastInUse, uint64_t product) {
  sWexaLtmState& l = w.bayer.ltm;
  // The buffer's scale moves at most by the step limits from the stored one; but for a frozen
  // channel, the buffer's scale, ratio and exposure become the stored ones.
  float scale = ltm.curveGain;
  if (l.lastScale > 0.0f) {
    scale = std::clamp(scale, kLtmScaleFall * l.lastScale, kLtmScaleRise * l.lastScale);
  }
  if (l.frozen == 0) {
    l.lastScale = scale;
    if (LtmBufferRatio(ltm) > 0.0f) {
      l.storedRatio = LtmBufferRatio(ltm);
    }
    if (ltm.exposureIndex != 0) {
      l.reference = ltm.exposureIndex;
      l.referenceSet = 1;
    }
  }
  // The exposure of the curves against the frame's; a product of 0 on either side scales nothing.
  float yScale = ltm.exposureIndex != 0 && product != 0
                     ? static_cast<float>(static_cast<double>(ltm.exposureIndex) / product)
                     : 1.0f;
  const bool resampled =
      d.channel == kLtmFrameLevelChannel || BoardIdentityGet().board == kLtmBoard;
  if (yScale < 1.0f && resampled && !StillFlowFrame(d) && d.params.ltmFreeze == 0 &&
      buffer != lastInUse) {
    // Curves of a darker exposure than the frame's are made to fit it once, in the buffer.
    LtmCurvesResample(ltm, yScale);
    ltm.exposureIndex = product;
    ltm.curveGain *= yScale;
    buffer->WriteBack();
    return 1.0f;
  }
  return LtmYScaleHeld(yScale);
}

namespace {

/// Moves a 16.16 grid origin by `offset` pixels of a grid of `block`-pixel cells; false when the
/// origin is then at or before the edge, or there is no cell size to express it in.
bool GridOriginMove(int32_t* start, uint32_t block, int64_t offset) {
  if (block == 0) {
    return false;
  }
  const int64_t pixels = ((int64_t{*start} * block) >> 16) - offset;
  const int64_t moved = pixels * 65536 / block;
  *start = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
  return moved > 0;
}

}  // namespace

void CAlgoControlWexa::AdjustMasterStillLTMSizeAndGrid(uint64_t channel, sMetaData*,
                                                       sBTRect* crop) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || crop == nullptr) {
    return;
  }
  sAlgoControlImageSize& s = d->size;
  const bool x = GridOriginMove(&s.ltmGridStart[0], s.ltmBlockSize.width, crop->x);
  const bool y = GridOriginMove(&s.ltmGridStart[1], s.ltmBlockSize.height, crop->y);
  crop->x = 0;
  crop->y = 0;
  if (!x || !y) {
    w->bayer.ltm.invalidGeometry = 1;
  }
}

void CAlgoControlWexa::AdjustSlavePreviewLTMSizeAndGrid(uint64_t channel, sMetaData*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return;
  }
  sWexaLtmState& l = w->bayer.ltm;
  sLtmCandidate& c = d->size.slaveLtmCandidate;
  if (c.width <= l.window[0] && c.height <= l.window[1]) {
    return;
  }
  l.window[0] = c.width;
  l.window[1] = c.height;
  const bool x = GridOriginMove(&c.startX, c.blockWidth, l.windowOffset[0]);
  const bool y = GridOriginMove(&c.startY, c.blockHeight, l.windowOffset[1]);
  l.windowOffset[0] = 0;
  l.windowOffset[1] = 0;
  if (!x || !y) {
    l.invalidGeometry = 1;
  }
}

void CAlgoControlWexa::ComputeSlaveStillLTMSizeGridInfo(uint64_t master, uint64_t slave,
                                                        sMetaData* m, sBTRect* rect,
                                                        uint16_t* blockWidth, uint16_t* blockHeight,
                                                        int32_t* startX, int32_t* startY) {
  const sAlgoControlChDescr* md = DescriptorGet(master);
  const sAlgoControlChDescr* sd = DescriptorGet(slave);
  sAlgoControlWexaCh* sw = WexaChannelGet(slave);
  if (md == nullptr || sd == nullptr || sw == nullptr || m == nullptr || rect == nullptr ||
      blockWidth == nullptr || blockHeight == nullptr || startX == nullptr || startY == nullptr) {
    return;
  }
  sWexaLtmState& l = sw->bayer.ltm;
  // The slave's zoom against the master's, from the frame's four zoom factors.
  const float* z = m->exposure.fovScale;
  float b;
  if (master == 1) {
    b = slave == 0 ? z[0] : z[0] * z[2];
  } else if (master > 1) {
    b = slave == 0 ? z[3] : z[3] * z[1];
  } else {
    b = slave == 1 ? z[1] : z[2];
  }
  l.masterStill = 1;

  const sAlgoControlImageSize& ms = md->size;
  const sBTRect& fscl = md->params.fsclCrop;
  const uint32_t binning = sd->sbsActive != 0 ? 2 : 1;
  const uint32_t shift = binning == 2 ? 1 : 0;
  struct sAxis {
    float masterSize, slaveSize, masterStart, crop;
    uint32_t windowStart, windowSize;
    float projectedStart = 0, projectedWindow = 0;
  };
  sAxis axes[2] = {
      {static_cast<float>(ms.inputFrameSize.width),
       static_cast<float>(sd->size.inputFrameSize.width),
       static_cast<float>(ms.inputRect.x + ms.rawCrop.x + fscl.x), static_cast<float>(fscl.width),
       rect->x, rect->width},
      {static_cast<float>(ms.inputFrameSize.height),
       static_cast<float>(sd->size.inputFrameSize.height),
       static_cast<float>(ms.inputRect.y + ms.rawCrop.y + fscl.y), static_cast<float>(fscl.height),
       rect->y, rect->height},
  };
  // Without a zoom or a master size there is nothing to project: the geometry is invalid.
  if (!(b > 0.0f) || !std::isfinite(b) || axes[0].masterSize == 0 || axes[1].masterSize == 0) {
    l.invalidGeometry = 1;
    return;
  }
  for (sAxis& a : axes) {
    const float start = a.masterStart / a.masterSize;
    a.projectedStart = a.slaveSize * (start - (1.0f - b) / 2.0f) / b / binning;
    a.projectedWindow = a.crop / a.masterSize / b * a.slaveSize / binning;
  }
  // The master's own start is the grid's origin only where the boards place the master's grid
  // in its frame.
  const uint32_t board = BoardIdentityGet().board;
  const bool originFromMaster = master == 2 && (board == 7 || board == 8 || board == 16);
  const sLtmBlockGrid grid = CLTMComputeLTM52::GetLTMBlockSize(
      fscl.width / binning, fscl.height / binning,
      originFromMaster ? static_cast<int>(axes[0].masterStart / binning) : 0,
      originFromMaster ? static_cast<int>(axes[1].masterStart / binning) : 0);
  const float rescale[2] = {axes[0].slaveSize / axes[0].masterSize / b,
                            axes[1].slaveSize / axes[1].masterSize / b};
  const uint32_t blocks[2] = {
      base::ClampedCast<uint32_t>(static_cast<float>(grid.blockWidth) * rescale[0], 0, 0xFFFF, 0),
      base::ClampedCast<uint32_t>(static_cast<float>(grid.blockHeight) * rescale[1], 0, 0xFFFF, 0)};
  if (blocks[0] == 0 || blocks[1] == 0) {
    l.invalidGeometry = 1;
    return;
  }
  int32_t* origins[2] = {startX, startY};
  *startX = grid.startPhaseX;
  *startY = grid.startPhaseY;
  int64_t outStart[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const sAxis& a = axes[i];
    const int64_t projected = static_cast<int64_t>(a.projectedStart);
    if (static_cast<float>(a.windowSize >> shift) < a.projectedWindow) {
      // A window narrower than the projection: it starts at 0 and the grid moves into it.
      const int64_t moved =
          *origins[i] + ((int64_t{a.windowStart >> shift} - projected) * 65536) / blocks[i];
      *origins[i] = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    } else {
      outStart[i] = std::max<int64_t>(projected - a.windowStart, 0);
    }
  }
  *rect = {0, 0, rect->width >> shift, rect->height >> shift};
  *blockWidth = static_cast<uint16_t>(blocks[0]);
  *blockHeight = static_cast<uint16_t>(blocks[1]);
  const bool x = GridOriginMove(startX, blocks[0], outStart[0]);
  const bool y = GridOriginMove(startY, blocks[1], outStart[1]);
  if (!x || !y) {
    l.invalidGeometry = 1;
  }
}

}  // namespace irisk

// The detection side paths of a frame: the face detector's pre-processor, the phase-detection
// engine's input (BES scaler 0 or the vision pipe, with its resizer) and the generic raw resize
// into the vision pipe, and the dense-phase-map outputs. The flags they leave decide the
// destination bits of the frame.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/vision_resize_frame.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;
using namespace wexa_dma;

// On this channel a second BES scaler output that is small enough makes the phase-detection engine
// read the full scaler source instead of a quarter-size picture.
constexpr uint64_t kUltraWideChannel = 4;
constexpr uint16_t kFixedWidth = 1104;
constexpr uint16_t kFixedHeight = 1312;
/// Beyond this width the vision pipe halves its input once more.
constexpr uint32_t kWideInput = 4096;

// Missing metadata counts as unmarked here and as not forbidden in the next helper, so a frame
// without it takes the ordinary path.
bool CaptureMarked(const sMetaData* m) { return m != nullptr && m->backEnd.captureMark != 0; }
bool PdeForbidden(const sMetaData* m) { return m != nullptr && m->backEnd.pdeForbid != 0; }

/// The boards whose channel 0 takes the 672-pixel vision target.
bool Board672(uint32_t board) {
  static constexpr uint32_t kBoards[] = {162, 164, 172, 173, 175, 194, 195};
  return std::find(std::begin(kBoards), std::end(kBoards), board) != std::end(kBoards);
}

}  // namespace

// Returns -1 when the channel cannot be resolved and 0 in every other case, including when the
// detector is left idle. Whether it was really programmed for this frame is told by fd.ran.
int CAlgoControlWexa::FDSetup(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  sWexaFdState& fd = ch->backEnd.fd;
  sMetaData* m = frame_.meta;
  // The results are cleared before the early returns, so a frame that leaves the detector idle
  // does not carry the map layout of an earlier one.
  fd.ran = 0;
  std::memset(fd.mapSizes, 0, sizeof(fd.mapSizes));
  std::memset(fd.mapOffsets, 0, sizeof(fd.mapOffsets));
  std::memset(fd.mapStrides, 0, sizeof(fd.mapStrides));
  std::memset(fd.mapFlags, 0, sizeof(fd.mapFlags));
  CISPLOSTRADrv* drv = d->fdDrv;
  if (drv == nullptr || m == nullptr) {
    return 0;
  }
  const bool skip =
      Frame().flowKind == kAlgoControlFlowStill || m->fd.skip[0] != 0 || m->fd.skip[1] != 0;
  // The sizes are worked out before the checks for a disabled, suspended or skipped detector, so
  // preOut, mapDims and preMapSize follow the metadata even while it is idle. Without a crop they
  // keep their earlier values.
  if (m->fd.cropPresent != 0) {
    const bool binned = d->params.fdHalfWidth != 0;
    const uint16_t width = binned ? m->fd.detectionWidth / 2 : m->fd.detectionWidth;
    sBTRect crop = {m->fd.crop[0], m->fd.crop[1], m->fd.crop[2], m->fd.crop[3]};
    if (binned) {
      // Binning halves the horizontal axis alone, and both results are forced even. A crop with x
      // 102 and width 1002 becomes x 50 (51 rounded down) and width 500 (250 * 2).
      crop.x = (crop.x / 2) & ~1u;
      crop.width = (crop.width / 4) * 2;
    }
    drv->SetInputPictureSize(width, m->fd.detectionHeight, crop);
    const uint16_t w = m->fd.preOutputWidth;
    const uint16_t h = m->fd.preOutputHeight;
    // The mask drops bit 15 so that the doubled value fits 16 bits: 0x7FFF gives 0xFFFE. An output
    // of 640x480 passes 1280 and 960. The pointers receive the sizes compared with fd.expected
    // further down.
    drv->SetPREOutputSize(w, h, static_cast<uint16_t>(2 * (w & 0x7FFF)),
                          static_cast<uint16_t>(2 * (h & 0x7FFF)), &fd.preOut[0], &fd.preOut[1],
                          &fd.mapDims[0], &fd.mapDims[1]);
    fd.preMapSize = drv->GetPREMapSize();
  }
  if (d->FD == 0 || fdSuspended_ != 0 || skip) {
    return 0;
  }
  if (d->fdConfigValid != 0) {
    // The expected size is latched once per parameter id. If the metadata later asks for another
    // size under the same id, the old expectation stands and the comparison below leaves the
    // detector idle.
    if (fd.paramId != fd.paramIdApplied) {
      fd.expected[0] = m->fd.preOutputWidth;
      fd.expected[1] = m->fd.preOutputHeight;
      fd.paramIdApplied = fd.paramId;
    }
    drv->ConfigPREAXIGenCache(2);
    drv->PREInit(d->fdConfig);
    drv->SetCoefK(fd.coefK);
  }
  if (fd.expected[0] != fd.preOut[0] || fd.expected[1] != fd.preOut[1]) {
    return 0;
  }
  drv->ComputePREMapsInfo(fd.mapSizes, fd.mapOffsets, fd.mapStrides, fd.mapFlags);
  drv->ConfigInputPictureSize();
  drv->ConfigPREOutputSize();
  drv->SetInputPictureFormat(eFDInputFormat{fd.inputFormat});
  // Set after the last driver call, so a non-zero value means that the whole sequence above was
  // carried out.
  fd.ran = 1;
  for (unsigned i = 0; i < kWexaFdMaps; ++i) {
    m->fdMaps.mapSize[i] = fd.mapSizes[i];
    ch->furtherDma[i] = fd.mapFlags[i] ? 1 : 0;
  }
  m->fdResult.preMapSize = fd.preMapSize;
  m->fdResult.parameterId = fd.paramId;
  m->fdPreOut.stored[0] = fd.stored[0];
  m->fdPreOut.stored[1] = fd.stored[1];
  m->fdPreOut.preOutWidth = fd.preOut[0];
  m->fdPreOut.preOutHeight = fd.preOut[1];
  m->fdPreOut.mapWidth = fd.mapDims[0];
  m->fdPreOut.mapHeight = fd.mapDims[1];
  return 0;
}

// A raw resize replaces the rest of the function. Otherwise the channel's target size is chosen
// first, because the choice of the engine's input depends on its width, and the result then goes
// to PDESetup and the window service.
int CAlgoControlWexa::VisionSetup(uint64_t channel, sEntry* entry) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  sWexaPdeState& pde = ch->backEnd.pde;
  const sMetaData* m = Frame().meta;
  // This flag selects the input size and the pipe 0 configuration, while the enable switch below
  // is picked by the frame's flow kind. The two are separate conditions.
  const bool still = d->stillFrame != 0;

  // The raw resize, or its fixed format.
  if (d->rawResize != 0) {
    const sBTRect& crop = d->size.frameCrop;
    CISPVisionStatsDrv* vis = ch->visStatsDrv;
    // The crop must match exactly; any other size, or a missing driver or metadata, falls through
    // to the computed resize.
    if (pde.fixedFormat == 1 && crop.width == kFixedWidth && crop.height == kFixedHeight &&
        vis != nullptr && m != nullptr) {
      sVisionDrvIOConfig input = VisionInputRecordOf(*m);
      input.width = kFixedWidth;
      input.height = kFixedHeight;
      vis->InputConfig(&input);
      vis->PDPEnable(false);
      vis->GlobalLutConfig(false);
      vis->VNFEnable(false);
      vis->MMSEnable(false);
      vis->PreProcessingConfig(eVisionDrvPreInputPixType{2}, eVisionDrvPreDownSize{2}, false);
      vis->PreProcessingLumaCoeffSet(0, 0, 0);
      vis->PreProcessingScaleFactorSet(2, 2);
      if (CISPVisionResDrv* res = BackEnd::Pipe0Resizer(*ch)) {
        res->Enable(true);
        res->SetResMode(CISPVisionResDrv::_eVisionResMode{0}, CISPVisionResDrv::_eVisionResMode{0});
        // The source is the fixed crop divided by four: 1104 / 4 = 276 and 1312 / 4 = 328.
        // Vertically, 328 / 256 gives the scale of 1.28125 used below.
        res->SetSrcSize(276, 328);
        // A scale of 1.28125 and its inverse, in 16.16.
        res->SetupRes(0u, 0u, 83968u, 83968u, 51150u, 51150u, 216u, 256u);
      }
      ch->dma[kVisionPipe0] = 1;
      pde.pdeFlag = 1;
      pde.dpmFlag = 0;
      ch->dma[kVisionPipe1] = 0;
      pde.target[0] = 216;
      pde.target[1] = 256;
      return 0;
    }
    return VisionRawResize(channel, entry);
  }

  // The targets.
  const bool marked = CaptureMarked(m);
  // Channels other than 0 and 2 keep the target already stored, and normalFrame is written for
  // channel 0 alone.
  if (channel == 2) {
    d->visionOutW = 640;
    d->visionOutH = 480;
    d->visionOutHWide = 360;
  } else if (channel == 0) {
    if (marked) {
      d->visionOutW = 1152;
      d->visionOutH = 864;
      d->visionOutHWide = 648;
    } else if (Board672(BoardIdentityGet().board)) {
      d->visionOutW = 672;
      d->visionOutH = 480;
      d->visionOutHWide = 360;
    } else {
      d->visionOutW = 640;
      d->visionOutH = 512;
      d->visionOutHWide = 400;
    }
    pde.normalFrame = marked ? 0 : 1;
  }

  // The PDE's input.
  const uint8_t enable =
      Frame().flowKind == kAlgoControlFlowStill ? d->pdeEnStill : d->pdeEnPreview;
  uint32_t width = 0;
  uint32_t height = 0;
  // Starts from the stored normal-frame flag, so an unmarked frame on channel 0 reads the scaler
  // at any input width unless the still branch overrides it. With the engine disabled or
  // forbidden, the size stays 0x0 and this value is used as it is.
  bool fromBes = pde.normalFrame != 0;
  const uint32_t target = d->visionOutW;
  if (enable != 0 && !PdeForbidden(m)) {
    if (still) {
      width = d->params.fdInW;
      height = d->params.fdInH;
      fromBes = false;
    } else if (d->bes[0].outEn != 0) {
      width = d->bes[0].outW;
      height = d->bes[0].outH + d->params.outExtraLines[0];
      // The scaler is chosen while its picture is at most four times the target width. For a
      // target of 640, a width of 2560 qualifies, and 2562 does so only if the flag was already
      // set.
      fromBes = fromBes || target * 4 >= width;
    } else if (d->bes[1].outEn != 0) {
      const sBTRect& r = d->bes[1].scalerCrop;
      width = r.width / 4;
      height = r.height / 4;
      // The size comes from the scaler's crop, but this test looks at its output width.
      const bool quarter = target * 4 >= d->bes[1].outW;
      if (channel == kUltraWideChannel) {
        if (quarter) {
          width = d->size.besSrcSize.width;
          height = d->size.besSrcSize.height;
          fromBes = false;
        }
      } else {
        fromBes = fromBes || quarter;
      }
    } else if (d->YCCEn != 0) {
      width = d->params.clrProcCrop[0].width / 4;
      height = d->params.clrProcCrop[0].height / 4;
      fromBes = fromBes || target * 4 >= d->params.clrProcCrop[0].width;
    } else {
      const sBTRect r =
          BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT,
                          d->size.frameCrop, m, still);
      width = r.width / 4;
      height = r.height / 4;
      fromBes = fromBes || target * 4 >= r.width;
    }
  }
  pde.fromBesScaler = fromBes ? 1 : 0;

  // The phase-detection engine's set-up.
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  PDESetup(channel, static_cast<uint16_t>(width), static_cast<uint16_t>(height), fromBes, *crops,
           *sizes);
  if (CProcWindowService* windows = CProcWindowService::instance;
      windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->ProcWindowSet(static_cast<uint8_t>(channel), m != nullptr ? m->frameCount : 0, crops,
                           sizes, true, 30720, 15360, eVisionPipe0Config{still ? 0u : 1u},
                           ePDEPipelineConfig{pde.fromBesScaler}, ch->multiScaleSwitch != 0,
                           d->params.dualRsclEnable != 0, true, true);
  }
  return 0;
}

// Cuts a centred crop with the target's aspect ratio, shrinks it by powers of two in the
// pre-processor and leaves the remaining ratio to the resizer. Without a driver or metadata it
// returns 0 and changes no state.
int CAlgoControlWexa::VisionRawResize(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  sWexaPdeState& pde = ch->backEnd.pde;
  CISPVisionStatsDrv* vis = ch->visStatsDrv;
  const sMetaData* m = Frame().meta;
  if (vis == nullptr || m == nullptr) {
    return 0;
  }
  const uint32_t e = d->size.frameCrop.width;
  const uint32_t dh = d->size.frameCrop.height;
  sVisionDrvIOConfig input = VisionInputRecordOf(*m);
  input.width = static_cast<uint16_t>(e);
  input.height = static_cast<uint16_t>(dh);
  vis->InputConfig(&input);
  vis->PDPEnable(false);
  vis->GlobalLutConfig(false);
  vis->VNFEnable(false);
  vis->MMSEnable(false);

  const uint32_t W = d->visionOutW;
  const uint32_t H = d->visionOutH;
  if (W == 0 || H == 0) {
    return 0;  // no target: nothing to scale to
  }
  // The smaller ratio gives the largest crop that fits on both axes. For 4000x3000 to 640x400 it
  // is min(6.25, 7.5) = 6.25, so the crop is 4000x2500, starting at x 0 and y 250.
  const float s = std::min(static_cast<float>(e) / W, static_cast<float>(dh) / H);
  const uint32_t cw = static_cast<uint32_t>(s * W) & ~1u;
  const uint32_t chh = static_cast<uint32_t>(s * H) & ~1u;
  sBTRect crop = {((e - cw) / 2) & ~1u, ((dh - chh) / 2) & ~1u, cw, chh};
  // A crop narrower than the target falls back to the ratio of the full input. The vertical axis
  // does the same below.
  float u = cw >= W ? static_cast<float>(cw) / W : static_cast<float>(e) / W;
  const bool wide = e > kWideInput;
  if (wide) {
    // The extra halving is horizontal only, so its share is taken out of the ratio before the step
    // is chosen: 8000 to 640 is 12.5, leaving 6.25.
    u /= 2;
  }
  const float v = chh >= H ? static_cast<float>(chh) / H : static_cast<float>(dh) / H;
  const bool minimum = pde.minimumStep != 0;
  // A step is a shift count: each one halves the axis, as the shifts of the source and crop below
  // show.
  const uint32_t stepH = wexa::VisionPreScaleStep(u, minimum);
  const uint32_t stepV = wexa::VisionPreScaleStep(v, minimum);
  vis->PreProcessingConfig(eVisionDrvPreInputPixType{0},
                           eVisionDrvPreDownSize{stepH != 0 || stepV != 0 ? 1u : 0u}, wide);
  vis->PreProcessingLumaCoeffSet(pde.lumaCoeffs[0], pde.lumaCoeffs[1], pde.lumaCoeffs[2]);
  // The driver takes the step less one. The guard keeps step 0 from wrapping to 255 in the 8-bit
  // cast.
  vis->PreProcessingScaleFactorSet(static_cast<uint8_t>(stepH != 0 ? stepH - 1 : 0),
                                   static_cast<uint8_t>(stepV != 0 ? stepV - 1 : 0));
  uint32_t srcW = e >> stepH;
  // Source and crop shrink together, or the crop would no longer address the same picture. An
  // 8000-wide input with a step of 1 becomes 4000 and then 2000.
  if (wide) {
    srcW >>= 1;
    crop.x >>= 1;
    crop.width >>= 1;
  }
  // The resizer reads the pre-scaled picture, so the crop is taken into it too; left in the
  // input's own coordinates it would lie outside the source and its step overflow the register.
  crop.x >>= stepH;
  crop.width >>= stepH;
  crop.y >>= stepV;
  crop.height >>= stepV;
  if (CISPVisionResDrv* res = BackEnd::Pipe0Resizer(*ch)) {
    res->Enable(true);
    res->SetResMode(CISPVisionResDrv::_eVisionResMode{1}, CISPVisionResDrv::_eVisionResMode{1});
    res->SetSrcSize(srcW, static_cast<uint16_t>(dh >> stepV));
    res->SetupRes(static_cast<float>(crop.x), static_cast<float>(crop.y),
                  static_cast<float>(crop.width), static_cast<float>(crop.height), W, H);
  }
  ch->dma[kVisionPipe0] = 1;
  pde.pdeFlag = 1;
  pde.dpmFlag = 0;
  ch->dma[kVisionPipe1] = 0;
  pde.target[0] = static_cast<uint16_t>(W);
  pde.target[1] = static_cast<uint16_t>(H);
  return 0;
}

// Switches the dense-phase-map output off unconditionally, clearing the pipe 1 DMA along with both
// state flags so that they agree.
int CAlgoControlWexa::DPMSetup(uint64_t channel, sEntry* /*entry*/) {
  sAlgoControlWexaCh* ch = WexaChannelGet(channel);
  if (ch == nullptr) {
    return -1;
  }
  ch->dma[kVisionPipe1] = 0;
  ch->backEnd.pde.dpmFlag = 0;
  ch->backEnd.pde.dpmOutput = 0;
  return 0;
}

}  // namespace irisk

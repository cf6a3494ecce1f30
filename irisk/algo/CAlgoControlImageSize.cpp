// The sizes, crops and regions of a channel's frame, decided once per frame before the raw,
// colour and back-end blocks are programmed. The results stay in the channel's descriptor for the
// later steps of the frame and for the host metadata; the blocks whose drivers the channel has are
// programmed with them.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/engine/blocks/CISPNOIProcDrv.h"
#include "irisk/engine/blocks/CISPRawProcDrv.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {

namespace {

// Gates the exchange of tone-mapping layouts between cameras: a frame on any other channel keeps
// its own layout even when it runs under multi-sensor control.
constexpr bool IsLtmChannel(uint64_t channel) {
  return channel == 0 || channel == 1 || channel == 4;
}

// Both helpers work on multiples of four. A region that must stay inside a bound has its origin
// rounded with Up4 and its end with Down4, so rounding shrinks it and never pushes it past the
// bound: 101 becomes 104 as an origin, 1083 becomes 1080 as an end.
constexpr uint32_t Down4(uint32_t v) { return v & ~3u; }
constexpr uint32_t Up4(uint32_t v) { return (v + 3) & ~3u; }

uint16_t Half(uint16_t v) { return static_cast<uint16_t>(v / 2); }

// The setters are passed as member pointers so that every region is handed over in the same form:
// two corners, not an origin and a size. The caller checks clr for null.
void ProgramRegion(CISPCLRProcDrvWexa* clr,
                   int (CISPCLRProcDrvWexa::*set)(uint32_t, uint32_t, uint32_t, uint32_t),
                   const sBTRegion& r) {
  (clr->*set)(r.x0, r.y0, r.x1, r.y1);
}

// The end corner is exclusive: x 100 with width 200 gives x1 = 300.
sBTRegion RegionOf(const sBTRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

/// The tone-mapping block layout of a region of `width` x `height` whose grid is moved by
/// (`x`, `y`): the grid's phase and block size, the thumbnails over its 8 x 6 blocks (sampled
/// every quarter block), and the local histograms over the window of 8.5 x 6.5 blocks, each
/// window one and a half blocks wide. False, and `out` unchanged, when the region is too small
/// for a block: the caller keeps the layout it had.
bool LtmLayoutOf(uint32_t width, uint32_t height, int32_t x, int32_t y, sLtmLayout* out) {
  const sLtmBlockGrid g = CLTMComputeLTM52::GetLTMBlockSize(width, height, x, y);
  // A zero block size is the only sign of a region that is too small. It is tested before the
  // first write to out, which is what lets callers rely on their old layout when the result is
  // false.
  if (g.blockWidth == 0 || g.blockHeight == 0) {
    return false;
  }
  out->startX = g.startPhaseX;
  out->startY = g.startPhaseY;
  out->blockWidth = static_cast<uint16_t>(g.blockWidth);
  out->blockHeight = static_cast<uint16_t>(g.blockHeight);
  out->thumbRegion = {g.gridStartX, g.gridStartY, g.gridEndX, g.gridEndY};
  out->localHistRegion = {g.outerStartX, g.outerStartY, g.outerEndX, g.outerEndY};
  out->localHistBlockWidth = static_cast<uint8_t>(g.statStepX);
  out->localHistBlockHeight = static_cast<uint8_t>(g.statStepY);
  out->layoutValue[0] = g.overlapWidth;
  out->layoutValue[1] = g.overlapHeight;
  out->sumShift = g.areaShift;
  return true;
}

/// Clips a region to the mapped rectangle: the origin rises to it, the end falls to its end.
void ClipRegion(sBTRegion& region, const sBTRect& mapped) {
  // Clips inward to multiples of four. A region from 0 to 1920 and a mapped rectangle at x 101,
  // 1000 wide, give x0 = 104 and x1 = 1100, the multiple of four below 1101.
  region.x0 = std::max(region.x0, Up4(mapped.x));
  region.y0 = std::max(region.y0, Up4(mapped.y));
  region.x1 = std::min(region.x1, Down4(mapped.x + mapped.width));
  region.y1 = std::min(region.y1, Down4(mapped.y + mapped.height));
}

}  // namespace

// Intersects two rectangles given as origin and size. Origins 100 and 250, both 200 wide, give x =
// 250 and width 50. Both inputs are fully read before the first write, so out may be the same
// object as a or b.
void CAlgoControl::FindCommonRect(const sBTRect& a, const sBTRect& b, sBTRect* out) {
  const uint64_t x = std::max(a.x, b.x);
  const uint64_t y = std::max(a.y, b.y);
  // The ends are summed in 64 bits, so an origin plus a size near the 32-bit limit does not wrap
  // and give a false overlap.
  const uint64_t right = std::min<uint64_t>(uint64_t{a.x} + a.width, uint64_t{b.x} + b.width);
  const uint64_t bottom = std::min<uint64_t>(uint64_t{a.y} + a.height, uint64_t{b.y} + b.height);
  // Rectangles that do not meet give an empty one rather than a wrapped size.
  out->x = static_cast<uint32_t>(x);
  out->y = static_cast<uint32_t>(y);
  out->width = right > x ? static_cast<uint32_t>(right - x) : 0;
  out->height = bottom > y ? static_cast<uint32_t>(bottom - y) : 0;
}

// Finds the control region in three steps: the normalized histogram region is scaled to the sensor
// size and limited to rect, then mapped to the front scaler's output, then made relative to the
// window and brought to at least 320 x 240. StatsRegionsSet lays the thumbnail and local-histogram
// grid over the result. The return value is 1 on every path.
int CAlgoControl::GetControlRoiForHith(const sMetaData* m, const sAlgoControlChDescr* d,
                                       sBTRect rect, sBTRect* out, bool useMsSize) {
  const sAlgoControlImageSize& s = d->size;
  CProcWindowService* windows = CProcWindowService::instance;
  const uint8_t channel = static_cast<uint8_t>(d->channel);
  sRectSize output = {};
  // Without the service, or for a channel beyond its range, output and later mapped stay zero. The
  // last step then still yields a usable region, 320 x 240 at the origin.
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->ProcWindowOutputSizeGet(channel, PROC_WINDOW_SIZE_SENSOR, &output, m->frameCount);
  }
  // The smallest fraction of the frame that the region may cover on each axis; 0 sets no minimum.
  // For sensor 0 a zoom ratio of 2 gives 0.5, while sensor 4 takes its ratio directly. A zero
  // ratio is caught before the division.
  float f = 0;
  if (d->msControlled != 0) {
    const float* zoom = d->misc.zoomRatios;
    if (m->algo.sensorIndex == 4 && (syncGroupMask_ & 1) != 0) {
      f = zoom[3];
    } else if (m->algo.sensorIndex == 0 && (syncGroupMask_ & 2) != 0) {
      f = zoom[0] != 0 ? 1.0f / zoom[0] : 0;
    }
  }
  const sCIspRectNormalized& h = m->algo.histogramRegion;
  // The metadata gives start and extent in thousandths of the frame. An extent below the minimum f
  // loses its own position and is centred: with f = 0.5, an extent of 200 and a size of 4000, it
  // begins at 1000 and ends at 3000, provided lo and hi allow it.
  auto axis = [f](uint32_t start, uint32_t extent, uint32_t size, uint32_t lo, uint32_t hi,
                  uint32_t* outStart, uint32_t* outEnd) {
    const float e = static_cast<float>(extent) / 1000.0f;
    const float a = e < f ? (1.0f - f) / 2.0f : static_cast<float>(start) / 1000.0f;
    const float begin = std::max(a * static_cast<float>(size), static_cast<float>(lo));
    // A region that starts beyond hi gets an end below its begin here. Raising the stored end to
    // the start turns that into an empty extent, so the subtractions that build sensorRoi cannot
    // wrap.
    const float end =
        std::min(begin + std::max(e, f) * static_cast<float>(size), static_cast<float>(hi));
    *outStart = base::SaturatingCast<uint32_t>(begin);
    *outEnd = std::max(*outStart, base::SaturatingCast<uint32_t>(end));
  };
  uint32_t x0, x1, y0, y1;
  axis(h.x, h.width, output.width, rect.x, rect.x + rect.width, &x0, &x1);
  axis(h.y, h.height, output.height, rect.y, rect.y + rect.height, &y0, &y1);
  const sBTRect sensorRoi = {x0, y0, x1 - x0, y1 - y0};
  sBTRect mapped = {};
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->MapAbsoluteRect(channel, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                             &sensorRoi, &mapped, m->frameCount, d->stillFrame != 0, false, false);
  }
  // The descriptor passed in is const, so the mapped region is stored through a fresh lookup of
  // the same channel. What is stored is the plain mapped region, before the window offset and the
  // minimum size are applied.
  sAlgoControlChDescr* own = DescriptorGet(d->channel);
  if (own != nullptr) {
    own->size.hithControlRoi = mapped;
  }
  // The multi-scale input bounds the region only for a still whose caller asks for it; other
  // frames are bounded by the recorded window.
  const bool ms = useMsSize && d->stillFrame != 0;
  const uint32_t refW = ms ? s.msInputSize.width : d->windowRecord.width;
  const uint32_t refH = ms ? s.msInputSize.height : d->windowRecord.height;
  // Limits the extent to the reference, then enforces the minimum. A short extent is widened about
  // its own centre: start 1000, extent 100 and least 320 give 1000 + 50 - 160 = 890. The sum is
  // signed, so a region near the edge stops at 0 instead of wrapping.
  auto fit = [](uint32_t start, uint32_t extent, uint32_t reference, uint32_t least,
                uint32_t origin, uint32_t* outStart, uint32_t* outExtent) {
    uint32_t e = std::min(extent, reference);
    if (e < least) {
      e = least;
      const int64_t s = int64_t{start} + (int64_t{extent} + 1) / 2 - least / 2;
      *outStart = static_cast<uint32_t>(std::max<int64_t>(s, 0));
    } else {
      *outStart = start >= origin ? start - origin : 0;
    }
    *outExtent = e;
  };
  fit(mapped.x, mapped.width, refW, 320, d->windowRecord.x, &out->x, &out->width);
  fit(mapped.y, mapped.height, refH, 240, d->windowRecord.y, &out->y, &out->height);
  return 1;
}

namespace {

/// The sizes that the frame's metadata gives as they stand.
void CopyMetaSizes(sAlgoControlChDescr& d, const sMetaAlgoInputs& a) {
  sAlgoControlImageSize& s = d.size;
  s.frameCrop = a.frameCrop;
  s.inputRect = a.inputRect;
  s.rawCrop = a.rawCrop;
  // Width and height arrive packed in one word, width in the low half: 0x04380780 is 1920 x 1080.
  // SetRawChainSizes replaces this size when d.fscl is 0, so this copy has to come first.
  s.fsclOutputSize = {static_cast<uint16_t>(a.frontScalerOutputSize & 0xFFFF),
                      static_cast<uint16_t>(a.frontScalerOutputSize >> 16)};
  // When the flag is clear, the first back-end output keeps the size and the extra lines it
  // already has in the descriptor.
  if (a.outputSizeFlag != 0) {
    d.bes[0].outW = a.outputWidth;
    d.bes[0].outH = a.outputHeight;
    d.params.outExtraLines[0] = 0;
  }
}

/// The frame entering the raw blocks.
sSize16 InputFrameSize(sAlgoControlChDescr& d, const sMetaAlgoInputs& a,
                       const sFrameExtraInfo& extra) {
  sAlgoControlImageSize& s = d.size;
  sSize16 in;
  // The test order sets the precedence. A reprocessed frame takes the input rectangle whatever its
  // flow kind; the alternative size serves only the other frames of flow kinds 2 and 3, and only
  // when neither of its dimensions is zero.
  if (d.reprocessFrame != 0) {
    in = {static_cast<uint16_t>(a.inputRect.width), static_cast<uint16_t>(a.inputRect.height)};
    if (s.reprocessKind == 33) {
      s.besSrcSize = {static_cast<uint16_t>(extra.width & ~3u), extra.height};
    }
  } else if ((extra.flowKind == 2 || extra.flowKind == 3) && a.altInputWidth != 0 &&
             a.altInputHeight != 0) {
    in = {static_cast<uint16_t>(a.altInputWidth), static_cast<uint16_t>(a.altInputHeight)};
  } else {
    // A still pass without a size of its own reads the frame as it was captured: an empty size
    // would have the engine read no frame at all.
    in = {static_cast<uint16_t>(a.inputRect.width), static_cast<uint16_t>(a.inputRect.height)};
  }
  s.inputFrameSize = in;
  return in;
}

/// The raw scalers, the front scaler, the raw blocks' regions and optical centres, and the
/// multi-scale input.
void SetRawChainSizes(sAlgoControlChDescr& d, const sMetaAlgoInputs& a, sSize16 in) {
  sAlgoControlImageSize& s = d.size;
  // Kept as 0 or 1 because it is used as a shift count: a shift by sbs halves a size when the mode
  // is active and leaves it alone otherwise.
  const uint32_t sbs = d.sbsActive != 0 ? 1 : 0;
  const uint32_t dualEnable = d.params.dualRsclEnable != 0 ? 1 : 0;
  // Raw scalers.
  s.rsclSrcSize = s.rsclHalfSize = in;
  // With two raw scalers each source is 64 columns wider than half the frame: a 4000-wide input
  // gives sources of 2064 columns against a half size of 2000. Height is not split.
  if (d.dualRsclActive != 0) {
    s.rsclSrcSize.width = static_cast<uint16_t>(in.width / 2 + 64);
    s.rsclHalfSize.width = static_cast<uint16_t>(in.width / 2);
  }
  // The processed width is halved by the parameter dualRsclEnable, which is a different field from
  // the dualRsclActive tested above. The two are read independently.
  s.rawProcSize = {static_cast<uint16_t>(in.width >> dualEnable), in.height};
  if (d.fscl == 0) {
    s.fsclOutputSize = s.rawProcSize;
  }
  // What the front scaler takes (its crop, or the whole processed frame) and makes of it.
  const sBTRect& fsclCrop = d.params.fsclCrop;
  // A crop counts only when both of its dimensions are set; otherwise the scaler takes the whole
  // processed frame, so its input size never mixes a crop's width with the frame's height.
  const bool fsclCropped = fsclCrop.width != 0 && fsclCrop.height != 0;
  d.fsclIn[0] = fsclCropped ? fsclCrop.width : s.rawProcSize.width;
  d.fsclIn[1] = fsclCropped ? fsclCrop.height : s.rawProcSize.height;
  d.fsclOut[0] = s.fsclOutputSize.width;
  d.fsclOut[1] = s.fsclOutputSize.height;
  // The raw blocks' regions and optical centres.
  CISPRawProcDrvWexa* raw = d.rawProcDrv;
  const uint16_t rawW = s.rawProcSize.width, rawH = s.rawProcSize.height;
  if (raw != nullptr) {
    // One block for each active raw scaler, covering that scaler's source with its extra columns.
    // The blocks after it work on the processed frame and so get rawW x rawH.
    for (uint32_t i = 0; i < (d.dualRsclActive != 0 ? 2u : 1u); ++i) {
      if (CISPGOCDrv* blc = raw->BLCGet(i)) {
        blc->RegionSet(0, 0, s.rsclSrcSize.width, s.rsclSrcSize.height);
      }
    }
    raw->RNFRegionSet(0, 0, rawW, rawH);
    raw->RNFOptCenterSet(Half(rawW), Half(rawH));
    if (CISPLSCDrv* lsc = raw->LSCGet()) {
      lsc->RegionSet(0, 0, rawW, rawH);
    }
    if (CISPGOCDrv* wbg = raw->WBGGet()) {
      wbg->RegionSet(0, 0, rawW, rawH);
    }
  }
  // A still feeds the multi-scale stage from the raw blocks' full size, a preview from the front
  // scaler's output. When sbs is set both dimensions are halved, so a 4000 x 3000 still enters as
  // 2000 x 1500.
  const sSize16 msBase = d.stillFrame != 0 ? s.rawProcSize : s.fsclOutputSize;
  s.msInputSize = {static_cast<uint16_t>(msBase.width >> sbs),
                   static_cast<uint16_t>(msBase.height >> sbs)};

  // A pyramid step of step sequence 1 scales the raw-scaler output down.
  s.rsclOutputSize = s.rawProcSize;
  if (d.multiStepActive != 0 && d.msMode == 1) {
    const uint32_t k = d.stepId;
    // Turns the step number into a scale level that climbs and then falls back: steps 1 to 4 give
    // levels 1 to 4, steps 5 to 8 give 4 down to 1. Steps 0 and 9 give level 0 and keep the full
    // size; a larger step wraps to a huge unsigned value, which the l < 16 test rejects.
    const uint32_t l = k < 5 ? k : 9 - k;
    if (l != 0 && l < 16) {
      uint32_t w = s.rawProcSize.width;
      // The first halving is rounded up to a multiple of 32, except at step 8, and the remaining
      // levels are plain shifts. A 4000-wide frame at step 2 goes 2000, 2016, 1008; at step 8 it
      // is exactly 2000.
      w = k == 8 ? w / 2 : ((w / 2 + 31) & ~31u);
      w >>= l - 1;
      uint32_t h = s.rawProcSize.height;
      // Height is halved once per level, rounding up each time, so an odd height does not lose its
      // last line: 375 becomes 188.
      for (uint32_t i = 0; i < l; ++i) {
        h = (h + 1) >> 1;
      }
      s.rsclOutputSize = {static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
      // Steps 1 to 3 pass half the scaler's output on, later steps all of it. The 1008 x 750 of
      // step 2 thus becomes 504 x 375, while step 8 keeps its size. This overrides the multi-scale
      // input derived from the frame type above.
      s.msInputSize = {static_cast<uint16_t>(k < 4 ? w >> 1 : w),
                       static_cast<uint16_t>(k <= 3 ? (h + 1) >> 1 : h)};
    }
  }

  // These calls come after the pyramid step because it may change both rsclOutputSize and
  // msInputSize. Programmed earlier, the scalers and the MBNR centre would hold the full-frame
  // values.
  if (raw != nullptr) {
    raw->DemosaicOptCenterSet(Half(rawW), Half(rawH));
    raw->CCFOptCenterSet(Half(rawW), Half(rawH));
    raw->MBNROptCenterSet(Half(s.msInputSize.width), Half(s.msInputSize.height));
    // The second path gets the same sizes as the first, and the metadata can ask for it even when
    // the two raw scalers are not active.
    const bool second = d.dualRsclActive != 0 || a.secondRawScalerPath != 0;
    for (uint32_t i = 0; i < (second ? 2u : 1u); ++i) {
      raw->SrcFrameSizeSet(s.rsclSrcSize.width, s.rsclSrcSize.height, s.rsclOutputSize.width,
                           s.rsclOutputSize.height, i);
    }
  }
  if (sbs != 0 && d.msProcDrv != nullptr) {
    d.msProcDrv->SetMsProcSrcFrame(s.msInputSize.width, s.msInputSize.height);
    d.msProcDrv->MsMBNROptCenterSet(s.msInputSize.width / 2, s.msInputSize.height / 2);
  }
}

/// The noise and colour blocks' sizes, and the back-end scaler's source.
void SetNoiseAndColourSizes(sAlgoControlChDescr& d, const sMetaData& m) {
  sAlgoControlImageSize& s = d.size;
  const uint32_t sbs = d.sbsActive != 0 ? 1 : 0;
  // Noise and colour blocks.
  s.noiSize = s.msInputSize;
  // Undoes the halving of the multi-scale input. The bit lost by that shift does not return: an
  // original height of 1501 was halved to 750 and comes back as 1500.
  s.sbmOutputSize = {static_cast<uint16_t>(s.msInputSize.width << sbs),
                     static_cast<uint16_t>(s.msInputSize.height << sbs)};
  // The comparison must run before noiSizePrev is updated below, or it could never see a change.
  // Frame 0 reports none, as there is no earlier frame to differ from.
  s.noiSizeChanged =
      (s.noiSize.width != s.noiSizePrev.width || s.noiSize.height != s.noiSizePrev.height) &&
      m.frameCount != 0;
  // Only preview sizes are remembered. A still with another size is itself reported as changed,
  // but the preview that follows it is compared with the last preview and not with the still.
  if (d.stillFrame == 0) {
    s.noiSizePrev = s.noiSize;
  }

  if (d.noiProcDrv != nullptr) {
    d.noiProcDrv->CTFRegionSet(0, 0, s.noiSize.width, s.noiSize.height);
    d.noiProcDrv->NFRegionSet(0, 0, s.noiSize.width, s.noiSize.height);
    d.noiProcDrv->SetSrcSize(s.noiSize.width, s.noiSize.height);
  }
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  if (clr != nullptr) {
    clr->IOConfigSBM(s.noiSize.width, s.noiSize.height, s.sbmOutputSize.width,
                     s.sbmOutputSize.height);
  }

  // The back-end scaler's source.
  if (d.bVIOReplay != 0) {
    const sBesOutput& o = d.bes[0].outEn != 0 ? d.bes[0] : d.bes[1];
    s.besSrcSize = {static_cast<uint16_t>(o.outW), static_cast<uint16_t>(o.outH)};
  } else {
    s.besSrcSize = s.sbmOutputSize;
  }
  if (d.besDrv != nullptr) {
    d.besDrv->SetSrcSize(s.besSrcSize.width, s.besSrcSize.height, 0);
    d.besDrv->SetSrcSize(s.besSrcSize.width, s.besSrcSize.height, 1);
  }
}

/// A camera under multi-sensor control that is not the master of the frame.
bool IsSlaveFrame(const sAlgoControlChDescr& d, const sMetaAlgoInputs& a) {
  // Both conditions are needed: a channel outside multi-sensor control is not a slave, even when
  // its masterFrame is 0.
  return d.msControlled != 0 && a.masterFrame == 0;
}

/// The thumbnail and local-histogram layout: that of the control region, whose grid starts at
/// the region's origin. False, with nothing changed, for a region too small for a block.
bool ControlLayoutSet(sAlgoControlImageSize& s, const sBTRect& control) {
  // The two regions are copied out of the layout only on success, so they stay consistent with
  // s.layout whether it was renewed or kept.
  if (LtmLayoutOf(control.width, control.height, static_cast<int32_t>(control.x),
                  static_cast<int32_t>(control.y), &s.layout)) {
    s.thumbRegion = s.layout.thumbRegion;
    s.localHistRegion = s.layout.localHistRegion;
    return true;
  }
  return false;
}

/// The colour block's statistics regions and its tone-mapping region and grid. A region too small
/// for a block leaves the thumbnail and local-histogram regions of the last layout the channel
/// had; a slave's candidate that does not fit is not used.
void ColourBlockRegionsProgram(uint64_t channel, sAlgoControlChDescr& d, const sMetaAlgoInputs& a) {
  sAlgoControlImageSize& s = d.size;
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  if (clr != nullptr) {
    // By now StillLtmLayoutSet or PreviewLtmLayoutSet must have run: one of them fills
    // histRegionProgrammed, the tone-mapping region and the grid programmed here.
    ProgramRegion(clr, &CISPCLRProcDrvWexa::HistRegionSet, s.histRegionProgrammed);
    ProgramRegion(clr, &CISPCLRProcDrvWexa::BHistRegionSet, s.bhistRegion);
    ProgramRegion(clr, &CISPCLRProcDrvWexa::ThumbnailRegionSet, s.thumbRegion);
    ProgramRegion(clr, &CISPCLRProcDrvWexa::LocalHistRegionSet, s.localHistRegion);
    ProgramRegion(clr, &CISPCLRProcDrvWexa::GlobalHistRegionSet, s.globalHistRegion);
  }
  // The flags are kept apart by frame type, index 0 for preview and 1 for still, so a rejected
  // still leaves the preview's flag as it was.
  uint8_t& valid = s.ltmFromSlaveValid[d.stillFrame != 0 ? 1 : 0];
  // Rejects a slave's region with reversed corners or one reaching outside the multi-scale input.
  // The ends are exclusive, so on a 960-wide input x1 = 960 passes and 964 clears the flag.
  if (valid != 0 && IsLtmChannel(channel) && IsSlaveFrame(d, a) &&
      (s.ltmRegion.x1 < s.ltmRegion.x0 || s.ltmRegion.y1 < s.ltmRegion.y0 ||
       s.ltmRegion.x1 > s.msInputSize.width || s.ltmRegion.y1 > s.msInputSize.height)) {
    valid = 0;
  }
  if (clr != nullptr) {
    ProgramRegion(clr, &CISPCLRProcDrvWexa::LTMRegionSet, s.ltmRegion);
    clr->LTMGridConfig(s.ltmGridStart[0], s.ltmGridStart[1], s.ltmBlockSize.width,
                       s.ltmBlockSize.height);
  }
}

/// Where a still's crop lands in its output.
void StillPlacementSet(sAlgoControlChDescr& d, const sMetaAlgoInputs& a) {
  sAlgoControlImageSize& s = d.size;
  // Cleared before the early return, so a preview frame does not carry the placement of an earlier
  // still.
  s.stillCropInSrc = {};
  s.stillOutputOrigin = s.stillOutputSize = {};
  if (d.stillFrame == 0) {
    return;
  }
  // Without a reference rectangle of its own the still shows its whole frame crop: an empty
  // reference would give it an empty place in its output, and so no picture.
  const bool referenced = s.stillReferenceRect.width != 0 && s.stillReferenceRect.height != 0;
  const sBTRect& ref = referenced ? s.stillReferenceRect : a.frameCrop;
  const sBesOutput& o = d.bes[2];
  const uint32_t canvasW = d.params.outBufW[2];
  const uint32_t canvasH = d.params.outBufH[2];
  sBTRect common;
  CAlgoControl::FindCommonRect(a.frameCrop, ref, &common);
  // The origin is relative to the frame crop. The common rectangle starts at the larger of the two
  // origins, so neither subtraction can go below zero.
  s.stillCropInSrc = {common.x - a.frameCrop.x, common.y - a.frameCrop.y, common.width,
                      common.height};
  // A canvas smaller than the picture puts it at 0 rather than at a wrapped offset.
  int64_t ox = (int64_t{canvasW} - o.outW) / 2;
  if (a.frameCrop.x > ref.x) {
    // The distance from the reference's left edge is scaled to output pixels: 200 columns into a
    // 4000-wide reference with a 2000-wide output is 100. The product is formed in 64 bits.
    ox = base::DivideOrZero<uint64_t>(uint64_t{a.frameCrop.x - ref.x} * o.outW, ref.width);
  }
  int64_t oy = (int64_t{canvasH} - o.outH) / 2;
  if (a.frameCrop.y > ref.y) {
    oy += base::DivideOrZero<uint64_t>(uint64_t{a.frameCrop.y - ref.y} * o.outH, ref.height);
  }
  // Negative offsets become 0 before the narrowing to 16 bits, and the vertical origin is made
  // even by clearing its lowest bit.
  s.stillOutputOrigin = {static_cast<uint16_t>(std::max<int64_t>(ox, 0)),
                         static_cast<uint16_t>(std::max<int64_t>(oy, 0) & ~1)};
  // The place shrinks with the share of the reference that the crop covers: 3000 of 4000 columns
  // in a 2002-wide output give 1501, cut to 1500. Width ends on a multiple of four, height on a
  // multiple of two, and the extra lines are added before that rounding.
  const uint64_t w = base::DivideOrZero<uint64_t>(uint64_t{common.width} * o.outW, ref.width);
  const uint64_t h = base::DivideOrZero<uint64_t>(uint64_t{common.height} * o.outH, ref.height) +
                     d.params.outExtraLines[2];
  s.stillOutputSize = {static_cast<uint16_t>(w & ~3u), static_cast<uint16_t>(h & ~1u)};
}

/// The colour output's crop.
void ColourOutputCropSet(sAlgoControlChDescr& d, const sMetaAlgoInputs& a) {
  sAlgoControlImageSize& s = d.size;
  // In other modes the descriptor's crop is emptied, while the entries of params.clrProcCrop are
  // left as they are.
  if (a.colourOutputMode != 2 && a.colourOutputMode != 3) {
    s.clrProcFrameCrop = {};
    return;
  }
  // Preview and still crops go to separate parameter slots, 0 and 1, so a still does not disturb
  // the preview's crop.
  if (d.stillFrame == 0) {
    s.clrProcFrameCrop = a.colourOutputCrop;
    d.params.clrProcCrop[0] = s.clrProcFrameCrop;
    return;
  }
  // A frame crop as large as the full frame lets the still's output crop stand as given. Otherwise
  // the crop is cut to the frame crop and moved to its origin: columns 500 to 1500 against a crop
  // of columns 400 to 1200 give x = 100 and width 700.
  if (a.frameCrop.width == d.misc.frameSize.width &&
      a.frameCrop.height == d.misc.frameSize.height) {
    s.clrProcFrameCrop = a.stillOutputCrop;
  } else {
    sBTRect common;
    CAlgoControl::FindCommonRect(a.stillOutputCrop, a.frameCrop, &common);
    s.clrProcFrameCrop = {common.x - a.frameCrop.x, common.y - a.frameCrop.y, common.width,
                          common.height};
  }
  d.params.clrProcCrop[1] = s.clrProcFrameCrop;
}

}  // namespace

// Derives all sizes of one frame for a channel and programs its blocks. With no descriptor,
// metadata or extra information it returns before any change, so the descriptor keeps its earlier
// sizes.
void CAlgoControl::ImageSizeSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* /*output*/,
                                  const sFrameExtraInfo* extra) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sMetaData* m = MetaOf(input);
  if (dp == nullptr || m == nullptr || extra == nullptr) {
    return;
  }
  sAlgoControlChDescr& d = *dp;
  const sMetaAlgoInputs& a = m->algo;

  // The order matters, as each step reads what the one before left in d.size: the raw chain needs
  // the metadata's scaler size, the noise and colour sizes need the multi-scale input, and the
  // statistics regions need the noise and SBM sizes.
  CopyMetaSizes(d, a);
  SetRawChainSizes(d, a, InputFrameSize(d, a, *extra));
  SetNoiseAndColourSizes(d, *m);
  sBTRect control = {};
  const bool hqRegion = StatsRegionsSet(channel, d, m, &control);
  // A still takes the still's tone-mapping layout at its final pass, or at the last step of its
  // step sequence.
  if (d.stillFrame != 0 &&
      (d.sbsActive == 0 || d.multiStepActive == 0 || d.stepId + 1 == StepCountOf(d.msMode))) {
    StillLtmLayoutSet(channel, d, m, control, hqRegion);
  } else {
    // Earlier steps of a still's sequence come here too, so this path also runs with stillFrame
    // set.
    PreviewLtmLayoutSet(channel, d, m, control, hqRegion);
  }
  ColourBlockRegionsProgram(channel, d, a);
  // ComputeSlavePreviewLTMSizeGridInfo reads this flag on the master's descriptor and refuses to
  // derive a slave's layout from a master that has not got this far.
  d.size.sizeSetupDone = 1;
  StillPlacementSet(d, a);
  ColourOutputCropSet(d, a);
}

// Starts from regions covering the whole frame and narrows them when the sensor's tuning names a
// high-quality region for the current mode. Through control it hands back the area on which the
// layout functions build the thumbnail and local-histogram grid.
bool CAlgoControl::StatsRegionsSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m,
                                   sBTRect* control) {
  sAlgoControlImageSize& s = d.size;
  const sMetaAlgoInputs& a = m->algo;
  // The histogram is measured at the noise stage's size and the B histogram at the SBM output's,
  // so their bounds differ when the frame is processed in halves.
  s.histRegion = {0, 0, Down4(s.noiSize.width), Down4(s.noiSize.height)};
  s.bhistRegion = {0, 0, Down4(s.sbmOutputSize.width), Down4(s.sbmOutputSize.height)};
  s.globalHistRegion = s.histRegion;
  sBTRect hq = {};
  bool hqRegion = false;
  CProcWindowService* windows = CProcWindowService::instance;
  if (a.sensorIndex < kAlgoControlMaxChannels && CTuningParamService::instance != nullptr) {
    CSensorTuningParam* tuning =
        CTuningParamService::instance->TuningParamsOfChannel(a.sensorIndex);
    hqRegion = tuning != nullptr && tuning->GetHighQualitySensorRawRegion(a.sensorMode, &hq) != 0;
  }
  *control = {0, 0, s.noiSize.width, s.noiSize.height};
  if (hqRegion && windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    const uint8_t ch = static_cast<uint8_t>(channel);
    sBTRect mapped = {};
    windows->MapAbsoluteRect(ch, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS, &hq,
                             &mapped, m->frameCount, d.stillFrame != 0, false, false);
    ClipRegion(s.histRegion, mapped);
    // Built from the first mapping, so it has to be set before mapped is overwritten below. A
    // mapping at x 101, 2000 wide, on a 1920-wide frame gives 104 to 1920.
    s.globalHistRegion = {Up4(mapped.x), Up4(mapped.y),
                          Down4(std::min<uint32_t>(s.noiSize.width, mapped.x + mapped.width)),
                          Down4(std::min<uint32_t>(s.noiSize.height, mapped.y + mapped.height))};
    // The region is mapped a second time because bhistRegion lies in the full scaler output, not
    // in the domain used for the two regions above.
    windows->MapAbsoluteRect(ch, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, &hq,
                             &mapped, m->frameCount, d.stillFrame != 0, false, false);
    ClipRegion(s.bhistRegion, mapped);
    // The control region is found in the sensor's domain, where the region bounds it.
    GetControlRoiForHith(m, &d, hq, &s.hithStatsRoi, true);
    *control = s.hithStatsRoi;
  } else {
    s.globalHistRegion.x0 = s.globalHistRegion.y0 = 0;
  }
  // True whenever the tuning gave a region, even if no window service could map it and control is
  // still the whole frame.
  return hqRegion;
}

// Settles a still's tone-mapping region and grid. The starting point is the whole noise frame; a
// master replaces it with its crop, a slave goes through the master's channel, and the control
// region's layout may replace the grid at the end.
void CAlgoControl::StillLtmLayoutSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m,
                                     const sBTRect& control, bool hqRegion) {
  sAlgoControlImageSize& s = d.size;
  const sMetaAlgoInputs& a = m->algo;
  const bool slaveFrame = IsSlaveFrame(d, a);
  const bool ltmChannel = IsLtmChannel(channel);
  sBTRect ltm = {0, 0, s.noiSize.width, s.noiSize.height};
  if (a.masterFrame != 0) {
    ltm = {a.inputRect.x + a.rawCrop.x, a.inputRect.y + a.rawCrop.y, a.rawCrop.width,
           a.rawCrop.height};
    // The crop is in full-frame pixels, while the blocks see halved sizes in this mode, so it is
    // halved before the grid is computed.
    if (d.sbsActive != 0) {
      ltm = {ltm.x / 2, ltm.y / 2, ltm.width / 2, ltm.height / 2};
    }
    // The grid of the crop, placed in the frame when the sensor has a high-quality region.
    const int32_t ox = hqRegion ? static_cast<int32_t>(a.frameCrop.x + ltm.x) : 0;
    const int32_t oy = hqRegion ? static_cast<int32_t>(a.frameCrop.y + ltm.y) : 0;
    sLtmLayout grid;
    // If the crop is too small for a block, the channel's previous grid start and block size
    // remain, while the region itself still follows the crop.
    if (LtmLayoutOf(ltm.width, ltm.height, ox, oy, &grid)) {
      s.ltmGridStart[0] = grid.startX;
      s.ltmGridStart[1] = grid.startY;
      s.ltmBlockSize = {grid.blockWidth, grid.blockHeight};
    }
    if ((d.msControlled != 0 && ltmChannel) || s.stillLtmAdjust != 0) {
      AdjustMasterStillLTMSizeAndGrid(channel, m, &ltm);
    }
  }
  if (slaveFrame && ltmChannel) {
    // A slave needs a known master other than itself. Without one the still flag is cleared here;
    // with one, ComputeSlaveStillLTMSizeGridInfo clears it and leaves the values passed to it
    // unchanged.
    if (masterKnown_ != 0 && masterChannel_ != channel) {
      uint16_t bw = s.ltmBlockSize.width, bh = s.ltmBlockSize.height;
      int32_t sx = s.ltmGridStart[0], sy = s.ltmGridStart[1];
      ComputeSlaveStillLTMSizeGridInfo(masterChannel_, channel, m, &ltm, &bw, &bh, &sx, &sy);
      s.ltmBlockSize = {bw, bh};
      s.ltmGridStart[0] = sx;
      s.ltmGridStart[1] = sy;
    } else {
      s.ltmFromSlaveValid[1] = 0;
    }
  }
  s.ltmRegion = RegionOf(ltm);
  ControlLayoutSet(s, control);
  // In these two modes the grid is taken from the control region's layout, so ControlLayoutSet has
  // to come first. The tone-mapping region set above is kept.
  if ((slaveFrame || channel == 2) && (d.mpMode == 3 || d.mpMode == 4)) {
    s.ltmGridStart[0] = s.layout.startX;
    s.ltmGridStart[1] = s.layout.startY;
    s.ltmBlockSize = {s.layout.blockWidth, s.layout.blockHeight};
  }
  s.histRegionProgrammed = s.histRegion;
  // Keeps the still's final sizes, grid and region together, because later frames on this channel
  // overwrite the separate fields.
  s.stillHithLayout = {
      s.noiSize, s.layout, s.ltmRegion, {s.ltmGridStart[0], s.ltmGridStart[1]}, s.ltmBlockSize};
}

void CAlgoControl::PreviewLtmLayoutSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m,
                                       const sBTRect& control, bool hqRegion) {
  sAlgoControlImageSize& s = d.size;
  const sMetaAlgoInputs& a = m->algo;
  const bool slaveFrame = IsSlaveFrame(d, a);
  const bool ltmChannel = IsLtmChannel(channel);
  sLtmCandidate& p = s.previewLtmCandidate;
  // The candidate's rectangle is reset to the whole frame each time; its grid fields are not, and
  // change only in the branch below.
  p.x = p.y = 0;
  p.width = s.noiSize.width;
  p.height = s.noiSize.height;
  // Without a high-quality region the candidate keeps the grid it had.
  if (s.noiSize.width >= 320 && s.noiSize.height >= 240 && ControlLayoutSet(s, control) &&
      hqRegion) {
    // ControlLayoutSet is evaluated before hqRegion, so on a frame of at least 320 x 240 the
    // thumbnail and local-histogram layout is renewed even without a high-quality region. On a
    // smaller frame the call is skipped.
    p.startX = s.layout.startX;
    p.startY = s.layout.startY;
    p.blockWidth = s.layout.blockWidth;
    p.blockHeight = s.layout.blockHeight;
  }
  s.histRegionProgrammed = s.histRegion;
  // Only the programmed copy loses its bottom tenth, for example 1080 lines down to 972;
  // histRegion keeps the full height.
  s.histRegionProgrammed.y1 = s.histRegion.y1 * 9 / 10;
  if (d.msControlled != 0 && ltmChannel && (a.multiSensorStats & 0xE) != 0 && a.masterFrame == 0) {
    if (masterKnown_ != 0 && masterChannel_ != channel) {
      ComputeSlavePreviewLTMSizeGridInfo(masterChannel_, channel, m);
      AdjustSlavePreviewLTMSizeAndGrid(channel, m);
    } else {
      s.ltmFromSlaveValid[0] = 0;
    }
  }
  // Here the chosen candidate becomes the region and grid that ColourBlockRegionsProgram checks
  // and programs.
  const sLtmCandidate& c = slaveFrame && ltmChannel ? s.slaveLtmCandidate : p;
  s.ltmRegion = {c.x, c.y, c.x + c.width, c.y + c.height};
  s.ltmGridStart[0] = c.startX;
  s.ltmGridStart[1] = c.startY;
  s.ltmBlockSize = {c.blockWidth, c.blockHeight};
}

void CAlgoControl::ComputeSlaveStillLTMSizeGridInfo(uint64_t /*master*/, uint64_t slave,
                                                    sMetaData* /*metadata*/, sBTRect* /*rect*/,
                                                    uint16_t* /*blockWidth*/,
                                                    uint16_t* /*blockHeight*/, int32_t* /*startX*/,
                                                    int32_t* /*startY*/) {
  // The slave's still grid is laid out by the tone-mapping filter's block layout, which this
  // image does not have: the slave keeps its own layout and the master's is not used.
  if (sAlgoControlChDescr* d = DescriptorGet(slave)) {
    d->size.ltmFromSlaveValid[1] = 0;
  }
}

// Projects the master's preview layout onto a slave: the relative fields of view say which part of
// the slave's frame the master covers, and that part, with block sizes and grid start scaled to
// match, becomes the slave's candidate.
void CAlgoControl::ComputeSlavePreviewLTMSizeGridInfo(uint64_t master, uint64_t slave,
                                                      sMetaData* m) {
  sAlgoControlChDescr* md = DescriptorGet(master);
  sAlgoControlChDescr* sd = DescriptorGet(slave);
  CProcWindowService* windows = CProcWindowService::instance;
  if (md == nullptr || sd == nullptr || m == nullptr) {
    return;
  }
  sAlgoControlImageSize& s = sd->size;
  const float* zoom = m->exposure.fovScale;
  float z;
  // Picks the scale between the two cameras. A pair that includes channel 0 has a ratio of its
  // own; any other pair is chained through channel 0 as the product of two ratios.
  if (master == 1) {
    z = slave == 0 ? zoom[0] : zoom[0] * zoom[2];
  } else if (master == 0) {
    z = slave == 1 ? zoom[1] : zoom[2];
  } else {
    z = slave == 0 ? zoom[3] : zoom[3] * zoom[1];
  }
  float forward[4][2] = {};
  float back[4][2] = {};
  // A zero scale is excluded because its inverse is needed below. When the calls are skipped both
  // arrays stay zero, the covered size comes out as 0, and the slave's flag is cleared.
  if (windows != nullptr && master < CProcWindowService::kMaxChannels &&
      slave < CProcWindowService::kMaxChannels && z != 0) {
    const auto ms = static_cast<uint8_t>(master), sl = static_cast<uint8_t>(slave);
    windows->GetRelativeFOV(sl, ms, PROC_WINDOW_CROP_FES, sd->misc.lastFrameNumber,
                            md->misc.lastFrameNumber, z, forward);
    windows->GetRelativeFOV(ms, sl, PROC_WINDOW_CROP_FES, md->misc.lastFrameNumber,
                            sd->misc.lastFrameNumber, 1.0f / z, back);
  }
  const float left = std::max(back[0][0], 0.0f), top = std::max(back[0][1], 0.0f);
  // Corner 0 is the top left, corner 1 supplies the right edge and corner 2 the bottom, all as
  // fractions of the slave's frame. Corners from 0.25 to 0.75 on a 960-wide input give x = 240 and
  // width 480.
  const float fracW = back[1][0] - back[0][0], fracH = back[2][1] - back[0][1];
  const float slaveW = s.msInputSize.width, slaveH = s.msInputSize.height;
  const uint32_t coveredW = base::SaturatingCast<uint32_t>(fracW * slaveW);
  const uint32_t coveredH = base::SaturatingCast<uint32_t>(fracH * slaveH);
  // The candidate is left untouched on this path; only the flag tells that it was not renewed.
  if (md->size.sizeSetupDone == 0 || coveredW == 0 || coveredH == 0) {
    s.ltmFromSlaveValid[0] = 0;
    return;
  }
  const sAlgoControlImageSize& ms = md->size;
  const sLtmCandidate& mc = ms.previewLtmCandidate;
  sLtmCandidate& c = s.slaveLtmCandidate;
  s.ltmFromSlaveValid[0] = 1;
  c.x = base::SaturatingCast<uint32_t>(left * slaveW);
  c.y = base::SaturatingCast<uint32_t>(top * slaveH);
  // Width and height are limited on their own, without regard to the origin. A region at 576 that
  // is 480 wide on a 960-wide input ends at 1056, and ColourBlockRegionsProgram then clears the
  // flag.
  c.width = std::min<uint32_t>(coveredW, s.msInputSize.width);
  c.height = std::min<uint32_t>(coveredH, s.msInputSize.height);
  const float ratioW = ms.fsclOutputSize.width != 0
                           ? static_cast<float>(s.fsclOutputSize.width) / ms.fsclOutputSize.width
                           : 0;
  const float ratioH = ms.fsclOutputSize.height != 0
                           ? static_cast<float>(s.fsclOutputSize.height) / ms.fsclOutputSize.height
                           : 0;
  // A block shrinks with the covered fraction and with the ratio of the two scaler outputs: equal
  // outputs, half coverage and a master block of 240 give 120.
  c.blockWidth = base::SaturatingCast<uint16_t>(ratioW * fracW * mc.blockWidth);
  c.blockHeight = base::SaturatingCast<uint16_t>(ratioH * fracH * mc.blockHeight);
  const float fwdW = forward[1][0] - forward[0][0], fwdH = forward[2][1] - forward[0][1];
  // Grid starts are fixed-point block counts with 16 fractional bits. The region's offset in
  // master blocks is added to the master's start and only whole blocks are kept: 0.25 of 960 over
  // blocks of 100 is 2.4, plus a start of 32768 (0.5) is 2.9, stored as 2 x 65536 = 131072.
  auto start = [](float wider, float origin, float size, uint16_t block, int32_t masterStart) {
    if (wider > 1.0f || block == 0) {
      return masterStart;
    }
    const float cells = origin * size / block + static_cast<float>(masterStart) / 65536.0f;
    return base::SaturatingCast<int32_t>(static_cast<float>(static_cast<int32_t>(cells)) * 65536);
  };
  // When the forward view spans more than the whole frame on an axis, the master's start is taken
  // over unchanged; each axis is decided separately.
  c.startX =
      fwdW > 1.0f ? mc.startX : start(fwdW, left, ms.msInputSize.width, mc.blockWidth, mc.startX);
  c.startY =
      fwdH > 1.0f ? mc.startY : start(fwdH, top, ms.msInputSize.height, mc.blockHeight, mc.startY);
}

}  // namespace irisk

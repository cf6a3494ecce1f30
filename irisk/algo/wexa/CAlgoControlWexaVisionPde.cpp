// The phase-detection engine's path of a frame: its input scaled by BES scaler 0, or its input
// through the vision pipe's pre-processing and resizer; the capture GDC tables that the PDE takes
// on the ultra-wide camera and on channel 0's capture frames; channel 0's distortion correction
// from its lens pair's memory table; and the PDE's geometry in the frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;
using namespace wexa_dma;

constexpr uint64_t kUltraWideChannel = 4;
constexpr float kUltraWidePdeStrength = 0.5f;
constexpr uint32_t kWarpGdcBit = 1u << 2;
constexpr uint32_t kWarpBypassBit = 1u << 13;

uint16_t U16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF)); }

void GdcWarpWord(CISPBESProcDrvWexa& bes) {
  bes.SetWarpConfig((bes.GetWarpConfig() | kWarpGdcBit) & ~kWarpBypassBit);
}

/// The lens pair whose distortion driver the PDE takes: the wide-only pair for the ultra-wide
/// camera and for channel 0's capture frames, else the tele-wide pair.
eLensPair PdeLensPair(uint64_t channel, bool marked) {
  return channel == kUltraWideChannel || (channel == 0 && marked) ? kLensPairWideOnly
                                                                  : kLensPairTeleWide;
}

/// The wide camera is lens 1 of both pairs that channel 0 takes.
constexpr unsigned kPdeLens = kDistLens1;

/// The radius-scale class of a memory table that reaches `extent` pixels on the grid that it
/// corrects: 0 for the longest radii, 3 for the shortest.
uint32_t RadiusScaleClass(uint32_t extent) {
  if (extent > 1023) {
    return extent < 2048 ? 1 : 0;
  }
  return extent >= 512 ? 2 : 3;
}

/// Reads the PDE's memory table from the lens's driver into `pde`: the dynamic one at the frame's
/// image distance, or the static one when a new one is due or none was read yet (the one held
/// serves otherwise). True when `pde` holds a table for the frame.
bool ReadPdeMemTable(CDistDrv& dist, sWexaPdeState& pde, const sMetaData* m) {
  unsigned extent = 0;
  if (pde.dynamicTable != 0) {
    const int32_t distance = m != nullptr ? m->imageDistScaled : 0;
    if (dist.GetGDCMemTable(pde.memTable.entry, kPdeLens, distance, &extent, true) != 0) {
      return false;
    }
    pde.memTableExtent = extent;
    return true;
  }
  if (dist.NewStaticGDCTable(kPdeLens) == 0 && pde.staticTableRead != 0) {
    return true;
  }
  if (dist.GetStaticGDCMemTable(pde.memTable.entry, kPdeLens, &extent) != 0) {
    return false;
  }
  // Only a table taken marks the new one as seen, so that a failed read is tried again.
  dist.StaticGDCTableDone(kPdeLens);
  pde.staticTableRead = 1;
  pde.memTableExtent = extent;
  return true;
}

}  // namespace

bool CAlgoControlWexa::PdeLensCorrection(uint64_t channel, const sBTRect& crop, uint32_t targetW,
                                         uint32_t targetH) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  CDistMultiDrv* multi = DistMultiDrvGet();
  CProcWindowService* windows = CProcWindowService::instance;
  if (d == nullptr || ch == nullptr || d->besDrv == nullptr || multi == nullptr ||
      windows == nullptr || channel >= CProcWindowService::kMaxChannels) {
    return false;
  }
  const sMetaData* m = frame_.meta;
  const bool marked = m != nullptr && m->backEnd.captureMark != 0;
  vrm::CScopedLock hold(multi->Lock());
  CDistDrv* dist = multi->PairDrvGet(PdeLensPair(channel, marked));
  if (dist == nullptr) {
    return false;
  }
  sWexaPdeState& pde = ch->backEnd.pde;
  CISPBESProcDrvWexa& bes = *d->besDrv;
  const auto c = static_cast<uint8_t>(channel);
  const uint32_t frame = m != nullptr ? m->frameCount : 0;
  sRectSize sensor = {};
  sRectSize fscl = {};
  windows->ProcWindowOutputSizeGet(c, PROC_WINDOW_SIZE_SENSOR, &sensor, frame);
  windows->ProcWindowOutputSizeGet(c, PROC_WINDOW_SIZE_FSCL_OUTPUT, &fscl, frame);
  // The optical centre on the grid of the crop that the PDE takes.
  sBTRect centre = {};
  if (m != nullptr) {
    const sBTRect at = {base::SaturatingCast<uint32_t>(std::round(m->centre2Adj[0])),
                        base::SaturatingCast<uint32_t>(std::round(m->centre2Adj[1])), 0, 0};
    centre = BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, at,
                             m, d->stillFrame != 0);
  }
  const sBTRect& fc = d->size.frameCrop;
  if ((fc.width == 0 || fc.height == 0) && !marked) {
    return false;
  }
  if (!ReadPdeMemTable(*dist, pde, m)) {
    return false;
  }
  // The table's extent, measured on the sensor, as it reaches on the front scaler's output.
  const uint32_t extent = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{pde.memTableExtent} * fscl.width, uint64_t{sensor.width}));
  const uint32_t radiusScale = bes.radScaleTambToUlve(RadiusScaleClass(extent));
  if (pde.normalFrame == 0) {
    return false;
  }
  vrm::CBuffer* buffer = BackEnd::M3BufferRenew(*this, *d, *ch, 0);
  if (buffer == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "can not get mesh buffer\n");
    ch->dma[kM3Ready] = 0;
    return false;
  }
  bes.EnableGDC(true, 0);
  uint32_t words = 0;
  bes.SetGDCM3Buffer(buffer->Data(), BackEnd::Words(buffer), &words,
                     base::SaturatingCast<int32_t>(16.0 * static_cast<int32_t>(centre.x)),
                     base::SaturatingCast<int32_t>(16.0 * static_cast<int32_t>(centre.y)),
                     static_cast<uint8_t>(radiusScale), &pde.memTable, crop, targetW, targetH);
  bes.SetupWarpConfig(0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 3, 1);
  if (words == 0) {
    BackEnd::M3BufferRelease(*d, *ch, 0);
    ch->dma[kM3Ready] = 0;
    return false;
  }
  ch->dma[kM3Ready] = 1;
  ch->backEnd.m3Size[0] = words;
  ch->backEnd.currentM3 = 0;
  return true;
}

int CAlgoControlWexa::PDESetup(uint64_t channel, sEntry* /*entry*/) {
  // The operation-table entry: the vision set-up calls the full form with the frame's input.
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr) {
    return -1;
  }
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  return PDESetup(channel, U16(d->bes[0].outW), U16(d->bes[0].outH), false, *crops, *sizes);
}

int CAlgoControlWexa::PDESetup(uint64_t channel, uint16_t width, uint16_t height,
                               bool fromBesScaler, sProcWindowRect& window, sProcWindowSize& size) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return 0;
  }
  sWexaPdeState& pde = ch->backEnd.pde;
  sMetaData* m = frame_.meta;
  const bool still = d->stillFrame != 0;
  const bool marked = m != nullptr && m->backEnd.captureMark != 0;
  CISPBESProcDrvWexa* bes = d->besDrv;
  CISPVisionStatsDrv* vis = ch->visStatsDrv;
  sProcWindowRect* crops = &window;
  sProcWindowSize* sizes = &size;

  // Steps 1 and 2: the strength and the target.
  if (channel == kUltraWideChannel) {
    pde.gdcStrength = kUltraWidePdeStrength;
  }
  uint32_t srcW = d->params.clrProcCrop[0].width;
  uint32_t srcH = d->params.clrProcCrop[0].height;
  if (d->bes[1].outEn != 0) {
    srcW = d->bes[1].outW;
    srcH = d->bes[1].outH;
  } else if (d->bes[0].outEn != 0) {
    srcW = d->bes[0].outW;
    srcH = d->bes[0].outH;
  }
  const bool wideSource = srcH != 0 && static_cast<float>(srcW) / srcH > 1.4f;
  const uint32_t targetW = d->visionOutW;
  const uint32_t targetH = wideSource ? d->visionOutHWide : d->visionOutH;

  // The path and its crop.
  const bool stillKind = Frame().flowKind == kAlgoControlFlowStill;
  uint8_t& enable = stillKind ? d->pdeEnStill : d->pdeEnPreview;
  sBTRect crop = {0, 0, width, height};
  if (fromBesScaler) {
    // With the flow kind's PDE off the vision set-up measures no input, and there is nothing to
    // refuse: the sizes are checked only for a PDE that is on.
    if (enable != 0 && (width < targetW || height < targetH)) {
      VRM_ERROR("input size %dx%d is smaller than output size %dx%d, not enable PDE\n", width,
                height, static_cast<int>(targetW), static_cast<int>(targetH));
      enable = 0;  // until the host enables it again
    }
    pde.fromBesScaler = enable;
    crop = d->bes[1].outEn != 0 ? d->bes[1].scalerCrop : d->params.clrProcCrop[0];
    pde.pdeFlag = 0;
  } else {
    if (vis != nullptr) {
      vis->SetPipe0SrcFrame(width, height);
    }
    pde.pdeFlag = enable;
    pde.fromBesScaler = 0;
    if (still) {
      crop = d->params.clrProcCrop[0];
    }
  }
  if (channel == 0 || channel == 1 || channel == kUltraWideChannel) {
    const bool scl0 = (!fromBesScaler && d->bes[0].outEn != 0) ||
                      (channel == kUltraWideChannel && d->bes[1].outEn != 0);
    crop = BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_SENSOR,
                           scl0 ? PROC_WINDOW_DOMAIN_SCL0 : PROC_WINDOW_DOMAIN_FSCL_OUTPUT,
                           d->size.frameCrop, m, still);
  }

  // Without the PDE nothing more.
  ch->dma[kVisionPipe0] = 0;
  ch->dma[kPdeFromBes] = 0;
  if (enable == 0) {
    return 0;
  }
  if (m != nullptr) {
    const sBTRect& fc = d->size.frameCrop;
    const uint16_t record[8] = {U16(crop.x), U16(crop.y), U16(crop.width), U16(crop.height),
                                U16(fc.x),   U16(fc.y),   U16(fc.width),   U16(fc.height)};
    std::memcpy(m->pde.crop, record, sizeof(m->pde.crop));
    std::memcpy(m->pde.frameCrop, record + 4, sizeof(m->pde.frameCrop));
  }

  // The capture GDC tables.
  const bool captureGdc = channel == kUltraWideChannel || (channel == 0 && marked);
  if (captureGdc && bes != nullptr) {
    const bool changed = std::memcmp(&pde.crop, &crop, sizeof(crop)) != 0 ||
                         pde.targetSize[0] != targetW || pde.targetSize[1] != targetH ||
                         pde.still != (still ? 1 : 0) || pde.tablesValid == 0;
    if (changed) {
      pde.crop = crop;
      pde.targetSize[0] = targetW;
      pde.targetSize[1] = targetH;
      pde.still = still ? 1 : 0;
      pde.tablesValid = 1;
      const sGdcCfg* cfg = channel == kUltraWideChannel ? &ch->gdcDerived : &ch->gdcBase;
      sGdcMetaInfo meta = BackEnd::DriverMetaOf(*d);
      bes->GetGDCTable(cfg, &meta, pde.corrected, pde.radius);
      ++pde.tableId;
    }
    if (m != nullptr) {
      static_assert(sizeof(m->idealRadius) == sizeof(pde.corrected));
      std::memcpy(m->idealRadius, pde.corrected, sizeof(m->idealRadius));
      std::memcpy(m->distortedRadius, pde.radius, sizeof(m->distortedRadius));
      m->pde.gdcStrength = pde.gdcStrength;
      m->pde.gdcTableId = pde.tableId;
    }
  }

  // BES scaler 0 scales the PDE's crop to the target.
  if (fromBesScaler) {
    ch->dma[kPdeFromBes] = 1;
    if (bes != nullptr) {
      bes->EnableScaler(true, 0);
      bes->SetScalerVertNumTap(8, 0);
      bes->SetScalerCropStart(crop.x, crop.y, 0);
      bes->SetOutputPictureSizeFormat(U16(crop.width), U16(crop.height), U16(targetW), U16(targetH),
                                      0, 4, 0, 0, 0, true, 0, 16, false);
      if (channel == kUltraWideChannel && BackEnd::FrameGdc(*d, *ch) && d->bes[0].outEn == 0) {
        GdcWarpWord(*bes);
        BackEnd::DestCodeSet(*ch, kDestBesMain, 28);
        UpdateGDCMetaInfo(channel, m, crop, targetW, targetH);
        return 0;
      }
      // Channel 0's PDE is corrected with its lens's memory table when one is read for a normal
      // frame, which ends the set-up; otherwise it runs without the correction.
      if (channel == 0 && PdeLensCorrection(channel, crop, targetW, targetH)) {
        return 0;
      }
      bes->EnableGDC(false, 0);
    }
    crops[PROC_WINDOW_CROP_VISION_RES] = crop;
    sizes[PROC_WINDOW_SIZE_PDE] = {targetW, targetH};
    return 0;
  }

  // The vision pipe.
  if (!still && d->bes[0].outEn == 0 && bes != nullptr) {
    sBTRect in = crop;
    if (channel == kUltraWideChannel && d->bes[1].outEn != 0) {
      in = {0, 0, d->size.besSrcSize.width, d->size.besSrcSize.height};
      BackEnd::DestCodeSet(*ch, kDestBesMain, 28);
      UpdateGDCMetaInfo(channel, m, in, width, height);
    }
    bes->EnableScaler(true, 0);
    bes->SetScalerVertNumTap(8, 0);
    bes->SetScalerCropStart(in.x, in.y, 0);
    bes->SetOutputPictureSizeFormat(U16(in.width), U16(in.height), width, height, 0, 4, 0, 0, 0,
                                    true, 0, 16, false);
    if (channel == kUltraWideChannel && BackEnd::FrameGdc(*d, *ch)) {
      GdcWarpWord(*bes);
    }
  }
  ch->dma[kVisionPipe0] = 1;
  pde.target[0] = U16(targetW);
  pde.target[1] = U16(targetH);
  uint32_t n = 0;
  uint32_t mShift = 0;
  wexa::PdePreShifts(width, height, targetW, targetH, &n, &mShift);
  crop = {crop.x >> n, crop.y >> mShift, crop.width >> n, crop.height >> mShift};
  if (vis != nullptr) {
    vis->PDPEnable(false);
    vis->PreProcessingScaleFactorSet(static_cast<uint8_t>(n), static_cast<uint8_t>(mShift));
    vis->PreProcessingConfig(eVisionDrvPreInputPixType{2},
                             eVisionDrvPreDownSize{n != 0 || mShift != 0 ? 1u : 0u}, false);
    vis->GlobalLutConfig(false);
    if (CISPVisionResDrv* res = BackEnd::Pipe0Resizer(*ch)) {
      res->Enable(true);
      res->SetResMode(CISPVisionResDrv::_eVisionResMode{1}, CISPVisionResDrv::_eVisionResMode{1});
      res->SetSrcSize(width >> n, static_cast<uint16_t>(height >> mShift));
      res->SetupRes(static_cast<float>(crop.x), static_cast<float>(crop.y),
                    static_cast<float>(crop.width), static_cast<float>(crop.height), targetW,
                    targetH);
    }
  }
  const sAlgoCtrlVisionParam param = {targetW, targetH};
  const uint32_t key = GetKeySubsampleFactor(crop, param);
  crops[PROC_WINDOW_CROP_VISION_RES] = crop;
  sizes[PROC_WINDOW_SIZE_VISION_RES] = {width, height};
  sizes[PROC_WINDOW_SIZE_PDE] = {targetW, targetH};
  sizes[PROC_WINDOW_SIZE_VISION_RAW_RESIZE] = {targetW >> key, targetH >> key};
  return 1;
}

}  // namespace irisk

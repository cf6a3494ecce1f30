// A frame's processing: which groups of block set-ups run, from the channel's input kind, the
// host's processing configuration, still or preview and the multi-pass or multi-step position,
// and then the set-ups in their fixed order, the destinations and, on the last pass or step, the
// host metadata and the processing window.
#include "base/arithmetic.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

struct sGroups {
  bool raw;
  bool bayer;
  bool demosaic;
  bool yuv;
  bool luma;
  bool backEnd;
  bool face;
};

/// The initial enables of an input kind; kinds outside 24 to 33 enable every group.
sGroups GroupsOfKind(uint32_t kind) {
  bool raw = true;
  bool demosaic = true;
  bool yuv = true;
  if (kind == 24) {
    raw = false;
  } else if (kind == 28) {
    raw = false;
    demosaic = false;
  } else if (kind >= 31 && kind <= 33) {
    raw = demosaic = yuv = false;
  }
  return {raw, raw, demosaic, yuv, yuv, true, false};
}

}  // namespace

/// A multi-pass or multi-step mode beyond the tables is taken as mode 0, and logged.
static uint32_t Bounded(const CAlgoControlWexa& self, uint32_t mode, uint32_t limit,
                        const char* what) {
  if (mode <= limit) {
    return mode;
  }
  VRM_ERROR_AT(self.DbgLevel(), "%s: %s mode %u is beyond %u, taken as 0", self.Name(), what, mode,
               limit);
  return 0;
}

int CAlgoControlWexa::ChannelProcess(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr || entry == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  FrameBegin(channel, entry);
  const sWexaFrame& f = frame_;
  const bool msRequest =
      f.extra != nullptr && (f.extra->flags & extra_info_flags::kMultiScale) != 0;
  w.stepGated = msRequest && w.multiScaleSwitch != 0 ? 1 : 0;
  sGroups g = GroupsOfKind(w.inputKind);
  MiscSetup(channel, f.frame, f.hostMeta, f.extra);
  if (f.frame == nullptr || f.meta == nullptr) {
    return 0;
  }
  const sMetaData& m = *f.meta;
  if (m.frameKind == kMetaFrameKindReprocess || m.frameKind == kMetaFrameKindReprocess2) {
    if (m.gen12.inputMode == 1 && m.gen12.visionRawResize == 4096) {
      d.rawResize = 1;
    }
    uint16_t misc = 0;
    if (f.hostMetaSections.Read(kWexaMiscSection, 0, &misc, sizeof(misc)) ==
            eHostMetaAccess::kDone &&
        misc >= 20 && misc <= 24) {
      d.camProcMode = 2;
    }
  }
  // Cut the groups.
  const bool still = d.stillFrame != 0;
  const uint32_t passMode = Bounded(*this, d.mpMode, 4, "multi-pass");
  const uint32_t pass = d.passId;
  auto allOff = [&g] { g = {false, false, false, false, false, false, false}; };
  auto configurationCut = [&](uint32_t configuration) {
    if (configuration == 2) {
      allOff();
    } else {
      const bool raw = g.raw;
      allOff();
      g.raw = raw;
    }
    w.stepGated = 0;
  };
  const bool prevMs = m.algo.previewMaster != 0;
  if (still) {
    if (d.multiPassActive != 0 && (m.gen12.multiPass & (1U << 16)) != 0 && pass == 0) {
      w.stepGated = 0;
      g.yuv = g.demosaic = g.luma = g.backEnd = g.face = false;
      g.bayer = g.raw;
    } else if (d.multiPassActive != 0 && passMode == 4) {
      w.stepGated = pass == 1 || pass == 2 ? w.stepGated : 0;
      g.face = pass != 2;
      if (pass == 2) {
        g.yuv = false;
      }
    } else if (d.multiPassActive != 0 && passMode == 3) {
      w.stepGated = pass == 1 ? w.stepGated : 0;
      if (pass == 2) {
        g.raw = g.demosaic = g.yuv = g.luma = g.backEnd = g.face = false;
      } else {
        g.face = true;
      }
    } else if (d.multiPassActive != 0 && passMode == 2) {
      if (pass == 1) {
        g.yuv = g.demosaic = g.luma = g.backEnd = g.face = false;
      } else if (pass == 2 || pass == 3) {
        g.backEnd = g.face = false;
      } else {
        g.face = true;
      }
      w.stepGated = pass == 4 ? w.stepGated : 0;
    } else if (d.multiPassActive != 0) {
      g.face = true;
    } else if (w.preservePedestal != 0) {
      g.yuv = false;
      g.face = false;
    } else if (d.camProcMode == 2 || d.camProcMode == 1) {
      configurationCut(d.camProcMode);
    } else {
      g.face = true;
    }
  } else if (w.historyFollower == 0 || prevMs) {
    if (d.camProcMode == 2 || d.camProcMode == 1) {
      configurationCut(d.camProcMode);
      w.tileGdcFrame = 0;
    } else {
      g.face = true;
    }
  } else {
    const uint32_t slave = d.misc.slaveModeThisFrame;
    if (slave == 1 || slave == 2) {
      if (slave == 2) {
        g.raw = false;
      }
      g.bayer = g.yuv = g.demosaic = false;
      w.stepGated = 0;
      w.tileGdcFrame = 0;
    } else {
      g.face = true;
    }
    g.backEnd = g.face;
    if (d.misc.msRefreshDue[0] != 0 || d.misc.msRefreshDue[1] != 0) {
      g.raw = g.bayer = g.yuv = g.luma = g.demosaic = true;
    } else {
      g.luma = g.yuv;
    }
  }
  FEStatSetup(channel, entry);
  w.feStatSetupDone = 1;
  ImageSizeSetup(channel, f.frame, f.hostMeta, f.extra);
  if (g.raw) {
    RsclCropMergeSetup(channel, entry);
    BLCSetup(channel, entry);
    PDPSetup(channel, entry);
    PDCSetup(channel, entry);
    FHSSetup(channel, entry);
  } else if (m.gen12.inputMode == 1 && (m.gen12.rawCropMergeSelect == -1 ||
                                        m.gen12.rawCropMergeSelect == 1 || m.captureKind == 13)) {
    RsclCropMergeSetup(channel, entry);
    PDPSetup(channel, entry);
  }
  if (g.bayer) {
    RNFSetup(channel, entry);
    RVFSetup(channel, entry);
    HRDSetup(channel, entry);
    LSCSetup(channel, entry);
    WBGSetup(channel, entry);
    HRSetup(channel, entry);
  }
  if (g.demosaic) {
    DemosaicSetup(channel, entry);
    FSCLSetup(channel, entry);
    MBNRSetup(channel, entry);
  }
  if (g.yuv) {
    CTFSetup(channel, entry);
    NFSetup(channel, entry);
    CCMSetup(channel, entry);
    LTMSetup(channel, entry);
    GOCSetup(channel, entry);
    LCESetup(channel, entry);
    ToneCurveSetup(channel, entry);
    ColorRangeSetup(channel, entry);
  } else if (passMode != 3 && passMode != 4 && w.preservePedestal == 0) {
    // No tone-mapping curves go with a frame whose YUV stages do not run.
    w.bayer.ltm.inUse = nullptr;
  }
  if (g.luma) {
    YSHSetup(channel, entry);
    SBMSetup(channel, entry);
  }
  if (g.backEnd) {
    w.property5139 = d.keyPointEn;
    VisionSetup(channel, entry);
    BESSetup(channel, entry);
  } else {
    w.property5139 = 0;
  }
  if (g.face) {
    FDSetup(channel, entry);
  }
  MainProcessingDestSetup(channel, entry);
  if (d.multiPassActive != 0) {
    if (passMode == 3 || passMode == 4) {
      if (pass != 1) {
        return 0;
      }
    } else if (pass + 1 != kMultiPassCounts[passMode]) {
      return 0;
    }
  }
  UpdateHostMetaData(channel, f.frame, f.hostMeta, f.extra);
  UpdateProcWindow(channel, entry);
  return 0;
}

int CAlgoControlWexa::ChannelMultiStepProcess(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr || entry == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  FrameBegin(channel, entry);
  const sWexaFrame& f = frame_;
  const bool still = d.stillFrame != 0;
  w.tileGdcFrame = still ? d.tileGdc[1][0] : d.tileGdc[0][0];
  const bool msRequest =
      f.extra != nullptr && (f.extra->flags & extra_info_flags::kMultiScale) != 0;
  w.stepGated = msRequest && w.multiScaleSwitch != 0 ? 1 : 0;
  const bool stillRoute = still && d.stillFlow != nullptr;
  MiscSetup(channel, f.frame, f.hostMeta, f.extra);
  ImageSizeSetup(channel, f.frame, f.hostMeta, f.extra);
  const uint32_t mode = Bounded(*this, d.msMode, 5, "multi-step");
  const uint32_t step = d.stepId;
  const sMetaData* m = f.meta;
  // The work of the step.
  enum : unsigned { kRaw = 1, kBayer = 2, kDemosaic = 4, kYuv = 8, kLuma = 16, kVision = 32 };
  unsigned groups = 0;
  bool backEnd = false;
  bool hueInput = false;
  bool statsRow = false;
  auto hueStep = [&] {
    w.stepGated = 0;
    w.tileGdcFrame = 0;
    w.feStatSetupDone = 0;
    HueMapSetup(channel, entry);
    hueInput = true;
  };
  auto statsStep = [&] {
    FEStatSetup(channel, entry);
    w.feStatSetupDone = 1;
    statsRow = true;
  };
  if ((mode == 2 || mode == 3) && step == 0) {
    d.bGenPyramid = 0;
    hueStep();
  } else if (mode == 2 && step == 1) {
    const bool pyramidSource =
        m != nullptr && m->gen12.pyramidSource != 0 && (m->algo.previewMaster == 0);
    d.bGenPyramid =
        m != nullptr && m->gen12.pyramidByte != 0 &&
                (pyramidSource || d.bes[0].outEn != 0 || d.bes[1].outEn != 0 || d.YCCEn != 0)
            ? 1
            : 0;
    statsStep();
    groups = kRaw | kBayer | kDemosaic | kYuv | kLuma | kVision;
    backEnd = true;
  } else if (mode == 3 && step == 1) {
    d.bGenPyramid = 0;
    statsStep();
    groups = kRaw | kBayer | kDemosaic | kYuv | kLuma | kVision;
    backEnd = true;
  } else if (mode == 3 && step == 2) {
    w.stepGated = 0;
    w.tileGdcFrame = 0;
    d.bGenPyramid = 1;
    w.feStatSetupDone = 0;
    backEnd = true;
  } else if (mode == 4 && step == 0) {
    w.tileGdcFrame = 0;
    d.bGenPyramid = 1;
    VHDRSetup(channel, entry);
    groups = kRaw | kBayer | kDemosaic | kLuma;
    backEnd = true;
  } else if (mode == 4 && step == 1) {
    d.bGenPyramid = 1;
    VHDRSetup(channel, entry);
    groups = kRaw | kBayer | kDemosaic | kYuv | kLuma;
    backEnd = true;
  } else if (mode == 4) {
    VHDRSetup(channel, entry);
  } else if (mode == 5 && step == 0) {
    hueStep();
  } else if (mode == 5 && step == 1) {
    statsStep();
    groups = kRaw | kBayer | kDemosaic | kYuv | kLuma;
    backEnd = true;
  } else if (mode == 5 && step == 2) {
    w.stepGated = 0;
    w.secondRawScaler = 0;
    w.feStatSetupDone = 0;
    backEnd = true;
  }
  if (statsRow) {
    // The engine request then treats each enabled statistics instance as changed.
    for (unsigned i = 0; i < 2; ++i) {
      if (w.statsEnable[i] != 0) {
        for (sWexaFlowSent& sent : w.sent) {
          sent.statsEnable[i] = 0;
        }
      }
    }
  }
  if ((groups & kRaw) != 0) {
    const uint32_t configuration =
        w.historyFollower != 0 && (m == nullptr || m->algo.previewMaster == 0)
            ? d.misc.slaveModeThisFrame
            : d.camProcMode;
    if (configuration == 1 || configuration == 2) {
      w.stepGated = 0;
      w.tileGdcFrame = 0;
    }
  }
  // The groups in their order; the YUV group in two parts, of which mode 4 step 0 runs none.
  if ((groups & kRaw) != 0) {
    RsclCropMergeSetup(channel, entry);
    BLCSetup(channel, entry);
    PDPSetup(channel, entry);
    PDCSetup(channel, entry);
    FHSSetup(channel, entry);
  }
  if ((groups & kBayer) != 0) {
    RNFSetup(channel, entry);
    RVFSetup(channel, entry);
    HRDSetup(channel, entry);
    LSCSetup(channel, entry);
    WBGSetup(channel, entry);
    HRSetup(channel, entry);
  }
  if ((groups & kDemosaic) != 0) {
    DemosaicSetup(channel, entry);
    FSCLSetup(channel, entry);
    MBNRSetup(channel, entry);
  }
  if ((groups & kYuv) != 0) {
    CTFSetup(channel, entry);
    NFSetup(channel, entry);
    CCMSetup(channel, entry);
    LTMSetup(channel, entry);
    GOCSetup(channel, entry);
    LCESetup(channel, entry);
    ToneCurveSetup(channel, entry);
    ColorRangeSetup(channel, entry);
  }
  if ((groups & kLuma) != 0) {
    YSHSetup(channel, entry);
    SBMSetup(channel, entry);
  }
  if ((groups & kVision) != 0) {
    VisionSetup(channel, entry);
  }
  // The back-end step.
  if (backEnd) {
    if (mode == 5) {
      if (step == 1) {
        BESSetup(channel, entry);
      }
      StripGDCSetup(channel, entry);
    } else if (mode == 4) {
      if (step + 1 == kMultiStepCounts[4]) {
        BESSetup(channel, entry);
      }
    } else if (mode == 3 && step == 2) {
      AuxPyramidStep(channel);
    } else {
      BESSetup(channel, entry);
    }
  }
  CFlowControl* flow = stillRoute || d.videoFlow == nullptr ? d.stillFlow : d.videoFlow;
  // The input configuration of the step.
  if (hueInput && f.buffer7 != nullptr && m != nullptr) {
    const sBTRect& crop = d.size.frameCrop;
    const uint32_t hf = m->gen12.binningH;
    const uint32_t vf = m->gen12.binningV;
    sFlowBaseInputConfig input = {};
    if (!still) {
      input.x = static_cast<uint16_t>(
          base::DivideOrZero<uint32_t>(crop.x + d.size.inputRect.x, hf) & ~1U);
      input.y = static_cast<uint16_t>(
          base::DivideOrZero<uint32_t>(crop.y + d.size.inputRect.y, vf) & ~1U);
    }
    input.width = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(crop.width, hf));
    input.height = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(crop.height, vf));
    input.dmaFormat = 4;
    input.packType = 1;
    input.dataSourceOverride = 35;
    sFlowBaseHueMapDmaDstConfigInfo hue = {};
    hue.address = 4 | (uint64_t{1} << 32);  // the words 4 and 1
    const uint32_t rowBytes = (input.width / 2U) * 12U;
    hue.size = (rowBytes & 0xFFFF) | ((input.height / 2U) << 16);
    if (flow != nullptr) {
      flow->UpdateInputConfig(&input, channel);
      flow->SetHueMapDmaDstConfig(&hue, channel);
    }
    const uint32_t pitch = f.buffer3 != nullptr ? f.buffer3->Stride() : 0;
    w.hueMapPlane.pitch = pitch;
    w.hueMapPlane.planeSize = pitch * (input.height / 2U);
    w.hueMapPlane.rows = input.height / 2U;
    w.hueMapPlane.rowBytes = rowBytes;
  } else if (mode == 3 && step == 2) {
    sFlowBaseInputConfig input = {};
    input.width = w.pyramidVio.width;
    input.height = w.pyramidVio.height;
    input.dmaFormat = static_cast<uint32_t>(w.pyramidVio.format);
    input.packType = w.pyramidVio.stride;
    input.dataSourceOverride = 31;
    if (d.videoFlow != nullptr) {
      d.videoFlow->UpdateInputConfig(&input, channel);
    }
  } else if ((groups & kRaw) != 0 && flow != nullptr) {
    sFlowBaseInputConfig input = StoredInput(channel, false);
    input.dataSourceOverride = 5;
    flow->UpdateInputConfig(&input, channel);
  }
  MainProcessingDestSetup(channel, entry);
  if (step + 1 != kMultiStepCounts[mode]) {
    return 0;
  }
  UpdateHostMetaData(channel, f.frame, f.hostMeta, f.extra);
  UpdateProcWindow(channel, entry);
  return 0;
}

void CAlgoControlWexa::AuxPyramidStep(uint64_t channel) {
  sAlgoControlChDescr& d = *DescriptorGet(channel);
  sAlgoControlWexaCh& w = *WexaChannelGet(channel);
  const sWexaBesOutput out1 = BesOutputOf(d, 1);
  // The pyramid is built from back-end output 1 as it was cropped, as the host configured the
  // auxiliary scaler's pyramid.
  const bool enable = d.auxPyrEn != 0;
  const uint8_t levels = d.params.auxPyrLevels;
  CISPBESProcDrvWexa* bes = d.besDrv;
  if (bes != nullptr) {
    bes->SetAuxPyrProcSrcSize(out1.cropWidth, out1.cropHeight, out1.cropWidth, out1.cropHeight);
    bes->AuxPyrProcSBMEnable(false);
    bes->AuxPyrProcHDRMaskEnable(false);
  }
  w.pyramidVio.stride = out1.stride;
  w.pyramidVio.format = BesFlowFormat(d.bes[1].outFormat);
  w.pyramidVio.width = out1.cropWidth;
  w.pyramidVio.height = out1.cropHeight;
  if (bes != nullptr) {
    bes->SetAuxPyrProcConfig(enable, true, levels, true);
  }

  w.dma[30] = levels >= 1 ? 1 : 0;
  for (unsigned i = 0; i < 4; ++i) {
    w.dma[31 + i] = levels > i + 1 ? 1 : 0;
    w.dma[37 + i] = levels > i + 1 ? 1 : 0;
  }
  w.dma[29] = w.dma[35] = w.dma[36] = w.dma[41] = 0;
  w.requestWord = 62;
}

}  // namespace irisk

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

/// The block groups that a step of a multi-step mode sets up.
enum : uint8_t {
  kRawGroup = 1,
  kBayerGroup = 2,
  kDemosaicGroup = 4,
  kYuvGroup = 8,
  kLumaGroup = 16,
  kVisionGroup = 32,
};
constexpr uint8_t kEveryGroup =
    kRawGroup | kBayerGroup | kDemosaicGroup | kYuvGroup | kLumaGroup | kVisionGroup;

/// What a step clears of the channel's frame state before its work.
enum : uint8_t {
  kClearStepGate = 1,
  kClearTileGdc = 2,
  kClearSecondRawScaler = 4,
  kClearStatsSetup = 8,
};

/// Whether the step generates the pyramid.
enum ePyramidOfStep : uint8_t { kPyramidKept, kPyramidOff, kPyramidOn, kPyramidFromFrame };

/// The set-up that comes first in a step: the hue map's (whose step takes the hue map's input),
/// the front-end statistics', or the video HDR's.
enum eStepSetup : uint8_t { kStepNoSetup, kStepHueMap, kStepStats, kStepVhdr };

constexpr int8_t kAnyStep = -1;

/// Mode 2's statistics step generates the pyramid when the frame asks for one and something takes
/// it: the frame's own pyramid source, a back-end output or the colour output.
uint8_t PyramidFromFrame(const sAlgoControlChDescr& d, const sMetaData* m) {
  const bool pyramidSource =
      m != nullptr && m->gen12.pyramidSource != 0 && (m->algo.previewMaster == 0);
  return m != nullptr && m->gen12.pyramidByte != 0 &&
                 (pyramidSource || d.bes[0].outEn != 0 || d.bes[1].outEn != 0 || d.YCCEn != 0)
             ? 1
             : 0;
}

/// A step of the raw blocks under processing configuration 1 or 2 (that of the master, for a
/// frame-history follower) runs neither gated nor with tile GDC.
void RawConfigurationGate(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w, const sMetaData* m) {
  const uint32_t configuration =
      w.historyFollower != 0 && (m == nullptr || m->algo.previewMaster == 0)
          ? d.misc.slaveModeThisFrame
          : d.camProcMode;
  if (configuration == 1 || configuration == 2) {
    w.stepGated = 0;
    w.tileGdcFrame = 0;
  }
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

/// The work of one step of a multi-step mode. A step without a row does none.
struct CAlgoControlWexa::sStepWork {
  uint8_t mode;
  int8_t step;  // kAnyStep: every step of the mode without a row of its own
  ePyramidOfStep pyramid;
  uint8_t clears;
  eStepSetup setup;
  uint8_t groups;
  bool backEnd;
};

CAlgoControlWexa::sStepWork CAlgoControlWexa::StepWorkOf(uint32_t mode, uint32_t step) {
  constexpr uint8_t kHueClears = kClearStepGate | kClearTileGdc | kClearStatsSetup;
  static constexpr sStepWork kStepWork[] = {
      {2, 0, kPyramidOff, kHueClears, kStepHueMap, 0, false},
      {3, 0, kPyramidOff, kHueClears, kStepHueMap, 0, false},
      {2, 1, kPyramidFromFrame, 0, kStepStats, kEveryGroup, true},
      {3, 1, kPyramidOff, 0, kStepStats, kEveryGroup, true},
      {3, 2, kPyramidOn, kClearStepGate | kClearTileGdc | kClearStatsSetup, kStepNoSetup, 0, true},
      {4, 0, kPyramidOn, kClearTileGdc, kStepVhdr,
       kRawGroup | kBayerGroup | kDemosaicGroup | kLumaGroup, true},
      {4, 1, kPyramidOn, 0, kStepVhdr,
       kRawGroup | kBayerGroup | kDemosaicGroup | kYuvGroup | kLumaGroup, true},
      {4, kAnyStep, kPyramidKept, 0, kStepVhdr, 0, false},
      {5, 0, kPyramidKept, kHueClears, kStepHueMap, 0, false},
      {5, 1, kPyramidKept, 0, kStepStats,
       kRawGroup | kBayerGroup | kDemosaicGroup | kYuvGroup | kLumaGroup, true},
      {5, 2, kPyramidKept, kClearStepGate | kClearSecondRawScaler | kClearStatsSetup, kStepNoSetup,
       0, true},
  };
  for (const sStepWork& row : kStepWork) {
    if (row.mode == mode && (row.step == kAnyStep || static_cast<uint32_t>(row.step) == step)) {
      return row;
    }
  }
  return {static_cast<uint8_t>(mode), kAnyStep, kPyramidKept, 0, kStepNoSetup, 0, false};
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

  const sStepWork work = StepWorkOf(mode, step);
  StepWorkBegin(channel, entry, work);
  if ((work.groups & kRawGroup) != 0) {
    RawConfigurationGate(d, w, m);
  }
  StepGroupsSetup(channel, entry, work.groups);
  if (work.backEnd) {
    StepBackEndSetup(channel, entry, mode, step);
  }
  StepInputConfigure(channel, work, mode, step, still, stillRoute);
  MainProcessingDestSetup(channel, entry);
  if (step + 1 != kMultiStepCounts[mode]) {
    return 0;
  }
  UpdateHostMetaData(channel, f.frame, f.hostMeta, f.extra);
  UpdateProcWindow(channel, entry);
  return 0;
}

void CAlgoControlWexa::StepWorkBegin(uint64_t channel, sEntry* entry, const sStepWork& work) {
  sAlgoControlChDescr& d = *DescriptorGet(channel);
  sAlgoControlWexaCh& w = *WexaChannelGet(channel);
  if ((work.clears & kClearStepGate) != 0) {
    w.stepGated = 0;
  }
  if ((work.clears & kClearTileGdc) != 0) {
    w.tileGdcFrame = 0;
  }
  if ((work.clears & kClearSecondRawScaler) != 0) {
    w.secondRawScaler = 0;
  }
  if ((work.clears & kClearStatsSetup) != 0) {
    w.feStatSetupDone = 0;
  }
  if (work.pyramid == kPyramidFromFrame) {
    d.bGenPyramid = PyramidFromFrame(d, frame_.meta);
  } else if (work.pyramid != kPyramidKept) {
    d.bGenPyramid = work.pyramid == kPyramidOn ? 1 : 0;
  }
  switch (work.setup) {
    case kStepHueMap:
      HueMapSetup(channel, entry);
      break;
    case kStepStats:
      FEStatSetup(channel, entry);
      w.feStatSetupDone = 1;
      // The engine request then treats each enabled statistics instance as changed.
      for (unsigned i = 0; i < 2; ++i) {
        if (w.statsEnable[i] != 0) {
          for (sWexaFlowSent& sent : w.sent) {
            sent.statsEnable[i] = 0;
          }
        }
      }
      break;
    case kStepVhdr:
      VHDRSetup(channel, entry);
      break;
    case kStepNoSetup:
      break;
  }
}

/// The groups in their order; the YUV group in two parts, of which mode 4 step 0 runs none.
void CAlgoControlWexa::StepGroupsSetup(uint64_t channel, sEntry* entry, unsigned groups) {
  if ((groups & kRawGroup) != 0) {
    RsclCropMergeSetup(channel, entry);
    BLCSetup(channel, entry);
    PDPSetup(channel, entry);
    PDCSetup(channel, entry);
    FHSSetup(channel, entry);
  }
  if ((groups & kBayerGroup) != 0) {
    RNFSetup(channel, entry);
    RVFSetup(channel, entry);
    HRDSetup(channel, entry);
    LSCSetup(channel, entry);
    WBGSetup(channel, entry);
    HRSetup(channel, entry);
  }
  if ((groups & kDemosaicGroup) != 0) {
    DemosaicSetup(channel, entry);
    FSCLSetup(channel, entry);
    MBNRSetup(channel, entry);
  }
  if ((groups & kYuvGroup) != 0) {
    CTFSetup(channel, entry);
    NFSetup(channel, entry);
    CCMSetup(channel, entry);
    LTMSetup(channel, entry);
    GOCSetup(channel, entry);
    LCESetup(channel, entry);
    ToneCurveSetup(channel, entry);
    ColorRangeSetup(channel, entry);
  }
  if ((groups & kLumaGroup) != 0) {
    YSHSetup(channel, entry);
    SBMSetup(channel, entry);
  }
  if ((groups & kVisionGroup) != 0) {
    VisionSetup(channel, entry);
  }
}

/// The back-end step: the back-end scaler with mode 5's strip distortion correction, only at the
/// last step in mode 4, and the auxiliary pyramid in mode 3's step 2.
void CAlgoControlWexa::StepBackEndSetup(uint64_t channel, sEntry* entry, uint32_t mode,
                                        uint32_t step) {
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

/// The input configuration of the step: the hue map's binned window and destination, the
/// auxiliary pyramid's source in mode 3's step 2, or the stored input of a step of the raw blocks.
void CAlgoControlWexa::StepInputConfigure(uint64_t channel, const sStepWork& work, uint32_t mode,
                                          uint32_t step, bool still, bool stillRoute) {
  sAlgoControlChDescr& d = *DescriptorGet(channel);
  sAlgoControlWexaCh& w = *WexaChannelGet(channel);
  const sWexaFrame& f = frame_;
  const sMetaData* m = f.meta;
  CFlowControl* flow = stillRoute || d.videoFlow == nullptr ? d.stillFlow : d.videoFlow;
  if (work.setup == kStepHueMap && f.buffer7 != nullptr && m != nullptr) {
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
  } else if ((work.groups & kRawGroup) != 0 && flow != nullptr) {
    sFlowBaseInputConfig input = StoredInput(channel, false);
    input.dataSourceOverride = 5;
    flow->UpdateInputConfig(&input, channel);
  }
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

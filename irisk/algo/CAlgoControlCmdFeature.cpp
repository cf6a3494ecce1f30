// Feature switches, vision outputs, camera-processing modes, key points, the host-metadata items
// a use case needs, bracketing tuning and the manual overrides. Each only stores values that the
// next frame's set-up reads; the phase-detection switch also tells the decimation service at once.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr unsigned kManualLtmBytesPerCount = 6;

int CopyCurve(uint16_t* to, const void* from) {
  if (from == nullptr) {
    return -1;
  }
  std::memcpy(to, from, kCurveEntries * sizeof(uint16_t));
  return 0;
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kFeature[] = {
    {kAlgoCmdVisionResEnable, "CmdVisionResEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       if (c.index >= kVisionResOutputs) {
         return -1;
       }
       d.params.visResEn[c.index] = c.first;
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdVisionResCropSet, "CmdVisionResCropSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlRectCmd>(block);
       if (c.index >= kVisionResOutputs) {
         return -1;
       }
       d.params.visResCrop[c.index] = c.rect;
       return 0;
     },
     BlockSize<sAlgoControlRectCmd>(), kTargetNone, true},
    {kAlgoCmdVisionResSizeSet, "CmdVisionResSizeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       if (c.index >= kVisionResOutputs) {
         return -1;
       }
       d.params.visResSizeChanged = 1;
       d.params.visResWidth[c.index] = c.first;
       d.params.visResHeight[c.index] = c.second;
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetNone, true},
    {kAlgoCmdPDEEnable, "CmdPDEEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       d.pdeEnPreview = c.first;
       d.pdeEnStill = c.second;
       d.orderSync = c.first;
       if (CPipelineDecimationService* service = CPipelineDecimationService::instance) {
         int ignored = -1;
         int table = 0;
         service->AddOrModifyOneConfig(16, static_cast<uint32_t>(d.channel), 1,
                                       c.first != 0 ? 2 : 1, ignored, table);
       }
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdSuspendAWB, "CmdSuspendAWB",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.awbSuspended = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdSlaveCameraProcessingConfig, "CmdSlaveCameraProcessingConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.slaveCameraMode = BlockOf<sAlgoControlWordCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdCameraProcessingConfig, "CmdCameraProcessingConfig",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdCameraProcessingConfig(block);
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdFocusPixelEnable, "CmdFocusPixelEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlFocusPixelCmd>(block);
       for (sAlgoControlStatCfg& cfg : d.statCfg) {
         cfg.focusPixelStatEn = c.enables[0];
       }
       std::memcpy(d.params.focusPixelEn, &c.enables[1], sizeof(d.params.focusPixelEn));
       return 0;
     },
     BlockSize<sAlgoControlFocusPixelCmd>(), kTargetNone, true},
    {kAlgoCmdRawPDPEnable, "CmdRawPDPEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.rawPdpEn = Flag(BlockOf<sAlgoControlByteCmd>(block).value);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdKeyPointConfigSet, "CmdKeyPointConfigSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlKeyPointCmd>(block);
       const uint16_t config[4] = {c.param0, c.param1, c.stepX, c.stepY};
       std::memcpy(d.params.keyPointCfg, config, sizeof(config));
       return 0;
     },
     BlockSize<sAlgoControlKeyPointCmd>(), kTargetNone, true},
    {kAlgoCmdKeyPointEnableSet, "CmdKeyPointEnableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.keyPointEn = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdKeyPointConfigGet, "CmdKeyPointConfigGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       auto& c = BlockOf<sAlgoControlKeyPointCmd>(block);
       c.param0 = d.params.keyPointCfg[0];
       c.param1 = d.params.keyPointCfg[1];
       c.stepX = d.params.keyPointCfg[2];
       c.stepY = d.params.keyPointCfg[3];
       return 0;
     },
     BlockSize<sAlgoControlKeyPointCmd>(), kTargetNone, true},
    {kAlgoCmdKeyPointEnableGet, "CmdKeyPointEnableGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlByteCmd>(block).value = d.keyPointEn;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdSetMetaDataRequired, "CmdSetMetaDataRequired",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlMetaDataRequiredCmd>(block);
       if (c.useCase >= 2) {
         return -1;
       }
       const uint64_t bit = uint64_t{1} << (c.item % 64);
       uint64_t& mask = d.params.metaDataRequired[c.useCase];
       mask = c.required != 0 ? (mask | bit) : (mask & ~bit);
       return 0;
     },
     BlockSize<sAlgoControlMetaDataRequiredCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlEnable, "CmdManualControlEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlWordPairCmd>(block);
       if (c.first >= kManualControlTypes) {
         return -1;
       }
       d.params.paramManual.mode[c.first] = c.second;
       return 0;
     },
     BlockSize<sAlgoControlWordPairCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlConfigWB, "CmdManualControlConfigWB",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
       if (c.pointer == nullptr) {
         return -1;
       }
       uint16_t rgb[3];
       std::memcpy(rgb, c.pointer, sizeof(rgb));
       uint16_t(&set)[4] = d.params.paramManual.wbGain[c.value != 0 ? 1 : 0];
       set[0] = rgb[0];
       set[1] = set[2] = rgb[1];
       set[3] = rgb[2];
       return 0;
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlConfigCCM, "CmdManualControlConfigCCM",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
       if (c.pointer == nullptr) {
         return -1;
       }
       std::memcpy(d.params.paramManual.ccm, c.pointer, sizeof(d.params.paramManual.ccm));
       return 0;
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlConfigGTC, "CmdManualControlConfigGTC",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return CopyCurve(d.params.paramManual.gtc, BlockOf<sAlgoControlPointerCmd>(block).pointer);
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlConfigLTM, "CmdManualControlConfigLTM",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlManualLtmCmd>(block);
       sAlgoControlManual& m = d.params.paramManual;
       const uint32_t length = uint32_t{c.count} * kManualLtmBytesPerCount;
       if (length != 0 && c.data == nullptr) {
         return -1;
       }
       if (m.ltmDataCapacity < length) {
         delete[] m.pLTMData;
         m.pLTMData = new uint8_t[length];
         VRM_ASSERT_TEXT(m.pLTMData != nullptr, "pDescr->paramManual.pLTMData != 0");
         m.ltmDataCapacity = length;
       }
       if (m.pLTMData != nullptr && length != 0) {
         std::memcpy(m.pLTMData, c.data, length);
       }
       m.ltmFlag = c.ltmFlag;
       m.ltmCount = c.count;
       m.ltmUpdated = 1;
       return 0;
     },
     BlockSize<sAlgoControlManualLtmCmd>(), kTargetNone, true},
    {kAlgoCmdManualControlConfigLTMGTC, "CmdManualControlConfigLTMGTC",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return CopyCurve(d.params.paramManual.ltmGtc,
                        BlockOf<sAlgoControlPointerCmd>(block).pointer);
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdBracketingTuningSet, "CmdBracketingTuningSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdBracketingTuningSet(block);
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdBracketingTuningGet, "CmdBracketingTuningGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdBracketingTuningGet(block);
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdAEMasterSlaveRatioSet, "CmdAEMasterSlaveRatioSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.aeMasterSlaveRatio = BlockOf<sAlgoControlRatioCmd>(block).ratio;
       return 0;
     },
     BlockSize<sAlgoControlRatioCmd>(), kTargetNone, true},
    {kAlgoCmdVIOEnable, "CmdVIOEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdVIOEnable(block); },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kFeatureCount = std::size(CAlgoControlCmds::kFeature);

int CAlgoControl::CmdCameraProcessingConfig(void* block) {
  BlockDescriptor(block).camProcMode = BlockOf<sAlgoControlWordCmd>(block).value;
  return 0;
}

int CAlgoControl::CmdBracketingTuningSet(void* block) {
  const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
  if (c.pointer == nullptr) {
    return -1;
  }
  std::memcpy(&BlockDescriptor(block).bracketingTuning, c.pointer,
              sizeof(sCIspBracketingTuningInfo));
  return 0;
}

int CAlgoControl::CmdBracketingTuningGet(void* block) {
  const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
  if (c.pointer == nullptr) {
    return -1;
  }
  std::memcpy(const_cast<void*>(c.pointer), &BlockDescriptor(block).bracketingTuning,
              sizeof(sCIspBracketingTuningInfo));
  return 0;
}

int CAlgoControl::CmdVIOEnable(void* block) {
  BlockDescriptor(block).params.vioEn = BlockOf<sAlgoControlByteCmd>(block).value;
  return 0;
}

// Senders.

int CAlgoControl::VisionResEnable(uint64_t channel, bool enable, uint32_t id) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = enable, .index = id};
  return CmdCall(kAlgoCmdVisionResEnable, &c);
}

int CAlgoControl::VisionResCropSet(uint64_t channel, const sBTRect* crop, uint32_t id) {
  sAlgoControlRectCmd c = {.channel = channel, .flag = 1, .index = id};
  if (crop != nullptr) {
    c.rect = *crop;
  }
  return CmdCall(kAlgoCmdVisionResCropSet, &c);
}

int CAlgoControl::VisionResSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint32_t id) {
  sAlgoControlHalfPairCmd c = {
      .channel = channel, .flag = 1, .first = width, .second = height, .index = id};
  return CmdCall(kAlgoCmdVisionResSizeSet, &c);
}

int CAlgoControl::PDEEnable(uint64_t channel, bool preview, bool still) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = preview, .second = still};
  return CmdCall(kAlgoCmdPDEEnable, &c);
}

int CAlgoControl::SuspendAWB(uint64_t channel, bool suspend) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = suspend};
  return CmdCall(kAlgoCmdSuspendAWB, &c);
}

int CAlgoControl::SlaveCameraProcessingConfig(uint64_t channel, uint32_t mode) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = mode};
  return CmdCall(kAlgoCmdSlaveCameraProcessingConfig, &c);
}

int CAlgoControl::CameraProcessingConfig(uint64_t channel, uint32_t mode) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = mode};
  return CmdCall(kAlgoCmdCameraProcessingConfig, &c);
}

int CAlgoControl::FocusPixelEnable(uint64_t channel, bool e0, bool e1, bool e2, bool e3, bool e4,
                                   bool e5, bool e6) {
  sAlgoControlFocusPixelCmd c = {
      .channel = channel, .flag = 1, .enables = {e0, e1, e2, e3, e4, e5, e6}};
  return CmdCall(kAlgoCmdFocusPixelEnable, &c);
}

int CAlgoControl::RawPDPEnable(uint64_t channel, uint8_t enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdRawPDPEnable, &c);
}

int CAlgoControl::KeyPointConfigSet(uint64_t channel, uint16_t param0, uint16_t param1,
                                    uint16_t stepX, uint16_t stepY) {
  sAlgoControlKeyPointCmd c = {.channel = channel,
                               .flag = 1,
                               .param0 = param0,
                               .param1 = param1,
                               .stepX = stepX,
                               .stepY = stepY};
  return CmdCall(kAlgoCmdKeyPointConfigSet, &c);
}

int CAlgoControl::KeyPointEnableSet(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdKeyPointEnableSet, &c);
}

int CAlgoControl::KeyPointConfigGet(uint64_t channel, uint16_t* param0, uint16_t* param1,
                                    uint16_t* stepX, uint16_t* stepY) {
  sAlgoControlKeyPointCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdKeyPointConfigGet, &c);
  if (result == 0) {
    for (auto [out, value] : {std::pair{param0, c.param0}, std::pair{param1, c.param1},
                              std::pair{stepX, c.stepX}, std::pair{stepY, c.stepY}}) {
      if (out != nullptr) {
        *out = value;
      }
    }
  }
  return result;
}

int CAlgoControl::KeyPointEnableGet(uint64_t channel, bool* enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdKeyPointEnableGet, &c);
  if (result == 0 && enable != nullptr) {
    *enable = c.value != 0;
  }
  return result;
}

int CAlgoControl::SetMetaDataRequired(uint64_t channel, uint32_t item, bool required,
                                      uint32_t useCase) {
  sAlgoControlMetaDataRequiredCmd c = {.channel = channel,
                                       .flag = 1,
                                       .useCase = useCase,
                                       .item = static_cast<uint16_t>(item),
                                       .required = required};
  return CmdCall(kAlgoCmdSetMetaDataRequired, &c);
}

int CAlgoControl::ManualControlEnable(uint64_t channel, uint32_t type, uint32_t mode) {
  sAlgoControlWordPairCmd c = {.channel = channel, .flag = 1, .first = type, .second = mode};
  return CmdCall(kAlgoCmdManualControlEnable, &c);
}

int CAlgoControl::ManualControlConfigWB(uint64_t channel, const uint16_t* gains, bool secondSet) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = gains, .value = secondSet};
  return CmdCall(kAlgoCmdManualControlConfigWB, &c);
}

int CAlgoControl::ManualControlConfigCCM(uint64_t channel, const int16_t* matrix) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = matrix};
  return CmdCall(kAlgoCmdManualControlConfigCCM, &c);
}

int CAlgoControl::ManualControlConfigGTC(uint64_t channel, const uint16_t* curve) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = curve};
  return CmdCall(kAlgoCmdManualControlConfigGTC, &c);
}

int CAlgoControl::ManualControlConfigLTM(uint64_t channel, bool flag, uint16_t count,
                                         const uint16_t* data) {
  sAlgoControlManualLtmCmd c = {
      .channel = channel, .flag = 1, .ltmFlag = flag, .count = count, .data = data};
  return CmdCall(kAlgoCmdManualControlConfigLTM, &c);
}

int CAlgoControl::ManualControlConfigLTMGTC(uint64_t channel, const uint16_t* curve) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = curve};
  return CmdCall(kAlgoCmdManualControlConfigLTMGTC, &c);
}

int CAlgoControl::BracketingTuningSet(uint64_t channel, const sCIspBracketingTuningInfo* info) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = info};
  return CmdCall(kAlgoCmdBracketingTuningSet, &c);
}

int CAlgoControl::AEMasterSlaveRatioSet(uint64_t channel, float ratio) {
  sAlgoControlRatioCmd c = {.channel = channel, .flag = 1, .ratio = ratio};
  return CmdCall(kAlgoCmdAEMasterSlaveRatioSet, &c);
}

int CAlgoControl::VIOEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdVIOEnable, &c);
}

}  // namespace irisk

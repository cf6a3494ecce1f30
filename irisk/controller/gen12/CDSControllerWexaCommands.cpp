// The generation-12 layer's channel commands: the ids that it answers whole, ahead of the
// generation-8 layer, which takes every other id unchanged. A row names the object that its
// handler needs; a channel without it is refused before the handler runs.

#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/occlusion/FOD.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kHeader = 0x0C;
constexpr uint32_t kPropertyCaptureMasterSlaveRatio = 0x534;
constexpr uint32_t kPropertyExposureMasterSlaveRatio = 0x10F;
constexpr uint32_t kPropertyCaptureHrEnable = 0x572;
constexpr uint32_t kNoSyncGroup = 0xFF;
constexpr int kWaitForever = -1;

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

template <typename T>
void Put(const sCommandCall& call, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + offset, &value, sizeof value);
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

const char* Outcome(int result) { return result == 0 ? "" : "--- FAILED!!!"; }

}  // namespace

const CCommandTable<CDSControllerWexa>& CDSControllerWexa::WexaCommands() {
  using L = CDSControllerWexa;
  using T = eCommandTarget;
  static constexpr sCommandRow<L> kRows[] = {
      {CISP_CMD_CH_MULTI_CAM_ENABLE, &L::LegacyMultiCamEnableCmd, 0x0D, kHeader, T::kNone},
      {CISP_CMD_CH_GENERAL_PROCESS_GENERIC_REQUEST, &L::GeneralProcessGenericRequestCmd,
       sizeof(sCIspCmdChGeneralProcessGenericRequest), 0x10, T::kNone},
      {CISP_CMD_CH_AE_MS_RATIO_SET, &L::AeMasterSlaveRatioSetCmd, 0x10, kHeader, T::kExposure},
      {CISP_CMD_CH_ZAZUD_ENABLE, &L::ZaZudSwitchCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_ZAZUD_DISABLE, &L::ZaZudSwitchCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_ZAZUD_START, &L::ZaZudSwitchCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_ZAZUD_STOP, &L::ZaZudSwitchCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_ZAZUD_GET_OUTPUT_SIZE, &L::ZaZudOutputSizeGetCmd, kHeader, 0x14, T::kNone},
      {CISP_CMD_CH_HR_START, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_HR_STOP, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_HR_UPDATE_SUSPEND, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_HR_UPDATE_RESUME, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_HR_PARAMS_SET, &L::RefusedCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_HR_ENABLE, &L::HrEnableCmd, 0x14, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_LTM_START, &L::LtmEnableCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_LTM_STOP, &L::LtmEnableCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_LTM_UPDATE_SUSPEND, &L::LtmUpdateSwitchCmd, kHeader, kHeader,
       T::kLocalToneMapping},
      {CISP_CMD_CH_LTM_UPDATE_RESUME, &L::LtmUpdateSwitchCmd, kHeader, kHeader,
       T::kLocalToneMapping},
      {CISP_CMD_CH_LTM_META_DATA_CONFIG, &L::LtmMetaDataConfigCmd, 0x0D, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_LTM_STATIC_CLUT_ENABLE, &L::LtmStaticClutEnableCmd, 0x0D, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_LTM_N_SHOT_UPDATE, &L::LtmNShotUpdateCmd, 0x0E, kHeader, T::kLocalToneMapping},
      {CISP_CMD_CH_LTM_UPDATE_START, &L::LtmUpdateSwitchCmd, kHeader, kHeader,
       T::kLocalToneMapping},
      {CISP_CMD_CH_LTM_UPDATE_STOP, &L::LtmUpdateSwitchCmd, kHeader, kHeader, T::kLocalToneMapping},
      {CISP_CMD_CH_QELT_START, &L::QeltStartCmd, 0x1C, kHeader, T::kExposure},
      {CISP_CMD_CH_QELT_STOP, &L::QeltStopCmd, kHeader, kHeader, T::kExposure},
      {CISP_CMD_CH_QELT_ALGO_ARGS_SET, &L::QeltArgsSetCmd, 0x0E, kHeader, T::kNone},
      {CISP_CMD_CH_FD_ALGO_ARGS_SET, &L::FdArgsSetCmd, 0x0E, kHeader, T::kNone},
      {CISP_CMD_CH_QELT_ENABLE, &L::NoEffectCmd, kHeader, kHeader, T::kNone},
      {CISP_CMD_CH_ATTN_ENABLE, &L::AttnEnableCmd, 0x0D, kHeader, T::kNone},
      // The tuning block is read only when enabled; its short form ends with the length.
      {CISP_CMD_CH_ATTN_ONLINE_CUSTOM, &L::AttnOnlineCustomCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_VIO_SET_CONFIG, &L::VioSetConfigCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_VIO_SET_BLOB_SIZE, &L::VioBlobSizeCmd, 0x10, kHeader, T::kNone},
      {CISP_CMD_CH_VIO_SET_META_RESERVE, &L::VioMetaReserveCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_VIO_GET_OUTPUT_SIZE, &L::VioOutputSizeGetCmd, kHeader, 0x10, T::kNone},
      {CISP_CMD_CH_VIO_SET_RUN_TIME_PARAM, &L::VioRunTimeParamCmd, 0x14, kHeader, T::kNone},
      {CISP_CMD_CH_VIO_SET_ENABLE, &L::VioEnableCmd, 0x10, kHeader, T::kNone},
      // Its strides come from the flow's preview output or its pyramid.
      {CISP_CMD_CH_VIO_INPUT_CONFIG_GET, &L::VioInputConfigGetCmd, 0x10, 0x1C, T::kAlgoControl},
      {CISP_CMD_CH_VIO_DOWN_SCALE_FACTOR_SET, &L::VioDownScaleFactorSetCmd, 0x0F, 0x0E,
       T::kImageFlow},
      {CISP_CMD_CH_PDE_OUTPUT_ENABLE, &L::PdeOutputEnableCmd, 0x0E, kHeader, T::kFrameHistory},
      {CISP_CMD_CH_PDE_CROP_SET, &L::PdeCropSetCmd, 0x1C, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_PDE_OUTPUT_SIZE_SET, &L::PdeOutputSizeSetCmd, 0x10, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_BODY_DETECITON_CONTROL, &L::BodyDetectionControlCmd, 0x10, kHeader,
       T::kAlgoControl},
      {CISP_CMD_CH_KEYPOINT_CONFIG_SET, &L::KeyPointConfigSetCmd, 0x14, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_KEYPOINT_ENABLE_SET, &L::KeyPointEnableSetCmd, 0x0D, kHeader, T::kAlgoControl},
      {CISP_CMD_CH_KEYPOINT_CONFIG_GET, &L::KeyPointConfigGetCmd, kHeader, 0x14, T::kAlgoControl},
      {CISP_CMD_CH_KEYPOINT_ENABLE_GET, &L::KeyPointEnableGetCmd, kHeader, 0x0D, T::kAlgoControl},
      // The depth filter's calibration: the whole message goes to it. The output configuration
      // first sets up the channel's pool for that kind of depth output.
      {CISP_CMD_CH_PDE_CALDATA_GET, &L::PdeCalDataGetCmd, kHeader,
       static_cast<uint32_t>(CPDEProc::kCalReplyBytes), T::kDepthProcessing},
      {CISP_CMD_CH_PDE_OUTPUT_CONFIG, &L::PdeOutputConfigCmd, 0x18, kHeader, T::kDepthProcessing},
      {CISP_CMD_CH_PDE_CALDATA_SET, &L::PdeCalDataSetCmd,
       static_cast<uint32_t>(CPDEProc::kCalSetBytes), kHeader, T::kDepthProcessing},
  };
  static constexpr CCommandTable kCommands{kRows};
  return kCommands;
}

int CDSControllerWexa::ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                                      uint32_t* status, bool internal) {
  *status = kCIspCmdStatusDone;
  const sCommandCall call{message, length, replyRoom, status, internal};
  if (WexaCommands().Find(call.Id()) != nullptr && Record(WordOf(call)) == nullptr) {
    VRM_ERROR("[%s] CMD = %#04x: no channel 0x%x\n", Name(), call.Id(), WordOf(call));
    return -1;
  }
  const sCommandResult answer = WexaCommands().Dispatch(*this, call);
  if (answer.outcome == eCommandOutcome::kNotInLayer) {
    return CDSControllerSule::ChannelCommand(message, length, replyRoom, status, internal);
  }
  return answer.result;
}

bool CDSControllerWexa::CommandTargetPresent(eCommandTarget target,
                                             const sCommandCall& call) const {
  switch (target) {
    case eCommandTarget::kDepthProcessing:
      return pde != nullptr;
    default:
      return CDSControllerSule::CommandTargetPresent(target, call);
  }
}

int CDSControllerWexa::RefusedCmd(const sCommandCall& /*call*/) { return -1; }

int CDSControllerWexa::LegacyMultiCamEnableCmd(const sCommandCall& call) {
  if (bMultiCamSession != 0) {
    VRM_WARNING("MultiCamSession Active, ignore old API, Cnt %d activeChMask %x\n",
                static_cast<int>(activeChCnt), activeChMask);
    return 0;
  }
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const bool enable = At<uint8_t>(call, kHeader) != 0;
  info->bMultiCamMember = enable ? 1 : 0;
  const uint32_t bit = 1u << channel;
  if (!enable) {
    if ((activeChMask & bit) != 0) {
      activeChMask &= ~bit;
      --activeChCnt;
    }
    return 0;
  }
  if ((activeChMask & bit) != 0) {
    return 0;
  }
  if (activeChCnt == 0) {
    // The front pair is group 0 when a front camera comes first, and the rear pair group 1.
    static constexpr uint8_t kFrontFirst[kMaxChannels] = {1, 1, 0, 0, 1, kNoSyncGroup};
    static constexpr uint8_t kRearFirst[kMaxChannels] = {0, 0, 1, 1, 0, kNoSyncGroup};
    std::memcpy(syncGroupOfChannel, channel == 2 || channel == 3 ? kFrontFirst : kRearFirst,
                sizeof syncGroupOfChannel);
    activeChCnt = 1;
    activeChMask |= bit;
    return 0;
  }
  ++activeChCnt;
  activeChMask |= bit;
  for (uint32_t k = 0; k < kMaxChannels; ++k) {
    const uint8_t group = syncGroupOfChannel[k];
    if ((activeChMask & (1u << k)) != 0 && group < std::size(syncGroupMask)) {
      syncGroupMask[group] |= 1u << k;
    }
  }
  int result = 0;
  if (info->aeFilter != nullptr) {
    result = info->aeFilter->MultiCamSessionSet(channel, 2, syncGroupOfChannel);
  }
  if (info->awbFilter != nullptr) {
    result = info->awbFilter->MultiCamSessionSet(channel, 2, syncGroupOfChannel);
  }
  return result;
}

int CDSControllerWexa::AeMasterSlaveRatioSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const float requested = static_cast<float>(At<uint32_t>(call, kHeader)) / 256.0f;
  // The capture filter's hardware information carries no calibrated master/slave ratio in this
  // image, so the host's ratio is applied as it comes.
  const float ratio = requested;
  const uint32_t fixed = base::SaturatingCast<uint32_t>(ratio * 256.0f + 0.5f);
  int result = 0;
  if (info->icFilter != nullptr) {
    result |= info->icFilter->PropertyWrite(channel, kPropertyCaptureMasterSlaveRatio, fixed);
  }
  result |= info->aeFilter->PropertyWrite(channel, kPropertyExposureMasterSlaveRatio, fixed,
                                          kWaitForever);
  if (algoControl != nullptr) {
    result |= algoControl->AEMasterSlaveRatioSet(channel, ratio);
  }
  if (fod != nullptr) {
    fod->SetSyncExposureRatio(ratio);
  }
  Print("[%s] CH = 0x%x   AE M/S ratio [%6.4f]->[%6.4f] %s\n", Name(), WordOf(call),
        static_cast<double>(requested), static_cast<double>(ratio), Outcome(result));
  return result;
}

int CDSControllerWexa::ZaZudSwitchCmd(const sCommandCall& call) {
  const size_t word = WordOf(call);
  switch (call.Id()) {
    case CISP_CMD_CH_ZAZUD_ENABLE:
      Print("[%s] CH = 0x%zx Set ZaZud Enable\n", Name(), word);
      break;
    case CISP_CMD_CH_ZAZUD_DISABLE:
      Print("[%s] CH = 0x%zx Set ZaZud Disable\n", Name(), word);
      break;
    case CISP_CMD_CH_ZAZUD_START:
      Print("[%s] CH = 0x%zx Set ZaZud Start\n", Name(), word);
      break;
    default:
      Print("[%s] CH = 0x%zx Set ZaZud Stop\n", Name(), word);
      break;
  }
  return 0;
}

int CDSControllerWexa::ZaZudOutputSizeGetCmd(const sCommandCall& call) {
  constexpr uint32_t kFirst = 4096;
  constexpr uint32_t kSecond = 512000;
  Put<uint32_t>(call, kHeader, kFirst);
  Put<uint32_t>(call, kHeader + 4, kSecond);
  Print("[%s] CH = 0x%zx Get ZAZUD output size %d %d\n", Name(), static_cast<size_t>(WordOf(call)),
        static_cast<int>(kFirst), static_cast<int>(kSecond));
  return 0;
}

int CDSControllerWexa::HrEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const uint32_t useCase = At<uint32_t>(call, kHeader);
  const uint32_t enable = At<uint32_t>(call, kHeader + 4);
  int result = 0;
  if (channel != 2 && channel != 3 && useCase == 0 && info->icFilter != nullptr) {
    result = info->icFilter->PropertyWrite(channel, kPropertyCaptureHrEnable, enable);
  }
  info->bHrEnabled = enable != 0 ? 1 : 0;
  result |= algoControl->HREnable(channel, enable != 0, useCase);
  Print("[%s] CH = 0x%x   HR Enable  %u usecase %d %s\n", Name(), WordOf(call), enable,
        static_cast<int>(useCase), Outcome(result));
  return result;
}

}  // namespace irisk

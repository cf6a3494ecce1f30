// The generation-12 layer's tone-mapping, attention, VIO, depth-output and key-point commands.
// The VIO process, the attention and face-detection DCN processes are optional: a command that
// reaches one that the channel lacks does nothing and is answered as done.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/flow/CFlowBase.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/tone/CLTM.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kHeader = 0x0C;
constexpr uint32_t kPropertyStaticClut = 0x1404;
constexpr uint32_t kPropertyBodyDetection = 0x1401;
constexpr uint32_t kPropertyQeltFeature = 0x1703;
constexpr uint32_t kPropertyAttentionAttribute = 0x1902;
constexpr uint32_t kDcnChannel = 3;        // the channel whose properties reach the DCN processes
constexpr uint32_t kBodyDetectionOff = 2;  // the channel that has no body detection
constexpr uint16_t kDefaultDownScale = 0x800;  // 2.0 in 6.10 fixed point
constexpr uint32_t kOnlineCustomBlock = 128;
constexpr uint32_t kOnlineCustomStart = 0x14;
constexpr uint32_t kVioConfigStart = 0x14;  // the list's bytes follow type and size
constexpr uint64_t kVioAlignment = 64;
constexpr uint32_t kVioDecimationSlot = 21;
constexpr uint8_t kQeltLastMode = 3;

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

const char* QeltModeName(uint8_t mode) {
  static constexpr const char* kNames[] = {"AUTHENTICATION", "ENROLLMENT", "ATTENTION",
                                           "AUTH_W_COACHING_3DOD"};
  return mode < std::size(kNames) ? kNames[mode] : "INVALID";
}

/// The pyramid level of a valid down-scale factor's integer part: 1, 2, 4, 8, 16 give 0-4.
uint8_t PyramidLevelOf(uint32_t whole) {
  uint8_t level = 0;
  while (whole > 1) {
    whole >>= 1;
    ++level;
  }
  return level;
}

}  // namespace

int CDSControllerWexa::LtmEnableCmd(const sCommandCall& call) {
  // Our own: these two commands are the only writers of the channel's local-tone-mapping switch.
  // Nothing acts on it here. Its readers take it when they next run: the channel's start runs or
  // stops the filter's task, and the crop region, which the configuration's selection applies,
  // gives the lens shading its cropped frame. A streaming channel keeps what it started with.
  Record(WordOf(call))->bLtmEnable = call.Id() == CISP_CMD_CH_LTM_START ? 1 : 0;
  return 0;
}

int CDSControllerWexa::LtmUpdateSwitchCmd(const sCommandCall& call) {
  CLTM* ltm = Record(WordOf(call))->ltmFilter;
  switch (call.Id()) {
    case CISP_CMD_CH_LTM_UPDATE_SUSPEND:
      return ltm->ltmUpdateSuspend();
    case CISP_CMD_CH_LTM_UPDATE_RESUME:
      return ltm->ltmUpdateResume();
    case CISP_CMD_CH_LTM_UPDATE_START:
      return ltm->ltmUpdateStart();
    default:
      return ltm->ltmUpdateStop();
  }
}

int CDSControllerWexa::LtmNShotUpdateCmd(const sCommandCall& call) {
  return Record(WordOf(call))->ltmFilter->ltmNShotUpdate(At<uint16_t>(call, kHeader));
}

int CDSControllerWexa::LtmMetaDataConfigCmd(const sCommandCall& call) {
  return algoControl->LTMMetaDataConfig(ChannelOf(call), At<uint8_t>(call, kHeader) != 0);
}

int CDSControllerWexa::LtmStaticClutEnableCmd(const sCommandCall& call) {
  return algoControl->PropertyWrite(ChannelOf(call), kPropertyStaticClut,
                                    At<uint8_t>(call, kHeader));
}

int CDSControllerWexa::QeltStartCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const auto mode = At<uint8_t>(call, 0x0C);
  const auto rate = At<uint32_t>(call, 0x10);
  const auto retry = At<uint32_t>(call, 0x14);
  const auto session = At<uint32_t>(call, 0x18);
  if (rate != 0 && info->configNum != kNoConfiguration) {
    const int low = AEMinMaxFrameRateSet(info, rate, false);
    const int high = AEMinMaxFrameRateSet(info, rate, true);
    const int capture = info->icFilter->InitFrameRateSet(info->channel, rate);
    if (low == 0 && high == 0 && capture == 0) {
      info->maxFrameRate = static_cast<uint16_t>(rate);
      SlaveCameraFrameSkippingControl(info);
      PipelineFrequencyRequest();
    }
  }
  const int result = mode <= kQeltLastMode
                         ? info->aeFilter->QELTStart(info->channel, mode, rate, retry, session)
                         : -1;
  if (fdDcn != nullptr) {
    fdDcn->PropertyWrite(kDcnChannel, kFdPropFlowType, mode);
  }
  if (adDcn != nullptr) {
    adDcn->PropertyWrite(kDcnChannel, kAttnPropFlowType, mode);
    adDcn->PropertyWrite(kDcnChannel, kAttnPropRetryType, retry);
  }
  vrm::CLogger::Log("[%s] CH = 0x%zx  QELT (%s), fps %.3f, sessionID %u, reTry %u %s\n", Name(),
                    static_cast<size_t>(WordOf(call)), QeltModeName(mode), rate / 256.0, session,
                    retry, Outcome(result));
  return result;
}

int CDSControllerWexa::QeltStopCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const int result = info->aeFilter->QELTStop(info->channel);
  if (fdDcn != nullptr) {
    fdDcn->PropertyWrite(kDcnChannel, kFdPropQeltStopped, 0);
  }
  if (adDcn != nullptr) {
    adDcn->PropertyWrite(kDcnChannel, kAttnPropQeltStopped, 0);
  }
  vrm::CLogger::Log("[%s] CH = 0x%zx QELTStop\n", Name(), static_cast<size_t>(WordOf(call)));
  return result;
}

int CDSControllerWexa::QeltArgsSetCmd(const sCommandCall& call) {
  const uint16_t feature = At<uint16_t>(call, kHeader);
  Print("[%s] CH = 0x%x  QELT ARGS set feature %d\n", Name(), WordOf(call), feature);
  PropertyWrite(kDcnChannel, kPropertyQeltFeature, feature);
  return 0;
}

int CDSControllerWexa::FdArgsSetCmd(const sCommandCall& call) {
  const uint16_t attribute = At<uint16_t>(call, kHeader);
  Print("[%s] CH = 0x%x FD ARGS set attr %d\n", Name(), WordOf(call), attribute);
  PropertyWrite(kDcnChannel, kPropertyAttentionAttribute, attribute);
  return 0;
}

int CDSControllerWexa::AttnEnableCmd(const sCommandCall& call) {
  if (adDcn == nullptr) {
    Print("[%s] CH = 0x%x Attn not avaiable \n", Name(), WordOf(call));
    return 0;
  }
  const uint8_t enable = At<uint8_t>(call, kHeader);
  adDcn->PropertyWrite(kDcnChannel, kAttnPropEnable, enable);
  Print("[%s] CH = 0x%x Attn Enable %d\n", Name(), WordOf(call), enable);
  return 0;
}

int CDSControllerWexa::AttnOnlineCustomCmd(const sCommandCall& call) {
  const uint32_t enable = At<uint32_t>(call, kHeader);
  const uint32_t length = At<uint32_t>(call, kHeader + 4);
  uint32_t version = 0;
  float thresholdScale = 0;
  float distanceScale = 0;
  float distanceOffset = 0;
  if (enable != 0) {
    if (kOnlineCustomStart + kOnlineCustomBlock > call.Extent()) {
      return -1;
    }
    version = At<uint32_t>(call, 0x14);
    thresholdScale = At<float>(call, 0x1C);
    distanceScale = At<float>(call, 0x20);
    distanceOffset = At<float>(call, 0x24);
  }
  Print("[%s] CH = 0x%x FD/MT Online Custom. Enable %d L %d\n", Name(), WordOf(call),
        static_cast<int>(enable), static_cast<int>(length));
  Print(" \t version %d attenThreshScale %.1f irDistScale %.1f irDistOffset %.1f \n",
        static_cast<int>(version), static_cast<double>(thresholdScale),
        static_cast<double>(distanceScale), static_cast<double>(distanceOffset));
  return 0;
}

int CDSControllerWexa::VioSetConfigCmd(const sCommandCall& call) {
  // The configuration's bytes must lie inside the message, whether or not a process takes them.
  const uint32_t type = At<uint32_t>(call, kHeader);
  const uint32_t size = At<uint32_t>(call, kHeader + 4);
  if (size > call.Extent() - kVioConfigStart) {
    return -1;
  }
  if (vio == nullptr) {
    return 0;
  }
  const void* data = reinterpret_cast<const uint8_t*>(call.message) + kVioConfigStart;
  Print("[%s] CH = 0x%zx Set VIO action config: type %d, config %p size %d\n", Name(),
        static_cast<size_t>(WordOf(call)), static_cast<int>(type), data, static_cast<int>(size));
  // A list that the process refuses is answered as failed.
  return vio->SetConfig(ChannelOf(call), type, data, size) == 0 ? 0 : -1;
}

int CDSControllerWexa::VioBlobSizeCmd(const sCommandCall& call) {
  if (vio == nullptr) {
    return 0;
  }
  const uint32_t size = At<uint32_t>(call, kHeader);
  vio->SetBlobSize(ChannelOf(call), size);
  Print("[%s] CH = 0x%zx Set VIO blob size: %d\n", Name(), static_cast<size_t>(WordOf(call)),
        static_cast<int>(size));
  return 0;
}

int CDSControllerWexa::VioMetaReserveCmd(const sCommandCall& call) {
  if (vio == nullptr) {
    return 0;
  }
  const uint32_t reserve = At<uint32_t>(call, kHeader);
  const uint32_t dump = At<uint32_t>(call, kHeader + 4);
  vio->SetReserveSize(ChannelOf(call), reserve, dump);
  Print("[%s] CH = 0x%zx Set VIO reserveSize: %d dumpSize: %d\n", Name(),
        static_cast<size_t>(WordOf(call)), static_cast<int>(reserve), static_cast<int>(dump));
  return 0;
}

int CDSControllerWexa::VioOutputSizeGetCmd(const sCommandCall& call) {
  if (vio == nullptr) {
    return 0;
  }
  const uint32_t size = vio->GetOutputSize(ChannelOf(call));
  Put<uint32_t>(call, kHeader, size);
  Print("[%s] CH = 0x%zx Get VIO output size: %d\n", Name(), static_cast<size_t>(WordOf(call)),
        static_cast<int>(size));
  // The channel's VIO output pool takes buffers of that size.
  if (vrm::CBufferPoolDynamic* pool = PoolOf(Record(WordOf(call)), kPoolVIORaw)) {
    const uint64_t sizes[1] = {size};
    const uint64_t alignments[1] = {kVioAlignment};
    const uint64_t strides[1] = {size};
    pool->Configure(uint64_t{1}, sizes, alignments, strides);
  }
  return 0;
}

int CDSControllerWexa::VioRunTimeParamCmd(const sCommandCall& call) {
  if (vio == nullptr) {
    return 0;
  }
  const uint32_t channel = ChannelOf(call);
  const sCIspCmdChVioRunTimeParam parameters = {At<int32_t>(call, kHeader),
                                                At<int32_t>(call, kHeader + 4)};
  vio->SetParameters(channel, parameters);
  Print("[%s] CH = 0x%zx Set VIO parameters: frameRate %d thresh %d\n", Name(),
        static_cast<size_t>(WordOf(call)), parameters.frameRate, parameters.threshold);
  // The VIO frames' decimation follows the frame rate: slot 21 never runs slower than it, slot 22
  // runs at it.
  if (CPipelineDecimationService* decimation = CPipelineDecimationService::instance) {
    const auto period = static_cast<uint32_t>(std::max(parameters.frameRate, 1));
    float rate = -1;
    int unused = -1;
    int table = -1;
    decimation->IsSlotReadyToRun(kVioDecimationSlot, channel, 1, rate, unused, 1.0F);
    if (rate > static_cast<float>(period)) {
      decimation->AddOrModifyOneConfig(kVioDecimationSlot, channel, 1, period, unused, table);
    }
    unused = -1;
    table = -1;
    decimation->AddOrModifyOneConfig(kVioDecimationSlot + 1, channel, 1, period, unused, table);
  }
  return 0;
}

// An enabled VIO channel reads the pyramid of its preview output unless the pyramid is the output
// itself (a down-scale factor of 1).
void CDSControllerWexa::VioPyramidRequest(sDSCChannelInfo* info) {
  if (info == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  uint32_t format = 0;
  if (info->previewScaler == 0) {
    format = info->outputs[0].format;
  } else if (info->previewScaler == 1) {
    format = info->outputs[1].format;
  } else if (info->previewScaler == 2) {
    format = info->tileBufferFormat;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  GetMaxFESOutputSize(width, height);
  if ((info->vioDownScaleFactor >> 10) != 1) {
    imageFlow->RequestAuxsclPYRBuffers(channel, width, height, info->auxSclFlags[1] != 0,
                                       info->auxSclFlags[2], format, false);
  }
  if (algoControl != nullptr) {
    algoControl->AuxSclPyrConfig(channel, info->auxSclFlags[0] != 0, info->auxSclFlags[1] != 0,
                                 info->auxSclFlags[2]);
  }
}

int CDSControllerWexa::VioEnableCmd(const sCommandCall& call) {
  if (vio == nullptr) {
    return 0;
  }
  const uint32_t channel = ChannelOf(call);
  const uint32_t enable = At<uint32_t>(call, kHeader);
  vio->SetEnable(channel, static_cast<int32_t>(enable));
  if (algoControl != nullptr) {
    algoControl->VIOEnable(channel, enable != 0);
  }
  if (enable != 0) {
    imageFlow->BindVio(channel);
    imageFlow->BindVFlowOutputVio(channel);
    VioPyramidRequest(Record(WordOf(call)));
  } else {
    imageFlow->UnbindVio(channel);
    imageFlow->UnbindVFlowOutputVio(channel);
  }
  Print("[%s] CH = 0x%zx set enable: %d\n", Name(), static_cast<size_t>(WordOf(call)),
        static_cast<int>(enable));
  return 0;
}

int CDSControllerWexa::VioInputConfigGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  if (imageFlow == nullptr) {
    return -1;
  }
  const auto factor = static_cast<uint16_t>(info->vioDownScaleFactor);
  sPyrVioOutputConfigInfo config{};
  const int result = algoControl->PYRVIOOutputConfig(channel, &config, factor);
  Put<uint32_t>(call, 0x10, config.width);
  Put<uint32_t>(call, 0x18, config.height);
  // This generation's controller makes this generation's flow.
  const auto* flow = static_cast<const CImageFlowWexa*>(imageFlow);
  const uint32_t whole = factor >> 10;
  uint32_t level = 0;
  uint64_t stride = 0;
  if (whole == 1) {
    stride = flow->PreviewOutputStrideGet(channel, info->previewScaler);
  } else {
    if (factor >= 4096) {
      // One level for every halving, while the value halved was above 7.
      uint32_t v = whole;
      uint32_t before = 0;
      do {
        before = v;
        v >>= 1;
        ++level;
      } while (before > 7);
    }
    stride = flow->AuxSclPYRYOutputStrideGet(level);
  }
  Put<uint32_t>(call, 0x14, static_cast<uint32_t>(stride));
  Print("[%s] CH = 0x%zx VIO input format %d [%d, %d], stride[%d] %zu rc= %d\n", Name(),
        static_cast<size_t>(WordOf(call)), static_cast<int>(At<uint32_t>(call, kHeader)),
        static_cast<int>(config.width), static_cast<int>(config.height), static_cast<int>(level),
        static_cast<size_t>(stride), result);
  return result;
}

int CDSControllerWexa::VioDownScaleFactorSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  uint16_t factor = At<uint16_t>(call, kHeader);
  const uint8_t enableFd = At<uint8_t>(call, kHeader + 2);
  uint32_t whole = factor >> 10;
  if (whole != 1 && whole != 2 && whole != 4 && whole != 8 && whole != 16) {
    VRM_ERROR("unsupported downscale factor=%#x,%d!\n", factor, static_cast<int>(whole));
    factor = kDefaultDownScale;
    whole = factor >> 10;
    Put<uint16_t>(call, kHeader, factor);
  }
  info->vioDownScaleFactor = factor;
  if (info->auxSclFlags[0] == 0) {
    info->auxSclFlags[2] = enableFd != 0 ? 4 : PyramidLevelOf(whole);
  }
  if (CFlowBase* video = imageFlow->VideoFlowGet()) {
    video->SetVIODownScaleFactor(factor, channel);
  }
  Print("[%s] CH = 0x%zx VIO down scaling factor=%#x,%d bEnableFD=%d\n", Name(),
        static_cast<size_t>(WordOf(call)), factor, static_cast<int>(whole), enableFd);
  return 0;
}

int CDSControllerWexa::PdeOutputEnableCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  const uint8_t preview = At<uint8_t>(call, kHeader);
  const uint8_t still = At<uint8_t>(call, kHeader + 1);
  if ((preview != 0 || still != 0) && imageFlow != nullptr) {
    imageFlow->AllocatePDEBuffers();
  }
  if (algoControl != nullptr) {
    algoControl->PDEEnable(channel, preview != 0, still != 0);
  }
  const int result = timeMachine->PDEEnable(channel, preview != 0, still != 0);
  if (sysConfigurator != nullptr) {
    sysConfigurator->IsPortraitModeSet(bMultiCamSyncActive != 0 && preview != 0);
  }
  Print("[%s] CH = 0x%x  enable preview %d still %d %s\n", Name(), WordOf(call), preview, still,
        Outcome(result));
  return result;
}

int CDSControllerWexa::PdeCropSetCmd(const sCommandCall& call) {
  const sBTRect rect = {At<uint32_t>(call, kHeader), At<uint32_t>(call, kHeader + 4),
                        At<uint32_t>(call, kHeader + 8), At<uint32_t>(call, kHeader + 12)};
  return algoControl->VisionResCropSet(ChannelOf(call), &rect, 0);
}

int CDSControllerWexa::PdeOutputSizeSetCmd(const sCommandCall& call) {
  return algoControl->VisionResSizeSet(ChannelOf(call), At<uint16_t>(call, kHeader),
                                       At<uint16_t>(call, kHeader + 2), 0);
}

int CDSControllerWexa::PdeOutputConfigCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const auto kind = At<uint16_t>(call, 0x0C);
  const auto lines = At<uint16_t>(call, 0x10);
  const auto stride = At<uint16_t>(call, 0x12);
  // Each kind of depth output has its pool of shifts.
  const uint32_t poolKind = kind == 1   ? kPoolPDEShifts13
                            : kind == 2 ? kPoolPDEShifts14
                            : kind == 3 ? kPoolPDEShifts15
                            : kind == 4 ? kPoolPDEShifts17
                            : kind == 5 ? kPoolPDEShifts16
                                        : kPoolPDEShifts12;
  vrm::CBufferPoolDynamic* pool = PoolOf(info, poolKind);
  if (pool == nullptr) {
    VRM_ERROR("[%s] CH = 0x%x: no depth output pool of kind %u\n", Name(), WordOf(call), poolKind);
    return -1;
  }
  const uint64_t sizes[1] = {uint64_t{stride} * lines};
  const uint64_t alignments[1] = {outputAlignment[0]};
  const uint64_t strides[1] = {stride};
  pool->Configure(uint64_t{1}, sizes, alignments, strides);
  const sPDEOutputConfig config{kind, At<uint16_t>(call, 0x0E), lines, At<uint32_t>(call, 0x14)};
  return pde->OutputConfig(channel, &config);
}

int CDSControllerWexa::PdeCalDataGetCmd(const sCommandCall& call) {
  return pde->CalDataGet(ChannelOf(call), reinterpret_cast<uint32_t*>(call.message));
}

int CDSControllerWexa::PdeCalDataSetCmd(const sCommandCall& call) {
  return pde->CalDataSet(ChannelOf(call), reinterpret_cast<uint32_t*>(call.message));
}

int CDSControllerWexa::BodyDetectionControlCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  if (channel == kBodyDetectionOff) {
    return 0;
  }
  return algoControl->PropertyWrite(channel, kPropertyBodyDetection, At<uint32_t>(call, kHeader));
}

int CDSControllerWexa::KeyPointConfigSetCmd(const sCommandCall& call) {
  return algoControl->KeyPointConfigSet(
      ChannelOf(call), At<uint16_t>(call, kHeader), At<uint16_t>(call, kHeader + 2),
      At<uint16_t>(call, kHeader + 4), At<uint16_t>(call, kHeader + 6));
}

int CDSControllerWexa::KeyPointEnableSetCmd(const sCommandCall& call) {
  return algoControl->KeyPointEnableSet(ChannelOf(call), At<uint8_t>(call, kHeader) != 0);
}

int CDSControllerWexa::KeyPointConfigGetCmd(const sCommandCall& call) {
  uint16_t values[4] = {};
  const int result = algoControl->KeyPointConfigGet(ChannelOf(call), &values[0], &values[1],
                                                    &values[2], &values[3]);
  for (uint32_t i = 0; i < 4; ++i) {
    Put<uint16_t>(call, kHeader + 2 * i, values[i]);
  }
  Print("[%s] CH = 0x%x   Keypoint Config Get %u, %u, %u, %u %s\n", Name(), WordOf(call), values[0],
        values[1], values[2], values[3], Outcome(result));
  return result;
}

int CDSControllerWexa::KeyPointEnableGetCmd(const sCommandCall& call) {
  bool enable = false;
  const int result = algoControl->KeyPointEnableGet(ChannelOf(call), &enable);
  Put<uint8_t>(call, kHeader, enable ? 1 : 0);
  Print("[%s] CH = 0x%x   Keypoint Enable Get %u %s\n", Name(), WordOf(call), enable ? 1u : 0u,
        Outcome(result));
  return result;
}

}  // namespace irisk

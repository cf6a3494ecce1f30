// The base layer's face-detection, NV-storage and time-of-flight commands.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/tof_records.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depthhist/CDepthHistProc.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/records/capture_replies.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kNvStorageDevices = 6;
constexpr uint32_t kNvStorageFirstDevice = 4;  // the capture filter's number of device 0
constexpr uint32_t kPerMille = 1000;

// The controller's face-detection switches.
constexpr uint32_t kFdNeuralProperty = 0x1419;
constexpr uint32_t kFdTrackingProperty = 0x1B14;
constexpr uint32_t kFdNoLandmarksProperty = 0x1B18;
constexpr uint32_t kFdNoOrientationProperty = 0x1B19;

// The offline request: its input kinds, and the metadata record that goes with it (the valid
// word and the kind of input).
constexpr uint32_t kFdOfflineTwoPlanes = 0;
constexpr uint32_t kFdOfflineOnePlane = 1;
constexpr uint64_t kFdOfflineMetaBytes = 0x2A40;
constexpr uint32_t kFdOfflineMetaValidAt = 4;
constexpr uint32_t kFdOfflineMetaKindAt = 8;
constexpr uint16_t kFdOfflineMetaOnePlane = 0x105;
constexpr uint16_t kFdOfflineMetaOther = 0x106;
constexpr size_t kFdOfflinePayloadBytes = 40;

// The two detectors of the enable mask.
constexpr uint8_t kFdNeural = 1;
constexpr uint8_t kFdBoth = 3;

bool WindowValid(const sCIspCmdChFaceDetectionWindow& w) {
  return w.x <= 999 && w.y <= 999 && w.width >= 1 && w.width <= kPerMille && w.height >= 1 &&
         w.height <= kPerMille && w.x + w.width <= kPerMille && w.y + w.height <= kPerMille;
}

uint16_t PerMilleOf(uint64_t value, uint64_t reference) {
  return static_cast<uint16_t>(base::DivideOrZero(value * kPerMille, reference));
}

}  // namespace

int CDSControllerBase::FDStartCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info != nullptr ? FDStart(info) : -1;
}

int CDSControllerBase::FDStopCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info != nullptr ? FDStop(info) : -1;
}

int CDSControllerBase::FDConfigGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  return info != nullptr ? FDConfigGet(info, &call.Message<sCIspCmdChFaceDetectionConfigGet>())
                         : -1;
}

int CDSControllerBase::FDConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  auto& message = call.Message<sCIspCmdChFaceDetectionFlags>();
  message.faceLimit = std::clamp<uint32_t>(message.faceLimit, 1, std::max(info->fdMaxFaces, 1u));
  FDConfigSet(info, &call.Message<sCIspCmdChFaceDetectionConfigSet>());
  const uint8_t* flags = message.flags;
  const uint32_t channel = ChannelIndex(ChannelWordOf(call));
  PropertyWrite(channel, kFdTrackingProperty,
                flags[2] != 0 || flags[1] != 0 ? 1u : (flags[0] != 0 ? 1u : 0u));
  PropertyWrite(channel, kFdNoOrientationProperty, flags[3] == 0 ? 1u : 0u);
  PropertyWrite(channel, kFdNoLandmarksProperty, flags[4] == 0 ? 1u : 0u);
  return 0;
}

int CDSControllerBase::FDEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  uint8_t mask = call.Message<sCIspCmdChBytes>().value[0] & kFdBoth;
  if (mask == 0) {
    mask = kFdBoth;
  }
  info->fdFlags = mask;
  Print("[%s] CH = 0x%x   FDEnableMask 0x%x\n", Name(), ChannelWordOf(call), mask);
  int result = 0;
  if ((mask & kFdNeural) != 0) {
    Print("\033[31mJolvek Toggle On\033[39m\n");
    PropertyWrite(ChannelIndex(ChannelWordOf(call)), kFdNeuralProperty, 1);
    // The image flow configures the neural detector; without a flow it cannot be switched on.
    if (imageFlow != nullptr) {
      imageFlow->ConfigJolvek(1, ChannelWordOf(call));
    } else {
      VRM_ERROR("[%s] CH = 0x%x: no image flow configures the neural face detector", Name(),
                ChannelWordOf(call));
      result = -1;
    }
  }
  const int enabled = FDEnable(info);
  return result != 0 ? result : enabled;
}

int CDSControllerBase::FDDisableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  imageFlow->ConfigJolvek(0, ChannelWordOf(call));
  return FDDisable(info);
}

int CDSControllerBase::FDInputSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChWordPair>();
  info->fdInputWords[0] = message.first;
  info->fdInputWords[1] = message.second;
  Print("[%s] CH = 0x%x   FD Input Set %s\n", Name(), ChannelWordOf(call), "");
  return 0;
}

int CDSControllerBase::FDOrientationSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SetImageOrientation(
      info->channel, static_cast<int32_t>(call.Message<sCIspCmdChWord>().value));
}

// One image of the host's for the offline detector: its planes and the output buffer are lent
// through the placeholder pool, and go with a fresh metadata record to the channel's offline pipe.
// A buffer that cannot be lent, or a full pipe, fails the request and takes back what was lent.
int CDSControllerBase::FDOfflineCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr || info->pipeOfflineFD == nullptr || dummyPool == nullptr) {
    return -1;
  }
  const auto& m = call.Message<sCIspCmdChFaceDetectionOffline>();
  const auto tag = [](const uint32_t(&words)[2]) { return uint64_t{words[1]} << 32 | words[0]; };
  vrm::CBuffer* list[3] = {};  // input, metadata, output
  const auto release = [&list] {
    for (vrm::CBuffer*& buffer : list) {
      if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
      }
    }
  };
  const bool onePlane = m.inputKind == kFdOfflineOnePlane;
  if (m.inputKind == kFdOfflineTwoPlanes || onePlane) {
    void* const addresses[2] = {base::ToPointer<void>(m.plane0Address),
                                base::ToPointer<void>(m.plane1Address)};
    const uint64_t sizes[2] = {m.plane0Size, m.plane1Size};
    const uint64_t strides[2] = {m.plane0Stride, m.plane1Stride};
    list[0] =
        dummyPool->BufferLink(tag(m.inputTag), onePlane ? 1 : 2, addresses, sizes, strides, sizes);
    if (list[0] == nullptr) {
      VRM_ERROR("[%s] CH = 0x%x: no buffer to lend the offline image\n", Name(),
                ChannelWordOf(call));
      return -1;
    }
  }
  list[2] = HostBufferLink(m.outputAddress, m.outputSize, 1, tag(m.outputTag));
  if (list[2] == nullptr) {
    VRM_ERROR("[%s] CH = 0x%x: no buffer to lend the offline output\n", Name(),
              ChannelWordOf(call));
    release();
    return -1;
  }
  // Without a free metadata record the request goes without one.
  list[1] =
      info->controllerMetaPool != nullptr ? info->controllerMetaPool->Get(vrm::kNoWait) : nullptr;
  if (list[1] != nullptr && list[1]->Size() >= kFdOfflineMetaBytes) {
    list[1]->PayloadSet(kFdOfflineMetaBytes);
    auto* meta = list[1]->Data<uint8_t>();
    std::memset(meta, 0, kFdOfflineMetaBytes);
    const uint32_t valid = 1;
    const uint16_t kind = onePlane ? kFdOfflineMetaOnePlane : kFdOfflineMetaOther;
    std::memcpy(meta + kFdOfflineMetaValidAt, &valid, sizeof valid);
    std::memcpy(meta + kFdOfflineMetaKindAt, &kind, sizeof kind);
    list[1]->WriteBack();
  } else if (list[1] != nullptr) {
    list[1]->Release();
    list[1] = nullptr;
  }
  // The request word and 1 travel with the buffers.
  uint32_t words[kFdOfflinePayloadBytes / sizeof(uint32_t)] = {m.request, 1};
  const int posted =
      info->pipeOfflineFD->Post(vrm::vrmMsg::Buffers(list, words, sizeof words), vrm::kNoWait);
  release();  // the pipe holds its own references
  if (posted != 0) {
    VRM_ERROR("[%s] CH = 0x%x: the offline face-detection pipe is full\n", Name(),
              ChannelWordOf(call));
    return -1;
  }
  return 0;
}

int CDSControllerBase::FDOfflineStartCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const int enabled = FDEnable(info);
  const int started = FDStart(info);
  return enabled != 0 ? enabled : started;
}

int CDSControllerBase::FDOfflineStopCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const int stopped = FDStop(info);
  const int disabled = FDDisable(info);
  return stopped != 0 ? stopped : disabled;
}

int CDSControllerBase::FDWindowSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& window = call.Message<sCIspCmdChFaceDetectionWindow>();
  if (!WindowValid(window)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 1;
  }
  if (info->configNum == kNoConfiguration) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  info->fdRegion = {window.x, window.y, window.width, window.height};
  return FDInputSizeConfig(info);
}

int CDSControllerBase::FDWindowGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  if (info->configNum == kNoConfiguration || info->activePreviewCrop == nullptr) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  // The window in sensor pixels, then in thousandths of the reference rectangle.
  uint64_t x = info->fdCrop.x;
  uint64_t y = info->fdCrop.y;
  uint64_t w = info->fdCrop.width;
  uint64_t h = info->fdCrop.height;
  if (info->cropMode == 1) {
    const sCIspRect& crop = info->previewCrops[1];
    const uint64_t outW = info->outputs[1].width;
    const uint64_t outH = info->outputs[1].height;
    x = crop.x + base::DivideOrZero(x * crop.width, outW);
    y = crop.y + base::DivideOrZero(y * crop.height, outH);
    w = base::DivideOrZero(w * crop.width, outW);
    h = base::DivideOrZero(h * crop.height, outH);
  }
  const sCIspRect& reference = *info->activePreviewCrop;
  auto& reply = call.Message<sCIspCmdChFaceDetectionWindow>();
  reply.x = PerMilleOf(x > reference.x ? x - reference.x : 0, reference.width);
  reply.y = PerMilleOf(y > reference.y ? y - reference.y : 0, reference.height);
  reply.width = PerMilleOf(w, reference.width);
  reply.height = PerMilleOf(h, reference.height);
  return 0;
}

int CDSControllerBase::NvStorageInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICNVStorageInfo storage{};
  const int result = info->icFilter->NVStorageInfoGet(info->channel, &storage);
  std::memcpy(call.Message<sCIspCmdChNvStorageInfo>().info, storage.bytes, sizeof storage.bytes);
  return result;
}

bool CDSControllerBase::NvStorageDeviceKnown(const sCommandCall& call) const {
  const uint32_t device = call.Message<sCIspCmdChNvStorageData>().device;
  if (device < kNvStorageDevices) {
    return true;
  }
  VRM_ERROR("[%s] Unknown NVStorage device %d.\n", Name(), static_cast<int>(device));
  return false;
}

int CDSControllerBase::NvStorageDataGetCmd(const sCommandCall& call) {
  if (!NvStorageDeviceKnown(call)) {
    return -1;
  }
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChNvStorageData>();
  const uint32_t capacity =
      std::min<uint32_t>(message.length, call.Extent() - offsetof(sCIspCmdChNvStorageData, data));
  return info->icFilter->DeviceNVMGet(ChannelWordOf(call),
                                      eCICDevice{message.device + kNvStorageFirstDevice},
                                      message.data, capacity, &message.count);
}

// The memories are not written from the host: a known device is accepted and left alone.
int CDSControllerBase::NvStorageDataSetCmd(const sCommandCall& call) {
  return NvStorageDeviceKnown(call) ? 0 : -1;
}

int CDSControllerBase::TofComplianceModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t mode = call.Message<sCIspCmdChWord>().value;
  return info->icFilter->TofComplianceModeSet(info->channel, mode, mode != 0);
}

int CDSControllerBase::TofProjectorComplianceGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto* report = reinterpret_cast<sCIspTofProjectorCompliance*>(Bytes(call, 0x0C));
  return static_cast<CDepthHistProc*>(info->depthHistFilter)
      ->TofProjectorComplianceGet(info->channel, report);
}

int CDSControllerBase::TofFrameSequenceSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->TofFrameSequenceSet(
      info->channel, reinterpret_cast<const sCIspTofFrameSequences*>(Bytes(call, 0x0C)));
}

int CDSControllerBase::OutOfBoundDepthEnableCmd(const sCommandCall& call) {
  const uint32_t word = ChannelWordOf(call);
  const auto enable = Field<uint8_t>(call, 0x0C);
  const int result = imageFlow->PDEGet()->EnableOutOfBoundDepth(word, enable != 0);
  Print("[%s] CH = 0x%zx Out of bound depth enable: %d\n", Name(), static_cast<size_t>(word),
        enable);
  return result;
}

int CDSControllerBase::TofBuiltinSequenceSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChWords4>();
  return info->icFilter->TofBuiltinSequenceSet(info->channel, message.values[0], message.values[1],
                                               message.values[2], message.values[3], 0);
}

}  // namespace irisk

namespace irisk {

// The bank and frame records travel to the capture filter as the host laid them out.
int CDSControllerBase::TofPreloadFrameSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChTofFrame>();
  return info->icFilter->TofPreloadFrameSet(
      info->channel, reinterpret_cast<const sCIspTofBankCommandParams*>(message.bank),
      reinterpret_cast<const sCIspTofFrameConfig*>(message.frame));
}

int CDSControllerBase::TofFrameSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChTofFrame>();
  return info->icFilter->TofFrameSet(
      info->channel, reinterpret_cast<const sCIspTofBankCommandParams*>(message.bank),
      reinterpret_cast<const sCIspTofFrameConfig*>(message.frame), message.index);
}

int CDSControllerBase::TofOffsetFrameSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChTofOffsetFrame>();
  return info->icFilter->TofOffsetFrameSet(
      info->channel, reinterpret_cast<const sCIspTofBankCommandParams*>(message.bank),
      reinterpret_cast<const sCIspTofBankXyShiftParams*>(message.shift), message.bytePair,
      reinterpret_cast<const sCIspTofGlobalConfig*>(message.global), message.frameId,
      message.flags);
}

}  // namespace irisk

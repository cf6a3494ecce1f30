// The image-capture base: its channel numbering, start and stop, and the capture-control proxies.

#include "irisk/bases/proxies/CICBase.h"

#include <algorithm>
#include <cstring>

#include "irisk/bases/controller_trace.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kInPorts = 1;
constexpr uint64_t kOutPorts = 1;
constexpr uint64_t kInputsPerPort = 12;
constexpr uint64_t kOutputsPerPort = 14;
constexpr uint32_t kStreamingStartEvent = 361;  // KTRACE_EVENT_CICBase_StreamingStart

}  // namespace

CICBase::CICBase(const char* name, vrm::CObject* parent, int priority, uint64_t firstChannel,
                 uint64_t channels, int extraPools)
    : CCommandProxy(name, parent, priority, channels, channels, kInPorts, kOutPorts, kInputsPerPort,
                    kOutputsPerPort, static_cast<uint64_t>(extraPools) + 1),
      extraPools_(extraPools),
      firstChannel_(firstChannel),
      channels_(channels) {}

int CICBase::Start() {
  int result = CMultiFilter::Start();
  for (uint64_t i = 0; i < channels_; ++i) {
    result = ChannelStart(firstChannel_ + i);
  }
  return result;
}

int CICBase::Stop() {
  for (uint64_t i = 0; i < channels_; ++i) {
    ChannelStop(firstChannel_ + i, vrm::kForever);
  }
  return CMultiFilter::Stop();
}

int CICBase::BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) {
  return CMultiFilter::BindInput(channel - firstChannel_, port, input, pipe);
}

int CICBase::BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) {
  return CMultiFilter::BindOutput(channel - firstChannel_, port, output, pipe);
}

int CICBase::BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                            vrm::CBufferPool* pool) {
  return CMultiFilter::BindBufferPool(channel - firstChannel_, port, index, pool);
}

int CICBase::ChannelStart(uint64_t channel) {
  return CMultiFilter::ChannelStart(channel - firstChannel_);
}

int CICBase::ChannelStop(uint64_t channel, int timeout) {
  return CMultiFilter::ChannelStop(channel - firstChannel_, timeout);
}

int CICBase::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
  return postArgs<ic_cmd::PropertyWrite>(channel, true, id, value);
}

int CICBase::PropertyRead(uint64_t channel, uint32_t id, uint32_t* value) {
  sPropertyArgs args{.id = id, .value = *value};
  const int result = post<ic_cmd::PropertyRead>(channel, true, &args);
  if (result == 0) {
    *value = args.value;
  }
  return result;
}

int CICBase::Reset(uint64_t channel, bool applyNow) {
  return post<ic_cmd::Reset>(channel, applyNow);
}

int CICBase::ConfigurationGet(uint64_t channel, uint32_t index, sCICConfigurationGet* configuration,
                              eContextSwitchConfiguration context) {
  return postArgs<ic_cmd::ConfigurationGet>(channel, true, index, context, configuration);
}

int CICBase::ConfigurationCurrentGet(uint64_t channel, uint32_t* index) {
  return postArgs<ic_cmd::ConfigurationCurrentGet>(channel, true, index);
}

int CICBase::ConfigurationSet(uint64_t channel, uint32_t index, bool applyNow) {
  return postArgs<ic_cmd::ConfigurationSet>(channel, applyNow, index);
}

int CICBase::CaptureConfig(uint64_t channel, uint16_t width, uint16_t height, const sBTRect* rect,
                           uint16_t captureWidth, uint16_t captureHeight, bool applyNow) {
  // Without a rectangle the field is zero, so that an executor never reads stack garbage.
  sICCaptureConfigArgs args{.width = width,
                            .height = height,
                            .rect = rect != nullptr ? *rect : sBTRect{},
                            .captureWidth = captureWidth,
                            .captureHeight = captureHeight};
  return post<ic_cmd::CaptureConfig>(channel, applyNow, &args);
}

int CICBase::Trigger(uint64_t channel) { return post<ic_cmd::Trigger>(channel, true); }

int CICBase::CaptureStart(uint64_t channel) { return post<ic_cmd::CaptureStart>(channel, true); }

int CICBase::StreamingStart(uint64_t channel) {
  TraceEventMark(kStreamingStartEvent);
  return post<ic_cmd::StreamingStart>(channel, true);
}

int CICBase::CaptureStop(uint64_t channel, int timeout) {
  const int result = post<ic_cmd::CaptureStop>(channel, true, timeout);
  if (result != 0) {
    VRM_ERROR("%s [%p]: Stop timed out!", Name(), static_cast<void*>(this));
  }
  return result;
}

int CICBase::StreamingModeSet(uint64_t channel, eStreamingMode mode, bool applyNow) {
  return postArgs<ic_cmd::StreamingModeSet>(channel, applyNow, static_cast<uint32_t>(mode));
}

int CICBase::StreamingModeGet(uint64_t channel, eStreamingMode* mode, bool applyNow) {
  return postArgs<ic_cmd::StreamingModeGet>(channel, applyNow, mode);
}

int CICBase::TestPatternConfig(uint64_t channel, uint16_t first, uint16_t second, bool applyNow) {
  return postArgs<ic_cmd::TestPatternConfig>(channel, applyNow, first, second);
}

int CICBase::HwInfoGet(uint64_t channel, sCICHwInfo* info, bool value) {
  return postArgs<ic_cmd::HwInfoGet>(channel, true, info, value);
}

int CICBase::InfoGet(uint64_t channel, sCICInfo* info) {
  return postArgs<ic_cmd::InfoGet>(channel, true, info);
}

int CICBase::ISPConfigured(uint64_t channel, bool configured) {
  return postArgs<ic_cmd::ISPConfigured>(channel, true, configured);
}

int CICBase::HighFPSAFConfig(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::HighFPSAFConfig>(channel, true, static_cast<uint16_t>(enable));
}

int CICBase::HighFPSAFRestoreAEEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::HighFPSAFRestoreAEEnable>(channel, true, enable);
}

int CICBase::MetaDataNVMEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::MetaDataNVMEnable>(channel, true, enable);
}

uint64_t CICBase::MetaDataSizeGet(uint64_t channel) {
  uint64_t size = 0;
  postArgs<ic_cmd::MetaDataSizeGet>(channel, true, &size);
  return size;
}

int CICBase::InitFrameRateSet(uint64_t channel, uint32_t frameRate) {
  return postArgs<ic_cmd::InitFrameRateSet>(channel, true, frameRate);
}

int CICBase::RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode) {
  return postArgs<ic_cmd::RegisterBankOpModeSet>(channel, true, mode);
}

int CICBase::Zoom1xFESCropSet(uint64_t channel, const sBTRect* crop) {
  sBTRect args = *crop;
  return post<ic_cmd::Zoom1xFESCropSet>(channel, true, &args);
}

int CICBase::ZoomUpdate(uint64_t channel, sZoomParam* zoom) {
  return postArgs<ic_cmd::ZoomUpdate>(channel, true, zoom);
}

int CICBase::MultiCamZoomUpdate(uint8_t count, sMultiCamZoomCmdParam* params) {
  return postArgs<ic_cmd::MultiCamZoomUpdate>(0, true, count, params);
}

int CICBase::FSCLSizeSet(uint64_t channel, const sBTRect* rect, uint16_t width, uint16_t height) {
  return postArgs<ic_cmd::FSCLSizeSet>(channel, true, *rect, width, height);
}

int CICBase::ProcWindowSizeSet(uint64_t channel, eProcWindow window, const sBTRect* rect,
                               const sRectSize* size) {
  return postArgs<ic_cmd::ProcWindowSizeSet>(channel, true, window, rect, size);
}

int CICBase::SetImageOrientation(uint64_t channel, int32_t orientation) {
  return postArgs<ic_cmd::SetImageOrientation>(channel, true, orientation);
}

int CICBase::PreviewStreamSet(uint64_t channel, ePreviewStreamSel stream) {
  return postArgs<ic_cmd::PreviewStreamSet>(channel, true, stream);
}

int CICBase::QudraFullResCaptureEnable(uint64_t channel, eCICQudraFullCaptureMode mode) {
  return postArgs<ic_cmd::QudraFullResCaptureEnable>(channel, true, mode);
}

int CICBase::CaptureNow(uint64_t channel, const sCICCaptureNowOptions* options) {
  sCICCaptureNowOptions args = *options;
  return post<ic_cmd::CaptureNow>(channel, true, &args);
}

int CICBase::CreateNewConfig(uint64_t channel, uint8_t index, uint16_t first, uint16_t second,
                             uint16_t third, uint16_t fourth) {
  sICCreateNewConfigArgs args{.index = index, .values = {first, second, third, fourth}};
  return post<ic_cmd::CreateNewConfig>(channel, true, &args);
}

int CICBase::StatsUseSlinForBLC(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::StatsUseSlinForBLC>(channel, true, enable);
}

int CICBase::QuadraFullResCaptureConfig(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::QuadraFullResCaptureConfig>(channel, true, enable);
}

int CICBase::CapturePrepare(uint64_t channel, eCICStillCapturePrepareType type) {
  return postArgs<ic_cmd::CapturePrepare>(channel, true, type);
}

int CICBase::AFStatConfig(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::AFStatConfig>(channel, true, enable);
}

int CICBase::SBSEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::SBSEnable>(channel, true, enable);
}

int CICBase::VisionRawResizeEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::VisionRawResizeEnable>(channel, true, enable);
}

int CICBase::Replay(uint64_t channel, const char* input, uint64_t size, bool enable,
                    eReplayInputOption option, const char* metadata, vrm::CBuffer* firstBuffer,
                    vrm::CBuffer* secondBuffer, const char* output) {
  // The last name travels second.
  sICReplayArgs args{.input = input,
                     .output = output,
                     .size = size,
                     .enable = enable,
                     .option = option,
                     .metadata = metadata,
                     .firstBuffer = firstBuffer,
                     .secondBuffer = secondBuffer};
  return post<ic_cmd::Replay>(channel, true, &args);
}

int CICBase::ReplayPixelFormatGet(uint64_t channel, eFEPixelFormat* pixelFormat,
                                  eFEPixelPackType* packType, bool* compression,
                                  eDMACompandExpandType* companding) {
  return postArgs<ic_cmd::ReplayPixelFormatGet>(channel, true, pixelFormat, packType, compression,
                                                companding);
}

int CICBase::ReplaySifDMAEn(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::ReplaySifDMAEn>(channel, true, enable);
}

int CICBase::PostStreamingStart(uint64_t channel) {
  const sChannelCommand<sNoArguments> record{.channel = channel, .applyNow = 1};
  asyncCommand_ = CmdMake(ic_cmd::PostStreamingStart::code, record);
  return Cmd(&asyncCommand_, vrm::kNoWait);
}

int CICBase::MultiCamFOVDeltaSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::MultiCamFOVDeltaSet>(channel, true, first, second);
}

int CICBase::PreviewScalerSet(uint64_t channel, uint8_t scaler) {
  return postArgs<ic_cmd::PreviewScalerSet>(channel, true, scaler);
}

int CICBase::CameraControlROISet(uint64_t channel, const sBTRect* roi) {
  sBTRect args = *roi;
  return post<ic_cmd::CameraControlROISet>(channel, true, &args);
}

int CICBase::InitSifrBufferConfig(uint64_t channel) {
  return post<ic_cmd::InitSifrBufferConfig>(channel, true);
}

int CICBase::UBCaptureFramePropertySet(uint64_t channel, const uint8_t* values,
                                       const sAWBReflowParam* params, uint8_t count) {
  // Twelve entries are all the record holds; a longer list is cut there.
  const unsigned entries = std::min<unsigned>(count, kUBCaptureFrames);
  sICUBCaptureFramePropertyArgs args{};
  std::copy_n(values, entries, args.values);
  if (params != nullptr) {
    std::copy_n(params, entries, args.params);
  }
  args.count = static_cast<uint8_t>(entries);
  return post<ic_cmd::UBCaptureFramePropertySet>(channel, true, &args);
}

int CICBase::VHDREnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::VHDREnable>(channel, true, enable);
}

int CICBase::MasterSlaveParamsSet(uint64_t channel, sCICMasterParams master, uint8_t slaveCount,
                                  const sCIspMultiCamSlaveConfig* slaves) {
  sICMasterSlaveParamsArgs args{.master = master, .slaveCount = slaveCount, .slaves = {}};
  std::copy_n(slaves, kMultiCamSlaves, args.slaves);
  return post<ic_cmd::MasterSlaveParamsSet>(channel, true, &args);
}

int CICBase::UseSingleHeightBuffers4SlavesSet(uint64_t channel, uint16_t value) {
  return postArgs<ic_cmd::UseSingleHeightBuffers4SlavesSet>(channel, true, value);
}

int CICBase::ImageRotationCorrectionGet(uint64_t channel, sImageRotationCorrection* correction) {
  return postArgs<ic_cmd::ImageRotationCorrectionGet>(channel, true, correction);
}

}  // namespace irisk

// What the controller asks of a channel's capture filter outside set-up: the pool report, the
// notifications it acknowledges, the multi-camera roles, the preview scaler, face detection's
// input, set files, and the application of a configuration.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kNotificationFocusDriver = 2;
constexpr uint32_t kPropertySkipRatio = 0x509;
constexpr uint32_t kCapturePropertyStatsMaster = 0x545;
constexpr uint32_t kPropertyAuxSclPyr = 0x1419;
constexpr uint32_t kPreviewDecimationSlot = 17;
constexpr uint32_t kFdWindow = 4;  // the capture filter's processing window of face detection

}  // namespace

bool CDSControllerBase::NoSensorType3(const sDSCChannelInfo* info) const {
  const CImageSensor* sensor =
      info->icFilter != nullptr ? info->icFilter->ImageSensorGet(info->channel) : nullptr;
  return sensor == nullptr || !sensor->IsIrKind();
}

uint8_t CDSControllerBase::TuningBinningShift(const sDSCChannelInfo* info) const {
  const CTuningParamService* service = CTuningParamService::instance;
  if (service == nullptr || info->channel >= kMaxChannels) {
    return 0;
  }
  const CSensorTuningParam* tuning =
      service->TuningParamsOfChannel(static_cast<uint32_t>(info->channel));
  if (tuning == nullptr) {
    tuning = service->TuningParamsByID(static_cast<uint32_t>(info->sensorId));
  }
  return tuning != nullptr ? tuning->BinningShiftGet(info->configNum) : 0;
}

uint32_t CDSControllerBase::BufferPoolInfoGet(sDSCChannelInfo* info,
                                              sCIspCmdChBufferPoolInfoGet* reply,
                                              uint32_t maxEntries) {
  sCICHwInfo hw;
  HwInfoQuery(info, &hw);
  sPoolReportFacts facts{.metaDataSize = CaptureMetaDataSize(info)};
  if (info->icFilter != nullptr) {
    sCICConfigurationGet first{};
    if (info->icFilter->ConfigurationGet(info->channel, 0, &first,
                                         eContextSwitchConfiguration{~0u}) == 0) {
      facts.fullWidth = first.fullResWidth;
      facts.fullHeight = first.fullResHeight;
      facts.configurationWord =
          static_cast<uint32_t>(std::min<uint64_t>(first.afeBufferSize, UINT32_MAX));
    }
  }
  return PoolReportFill(info, facts, reply, maxEntries);
}

int CDSControllerBase::NotificationAckProcess(uint32_t stream, uint32_t kind) {
  const sDSCChannelInfo* info = Record(stream);
  if (kind != kNotificationFocusDriver) {
    return 0;
  }
  if (info == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  return info->icFilter->DeviceReset(info->channel, eCICDevice{1});
}

int CDSControllerBase::SetStatsMaster(uint32_t stream, uint32_t /*mode*/) {
  const sDSCChannelInfo* info = Record(stream);
  if (info == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  return info->icFilter->PropertyWrite(stream, kCapturePropertyStatsMaster, stream);
}

int CDSControllerBase::SetPreviewFrameRate(uint16_t rate) {
  previewFrameRate = rate;
  CPipelineDecimationService* decimation = CPipelineDecimationService::instance;
  if (decimation == nullptr) {
    return -1;
  }
  int result = 0;
  const uint32_t fps = rate >> 8;
  for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
    const float* table = decimation->GetCurConfigTable(static_cast<int>(channel));
    if (table == nullptr) {
      continue;  // the channel has no decimation table to follow
    }
    const uint32_t base = base::SaturatingCast<uint32_t>(table[0]);
    const uint32_t n = std::max<uint32_t>(base::DivideOrZero(base, fps), 1);
    int unused = -1;
    int index = -1;
    if (decimation->AddOrModifyOneConfig(kPreviewDecimationSlot, channel, 1, n, unused, index) !=
        0) {
      result = -1;
    }
  }
  return result;
}

void CDSControllerBase::SlaveCameraFrameSkippingControl(sDSCChannelInfo* info) {
  if (bMultiCamSyncActive == 0 || info == nullptr) {
    return;
  }
  const int32_t master =
      CSystemConfigurator::MasterChannelGet(static_cast<uint32_t>(info->channel));
  const uint32_t slave = master == 0 ? 1 : master == 1 ? 0 : 3;
  sDSCChannelInfo* slaveInfo = Record(slave);
  const sDSCChannelInfo* masterInfo = Record(master >= 0 && master < 2 ? master : 2);
  if (slaveInfo == nullptr || masterInfo == nullptr || slaveInfo->bFrameSkipSlave == 0) {
    return;
  }
  slaveInfo->skipRatio = (uint32_t{masterInfo->maxFrameRate} + 2559) / 2560;
  if (master > 1 && (masterInfo->icFilter == nullptr ||
                     masterInfo->icFilter->ImageSensorGet(masterInfo->channel) == nullptr)) {
    slaveInfo->skipRatio = 1;
  }
  if (slaveInfo->skipRatio == 0) {
    VRM_WARNING("skipRatio=0 ch%d\n", static_cast<int>(slave));
  }
  if (slaveInfo->icFilter != nullptr) {
    slaveInfo->icFilter->PropertyWrite(slave, kPropertySkipRatio, slaveInfo->skipRatio);
  }
}

int CDSControllerBase::MaxDataRateGet(uint32_t streamMask, uint32_t streamCount, uint64_t* rates) {
  activeChCnt = streamCount;
  activeChMask = streamMask;
  for (uint32_t c = 0; c < channelCount; ++c) {
    if ((streamMask >> c & 1) == 0) {
      continue;
    }
    CICBase* capture = channels[c].icFilter;
    CImageSensor* sensor = capture != nullptr ? capture->ImageSensorGet(c) : nullptr;
    if (sensor == nullptr) {
      rates[c] = 0;
      VRM_WARNING("Possible error: maxDataRate[%d]= %lld sensor not detected!\n",
                  static_cast<int>(c), 0LL);
      continue;
    }
    // The link's bits a second: the LPDP link's own rate, or both edges of the MIPI clock, on
    // each lane of the sensor's first mode (its descriptor counts the lanes less one). A mode
    // the sensor does not describe has no lanes to count.
    const uint64_t link = sensor->InterfaceType() != 0 ? sensor->LpdpFreqGet(0)
                                                       : 2 * uint64_t{sensor->MipiFreqGet(0)};
    const sCImageSensorConfig* mode = sensor->ConfigGet(0);
    const uint64_t lanes = mode != nullptr ? uint64_t{mode->lanes} + 1 : 0;
    uint64_t rate = 0;
    rates[c] = __builtin_mul_overflow(link, lanes, &rate) ? UINT64_MAX : rate;
  }
  return 0;
}

int CDSControllerBase::VisionRawResizeSwitch(sDSCChannelInfo* info, bool on) {
  sCICHwInfo hw;
  const int result = HwInfoQuery(info, &hw) ? 0 : -1;
  if ((info->fdFlags & 2) != 0 && hw.visionRawResize == 1 && info->icFilter != nullptr) {
    info->icFilter->VisionRawResizeEnable(info->channel, on);
    bFdVisionRawResize = on ? 1 : 0;
  }
  return result;
}

int CDSControllerBase::FDInputSizeConfig(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  info->fdSource = 0;
  UpdateFDCrop(info);
  sCIspRect rect;
  uint32_t width = 0;
  uint32_t height = 0;
  ComputeFDParam(info, &rect, &width, &height);
  const bool fromProcessing = info->fdSource == 0;
  const sRectSize source = fromProcessing
                               ? sRectSize{info->procWidth, info->procHeight}
                               : sRectSize{info->outputs[1].width, info->outputs[1].height};
  if (fdDriver != nullptr) {
    fdDriver->GeometrySet(source, rect, source.width, fromProcessing, true);
    fdDriver->OutputSizeSet({width, height}, true);
    sRectSize input{};
    sRectSize output{};
    fdDriver->SizesGet(&input, &output);
    info->fdInputWidth = static_cast<uint16_t>(input.width);
    info->fdInputHeight = static_cast<uint16_t>(input.height);
    info->fdOutputSize[0] = static_cast<uint16_t>(output.width);
    info->fdOutputSize[1] = static_cast<uint16_t>(output.height);
  } else {
    // Without an input stage the detector takes the computed size as it is.
    info->fdInputWidth = static_cast<uint16_t>(width);
    info->fdInputHeight = static_cast<uint16_t>(height);
    info->fdOutputSize[0] = static_cast<uint16_t>(width);
    info->fdOutputSize[1] = static_cast<uint16_t>(height);
  }
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->BEIFConfig(channel, eHemrikBEIFChromaAlignment{2}, eHemrikBEIFPixFormat{0}, 1,
                       eHemrikBEIFConfigInSel{info->fdSource});
  }
  if (fdDriver != nullptr) {
    fdDriver->SourceSelect(0, info->fdSource);
  }
  if (info->icFilter == nullptr) {
    return -1;
  }
  const sRectSize size{info->fdInputWidth, info->fdInputHeight};
  return info->icFilter->ProcWindowSizeSet(channel, eProcWindow{kFdWindow}, &rect, &size);
}

int CDSControllerBase::DeterminePreviewScaler(sDSCChannelInfo* info, uint32_t channel) {
  uint8_t scaler = 1;
  uint32_t crop = 1;
  if (info->bPreviewScaler2 != 0) {
    scaler = 2;
    crop = 3;
  } else if (info->bPreviewScaler0 != 0) {
    scaler = 0;
    crop = 0;
  }
  info->previewScaler = scaler;
  info->activePreviewCrop = &info->previewCrops[crop];
  return info->icFilter != nullptr ? info->icFilter->PreviewScalerSet(channel, scaler) : -1;
}

int CDSControllerBase::SetFileLoad(sDSCChannelInfo* info, uint8_t* setfile, uint32_t size) {
  if (size < sizeof(sCIspSetFileHeader) || info->icFilter == nullptr) {
    return -1;
  }
  sCIspSetFileHeader header;
  std::memcpy(&header, setfile, sizeof header);
  const int result = info->icFilter->SetfileInfoSet(info->channel, header.wordA, header.wordB);
  for (uint64_t c = 0; c < channelCount; ++c) {
    channels[c].setfileWordA[info->channel] = header.wordA;
    channels[c].setfileWordB[info->channel] = header.wordB;
  }
  if (result != 0) {
    return result;
  }
  return SetFileCommandsRun(info, setfile, size);
}

int CDSControllerBase::ChannelConfigurationApply(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  TraceEventMark(eControllerTraceEvent::kOutputConfigSet);
  OutputConfigSet(info);
  TraceEventMark(eControllerTraceEvent::kCropSet);
  CropRegionSet(info);
  const int result = StaticDPCSetup(info);
  // A camera with phase detection gives the phase-detection filter the description that the
  // capture filter filled when the configuration was selected; the filter logs one it cannot use.
  if (pdaf != nullptr && imageFlow != nullptr && imageFlow->HasPhaseDetection(channel)) {
    PDAF::Sensor sensor{};
    std::memcpy(&sensor, info->pdafSensorInfo, sizeof sensor);
    static_cast<void>(pdaf->configure(channel, sensor));
  }
  if (info->bAuxSclPyr != 0) {
    PropertyWrite(channel, kPropertyAuxSclPyr, 1);
    if (imageFlow != nullptr) {
      imageFlow->RequestVHDRRegistrationBuffers(channel, info->sensorWidth / 4,
                                                info->sensorHeight / 4);
    }
  }
  CSystemConfigurator::Master3AChannelSet(
      channel, UseWideAsStats3AMaster(info) ? 0 : static_cast<int32_t>(channel));
  TraceEventMark(eControllerTraceEvent::kConfigApplied);
  return result;
}

int CDSControllerBase::RawReprocessConfigurationApply(sDSCChannelInfo* info) {
  TraceEventMark(eControllerTraceEvent::kOutputConfigSet);
  OutputConfigSet(info);
  CropRegionSet(info);
  const int result = StaticDPCSetup(info);
  TraceEventMark(eControllerTraceEvent::k3AEnable);
  TraceEventMark(eControllerTraceEvent::kConfigApplied);
  return result;
}

}  // namespace irisk

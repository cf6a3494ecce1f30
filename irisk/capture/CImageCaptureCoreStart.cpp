// Bringing a camera from a selected sensor configuration to a streaming sensor and back, and the
// commands of the capture cycle.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceStartExecute = 327;
constexpr uint32_t kTraceInitSensor = 328;
constexpr uint32_t kTraceStartExecuteDone = 329;
constexpr uint32_t kTraceChannelStarted = 330;
constexpr uint64_t kPrepStack = 1536;
// Commands whose answer is this status were not accepted in the state the camera is in.
constexpr int kNotAccepted = 2;
constexpr uint32_t kDefaultRawFormat = 3;  // the capture reset's format word
constexpr uint16_t kUnityGain = 256;
constexpr uint32_t kMipiInterface = 0;  // the sensor's interface type on MIPI CSI-2
constexpr uint32_t kLpdpInterface = 1;  // and on the serial link
constexpr uint32_t kLaserLEDType = 12;  // the time-of-flight laser
constexpr uint64_t kLastChannel = 5;    // the time-of-flight camera's channel
// What a channel reset writes: the group's sync property takes the camera out of sync (value 2),
// and the slave delay goes back to none.
constexpr uint32_t kPropertySyncMode = 1331;
constexpr uint32_t kSyncModeFree = 2;
constexpr uint32_t kPropertySlaveDelay = 1344;

/// 8.8 frames per second of a configuration: pixel rate x 256 / (line length x lines).
uint16_t ConfigurationRate(const sCImageSensorConfig& mode, uint32_t lines) {
  const uint64_t rate =
      base::DivideOrZero(uint64_t{mode.pixelRate} * 256, uint64_t{mode.lineLength} * lines);
  return static_cast<uint16_t>(std::min<uint64_t>(rate, 0xFFFF));
}

}  // namespace

void CImageCaptureCore::CaptureDataReset() {
  configuration_ = 0;
  lastStartedConfiguration_ = -1;
  testPattern_ = -1;
  frameRate_ = 1;
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->Reset();
  }
  captureMode_ = kStreamingDma;
  frontEndCrop_ = outputCrop_ = {};
  outputSize_[0] = outputSize_[1] = 0;
  zoom_ = {};
  CImageSensor* sensor = Sensor();
  if (const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(0) : nullptr) {
    outputWidth_ = mode->width;
    outputHeight_ = mode->height;
    sensor->ImageDataRegionGet(0, &dataRegion_);
    InitProcWindow(mode->width, mode->height);
  }
}

void CImageCaptureCore::SensorPowerOn() {
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOnPower(static_cast<uint32_t>(channel_), kRailAll);
    power->WaitHWReady();
  }
  powered_ = true;
}

void CImageCaptureCore::SensorPowerOff() {
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(static_cast<uint32_t>(channel_), kRailAll);
  }
  powered_ = false;
}

void CImageCaptureCore::SetOutputSize(const sCImageSensorConfig*, uint16_t width, uint16_t height) {
  outputWidth_ = width;
  outputHeight_ = height;
}

namespace {

/// The raw DMA's format for a raw pixel format: RAW8 to RAW14 as they are, 16 bits as RAW16;
/// none for the others.
int32_t DmaFormatOf(uint32_t pixelFormat) {
  constexpr uint32_t kSixteenBits = 15;
  if (pixelFormat <= kFEPixelFormatRaw14) {
    return static_cast<int32_t>(pixelFormat);
  }
  return pixelFormat == kSixteenBits ? static_cast<int32_t>(kDMAPixelFormatRaw16) : -1;
}

}  // namespace

void CImageCaptureCore::RawDmaConfigure(uint32_t pixelFormat, uint16_t width, uint16_t height) {
  auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
  const int32_t dmaFormat = DmaFormatOf(pixelFormat);
  if (dma == nullptr || dmaFormat < 0) {
    return;
  }
  // Packed, without companding.
  auto configure = [&] {
    dma->Config(width, height, static_cast<eDMAPixelFormat>(dmaFormat), eFEPixelPackType{},
                eDMACompandExpandType{});
  };
  if (dualBank_) {
    dma->RegisterBankSelect(static_cast<eRegisterBankSelection>(1));
    configure();
    dma->RegisterBankSelect(static_cast<eRegisterBankSelection>(0));
  }
  configure();
}

void CImageCaptureCore::CaptureDataConfig() {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  const uint32_t pixelFormat = mode != nullptr ? mode->pixelFormat : kDefaultRawFormat;
  RawDmaConfigure(pixelFormat, outputWidth_, outputHeight_);
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  if (interface == nullptr) {
    return;
  }
  const auto format = static_cast<eFEPixelFormat>(pixelFormat);
  interface->Config(outputWidth_, outputHeight_, format);
  interface->ConfigFEPSrcSize(outputWidth_, outputHeight_);
  interface->Crop(0, 0, outputWidth_, outputHeight_);
}

void CImageCaptureCore::SifBinConfig(CSensorInterface* interface, uint16_t width, uint16_t height) {
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
  if (tuning_ != nullptr) {
    SifBinParamGet(&horizontal, &vertical);
  }
  // The interface bins when the tuning parameters shift the picture. Their third word is no
  // switch of its own: the flows read it as the channel's flow mode, 1 in every default tuning.
  interface->BinConfig(horizontal != 0 || vertical != 0, static_cast<uint16_t>(width >> horizontal),
                       static_cast<uint16_t>(height >> vertical));
}

uint32_t CImageCaptureCore::SifBinParamGet(uint32_t* horizontal, uint32_t* vertical) {
  constexpr uint32_t kSifDmaBinning = 3;
  *horizontal = 0;
  *vertical = 0;
  return captureMode_ == kStreamingSifDma ? kSifDmaBinning : 0;
}

void CImageCaptureCore::UpdateSensorParams() {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return;
  }
  UpdateZoomParam();
  if (sensor->SyncModeGet() != eImageSensorMultiSync{} && frameSkipPending_) {
    sensor->FrameSkipIntervalSet(frameSkipRequested_);
  }
  sensor->UpdateQuietTime();
}

void CImageCaptureCore::CaptureDataStart(uint32_t argument, bool flag) {
  captureStart_ = kTaskRunning;
  prepRecord_[0] = reinterpret_cast<uint64_t>(this);
  prepRecord_[1] = argument;
  prepRecord_[2] = flag ? 1 : 0;
  const vrm::Task task =
      vrm::CTaskPool::instance->Spawn("Capture_start", vrm::CTaskPool::instance->PriorityGet(0),
                                      kPrepStack, &CImageCaptureCore::CapturePrepTask, prepRecord_);
  if (task == 0) {
    // Without a task the preparation runs here, and its end is signalled all the same.
    CapturePrepTask(prepRecord_);
  }
}

void CImageCaptureCore::CapturePrepTask(void* record) {
  const auto* words = static_cast<const uint64_t*>(record);
  auto* core = reinterpret_cast<CImageCaptureCore*>(words[0]);
  core->CaptureDataStartExecute(static_cast<uint32_t>(words[1]), words[2] != 0);
  vrm::os::SemaphoreSignal(core->Signal(kSignalCapturePrepDone));
}

void CImageCaptureCore::CaptureDataStartExecute(uint32_t rateOffset, bool flag) {
  pauseStart_ = 0;
  pauseMinimum_ = 0;
  std::fill(std::begin(pauseLengths_), std::end(pauseLengths_), 0);
  TraceEventMark(kTraceStartExecute);
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  if (!flag && mode != nullptr) {
    SetOutputSize(mode, mode->width, mode->height);
    // Dual-bank write needs the configurator's dual-bank switch, which this board support does
    // not have: with or without the second readout the front end writes one bank.
    dualBank_ = false;
    if (sensor->IsSifrOnGet(configuration_) != 0) {
      sensor->ImageDataRegionGet(configuration_, &sensorWindow_);
      zoomSifrSkipRatio_ = sensor->SifrSkipRatioGet();
    } else {
      sifrMode_ = 0;
      sensorWindow_ = {0, 0, outputWidth_, outputHeight_};
    }
    // Until the host sends a sensor window, the one that the stream starts with is the record's.
    if (!zoomWindowFromHost_) {
      zoom_.sensorCrop = sensorWindow_;
    }
    if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      interface->EnableFEPDualBankWr(dualBank_);
    }
    outputCrop_ = {0, 0, ispInputCrop_.width, ispInputCrop_.height};
    CaptureDataConfig();
    if (auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController])) {
      bus->RegisterVBlankMargin(&CImageCaptureCore::GetVBlankMargin, this);
    }
    TestMiscUpdate(true);
    ProjectorStart();
  }
  TraceEventMark(kTraceInitSensor);
  if (sensor != nullptr && sifIndex_ >= 0) {
    sensor->InputClockSet(SensorInputClockGet(static_cast<uint32_t>(sifIndex_)));
  }
  if (sensor != nullptr && mode != nullptr) {
    // Every start applies the configuration: no sensor of this system keeps one across a stop.
    sensor->ConfigSet(configuration_);
    if (meta_ != nullptr) {
      meta_->tone.hdrFlag[0] = sensor->IsHDRConfiguration(configuration_) != 0 ? 1 : 0;
    }
    if (testPattern_ != -1) {
      sensor->TestPatternSet(static_cast<uint32_t>(testPattern_), true);
    } else {
      sensor->TestPatternSet(0, false);
    }
    sensor->CustomSettingsProgram();
    CMipiCsi2* mipi = sensor->InterfaceType() == kMipiInterface
                          ? static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])
                          : nullptr;
    if (mipi != nullptr) {
      mipi->Reset();
      mipi->InterruptEnable(kCsi2AllSources);
      mipi->DataFormatSet(static_cast<eFEPixelFormat>(mode->pixelFormat));
      mipi->ResolSet(mode->width, mode->height);
      mipi->ShadowRegistersUpdate();
    }
    auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
    if (sensor->InterfaceType() == kLpdpInterface && lpdp != nullptr && !IsReplaying()) {
      // The serial link: the receiver takes the picture's size, then the link is trained from
      // both ends. The receiver knows each link by the camera's channel.
      vrm::CLogger::Print("%s: sensW: %d, sensH: %d\n", "CaptureDataStartExecute",
                          static_cast<int>(sensorWindow_.width),
                          static_cast<int>(sensorWindow_.height));
      lpdp->ResolSet(sensorWindow_.width, sensorWindow_.height);
      lpdpFrequency_ = sensor->LpdpFreqGet(configuration_);
      lpdp->LinkTraining(
          static_cast<uint32_t>(channel_), static_cast<uint16_t>(configuration_),
          static_cast<int>(sensor->GetLPDPChannelAssignment(static_cast<int>(channel_))));
      sensor->LpdpLinkTraining();
      lpdp->EqualizationWorkaround();
    }
    if ((devices_[kDeviceFocusActuator] != nullptr || ois_ != nullptr) &&
        Output(kOutputLens) != nullptr &&
        Post(kOutputLens, {nullptr, metaCurrent_, nullptr, nullptr, nullptr, nullptr, nullptr},
             vrm::kNoWait) != 0) {
      VRM_WARNING("%s: LensController focus start failed\n", Name());
    }
    lastStartedConfiguration_ = static_cast<int32_t>(configuration_);
    sensor->OutputSizeSet(outputWidth_, outputHeight_);
    // Channel 5's time-of-flight rate; else the exposure filter's rate first, then the last
    // requested one, the host's manual one, and else the configuration's.
    uint16_t rate = 0;
    if (channel_ == kLastChannel && tof_ != nullptr) {
      rate = static_cast<uint16_t>(std::min<uint32_t>(tof_->tofFrameRate, 0xFFFF));
    } else if (startFrameRate_ != 0) {
      rate = std::min(mode->maxFrameRate, startFrameRate_);
      sensor->FrameRateSet(rate);
      startFrameRate_ = 0;
    } else if (frameRateRequested_ != 0) {
      rate = std::min(mode->maxFrameRate, frameRateRequested_);
      sensor->FrameRateSet(rate);
    } else if (manualFrameRate_ != 0) {
      rate = static_cast<uint16_t>(std::min<uint32_t>(mode->maxFrameRate, manualFrameRate_));
      sensor->FrameRateSet(rate);
    } else {
      rate = ConfigurationRate(*mode, sensor->TotalVSizeGet());
    }
    frameRate_ = rate;
    if (mipi != nullptr) {
      // The receiver's lanes and D-PHY for the configuration, the board's lane polarities, and
      // the receiver on.
      const auto lanes = static_cast<eCSO2LaneCnt>(mode->lanes);
      mipi->DataLaneCountSet(lanes);
      mipi->DphyControl(true, lanes, static_cast<uint8_t>(rateOffset + (mode->clockConfig & 0xFF)),
                        sensor->MipiFreqGet(configuration_));
      if (const connectivity* wiring =
              CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_))) {
        mipi->DphyPolarityControlData(wiring->polaritySwapMask);
        mipi->DphyPolarityControlClock(false);
      }
      mipi->OnOff(true);
    }
    StartExposureApply(*sensor);
  }
  std::fill(std::begin(axiErrors_), std::end(axiErrors_), 0);
  missedArm_ = 0;
  if (rawLeftover_ != nullptr) {
    rawLeftover_->Release();
    rawLeftover_ = nullptr;
  }
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
      interface != nullptr && sensor != nullptr) {
    interface->InputSet(static_cast<eImageSensorInterface>(sensor->InterfaceType()), channel_);
    interface->Enable(false, true);
    SifBinConfig(interface, outputWidth_, outputHeight_);
  }
  lastGoTime_ = 0;
  // A new stream starts a new black-level average from the configuration's pedestal; the tuning
  // parameters say whether the measured level is used, and the sensor clamps its own otherwise.
  BlackLevelReset();
  if (mode != nullptr) {
    const uint32_t bits = RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat));
    pedestal_ = static_cast<uint16_t>(
        base::ShiftLeft(uint32_t{mode->blackLevel}, 16 - std::min(bits, 16u)));
  }
  if (tuning_ != nullptr) {
    bool on = false;
    tuning_->DynamicBLCSettingGet(static_cast<uint16_t>(configuration_), &on);
    blackFromTuning_ = on;
    if (sensor != nullptr) {
      sensor->BlackLevelClampEnable(!on);
    }
  }
  captureStart_ = kTaskDone;
  TraceEventMark(kTraceStartExecuteDone);
}

void CImageCaptureCore::StartExposureApply(CImageSensor& sensor) {
  // The exposure filter's start values; without new ones the previous start's exposure serves.
  int32_t lines = startExposureLines_;
  if (lines == -1) {
    lines = previousExposureLines_ >= 0 ? previousExposureLines_ : 0;
  }
  if (lines <= 0) {
    // Nothing names a start exposure: the stream starts with one the capture programs, so that
    // the first frames' records say what the sensor ran with and the exposure loop's first step
    // goes towards its target. A quarter of the longest integration of the configuration's own
    // frame lies below what most lit scenes need: the loop comes up into its band, as it does
    // after the scene darkens, rather than down onto its upper edge, where highlights clip.
    constexpr uint64_t kStartShare = 4;
    const sCImageSensorConfig* mode = sensor.ConfigGet(configuration_);
    if (mode != nullptr && mode->frameLength > sensor.ExposureMarginGet()) {
      lines = static_cast<int32_t>(std::min<uint64_t>(
          uint64_t{mode->frameLength - sensor.ExposureMarginGet()} * mode->lineLength / kStartShare,
          INT32_MAX));
    }
  }
  if (lines > 0) {
    // The integration is in exposure units of the sensor's main clock, held to the longest
    // exposure of the configuration.
    const uint64_t clock = sensor.MainClockGet();
    const uint64_t longest = base::DivideOrZero(
        uint64_t{sensor.MaxIntegrationTimeGet(configuration_)} * clock, uint64_t{1000000});
    auto exposure = static_cast<uint32_t>(lines);
    if (longest != 0 && exposure > longest) {
      exposure = static_cast<uint32_t>(longest);
    }
    sensor.ExposureUpdate(exposure, 0);  // no second exposure
    previousExposureLines_ = static_cast<int32_t>(exposure);
    if (meta_ != nullptr) {
      meta_->ae.exposureClocks = exposure;
      meta_->frameExposure = exposure;
      meta_->ae.exposureTimeUs =
          static_cast<uint32_t>(base::DivideOrZero(uint64_t{exposure} * 1000000, clock));
    }
  }
  sAEMetaData gains = {};
  gains.flags = kAEFlagExposure;
  gains.analogGain = startAnalogGain_;
  gains.sensorDigitalGain = kUnityGain;
  gains.ispGain = kUnityGain;
  AdjustAEGains(&gains);
  uBTColorEntry16 analog = {};
  analog.channel.r = analog.channel.gr = analog.channel.gb = analog.channel.b = gains.analogGain;
  sensor.AnalogGainUpdate(analog);
  if (meta_ != nullptr) {
    meta_->ae.analogGain = gains.analogGain;
  }
  startExposureLines_ = -1;
  startAnalogGain_ = kUnityGain;
}

void CImageCaptureCore::StartStreaming() {
  startWhenPrepared_ = false;
  ZoomStagedApply();
  if (meta_ != nullptr) {
    meta_->frameRate = frameRate_;
  }
  frameRateRequested_ = frameRate_;
  if (tof_ != nullptr && tof_->sequencerActive) {
    tof_->links.sensorConfiguration = configuration_;
    tof_->TofFrameSeqConfigureHW();
  }
  const int started = StartDeviceStreaming(0, 0, 0, 0);
  if (tof_ != nullptr && started == 0 && Sensor()->SyncModeGet() == kTofSyncInternal) {
    tof_->TofStartInternalFSyncTimer();
  }
  if (started == 0 && FirstFrameAtStart()) {
    NewFrameProcessing(captureMode_);
  }
  if (IsSimulated()) {
    Sensor()->StreamingStartSimulate();
  }
  streaming_ = true;
  WatchdogStart(frameCountLimit_ + WatchdogExtraFrames());
  TraceEventMark(kTraceChannelStarted);
}

bool CImageCaptureCore::FirstFrameAtStart() const {
  // A sensor streaming over the sideband with no sync word yet has its first frame prepared by
  // its first frame sync.
  const bool noSyncWord = meta_ != nullptr && meta_->exposure.syncWord == 0xFFFFFFFF;
  return !IsReplaying() && (!noSyncWord || (sidebandFlags_ & kSidebandStreaming) == 0);
}

int64_t CImageCaptureCore::WatchdogExtraFrames() const {
  // One sensor on two platforms takes longer over its first frames above 60 frames per second.
  constexpr uint32_t kSlowStartSensor = 0x229;
  constexpr uint16_t kSixtyFps = 15360;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const CImageSensor* sensor = Sensor();
  if (environment == nullptr || sensor == nullptr || frameCountLimit_ < 0 ||
      frameRate_ <= kSixtyFps || sensor->IDGet() != kSlowStartSensor) {
    return 0;
  }
  const uint32_t platform = environment->PlatformId();
  if (platform != 7 && platform != 8) {
    return 0;
  }
  return int64_t{frameCountLimit_} * frameRate_ / kSixtyFps;
}

int CImageCaptureCore::StartDeviceStreaming(uint32_t totalLines, uint32_t exposure, uint16_t gain,
                                            uint32_t extra) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return -1;
  }
  int result = 0;
  if (totalLines != 0 && exposure != 0 && gain != 0) {
    SidebandStreamingConfig();
    result = sensor->StreamingStart(totalLines, exposure, gain, extra);
  } else {
    constexpr auto kWaitingSlave = static_cast<eImageSensorMultiSync>(2);
    if (sensor->SyncModeGet() == kWaitingSlave) {
      vrm::CLogger::Print("%s Postpone slave totalVSize %u, exposure %u, again %u isStreaming %d",
                          Name(), totalLines, exposure, gain, streaming_ ? 1 : 0);
      return 0;
    }
    SidebandStreamingConfig();
    result = sensor->StreamingStart();
  }
  ProjectorTimerStart();
  // A sensor whose extra data goes to the temporary block has its first transfer set up here.
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  constexpr uint16_t kSidebandPath0 = 1u << 0;
  if (temporaryHeap_ != nullptr && lpdp != nullptr && (sidebandFlags_ & kSidebandPath0) != 0 &&
      sensor->IsStreamingGet()) {
    const sSensorStreamInfo* info = sensor->StreamInfoGet(configuration_);
    if (info != nullptr && SidebandPathRecord(info, 0).bytes != 0) {
      lpdp->SidebandDMAConfig(static_cast<uint32_t>(channel_), static_cast<int>(configuration_),
                              kSideBandDataType0, SidebandPathRecord(info, 0).bytes,
                              temporaryHeap_);
      lpdp->SidebandDataGo(static_cast<uint32_t>(channel_), static_cast<int>(configuration_));
    }
  }
  return result;
}

namespace {

/// The link's sideband queue of a channel: the rear cameras have their own.
uint32_t SidebandQueue(uint64_t channel) {
  constexpr uint32_t kQueues[CImageCaptureCore::kChannels] = {32, 33, 0, 0, 34, 35};
  return kQueues[channel];
}

/// A sideband path is in use when the sensor's record of it is enabled.
bool PathPresent(const sSensorStreamInfo& record) { return record.enabled != 0; }

/// Routes a sideband path's stream to the channel's output for `type`, or stops it. The stream is
/// named by its data type, or else by the record's stream-ID selection; a record with neither
/// names it by its size.
void SidebandRoute(CLPDPWexa* lpdp, uint32_t channel, uint32_t configuration,
                   eImageSensorSideBandDataType type, const sSensorStreamInfo& record, bool on,
                   uint32_t queue) {
  constexpr uint32_t kBandwidth = 127;
  if (record.dataType != 0 || (record.streamIds == nullptr && record.bytes != 0)) {
    const uint64_t id = record.dataType != 0 ? record.dataType : record.bytes;
    lpdp->SidebandDataConfigure(channel, static_cast<int>(configuration), type,
                                static_cast<uint16_t>(id), on, queue, 0, kBandwidth);
  } else if (record.streamIds != nullptr && record.streamIdCount != 0) {
    static_assert(sizeof(sStreamIDSel) == 3 && alignof(sStreamIDSel) == 1);
    lpdp->SidebandDataConfigure(channel, on, type,
                                reinterpret_cast<const sStreamIDSel*>(record.streamIds),
                                record.streamIdCount, queue, 0, kBandwidth);
  }
}

}  // namespace

void CImageCaptureCore::SidebandStop() {
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  CImageSensor* sensor = Sensor();
  if (lpdp == nullptr || sensor == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(channel_);
  if (sensor->InterfaceType() == kLpdpInterface) {
    lpdp->PowerOnOff(false, channel, static_cast<uint16_t>(configuration_));
  }
  const sSensorStreamInfo* info = sensor->StreamInfoGet(configuration_);
  if (info == nullptr) {
    return;
  }
  for (unsigned path : {2u, 0u, 1u}) {
    const sSensorStreamInfo& record = SidebandPathRecord(info, path);
    if (!PathPresent(record)) {
      continue;
    }
    const auto type = path == 1 ? kSideBandDataType1 : kSideBandDataType0;
    lpdp->SidebandDMAEnable(channel, false, kSideBandDataType0);
    SidebandRoute(lpdp, channel, static_cast<uint32_t>(configuration_), type, record, false, 0);
    break;
  }
}

void CImageCaptureCore::SidebandStreamingConfig() {
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  CImageSensor* sensor = Sensor();
  if (lpdp == nullptr || sensor == nullptr) {
    return;
  }
  sidebandFlags_ = 0;
  const sSensorStreamInfo* info = sensor->StreamInfoGet(configuration_);
  sensor->StreamInfoSet(configuration_);
  if (info == nullptr) {
    return;
  }
  if (info[kSensorDataImage].enabled != 0) {
    sidebandFlags_ |= kSidebandStreaming;
  }
  const sSensorStreamInfo* last = nullptr;
  for (unsigned path = 0; path < kSidebandPathCount; ++path) {
    if (PathPresent(SidebandPathRecord(info, path))) {
      sidebandFlags_ |= static_cast<uint16_t>(1u << path);
      last = &SidebandPathRecord(info, path);
    }
  }
  if (last == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(channel_);
  SidebandRoute(lpdp, channel, static_cast<uint32_t>(configuration_), kSideBandDataType0, *last,
                true, SidebandQueue(channel_));
  lpdp->SidebandDMAEnable(channel, true, kSideBandDataType0);
  vrm::CLogger::Print("%s %s: cfg %d sdp %x ON size %d q %x @ %llu\n", Name(),
                      "SidebandStreamingConfig", static_cast<int>(configuration_),
                      static_cast<unsigned>(sidebandFlags_), static_cast<int>(last->bytes),
                      static_cast<unsigned>(SidebandQueue(channel_)),
                      static_cast<unsigned long long>(IspTimeCodeGet() / 6));
}

void CImageCaptureCore::StartStreamingSlave(uint32_t totalLines, uint32_t exposure, uint32_t gain) {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  if (mode == nullptr) {
    return;
  }
  frameRate_ = ConfigurationRate(*mode, totalLines);
  frameRateRequested_ = frameRate_;
  if (meta_ != nullptr) {
    meta_->frameRate = frameRate_;
    meta_->sensorFrameLength = totalLines;
    meta_->ae.frameLengthLines = totalLines;
    meta_->ae.exposureClocks = exposure;
    meta_->ae.exposureTimeUs = static_cast<uint32_t>(
        base::DivideOrZero(uint64_t{exposure} * 1000000, uint64_t{sensor->MainClockGet()}));
    meta_->ae.analogGain = static_cast<uint16_t>(gain);
  }
  const uint32_t extra = 0;
  const int started =
      StartDeviceStreaming(totalLines, exposure, static_cast<uint16_t>(gain), extra);
  if (started == 0 && FirstFrameAtStart()) {
    NewFrameProcessing(captureMode_);
  }
  if (IsSimulated()) {
    sensor->StreamingStartSimulate();
  }
  WatchdogStart(frameCountLimit_);
}

void CImageCaptureCore::StartStreamingSlaveVUpdate(uint32_t rate) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return;
  }
  frameRateRequested_ = static_cast<uint16_t>(rate);
  if (meta_ != nullptr) {
    meta_->frameRate = frameRateRequested_;
  }
  sensor->FrameRateSet(frameRateRequested_);
  const uint32_t exposure = meta_ != nullptr ? meta_->frameExposure : 0;
  const uint16_t gain = meta_ != nullptr ? meta_->ae.analogGain : kUnityGain;
  StartDeviceStreaming(sensor->TotalVSizeGet(), exposure, gain, 0);
  if (frameCountLimit_ >= 1 && !IsReplaying() && rate != 0) {
    vrm::os::TimerStop(watchdog_);
    const int64_t span = int64_t{frameCountLimit_} * 256000 / WatchdogRate(rate);
    vrm::os::TimerStart(watchdog_, static_cast<int>(span), 0, Signal(kSignalFrameDoneTimeout));
  }
}

void CImageCaptureCore::CaptureDataStop(bool) {
  vrm::os::TimerStop(watchdog_);
  ProjectorStop(true);
  SensorInterfaceUnArm();
  RawDmaDisable();
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    mipi->InterruptDisable(kCsi2AllSources);
    mipi->OnOff(false);
    mipi->Reset();
  }
  SidebandStop();
  if (CImageSensor* sensor = Sensor()) {
    vrm::CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(sensor->GetFrameCount()));
    sensor->StreamingStop();
    if (sensor->IsSimulated()) {
      sensor->StreamingStopSimulate();
    }
  }
  if (raw_ != nullptr) {
    CaptureDataSend2LC(metaCurrent_);
    CaptureDataSend(metaCurrent_);
  }
  if (rawLeftover_ != nullptr) {
    rawLeftover_->Release();
    rawLeftover_ = nullptr;
  }
  streaming_ = false;
  manualFrameRate_ = 0;
  zoomPending_ = false;
  frontEndCrop_ = {};
  outputSize_[0] = outputSize_[1] = 0;
  frameSkip_ = 1;
  if (wbSave_ && meta_ != nullptr) {
    savedWb_.valid = true;
    std::memcpy(savedWb_.gain, meta_->wbGain, sizeof savedWb_.gain);
    std::memcpy(savedWb_.colour, meta_->ae.wbCalGain, sizeof savedWb_.colour);
    std::memcpy(savedWb_.matrix, meta_->ae.ccm, sizeof savedWb_.matrix);
    savedWb_.spread = meta_->ae.wbGainMaxRatio;
    savedWb_.exposureRatio = meta_->ae.exposureRatio;
  }
  if (tof_ != nullptr) {
    tof_->tofFrameRate = CTofSequencer::kRate120;
  }
}

void CImageCaptureCore::WhiteBalanceStartFill(sMetaData* record) const {
  if (savedWb_.valid) {
    std::memcpy(record->wbGain, savedWb_.gain, sizeof record->wbGain);
    std::memcpy(record->ae.wbCalGain, savedWb_.colour, sizeof record->ae.wbCalGain);
    std::memcpy(record->ae.ccm, savedWb_.matrix, sizeof record->ae.ccm);
    record->ae.wbGainMaxRatio = savedWb_.spread;
    record->ae.exposureRatio = savedWb_.exposureRatio;
    return;
  }
  // 4.12: the same gains on the sensor's side and the ISP's, and a second set.
  constexpr uint16_t kGains[4] = {7611, 4096, 4096, 9183};
  constexpr uint16_t kSecondGains[4] = {3086, 1661, 1661, 3724};
  constexpr uint16_t kSpread = 8192;
  std::memcpy(record->wbGain, kGains, sizeof kGains);
  std::memcpy(record->ae.wbCalGain[0], kGains, sizeof kGains);
  std::memcpy(record->ae.wbCalGain[1], kGains, sizeof kGains);
  std::memcpy(record->ae.wbCalGain[2], kSecondGains, sizeof kSecondGains);
  record->ae.wbGainMaxRatio = kSpread;
}

void CImageCaptureCore::CmdImmediate(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  switch (type) {
    case ic_cmd::CaptureStart::code:
      if (captureStart_ != kTaskIdle) {
        vrm::CLogger::Print("%s capture start task already %s!\n", Name(),
                            captureStart_ == kTaskRunning ? "STARTED" : "DONE");
      }
      if (captureStart_ == kTaskRunning || captureState_ == kCaptureStarted ||
          captureState_ == kCaptureStreaming || captureState_ == kCaptureStopping) {
        Refuse(kNotAccepted);
        break;
      }
      if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
          strobe != nullptr && strobe->GetLEDType() == kLaserLEDType) {
        // The last stop held the laser's temperature reads off; without them the new stream
        // would run without its thermal shutdown.
        strobe->SpecialFn(3, 0, 0, 0);
      }
      ProcessStart();
      break;
    case ic_cmd::StreamingStart::code:
      streamingStartTime_ = IspTimeCodeGet();
      if (captureMode_ == kStreamingRawInput5 || captureMode_ == kStreamingRawInput6) {
        break;  // raw input: the frames come from the host, not from the sensor
      }
      if (captureStart_ == kTaskRunning) {
        startWhenPrepared_ = true;
        preparedCommand_ = DeferCurrent();
      } else if (captureStart_ == kTaskDone && !streaming_ && captureState_ == kCaptureStarted) {
        StartStreaming();
      } else {
        Refuse(kNotAccepted);
      }
      break;
    case ic_cmd::CaptureStop::code:
      FlashEvent(12);
      flashSequence_ = false;
      if (IsReplaying() && replay.loopback == 0) {
        ReplayStop(&replay);
      }
      if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
          strobe != nullptr && strobe->GetLEDType() == kLaserLEDType) {
        // The time-of-flight laser is told first, so that it stops with the frames.
        strobe->SpecialFn(3, 1, 0, 0);
      }
      if (captureState_ == kCaptureStopping) {
        StopWaitAdd();  // answered with the stop under way
        break;
      }
      if (captureState_ != kCaptureStarted && captureState_ != kCaptureStreaming) {
        break;  // nothing runs: the stop is done
      }
      if (captureStart_ == kTaskRunning) {
        VRM_ERROR("%s CAPTURE_STOP: ic prep task still running! %d @ %llu\n", Name(), 1,
                  static_cast<unsigned long long>(IspTimeCodeGet() / 6));
        // The preparation still uses the sensor and the interface: the stop runs at its end.
        stopWhenPrepared_ = true;
        StopWaitAdd();
        captureState_ = kCaptureStopping;
        break;
      }
      captureState_ = kCaptureStopping;
      if (!streaming_ || (frameNumber_ <= 0 && rvsyncCount_ < 0)) {
        // No frame was ever captured: nothing waits for a frame done.
        ProcessStoppedOTF();
        StopStreaming();
        ProcessStopped();
        captureState_ = kCaptureStopped;
        break;
      }
      ProcessStopping();
      break;
    default:
      // A command that this core does not carry out is not answered as done.
      if (!ImmediateSettings(type, length, static_cast<uint8_t*>(arguments))) {
        Refuse(1);
      }
      break;
  }
}

void CImageCaptureCore::ChannelReset(uint64_t channel) {
  PropertyWrite(channel, kPropertySyncMode, kSyncModeFree);
  PropertyWrite(channel, kPropertySlaveDelay, 0);
  Reset(channel, true);
  if (CImageSensor* sensor = Sensor()) {
    sensor->SetSyncMode(static_cast<eImageSensorMultiSync>(0));
  }
}

}  // namespace irisk

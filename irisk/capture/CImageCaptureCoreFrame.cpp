// The road of one frame: RVSync, frame done and the preparation of the next frame, the go steps of
// each capture mode and the exposure filter's stream pause.

#include <algorithm>
#include <cinttypes>
#include <cstddef>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_host.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDP.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceEnterNfp = 325;
constexpr uint32_t kTraceExitNfp = 326;
constexpr uint32_t kStreamPauseLogging = 1u << 31;  // of the debug flags
constexpr uint32_t kTicksPerMicrosecond = 6;
constexpr uint16_t kUnityGain = 256;  // 8.8

uint64_t Microseconds(uint64_t ticks) { return ticks / kTicksPerMicrosecond; }

}  // namespace

void CImageCaptureCore::ProcessRVSync() {
  frameNumber_ = rvsyncCount_;
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    uint32_t read = 0;
    uint32_t write = 0;
    configurator->RTBandWidthTotalGet(&read, &write);
    configurator->ENRIKBandWidthRequest(read, write);
  }
  CImageSensor* sensor = Sensor();
  if (auto* lpdp = static_cast<CLPDP*>(devices_[kDeviceLpdpReceiver]);
      lpdp != nullptr && sensor != nullptr) {
    lpdpErrors_ = lpdp->ErrorCheck(
        static_cast<uint32_t>(channel_), static_cast<uint16_t>(configuration_),
        static_cast<int>(sensor->GetLPDPChannelAssignment(static_cast<int>(channel_))));
  }
  if (captureState_ != kCaptureStopped && streaming_) {
    bool restart = true;
    const bool logging = (DebugFlags() & kStreamPauseLogging) != 0;
    if (pauseState_ == 1 || pauseState_ == 2) {
      ++pauseState_;
      if (logging) {
        vrm::CLogger::Print("%s stream pause state %d @ %llu", Name(), pauseState_,
                            static_cast<unsigned long long>(Microseconds(rvsyncTime_)));
      }
    } else if (pauseState_ == 3) {
      vrm::os::TimerStop(watchdog_);
      ProjectorDeviceControl(false, 6);
      if (sensor != nullptr) {
        sensor->Standby(true);
      }
      pauseState_ = 4;
      pauseStart_ = IspTimeCodeGet();
      const int64_t f = base::DivideOrZero(int64_t{256000000}, int64_t{frameRate_});
      const int64_t g = static_cast<int64_t>(Microseconds(pauseStart_ - rvsyncTime_));
      // A pause that starts so late that the sensor's next frame has begun needs no wait; the
      // minimum never goes below 0.
      int64_t minimum = 0;
      bool computed = true;
      if (g < 10000) {
        minimum = (f - g + 1000) / 100;
      } else if (g < f - 1000) {
        minimum = (2 * f - g + 1000) / 100;
      } else {
        computed = false;
        vrm::CLogger::Print("a big delay(%d us) occured in stream pause!\n", static_cast<int>(g));
      }
      if (computed) {
        // Above some 110 frames per second the formula goes below 0: no wait is needed then.
        pauseMinimum_ = static_cast<uint16_t>(std::clamp<int64_t>(minimum, 0, 0xFFFE));
      }
      if (logging) {
        vrm::CLogger::Print("%s stream stopping @ %llu fl %d\n", Name(),
                            static_cast<unsigned long long>(Microseconds(rvsyncTime_)),
                            static_cast<int>(f));
      }
      restart = false;
    }
    // A stop runs its own, longer watchdog: frames that keep coming without their source ever
    // going idle must not put off the time-out that ends the stop.
    const bool tofRate = tof_ == nullptr || tof_->tofFrameRate != 0;
    if (restart && !IsReplaying() && frameRate_ != 0 && tofRate &&
        captureState_ != kCaptureStopping) {
      WatchdogStart(frameCountLimit_);
    }
    FlashEvent(2);
  }
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling("\tRVSYNC");
  }
  ProcessAtSOF();
  UpdateHostMetaData(hostMeta_);
  ComputeBLC();
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    mipi->ErrorCheck();
  }
  TestMiscUpdate(false);
}

void CImageCaptureCore::ProcessAtSOF() {
  if (CImageSensor* sensor = Sensor()) {
    sensorTemperature_ = sensor->SensorTemperatureReadGet();
  }
  // Each frame starts at unity HDR curve gains; only an HDR frame's curves below replace them.
  slinGain_[0] = slinGain_[1] = kUnityGain;
  ticksPerFrame_ = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{IspTimestampFrequency()} * 256, uint64_t{frameRate_}));
  CImageSensor* sensor = Sensor();
  if (meta_ == nullptr || sensor == nullptr) {
    return;
  }
  // An HDR frame, or one with an HDR companion, has its linearisation curves rebuilt from the
  // sensor's description for the ratio in force; mode 7 takes the frame's own ratio.
  const bool hdr = meta_->tone.hdrFlag[0] != 0;
  if (!hdr && meta_->tone.hdrFlag[1] == 0) {
    return;
  }
  constexpr uint32_t kModeOwnRatio = 7;
  constexpr uint32_t kModeWithoutHdr = 3;
  sSensorHDRInfo info = {};
  const auto captureMode = static_cast<uint32_t>(captureMode_);
  if (captureMode == kModeOwnRatio) {
    sensor->HDRConfigGet(configuration_, meta_->ae.hdrRatio, &info);
  } else if (captureMode != kModeWithoutHdr) {
    sensor->HDRConfigGet(configuration_, sensor->HdrRatioGet(), &info);
  }
  if (hdr) {
    sensor->HDRConfigUpdate(configuration_);
  }
  HDRSlinCurveUpdate(&info);
}

void CImageCaptureCore::NewFrameProcessing(eStreamingMode mode) {
  TraceEventMark(kTraceEnterNfp);
  if (IsReplaying()) {
    frameSkipRequested_ = 1;
    armAllowed_ = true;
  }
  if (armed_) {
    vrm::CLogger::Print("ch %zu, fc %d, sensor already armed previously, missed arm possible!!",
                        static_cast<size_t>(channel_), frameNumber_);
    armAllowed_ = false;
  }
  if (missedArm_ != 0) {
    VRM_WARNING("ch %zu fc %d missedArmCount %d!", static_cast<size_t>(channel_), frameNumber_,
                static_cast<int>(missedArm_));
    armAllowed_ = false;
    missedArm_ = 0;
  }
  // The frame that this preparation arms is the one after the last RVSync; before the first one,
  // it is frame 0.
  const int32_t frame = rvsyncCount_ < 0 ? 0 : frameNumber_ + 1;
  if (meta_ != nullptr) {
    meta_->captureCore.frameCaptured = armAllowed_ ? 1 : 0;
    meta_->pdaf.master = roleBlock.aeMaster;
    // The sync master paces the group and is its statistics master: its frames say so.
    meta_->algo.statsMaster = roleBlock.clockMaster;
    meta_->algo.previewMaster = roleBlock.previewMaster;
    meta_->startUp = startupFrames_ > 0 ? 1 : 0;
    meta_->frameCount = static_cast<uint32_t>(frame);
    meta_->frameCountWord = syncTag & 0xFFFFFF;
    meta_->exposure.syncWord = syncTag;
    const uint64_t period =
        base::DivideOrZero(uint64_t{IspTimestampFrequency()} * 256, uint64_t{frameRate_});
    meta_->timestamp = frameStartTime_ + period;
    meta_->frameRate = frameRate_;
    meta_->channel = static_cast<uint8_t>(channel_);
    meta_->captureCore.configurationIndex = configuration_;
    // The phase-detection processor's preset of the configuration; 0 without phase detection.
    CImageSensor* sensor = Sensor();
    meta_->pdpParams = sensor != nullptr ? sensor->PDPPresetGet(configuration_) : 0;
    // How long the sensor takes to read the frame's rows, one after the other, in µs.
    meta_->captureCore.readoutTime =
        sensor != nullptr ? base::SaturatingCast<uint32_t>(sensor->ReadOutTimeGet()) : 0;
    if (rvsyncCount_ < 0) {
      UpdateZoomParam();  // the later frames take it at their frame start
    }
  }
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    const connectivity* link =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
    TunableManager* tunables = configurator->TunableManagerGet();
    if (tunables != nullptr && link != nullptr && link->SIF != -1) {
      tunables->ConfigRTDma(static_cast<uint32_t>(channel_), mode != kStreamingNone,
                            static_cast<uint32_t>(link->SIF), 0);
    }
  }
  if (startupFrames_ > 0) {
    --startupFrames_;
  }
  AEUpdateTrigger(false);
  SifrAndDualBankUpdate();
  request_.frameNumber = static_cast<uint32_t>(frame);
  request_.width = outputWidth_;
  request_.height = outputHeight_;
  request_.parity = 0;
  request_.ackReady = Signal(kSignalAckReady);
  request_.spareList = spareSemaphore_;
  request_.cleared = 0;
  if (metaCurrent_ != nullptr && (captureState_ != kCaptureStopping || !armAllowed_)) {
    MiscBufferRequest();
    if (IsReplaying() && meta_ != nullptr) {
      ReplayFrameMetaInputSetup(&replay, meta_);
    }
    switch (mode) {
      case kStreamingNone:
        MetaBufferGet();
        break;
      case kStreamingDma:
        DMAModeGo();
        break;
      case kStreamingOtf:
        OTFModeGo();
        break;
      case kStreamingDmaOtf:
        DMAOTFModeGo();
        break;
      case kStreamingSifDma:
        SifDMAModeGo();
        break;
      default:
        break;
    }
  }
  if (rawLeftover_ != nullptr && missedArm_ == 0 && armAllowed_) {
    rawLeftover_->Release();
    rawLeftover_ = nullptr;
  }
  if (receiverControl_ > kReceiverControlSecondMeta) {
    MetaBufferGet();  // the receiver's second metadata buffer of the frame
  }
  TraceEventMark(kTraceExitNfp);
}

void CImageCaptureCore::SifrAndDualBankUpdate() {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return;
  }
  const bool sifrOn = sensor->IsSifrOnGet(configuration_) != 0;
  const bool active = sifrOn && singleHeightForSlaves_ == 1 && roleBlock.clockMaster == 0;
  if (active != sifrActive_) {
    sifrActive_ = active;
    zoomUpdate_ = true;
  }
  // Dual-bank write needs the configurator's dual-bank switch, which this board support does not
  // have: the front end writes one bank.
  dualBank_ = false;
  if (meta_ != nullptr) {
    meta_->captureCore.sifrActiveFlag = active ? 1 : 0;
  }
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->EnableFEPDualBankWr(dualBank_);
  }
  if (sensor->SyncModeGet() != eImageSensorMultiSync{} && frameSkipPending_) {
    frameSkip_ = frameSkipRequested_;
    frameSkipPending_ = false;
    frameCountLimit_ = frameSkip_ == 0 ? kNoLimit : frameSkip_ + kDefaultFrameLimit;
  }
}

void CImageCaptureCore::DMAModeGo() { DMAGo(kStreamingDma); }

void CImageCaptureCore::SifDMAModeGo() { DMAGo(kStreamingSifDma); }

void CImageCaptureCore::DMAGo(eStreamingMode mode) {
  RawBufferRequest(true);
  if (meta_ != nullptr) {
    meta_->captureCore.captureType = mode;
  }
  // A frame that streams over the sideband goes to the statistics when it is armed: its data
  // arrive through the sensor interface without a frame done of their own. A simulated sensor's
  // frames never pass the interface, so the statistics would wait for data that never come and
  // hold every frame after this one.
  if ((sidebandFlags_ & kSidebandStreaming) != 0 && armAllowed_ && !IsSimulated()) {
    if (mode == kStreamingDma) {
      CaptureDataSend2Stat(metaCurrent_, nullptr);
    }
    CaptureDataSend2AFEProc(metaCurrent_);
  }
  // The vision resize takes the frame when the thumbnail is forced. (Its other reason, a frame
  // asking for vision output under dual-bank write, does not arise: the front end writes one bank.)
  if (thumbnailForced_ && armAllowed_) {
    VisionResizeSetup();
  }
  AFEProcSetup(meta_);
  if (armAllowed_) {
    SensorInterfaceGo(sifIndex_);
  }
  armAllowed_ = true;
  MetaBufferGet();
}

void CImageCaptureCore::OTFModeGo() {
  if (meta_ != nullptr) {
    meta_->captureCore.captureType = kStreamingOtf;
  }
  CaptureDataSend2Stat(metaCurrent_, nullptr);
  CaptureDataSend2AFEProc(metaCurrent_);
  MetaBufferNextGet();
  CaptureDataSend2LC(metaCurrent_);
  CaptureDataSend(metaCurrent_);
}

void CImageCaptureCore::DMAOTFModeGo() {
  RawBufferRequest(false);
  if (meta_ != nullptr) {
    meta_->captureCore.captureType = kStreamingDmaOtf;
  }
  CaptureDataSend2Stat(metaCurrent_, nullptr);
  CaptureDataSend2AFEProc(metaCurrent_);
  if (thumbnailForced_) {
    VisionResizeSetup();
  }
  MetaBufferNextGet();
  CaptureDataSend2LC(metaCurrent_);
  CaptureDataSend(metaCurrent_);
}

void CImageCaptureCore::MetaBufferNextGet() {
  if (metaNext_ != nullptr) {
    metaNext_->Release();
    metaNext_ = nullptr;
  }
  if (vrm::CBufferPool* pool = Pool(kPoolMeta)) {
    metaNext_ = pool->Get(vrm::kNoWait);
  }
  if (metaNext_ == nullptr) {
    vrm::CLogger::Print("%s: %s: Meta data buffer unavailable!", Name(), "MetaBufferNextGet");
    return;
  }
  auto* record = metaNext_->Data<sMetaData>();
  record->valid = 0;
  record->af = {};
  vrm::os::SemaphoreClear(metaSemaphore_);
}

void CImageCaptureCore::ReadyToArm(bool) {
  SensorInterfaceGo(sifIndex_);
  MetaBufferGet();
}

void CImageCaptureCore::OneFrameDone() {
  SplitPdSwitch();
  if (raw_ != nullptr && hostMeta_ != nullptr) {
    SifCompressedSizeProcess(hostMeta_);
    if ((DebugFlags() & kDebugRawEvent) != 0) {
      if (CImageSensor* sensor = Sensor()) {
        // The buffer itself, so that the sensor knows how much of the frame it may read.
        sensor->MiscEventUpdate(static_cast<evtType>(2), Microseconds(rvsyncTime_), raw_, nullptr);
      }
    }
  }
  UpdateHostMetaDataForFocus(hostMeta_);
  // The frame's projector state and error flags go into its host metadata before the frame is
  // handed on, so that they travel with it.
  FrameErrorsReport();
  sMetaData* previous = metaPrevious_ != nullptr ? metaPrevious_->Data<sMetaData>() : nullptr;
  switch (captureMode_) {
    case kStreamingDma:
    case kStreamingSifDma: {
      if (previous != nullptr) {
        previous->timestamp = frameStartTime_;
      }
      MetaBufferNextGet();
      CaptureDataSend2LC(metaPrevious_);
      // The SIF DMA frame is handed on only while the metadata pool can give a buffer for the
      // next one. Its raw write is stopped either way: the buffer goes back to its pool below.
      vrm::CBufferPool* pool = Pool(kPoolMeta);
      vrm::CBuffer* spare =
          captureMode_ == kStreamingSifDma && pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
      if (raw_ != nullptr) {
        rawDone_ = true;
        RawDmaDisable();
        if (captureMode_ != kStreamingSifDma || spare != nullptr) {
          // The main path does not acknowledge: only the statistics and focus sends wait.
          request_.ackReady = 0;
          CaptureDataSend(metaPrevious_);
        }
      } else if (frameSkipRequested_ == 1) {
        ++notCaptured_;
      }
      if (spare != nullptr) {
        spare->Release();
      }
      break;
    }
    case kStreamingDmaOtf:
      // The frame went on at its frame start; only its raw write ends here.
      if (raw_ != nullptr) {
        rawDone_ = true;
        RawDmaDisable();
      }
      break;
    default:
      break;
  }
  // A time-of-flight camera's laser whose watchdog ran out goes to standby.
  if (CImageSensor* sensor = Sensor(); sensor != nullptr && sensor->IsTofKind()) {
    tof::LaserWatchdogStandby(static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]));
  }
  if (rawLeftover_ == nullptr && raw_ != nullptr && !IsReplaying()) {
    raw_->Retain();
    rawLeftover_ = raw_;
  }
  BuffersRelease();
  if (IsReplaying()) {
    ReplayFrameDone();
  }
}

void CImageCaptureCore::FrameErrorsReport() {
  if (hostMeta_ == nullptr) {
    return;
  }
  constexpr unsigned kSectionProjector = 28;
  if (HostSectionPresent(kSectionProjector)) {
    ProjectorMetaUpdate(false);
  }
  constexpr uint8_t kNoProjector = 255;
  uint8_t state = kNoProjector;
  if (CStrobeDriver* projector = Projector()) {
    state = 0;
    projector->ProjectorState(false, &state);
  }
  const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
  host.Put(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, strobeState), state);
  host.Put(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, errorFlags), projectorErrorFlags_);
  // With the keep switch, a frame whose bit 7 is set hands bits 5 and 7 on to the next.
  constexpr uint16_t kKeepMark = 1u << 7;
  constexpr uint16_t kKept = kKeepMark | (1u << 5);
  const bool keep = (projectorErrorFlags_ & kKeepMark) != 0 && (errorFlagKeep_ & 1) != 0;
  projectorErrorFlags_ = keep ? projectorErrorFlags_ & kKept : 0;
}

void CImageCaptureCore::RawDmaDisable() {
  auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
  if (dma == nullptr) {
    return;
  }
  uint8_t compressed = 0;
  dma->CmpEnableGet(&compressed);
  auto disable = [&] { compressed != 0 ? dma->CmpEnable(false) : dma->Enable(false); };
  if (dualBank_) {
    dma->RegisterBankSelect(static_cast<eRegisterBankSelection>(1));
    disable();
    dma->RegisterBankSelect(static_cast<eRegisterBankSelection>(0));
  }
  disable();
}

void CImageCaptureCore::UpdateCoolDownState() {
  if (pauseStart_ == 0) {
    return;
  }
  const auto elapsed = static_cast<uint32_t>(IspTimeCodeGet() - pauseStart_);
  constexpr uint32_t kBounds[] = {600000, 1500000, 2400000};  // 100, 250 and 400 ms
  int cls = 0;
  while (cls < 3 && elapsed > kBounds[cls]) {
    ++cls;
  }
  ++pauseLengths_[cls];
}

void CImageCaptureCore::StreamPause(uint32_t word) {
  if (!streaming_) {
    return;
  }
  const bool logging = (DebugFlags() & kStreamPauseLogging) != 0;
  if ((word & 0x0FFFFFFF) == 0) {
    if (pauseState_ == 0) {
      pauseState_ = 1;
      if (logging) {
        vrm::CLogger::Print("%s AE pause stream @ %llu\n", Name(),
                            static_cast<unsigned long long>(Microseconds(IspTimeCodeGet())));
      }
    }
    return;
  }
  if (pauseState_ == 4) {
    ProjectorDeviceControl(true, 0);
    ProjectorDeviceControl(true, 1);
    const uint64_t now = IspTimeCodeGet();
    const uint64_t earliest = pauseStart_ + uint64_t{pauseMinimum_} * 600;
    if (pauseMinimum_ != 0xFFFF && now < earliest) {
      vrm::CLogger::Print("%s stream pause too short @ %llu - %llu, min %d uS\n", Name(),
                          static_cast<unsigned long long>(Microseconds(pauseStart_)),
                          static_cast<unsigned long long>(Microseconds(now)), pauseMinimum_ * 100);
      ISP_delay(0, static_cast<int>((earliest - now + 5400) / 6000));
      pauseMinimum_ = 0xFFFF;
    }
    if ((sidebandFlags_ & kSidebandStreaming) != 0) {
      StartDeviceStreaming(0, 0, 0, 0);
    } else if (CImageSensor* sensor = Sensor()) {
      sensor->Standby(false);
    }
    UpdateCoolDownState();
    if (logging || pauseMinimum_ == 0xFFFF) {
      vrm::CLogger::Print("%s AE stream restarted @ %llu\n", Name(),
                          static_cast<unsigned long long>(Microseconds(IspTimeCodeGet())));
    }
    pauseStart_ = 0;
    pauseMinimum_ = 0;
  }
  pauseState_ = 0;
}

}  // namespace irisk

// The filter's command processors: the codes answered at once in the filter's task, and the
// settings that are copied into a command entry and run by the capture machine at its next
// point that allows them (between frames, when stopped, or after a context switch).

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/zoom.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace quil;

constexpr uint64_t kFirstTabled = 2;
constexpr uint64_t kLastTabled = 222;
constexpr int kCmdTraceLevel = 30;          // each command is printed from this debug level
constexpr uint64_t kCmdAFTestScript = 122;  // AFTestScriptSet

// Acknowledged with no effect.
constexpr uint8_t kIgnored[] = {100, 106, 115, 116, 184, 215};

template <typename T>
void CopyIn(T* destination, uint64_t length, const void* record) {
  if (record != nullptr && length >= kArgsOffset + sizeof(T)) {
    std::memcpy(destination, static_cast<const uint8_t*>(record) + kArgsOffset, sizeof(T));
  }
}

struct sQueuedRow {
  uint8_t code;
  QuilCmdHandler handler;
};

}  // namespace

QuilCmdHandler CImageCaptureQuil::QueuedHandler(uint64_t code) {
  static constexpr sQueuedRow kRows[] = {
      {0, &CImageCaptureQuil::CmdTrigger},
      {1, &CImageCaptureQuil::CmdReset},
      {4, &CImageCaptureQuil::CmdConfigurationSet},
      {5, &CImageCaptureQuil::CmdStore},
      {6, &CImageCaptureQuil::CmdCaptureConfig},
      {10, &CImageCaptureQuil::CmdFocusPositionSet},
      {16, &CImageCaptureQuil::CmdStreamingModeSet},
      {18, &CImageCaptureQuil::CmdManualExposure},
      {20, &CImageCaptureQuil::CmdStore},
      {21, &CImageCaptureQuil::CmdManualExposure},
      {22, &CImageCaptureQuil::CmdManualExposure},
      {23, &CImageCaptureQuil::CmdManualExposure},
      {24, &CImageCaptureQuil::CmdFrameRateSet},
      {25, &CImageCaptureQuil::CmdTestPatternConfig},
      {30, &CImageCaptureQuil::CmdStore},
      {43, &CImageCaptureQuil::CmdSifConfig},
      {46, &CImageCaptureQuil::CmdStore},
      {63, &CImageCaptureQuil::CmdStore},
      {89, &CImageCaptureQuil::CmdStore},
      {93, &CImageCaptureQuil::CmdManualExposure},
      {94, &CImageCaptureQuil::CmdExposureGainProjectorSet},
      {102, &CImageCaptureQuil::CmdOisQueued},
      {103, &CImageCaptureQuil::CmdOisQueued},
      {120, &CImageCaptureQuil::CmdApsActuatorSet},
      {134, &CImageCaptureQuil::CmdStore},
      {153, &CImageCaptureQuil::CmdStore},
      {154, &CImageCaptureQuil::CmdStore},
      {164, &CImageCaptureQuil::CmdStore},
      {165, &CImageCaptureQuil::CmdStore},
      {167, &CImageCaptureQuil::CmdCapturePrepare},
      {168, &CImageCaptureQuil::CmdStore},
      {197, &CImageCaptureQuil::CmdStore},
  };
  for (const sQueuedRow& row : kRows) {
    if (row.code == code) {
      return row.handler;
    }
  }
  return nullptr;
}

int CImageCaptureQuil::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                    void* arguments) {
  if (DbgLevel() >= kCmdTraceLevel) {
    vrm::CLogger::Print("CImageCaptureQuil::CmdProcessor L:%d, Cmd: 0x%x\n", 64,
                        static_cast<unsigned>(type));
  }
  if (static_cast<int64_t>(type) == kCmdSpecialFunction) {
    return CmdSpecialFunction(length, arguments);
  }
  if (type < kFirstTabled || type > kLastTabled || QueuedHandler(type) != nullptr) {
    return CmdProcessorCommon(type, length, room, arguments);
  }
  if (std::find(std::begin(kIgnored), std::end(kIgnored), type) != std::end(kIgnored)) {
    return 0;
  }
  int status = 0;
  if (CmdImmediate(type, length, arguments, &status)) {
    if (status != 0) {
      CmdFail(status);
    }
    return status;
  }
  // The codes that only queueing knows, and those it does not either, are refused there.
  return CmdProcessorCommon(type, length, room, arguments);
}

int CImageCaptureQuil::CmdProcessorCommon(uint64_t code, uint64_t size, uint64_t, void* args) {
  const QuilCmdHandler handler = QueuedHandler(code);
  // A block larger than an entry holds, or too short for its apply-now flag, is refused whole
  // rather than cut.
  if (handler == nullptr || size > sQuilCmdEntry::kPayloadMax ||
      size <= sQuilCmdEntry::kApplyNowAt || args == nullptr) {
    CmdFail(-1);
    return -1;
  }
  if (code == 0) {
    // The held settings join the run queue ahead of the trigger itself.
    CmdDeferredRelease();
  }
  sQuilCmdEntry* entry = CmdEntryAcquire();
  if (entry == nullptr) {
    vrm::CLogger::Print("Error, no messages, dropping this command id=%zd \n",
                        static_cast<ptrdiff_t>(code));
    CmdFail(-1);
    return -1;
  }
  entry->status = 0;
  entry->reserved = 0;
  entry->id = code;
  entry->length = size;
  std::memcpy(entry->payload, args, size);
  entry->handler = handler;
  if (code == ic_cmd::ManualExposureGainProjectorSet::code) {
    ProjectorModeKeep(entry);
  }
  if (code == ic_cmd::StreamingModeSet::code) {
    modeCommand_ = CmdDeferringRequest();
  } else if (code == ic_cmd::CapturePrepare::code) {
    prepareCommand_ = CmdDeferringRequest();
  }
  const int posted = CmdPost(entry);
  if (posted != 0) {
    // A command that the machine refused fails; one that its handler would have answered is
    // answered here.
    vrm::sDeferredCmd* own = code == ic_cmd::StreamingModeSet::code ? &modeCommand_
                             : code == ic_cmd::CapturePrepare::code ? &prepareCommand_
                                                                    : nullptr;
    if (own != nullptr && !own->IsEmpty()) {
      CmdAcknowledge(*own, -1);
      *own = {};
    } else {
      CmdFail(-1);
    }
  }
  return posted;
}

void CImageCaptureQuil::CmdFail(int status) {
  // The task loop answers what the processor returns as success, so a failure is answered here.
  CmdAcknowledge(CmdDeferringRequest(), status);
}

// Immediate commands.

bool CImageCaptureQuil::CmdImmediate(uint64_t code, uint64_t size, void* args, int* status) {
  *status = 0;
  switch (code) {
    case ic_cmd::CaptureStart::code:
      *status = CmdCaptureStart();
      return true;
    case ic_cmd::StreamingStart::code:
      *status = CmdStreamingStart();
      return true;
    case ic_cmd::CaptureStop::code:
      *status = CmdCaptureStop();
      return true;
    case 44:
      Post(evSifDmaInGo);
      return true;
    case ic_cmd::ISPConfigured::code:
      if (const auto* a = ArgsOf<ic_cmd::ISPConfigured>(size, args); a != nullptr) {
        if (fsmCS_ != nullptr) {
          vrm::CFSM::PostCallback(fsmCS_, a->value ? 4 : 3);
        }
      }
      return true;
    case ic_cmd::StreamingModeGet::code:
      if (const auto* a = ArgsOf<ic_cmd::StreamingModeGet>(size, args);
          a != nullptr && a->value != nullptr) {
        *a->value = streamingMode_;
      }
      return true;
    case ic_cmd::RegisterBankOpModeSet::code:
      CopyIn(&bankOpMode_, size, args);
      return true;
    case ic_cmd::Zoom1xFESCropSet::code:
      CopyIn(&fesCrop1x_, size, args);
      return true;
    case ic_cmd::CameraControlROISet::code:
      CopyIn(&controlRoi_, size, args);
      return true;
    case ic_cmd::SBSEnable::code:
      CopyIn(&sbsEnable_, size, args);
      return true;
    case ic_cmd::VisionRawResizeEnable::code:
      CopyIn(&visionRawResize_, size, args);
      return true;
    case ic_cmd::Replay::code:
      if (const auto* a = ArgsOf<ic_cmd::Replay>(size, args); a != nullptr) {
        *status = CmdReplay(*a);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ReplayPixelFormatGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ReplayPixelFormatGet>(size, args); a != nullptr) {
        if (a->pixelFormat != nullptr) {
          *a->pixelFormat = static_cast<eFEPixelFormat>(replay_.pixelFormat);
        }
        if (a->packType != nullptr) {
          *a->packType = static_cast<eFEPixelPackType>(replay_.packType);
        }
        if (a->compression != nullptr) {
          *a->compression = replay_.pixelFlag != 0;
        }
        if (a->companding != nullptr) {
          *a->companding = static_cast<eDMACompandExpandType>(replay_.compandType);
        }
      }
      return true;
    case ic_cmd::PostStreamingStart::code:
      if (replay_.frameCount != 0) {
        ReplayStart();
      }
      return true;
    case ic_cmd::ReplaySifDMAEn::code: {
      uint8_t on = replay_.sifDmaMode;  // the on/off byte, whatever value the host gave it
      CopyIn(&on, size, args);
      replay_.sifDmaMode = on != 0 ? 1 : 0;
      return true;
    }
    case ic_cmd::VHDREnable::code:
      CopyIn(&vhdrRequested_, size, args);
      CopyIn(&vhdrApplied_, size, args);
      return true;
    case ic_cmd::PreviewScalerSet::code:
      CopyIn(&previewScaler_, size, args);
      return true;
    case ic_cmd::UseSingleHeightBuffers4SlavesSet::code:
      CopyIn(&singleHeightBuffers_, size, args);
      return true;
    case ic_cmd::CaptureNow::code:
      *status = CmdCaptureNow(size, args);
      return true;
    case ic_cmd::DoFlash::code:
      if (auto* a = ArgsOf<ic_cmd::DoFlash>(size, args); a != nullptr) {
        a->result = FlashRequest(a->flash);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::WaitDeviceReady::code:
      // The wait is for the sensor's boot while a capture is being started; only a boot that
      // runs can end it, so without one the sender is answered at once.
      if (const auto* a = ArgsOf<ic_cmd::WaitDeviceReady>(size, args);
          a != nullptr && static_cast<uint32_t>(a->value) == 0 && sensor_ != nullptr &&
          capturePrep_ == kQuilTaskRunning && sensorBoot_ == kQuilTaskRunning) {
        vrm::sDeferredCmd* free = std::find_if(std::begin(bootWaiters_), std::end(bootWaiters_),
                                               [](const auto& w) { return w.IsEmpty(); });
        if (free == std::end(bootWaiters_)) {
          *status = -1;  // no room to hold one more waiter
        } else {
          // Answered when the sensor's boot task is done.
          *free = CmdDeferringRequest();
        }
      }
      return true;
    case ic_cmd::SensorStreamingStandby::code: {
      const auto* a = ArgsOf<ic_cmd::SensorStreamingStandby>(size, args);
      *status = a == nullptr || sensor_ == nullptr || sensor_->Standby(a->value) != 0 ? -1 : 0;
      return true;
    }
    case ic_cmd::InitSifrBufferConfig::code:
      InitSifrBuffer();
      return true;
    case ic_cmd::SensorSecureBootSequenceSet::code:
      *status = CmdSensorSecureBootSeqSet(this, code, size, args);
      return true;
    case kCmdAFTestScript:
      *status = CmdAFTestScriptSet(this, code, size, args);
      return true;
    case ic_cmd::ZoomUpdate::code:
      if (const auto* a = ArgsOf<ic_cmd::ZoomUpdate>(size, args);
          a != nullptr && a->value != nullptr) {
        ProcessZoomUpdate(a->value);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::FSCLSizeSet::code:
      if (const auto* a = ArgsOf<ic_cmd::FSCLSizeSet>(size, args); a != nullptr) {
        fsclRect_ = a->rect;
        fsclSize_[0] = a->width;
        fsclSize_[1] = a->height;
        // The pending processing window takes the same rectangle and size.
        const sBTRect& r = a->rect;
        const uint32_t window[4] = {r.x, r.y, r.width, r.height};
        std::memcpy(zoom_.window[kWindowProcessing], window, sizeof window);
        zoom_.procSize[0] = a->width;
        zoom_.procSize[1] = a->height;
        // Pending like the zoom's own processing window: the next frame takes it.
        zoom_.changed[kWindowProcessing] = true;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ProcWindowSizeSet::code:
      *status = CmdProcWindowSizeSet(this, code, size, args);
      return true;
    case ic_cmd::CameraAlignmentCalSet::code:
      if (const auto* a = ArgsOf<ic_cmd::CameraAlignmentCalSet>(size, args); a != nullptr) {
        *status = CameraAlignmentCalibrationDataSet(static_cast<const uint8_t*>(a->data),
                                                    static_cast<size_t>(a->size));
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::CameraCalibrationDataSet::code:
      if (auto* a = ArgsOf<ic_cmd::CameraCalibrationDataSet>(size, args); a != nullptr) {
        *status = CmdCameraCalibrationDataSet(a);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::PropertyWrite::code:
    case ic_cmd::PropertyRead::code:
      if (auto* a = ArgsOf<ic_cmd::PropertyWrite>(size, args); a != nullptr) {
        const bool write = code == ic_cmd::PropertyWrite::code;
        const uint32_t value = PropertyAccess(a->id, a->value, write);
        if (!write) {
          a->value = value;
        }
      }
      return true;
    default:
      return CmdSensor(code, size, args, status) || CmdSensorDevice(code, size, args, status) ||
             CmdSensorSettings(code, size, args, status) || CmdNvm(code, size, args, status) ||
             CmdFocusDevice(code, size, args, status) ||
             CmdStrobeDevice(code, size, args, status) ||
             CmdProjectorDevice(code, size, args, status) ||
             CmdStatusDevice(code, size, args, status);
  }
}

int CImageCaptureQuil::CmdCaptureStart() {
  if (capturePrep_ != kQuilTaskIdle) {
    vrm::CLogger::Print("%s capture start task already %s!\n", Name(),
                        capturePrep_ == kQuilTaskRunning ? "STARTED" : "DONE");
  }
  DeferredStreamingStartCancel();
  capturePrep_ = kQuilTaskRunning;
  const int state = MainState();
  if (state != quil::ResetDone && state != quil::Stopped) {
    VRM_ERROR_AT(DbgLevel(), "ch %zu gets start at state %d", static_cast<size_t>(channel_), state);
  }
  Post(evStart);
  return 0;
}

int CImageCaptureQuil::CmdStreamingStart() {
  streamingStartTime_ = IspTimeCodeGet();
  if (streamingMode_ == kStreamingRawInput5 || streamingMode_ == kStreamingRawInput6) {
    return 0;
  }
  if (capturePrep_ == kQuilTaskDone) {
    StartStreaming();
    return 0;
  }
  // One start waits at a time: an earlier one is answered before this one takes its place.
  DeferredStreamingStartCancel();
  deferredStreamingStart_ = true;
  deferredStart_ = CmdDeferringRequest();
  return 0;
}

void CImageCaptureQuil::DeferredStreamingStartCancel() {
  deferredStreamingStart_ = false;
  if (!deferredStart_.IsEmpty()) {
    CmdAcknowledge(deferredStart_, -1);
    deferredStart_ = {};
  }
}

int CImageCaptureQuil::CmdCaptureStop() {
  const uint32_t frequency = IspTimestampFrequency();
  if (frequency != 0) {
    const double seconds = static_cast<double>(IspTimeCodeGet() - streamingStartTime_) /
                           static_cast<double>(frequency);
    if (seconds < 0.3 && (meta_ == nullptr || meta_->ae.frameMode != 2) && DbgLevel() >= 20) {
      VRM_WARNING("%s: very short start-stop duraton  (%f seconds, fc %d)!", Name(), seconds,
                  static_cast<int>(processedFrames_));
    }
  }
  Post(evStop);
  if (fsmFlash_ != nullptr) {
    vrm::CFSM::PostCallback(fsmFlash_, 12);
  }
  if (replay_.frameCount != 0) {
    ReplayStop();
  }
  DevicesReattach();
  if (strobe_ != nullptr && fsmFlash_ != nullptr) {
    vrm::CFSM::PostCallback(fsmFlash_, 12);
  }
  flashRunning_ = false;
  return 0;
}

void CImageCaptureQuil::ProcessZoomUpdate(const sZoomParam* zoom) {
  if (zoom == nullptr) {
    return;
  }
  if (zoom->wholeRecord != 0) {
    zoomSaved_ = *zoom;
    zoom_.saved = true;
    zoomCompanion_ = zoom->yccZoom;
    return;
  }
  ZoomRecordTake(*zoom);
}

void CImageCaptureQuil::ZoomRecordTake(const sZoomParam& zoom) {
  auto taken = [&](unsigned part) { return zoom.partChanged[part] != 0; };
  auto put = [](uint32_t(&to)[4], const sCIspRect& from) {
    const uint32_t words[4] = {from.x, from.y, from.width, from.height};
    std::memcpy(to, words, sizeof words);
  };
  // The first six groups mark their window changed; the frame flow applies them.
  if (taken(kZoomPartSensorCrop)) {
    put(zoom_.window[kWindowSensorCrop], zoom.sensorCrop);
  }
  if (taken(kZoomPartFrontEndCrop)) {
    put(zoom_.window[kWindowFrame], zoom.frontEndCrop);
  }
  if (taken(kZoomPartFesCrop)) {
    put(zoom_.window[kWindowProcessing], zoom.fesCrop);
    zoom_.procSize[0] = zoom.fesOutputWidth;
    zoom_.procSize[1] = zoom.fesOutputHeight;
  }
  if (taken(kZoomPartBesCrops)) {
    put(zoom_.backEndCrop[0], zoom.besCrops[0]);
    put(zoom_.backEndCrop[1], zoom.besCrops[1]);
    put(zoom_.backEndCrop[2], zoom.previewCrop2);
    for (int k = 0; k < 3; ++k) {
      put(zoom_.backEndOutput[k], zoom.residualCrops[k]);
    }
  }
  if (taken(kZoomPartYccCrops)) {
    put(zoom_.thumbnail[0], zoom.yccCrop);
    put(zoom_.thumbnail[1], zoom.previewCrop4);
  }
  if (taken(kZoomPartFaceDetection)) {
    put(zoom_.distortionCrop, zoom.fdWindow);
    zoom_.distortionSize[0] = zoom.fdParams[0];
    zoom_.distortionSize[1] = zoom.fdParams[1];
  }
  for (unsigned part = kZoomPartSensorCrop; part <= kZoomPartFaceDetection; ++part) {
    if (taken(part)) {
      zoom_.changed[part] = true;
    }
  }
  // The last two groups are read at every frame and carry no mark.
  if (taken(kZoomPartCascadeSizes)) {
    for (int k = 0; k < 3; ++k) {
      zoom_.backEndSize[k][0] = zoom.cascadeScaledSizes[k].width;
      zoom_.backEndSize[k][1] = zoom.cascadeScaledSizes[k].height;
    }
  }
  if (taken(kZoomPartCascadeCrops)) {
    put(zoom_.further[0], zoom.cascadeInnerCrops[0]);
    put(zoom_.further[1], zoom.cascadeInnerCrops[1]);
  }
  std::memcpy(&zoomRatio_, zoom.pendingOutputFactors, sizeof zoomRatio_);
  zoomSequence_ = zoom.sequence;
  zoom_.splitPdWindow = zoom.splitPdZoom;
  zoomCompanion_ = zoom.yccZoom;
}

int CImageCaptureQuil::CmdProcWindowSizeSet(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                            void* args) {
  const auto* a = ArgsOf<ic_cmd::ProcWindowSizeSet>(length, args);
  if (a == nullptr) {
    return -1;
  }
  const auto window = static_cast<uint32_t>(a->window);
  if (window >= kProcWindows) {
    return 0;  // no such window: nothing changes
  }
  sProcWindowEntry& entry = filter->procWindows_[window];
  if (a->rect != nullptr) {
    entry.rect = *a->rect;
  }
  const bool sized = window <= 4 && a->size != nullptr;
  if (sized) {
    entry.size = *a->size;
  }
  if (window >= 1 && window <= 3 && sized) {
    // These windows start at the origin, and their shadow follows the size.
    entry.rect.x = entry.rect.y = 0;
    entry.rect.width = entry.size.width;
    entry.rect.height = entry.size.height;
    entry.shadow = entry.size;
  }
  return 0;
}

int CImageCaptureQuil::CmdCaptureNow(uint64_t size, void* args) {
  const auto* a = ArgsOf<ic_cmd::CaptureNow>(size, args);
  if (a == nullptr) {
    return -1;
  }
  if (meta_ != nullptr && meta_->ae.bracketing != 0) {
    vrm::CLogger::Print(
        "%s: Quadra full res capture now cmd not supported during bracketing capture\n", Name());
    return 0;
  }
  if (a->option == 0 && quadraFullResMode_ != 0 &&
      (streamingMode_ == kStreamingOtf || streamingMode_ == kStreamingDmaOtf)) {
    vrm::CLogger::Print("%s: Full res still capture not supported in OTF mode\n", Name());
    return 0;
  }
  ++stillRequestCounter_;
  if (stillRequestState_ == 0) {
    stillRequestState_ = 1;
  }
  return 0;
}

int CImageCaptureQuil::CmdSensorSecureBootSeqSet(CImageCaptureQuil* filter, uint64_t,
                                                 uint64_t length, void* args) {
  // The argument holds the sequence's length in bytes, then its host address, which the
  // controller has mapped; the driver bounds the upload and checks its range.
  const auto* a = ArgsOf<ic_cmd::SensorSecureBootSequenceSet>(length, args);
  if (a == nullptr || a->first == 0 || a->second == 0) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n",
                        "CmdSensorSecureBootSeqSet", static_cast<unsigned long>(filter->channel_),
                        a != nullptr ? static_cast<unsigned>(a->second) : 0u,
                        a != nullptr ? static_cast<unsigned>(a->first) : 0u);
    return -2;
  }
  if (filter->sensor_ != nullptr) {
    filter->sensor_->SecureBootSeqSet(base::ToPointer(a->second), a->first);
  }
  return 0;
}

int CImageCaptureQuil::CmdAFTestScriptSet(CImageCaptureQuil*, uint64_t, uint64_t, void*) {
  return 0;
}

// Queued commands.

int CImageCaptureQuil::CmdTrigger(CImageCaptureQuil* filter, uint64_t, uint64_t, void*) {
  filter->Post(evTrigger);
  return 0;
}

int CImageCaptureQuil::CmdReset(CImageCaptureQuil* filter, uint64_t, uint64_t, void*) {
  filter->Post(evReset);
  return 0;
}

int CImageCaptureQuil::CmdConfigurationSet(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                           void* args) {
  const auto* a = ArgsOf<ic_cmd::ConfigurationSet>(length, args);
  CImageSensor* sensor = filter->sensor_;
  const sCImageSensorConfig* mode =
      a != nullptr && sensor != nullptr ? sensor->ConfigGet(a->value) : nullptr;
  // An index that the sensor does not have selects nothing.
  if (mode == nullptr) {
    return -1;
  }
  filter->configuration_ = a->value;
  sensor->ConfigUpdate(a->value);
  sensor->ImageDataRegionGet(a->value, &filter->dataRegion_);
  filter->outputWidth_ = mode->width;
  filter->outputHeight_ = sensor->IsSifrOnGet(a->value) != 0
                              ? static_cast<uint16_t>(filter->dataRegion_.height)
                              : mode->height;
  filter->outputOffset_[0] = filter->outputOffset_[1] = 0;
  filter->sensorCrop_[0] = filter->dataRegion_.x;
  filter->sensorCrop_[1] = filter->dataRegion_.y;
  filter->sensorCrop_[2] = filter->dataRegion_.width;
  filter->sensorCrop_[3] = filter->dataRegion_.height;
  filter->InitProcWindow(filter->outputWidth_, filter->outputHeight_);
  filter->currentFrameRate_ = static_cast<uint16_t>(
      std::min<uint64_t>(base::DivideOrZero(uint64_t{mode->pixelRate} * 256,
                                            uint64_t{mode->lineLength} * sensor->TotalVSizeGet()),
                         0xFFFF));
  filter->FocusDriverInitCheck();
  filter->ComputeCameraCalData();
  // Without a crop record of the set-file the crop is the whole output.
  std::memset(filter->setfileCrop_, 0, sizeof filter->setfileCrop_);
  const uint32_t size[2] = {filter->outputWidth_, filter->outputHeight_};
  std::memcpy(filter->setfileCrop_ + 8, size, sizeof size);
  return 0;
}

int CImageCaptureQuil::CmdCaptureConfig(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                        void* args) {
  const auto* a = ArgsOf<ic_cmd::CaptureConfig>(length, args);
  if (a == nullptr) {
    return -1;
  }
  filter->captureConfig_[0] = a->width;
  filter->captureConfig_[1] = a->height;
  filter->captureRect_ = a->rect;
  filter->captureConfig_[2] = a->captureWidth;
  filter->captureConfig_[3] = a->captureHeight;
  filter->captureConfigChanged_ = true;
  return 0;
}

int CImageCaptureQuil::CmdFocusPositionSet(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                           void* args) {
  const auto* a = ArgsOf<ic_cmd::FocusPositionSet>(length, args);
  if (a == nullptr) {
    return -1;
  }
  filter->pendingFocusRequest_ = a->position;
  if (filter->focus_ == nullptr) {
    VRM_ERROR_AT(filter->DbgLevel(), "%s: There is no AF driver!", filter->Name());
    return 0;
  }
  if (filter->focus_->CurrentPositionGet() == a->value) {
    filter->completedFocusRequest_ = a->position;
  }
  filter->StartMoveToPosition(a->value, false);
  filter->requestedFocusPosition_ = a->value;
  return 0;
}

int CImageCaptureQuil::CmdStreamingModeSet(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                           void* args) {
  const auto* a = ArgsOf<ic_cmd::StreamingModeSet>(length, args);
  int status = -1;
  if (a != nullptr) {
    bool owner = true;
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      const sSystemConfig* config = configurator->SysConfigGet();
      owner = config->sharedSifOwner < 0 ||
              config->sharedSifOwner == static_cast<int64_t>(filter->channel_);
    }
    if (owner && filter->CheckBusySource() != 0) {
      VRM_ERROR_AT(filter->DbgLevel(), "SIF for %s still busy!", filter->Name());
    }
    filter->streamingMode_ = static_cast<eStreamingMode>(a->value);
    // The frame's end reads the capture input mode from the format word: it follows the stream,
    // or a stream without front-end statistics would complete no frame at all.
    constexpr uint64_t kInputModeMask = uint64_t{0xFF} << format_word::kInputModeShift;
    filter->formatWord_ = (filter->formatWord_ & ~kInputModeMask) |
                          (uint64_t{a->value & 0xFFu} << format_word::kInputModeShift);
    status = 0;
  }
  if (!filter->modeCommand_.IsEmpty()) {
    filter->CmdAcknowledge(filter->modeCommand_, status);
    filter->modeCommand_ = {};
  }
  return status;
}

int CImageCaptureQuil::CmdTestPatternConfig(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                            void* args) {
  const auto* a = ArgsOf<ic_cmd::TestPatternConfig>(length, args);
  if (a == nullptr) {
    return -1;
  }
  // The first value is the enable, the second the pattern.
  const bool enable = a->first != 0;
  filter->testPattern_ = enable ? static_cast<int32_t>(a->second) : -1;
  if (filter->sensor_ != nullptr && filter->sensor_->IsStreamingGet()) {
    filter->sensor_->TestPatternSet(a->second, enable);
  }
  return 0;
}

int CImageCaptureQuil::CmdSifConfig(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                    void* args) {
  const auto* a = ArgsOf<ic_cmd::SensorInterfaceConfig>(length, args);
  if (a == nullptr) {
    return -1;
  }
  filter->sifSettings_[0] = static_cast<uint32_t>(a->pixelFormat);
  filter->sifSettings_[1] = static_cast<uint32_t>(a->packType);
  filter->sifSettings_[2] = a->mode;
  filter->sifSettings_[3] = a->value;
  return 0;
}

int CImageCaptureQuil::CmdCapturePrepare(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                         void* args) {
  const auto* a = ArgsOf<ic_cmd::CapturePrepare>(length, args);
  if (a != nullptr && static_cast<uint32_t>(a->value) == 0 && filter->quadraFullResMode_ == 1) {
    filter->stillFrame_ = false;
    // What the full-resolution still puts back once it is taken.
    if (filter->meta_ != nullptr && filter->contextSwitch_ != nullptr) {
      filter->SaveEitParams(&filter->contextSwitch_->restore, filter->meta_->ae, 0, 0);
    }
  }
  if (filter->fsmFlash_ != nullptr && vrm::CFSM::Get(filter->fsmFlash_) != 0) {
    // The flash sequence answers it when it ends.
    filter->prepareAckPending_ = true;
    return 0;
  }
  filter->prepareAckPending_ = false;
  if (!filter->prepareCommand_.IsEmpty()) {
    filter->CmdAcknowledge(filter->prepareCommand_, 0);
    filter->prepareCommand_ = {};
  }
  return 0;
}

int CImageCaptureQuil::CmdOisQueued(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                    void* args) {
  if (code == 103) {
    return filter->CmdOisParamSet();
  }
  // The manual drive: the actuator's raw x and y, signed.
  int16_t drive[2] = {};
  if (args == nullptr || length < kArgsOffset + sizeof drive) {
    return -1;
  }
  std::memcpy(drive, static_cast<const uint8_t*>(args) + kArgsOffset, sizeof drive);
  return filter->CmdOisActuatorSet(drive[0], drive[1]);
}

int CImageCaptureQuil::CmdApsActuatorSet(CImageCaptureQuil*, uint64_t, uint64_t, void*) {
  return 0;
}

int CImageCaptureQuil::CmdStore(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                void* args) {
  switch (code) {
    case ic_cmd::InitExposureTimeSet::code:
      CopyIn(&filter->initExposureTime_, length, args);
      return 0;
    case ic_cmd::WarmStartupSet::code:
      CopyIn(&filter->warmStartup_, length, args);
      return 0;
    case ic_cmd::SetfileInfoSet::code:
      if (filter->channel_ < kChannels) {
        CopyIn(&setfileTable[filter->channel_], length, args);
      }
      return 0;
    case ic_cmd::LSCTableSourceSet::code:
      CopyIn(&filter->lscTableSource_, length, args);
      return 0;
    case ic_cmd::InitFrameRateSet::code: {
      uint32_t rate = 0;
      CopyIn(&rate, length, args);
      filter->initialFrameRate_ = filter->currentFrameRate_ =
          static_cast<uint16_t>(std::min<uint32_t>(rate, 0xFFFF));
      return 0;
    }
    case ic_cmd::SetImageOrientation::code:
      CopyIn(&filter->imageOrientation_, length, args);
      return 0;
    case ic_cmd::PreviewStreamSet::code:
      CopyIn(&filter->previewStream_, length, args);
      return 0;
    case ic_cmd::QudraFullResCaptureEnable::code:
      CopyIn(&filter->quadraFullResMode_, length, args);
      return 0;
    case ic_cmd::StatsUseSlinForBLC::code:
      CopyIn(&filter->statsUseSlinForBLC_, length, args);
      return 0;
    case ic_cmd::QuadraFullResCaptureConfig::code:
      CopyIn(&filter->quadraFullResConfig_, length, args);
      return 0;
    case ic_cmd::AFStatConfig::code:
      CopyIn(&filter->afStatConfig_, length, args);
      return 0;
    case ic_cmd::MultiCamFOVDeltaSet::code:
      if (const auto* a = ArgsOf<ic_cmd::MultiCamFOVDeltaSet>(length, args);
          a != nullptr && a->first != 0 && a->second != 0) {
        // A ratio of 0 has no inverse: the last good one stays.
        filter->fovDelta_[0] = static_cast<float>(a->first) / 1024.0f;
        filter->fovDelta_[1] = 1024.0f / static_cast<float>(a->first);
        filter->fovDelta_[2] = static_cast<float>(a->second) / 1024.0f;
        filter->fovDelta_[3] = 1024.0f / static_cast<float>(a->second);
      }
      return 0;
    default:
      return 0;  // the capture set has nothing to store
  }
}

}  // namespace irisk

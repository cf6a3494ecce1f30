// The capture task's signals: frame done, the frame-done step that prepares the next frame, the
// frame-done watchdog's expiry, the sensor interface's errors and arming, and the dispatch of
// each signal of the core's list to its step.

#include <algorithm>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

// Turns each semaphore the capture task wakes on into one step, so the steps share the core's
// state as the signals arrive. SignalProcessor finds the semaphore's role and calls the step. A
// frame done ends one frame, prepares the next through ProcessFVSync and, during a stop, finishes
// the stop once no source is busy. The watchdog's expiry stands in when frames cease and can end
// the same stop. captureState_ ties them together: whichever path finishes the stop sets it to
// stopped, and a later frame done then returns at once.
void CImageCaptureCore::ProcessFrameDone() {
  // A frame done that comes once the stop is over (a frame that outlived the watchdog, or one
  // the sensor sent as it stopped) has no frame left to end: the stop gave the frame's buffers
  // back and armed nothing. Ending it would take a metadata buffer that nothing gives back before
  // the channel's pools are deleted.
  if (captureState_ == kCaptureStopped) {
    return;
  }
  OneFrameDone();
  ProcessFVSync();
  // ProcessFVSync leaves the stopping state alone, so it still shows here. While a source is busy
  // the state stays stopping, and the next frame done tries again.
  if (captureState_ == kCaptureStopping && !CheckBusySource()) {
    ProcessStoppedOTF();
    StopStreaming();
    ProcessStopped();
    captureState_ = kCaptureStopped;
    armed_ = false;
    if (IsReplaying()) {
      ReplayStop(&replay);
    }
  }
  if (CImageSensor* sensor = Sensor()) {
    sensor->EventLog(static_cast<evtType>(1), frameDoneTime_, static_cast<uint32_t>(rvsyncCount_));
  }
}

// Runs after OneFrameDone has closed the finished frame. The bandwidth request is renewed even
// when streaming_ is false; flash, zoom and the next frame's preparation need a running stream.
void CImageCaptureCore::ProcessFVSync() {
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    if (TunableManager* tunables = configurator->TunableManagerGet()) {
      tunables->InitRTDmaConfig(static_cast<uint32_t>(channel_), true);
    }
    uint32_t read = 0;
    uint32_t write = 0;
    configurator->RTBandWidthTotalGet(&read, &write);
    configurator->ENRIKBandWidthRequest(read, write);
  }
  if (streaming_) {
    FlashEvent(3);
    if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
      profiler->Profiling("\tFVSYNC");
    }
    // The zoom goes to the sensor interface before NewFrameProcessing prepares the next frame.
    if (zoomUpdate_) {
      UpdateZoomParamForSif();
    }
    if (!IsReplaying()) {
      NewFrameProcessing(captureMode_);
    }
  }
  // The first frame done moves a started camera to streaming. A stop under way must keep its
  // state, or ProcessFrameDone would no longer see that it has to finish it.
  if (captureState_ != kCaptureStopping && captureState_ != kCaptureStopped) {
    captureState_ = kCaptureStreaming;
  }
}

// Without a ToF sequencer each expiry during streaming sends the notice. With one, the link is
// recovered first and the notice waits for the third expiry in a row.
void CImageCaptureCore::ProcessFrameDoneTimeout() {
  if (IsReplaying()) {
    return;
  }
  // Before streaming an expiry is at most logged: no recovery, no notice, and no change of state.
  if (!streaming_) {
    if (Projector() != nullptr || frameRate_ != 0) {
      vrm::CLogger::Print("Received frameDone Timeout when streaming is not started yet!");
    }
    return;
  }
  if (frameRate_ != 0) {
    auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
    VRM_ERROR(
        "%s: Frame done timeout! rvsync signaled %d, proccessed %d. mipi errcnt %d @%llu uS\n",
        Name(), rvsyncCount_, rvsyncProcessed_, 0,
        static_cast<unsigned long long>(
            ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))));
    if (mipi != nullptr) {
      mipi->ErrorReport();
    }
    if (CImageSensor* sensor = Sensor()) {
      vrm::CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(sensor->GetFrameCount()));
      sensor->SpecialFn(0xEAA0A, 0, 0, 0);
    }
    if (tof_ != nullptr) {
      // The ToF link is retrained and the watchdog given eight frames for it.
      constexpr int64_t kRecoveryFrames = 8;
      // Refreshed before the recovery is spawned, so that it starts out with the present state of
      // the stop.
      tof_->stopping = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped;
      tof_->TofEskanRecoverSpawn();
      ++timeoutRetries_;
      WatchdogStart(kRecoveryFrames);
    }
  }
  if (tof_ != nullptr) {
    constexpr uint32_t kTofRetries = 3;
    // The signal makes the task run ProcessFrameDone, which can finish the stop although the
    // sensor sends no more frames.
    if (captureState_ == kCaptureStopping && !tof_->IsDnlActive()) {
      vrm::os::SemaphoreSignal(Signal(kSignalFrameDone));
    }
    // Expiries one and two leave the count at 1 and 2 and return here; the third makes it 3 and
    // goes on to the notice. An RVSync in between sets the count back to 0.
    if (timeoutRetries_ < kTofRetries) {
      return;
    }
  }
  // The notice: its first word 0, its fourth the channel.
  constexpr size_t kNoticeBytes = 0xB8;
  uint32_t notice[kNoticeBytes / sizeof(uint32_t)] = {};
  notice[3] = static_cast<uint32_t>(channel_);
  if (Output(kOutputTimeout) != nullptr) {
    Deliver(kOutputTimeout, vrm::vrmMsg::Data(notice, sizeof notice), vrm::kNoWait);
  }
  timeoutRetries_ = 0;
  // Frames that have ceased would leave a stop waiting for a frame done that never comes.
  if (captureState_ == kCaptureStopping) {
    ProcessStoppedOTF();
    StopStreaming();
    ProcessStopped();
    captureState_ = kCaptureStopped;
    armed_ = false;
  }
}

void CImageCaptureCore::ProcessSifError() {
  ++sifErrors_;
  if (errorReporting_ && CRPCClient::instance != nullptr) {
    vrm::CLogger::Print("ch %zu: Reporting Error %#x to Driver!", static_cast<size_t>(channel_),
                        sifStatus_);
    CRPCClient::instance->ErrorNotification(0, sifStatus_, static_cast<uint32_t>(CameraIndex()));
  }
  VRM_LOG_ERROR("ch %zu: SIF errors: Irq=%#x, fc(%d), config(%d)!", static_cast<size_t>(channel_),
                sifStatus_, frameNumber_, static_cast<int>(configuration_));
  constexpr uint32_t kMipiPathEvery = 128;
  // The count is raised first, so errors 128, 256 and so on pass the problem to the receiver's
  // step, which SignalProcessor runs on its own signal.
  if (sifErrors_ % kMipiPathEvery == 0) {
    vrm::os::SemaphoreSignal(Signal(kSignalMipiError));
  }
}

void CImageCaptureCore::ProcessSifArm() {
  // A go time of 0 means none since the stream was prepared. A go at 900 before a sync at 1000 was
  // in time and clears missedArm_; one at 1000 or later was too late and is logged.
  if (lastGoTime_ == 0 || lastGoTime_ < rvsyncTime_) {
    missedArm_ = 0;
    return;
  }
  VRM_LOG_ERROR("%s: SIF not armed (fc %d, total %d,config=%d)", Name(), frameNumber_,
                static_cast<int>(missedArm_), static_cast<int>(configuration_));
  // Positive when the go came after the sync. The log gives both times as raw time codes and only
  // this difference in microseconds.
  const int64_t difference =
      static_cast<int64_t>(ClockToMicroSecondConvert(static_cast<uint32_t>(lastGoTime_))) -
      static_cast<int64_t>(ClockToMicroSecondConvert(static_cast<uint32_t>(rvsyncTime_)));
  const double seconds = static_cast<double>(IspTimeCodeGet()) /
                         static_cast<double>(std::max<uint32_t>(IspTimestampFrequency(), 1));
  VRM_LOG_ERROR("%s: RVsync@%lld, GO@%lld, diff(%duS) TS: %f", Name(),
                static_cast<long long>(rvsyncTime_), static_cast<long long>(lastGoTime_),
                static_cast<int>(difference), seconds);
}

// Returns 0 for a semaphore of this core, even when its role has no step here, and -1 for one that
// is not in signals_.
int CImageCaptureCore::SignalProcessor(vrm::Semaphore semaphore) {
  int role = 0;
  while (role < static_cast<int>(kCaptureSignals) && signals_[role] != semaphore) {
    ++role;
  }
  // A zero handle is refused even if an entry of signals_ is zero too and the search stopped
  // there.
  if (semaphore == 0 || role == static_cast<int>(kCaptureSignals)) {
    return -1;
  }
  CImageSensor* sensor = Sensor();
  switch (static_cast<eCaptureSignal>(role)) {
    case kSignalAckReady:
      EventAckReady();
      break;
    case kSignalAxiError: {
      static const char* const kWords[] = {
          "%s: AXIError: R FE (0x%x) # %d ", "%s: AXIError: R BE (0x%x) # %d ",
          "%s: AXIError: W FE (0x%x) # %d ", "%s: AXIError: W FE2 (0x%x) # %d ",
          "%s: AXIError: W BE (0x%x) # %d ", "%s: axiError: (0x%x) # %d ",
          "%s: axiError2: (0x%x) # %d "};
      // The texts are matched to axiErrors_ by index, so both must keep the same order and
      // axiErrors_ may not outgrow the seven texts. Clearing each word after its log keeps it from
      // being reported again at the next signal.
      for (size_t i = 0; i < std::size(axiErrors_); ++i) {
        if (axiErrors_[i] != 0) {
          VRM_ERROR(kWords[i], Name(), axiErrors_[i], rvsyncCount_);
          axiErrors_[i] = 0;
        }
      }
      break;
    }
    case kSignalSifError:
      ProcessSifError();
      break;
    case kSignalMipiError:
      VRM_LOG_ERROR("Got mipiError!");
      // The flag is set even when the receiver is absent or its report is switched off.
      projectorErrorFlags_ |= kFrameErrorReceiver;
      if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
          mipi != nullptr && (receiverControl_ & kReceiverControlReport) != 0) {
        mipi->ErrorReport();
      }
      break;
    case kSignalSifArm:
      ProcessSifArm();
      break;
    case kSignalRVSync:
      // Cleared before ProcessRVSync, so that a value given to it there stands.
      armed_ = false;
      ProcessRVSync();
      if (sensor != nullptr) {
        sensor->EventLog(static_cast<evtType>(0), rvsyncTime_, static_cast<uint32_t>(rvsyncCount_));
      }
      // A sync shows that the sensor is sending again, so only expiries without one between them
      // add up to the notice.
      timeoutRetries_ = 0;
      break;
    case kSignalFrameDone:
      ProcessFrameDone();
      break;
    case kSignalStartOfFrame:
      if (rawLeftover_ != nullptr && missedArm_ == 0 && armAllowed_) {
        VRM_LOG_WARNING("Missed arm leftover raw buffer %p", static_cast<void*>(rawLeftover_));
        rawLeftover_->Release();
        // Starting and stopping a capture also release a leftover buffer; the null keeps them from
        // releasing this one twice.
        rawLeftover_ = nullptr;
      }
      if (sensor != nullptr) {
        sensor->EventLog(static_cast<evtType>(2), frameStartTime_,
                         static_cast<uint32_t>(rvsyncCount_));
      }
      break;
    case kSignalFrameDoneTimeout:
      ProcessFrameDoneTimeout();
      break;
    case kSignalFlashDelay:
      FlashEvent(10);
      break;
    case kSignalProjectorTimer:
      ProjectorTimerSignal();
      break;
    case kSignalCapturePrepDone:
      captureStart_ = kTaskDone;
      for (vrm::sDeferredCmd& waiter : prepWaiters_) {
        Answer(waiter, 0);
      }
      // Tested before startWhenPrepared_, so a stop wins over a streaming start that also waited:
      // the start is dropped and its command answered 1.
      if (stopWhenPrepared_) {
        // A stop that came during the preparation runs now that nothing else touches the camera.
        stopWhenPrepared_ = false;
        startWhenPrepared_ = false;
        Answer(preparedCommand_, 1);
        ProcessStoppedOTF();
        ProcessStopped();
        captureState_ = kCaptureStopped;
        break;
      }
      if (startWhenPrepared_) {
        // StartStreaming clears startWhenPrepared_ itself, and the deferred command is answered
        // only after it has run.
        StartStreaming();
      }
      Answer(preparedCommand_, 0);
      break;
    case kSignalSensorBootDone:
      sensorBoot_ = kTaskDone;
      vrm::CLogger::Print("%s SensorBootDone. ictask %d @ %llu\n", Name(),
                          static_cast<int>(captureStart_),
                          static_cast<unsigned long long>(IspTimeCodeGet() / 6));
      for (vrm::sDeferredCmd& waiter : bootWaiters_) {
        Answer(waiter, 0);
      }
      break;
    default:
      // Consumed: the events that only the generation-12 class acts on, and those whose handlers
      // belong to devices that this camera does not have.
      break;
  }
  return 0;
}

}  // namespace irisk

// The capture state's steps on the serving task: a capture's start, the devices set aside for a
// replay and given back after it, the frame-done watchdog, and a stop from streaming through to
// stopped, with the stop commands answered once the capture has stopped.

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

void CImageCaptureCore::ProcessStart() {
  rvsyncCount_ = rvsyncProcessed_ = -1;
  frameNumber_ = 0;
  notCaptured_ = 0;
  metaCurrent_ = nullptr;
  meta_ = nullptr;
  raw_ = nullptr;
  armed_ = false;
  armAllowed_ = true;
  startupFrames_ = kStartupFrames;
  captureState_ = kCaptureStarted;
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  if (sifIndex_ != -1 && interface != nullptr) {
    interface->AttachFEP(channel_);
  }
  InterruptsRegister();
  InterruptsControl(false, -1);
  if (Sensor() == nullptr) {
    ProcessStopped();
    // Nothing is prepared, so a streaming start is not taken, and nothing runs to stop.
    captureStart_ = kTaskIdle;
    captureState_ = kCaptureStopped;
    return;
  }
  InterruptsControl(false, sifIndex_);
  MetaBufferGet();
  if (IsReplaying()) {
    ReplayDevicesDetach();
  }
  PendingControlFlush();
  if (captureMode_ != kStreamingRawInput5 && captureMode_ != kStreamingRawInput6) {
    CaptureDataStart(0, false);
  }
}

void CImageCaptureCore::ReplayDevicesDetach() {
  // The frames come from the host: the camera's drivers must not reach their devices meanwhile,
  // nor the projector's line interrupt the capture, and the watchdog waits as long as the host.
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    if (CSMBusController* dummy = configurator->DummyInstanceGet()) {
      for (CDeviceDriver* device : {devices_[kDeviceImageSensor], devices_[kDeviceFocusActuator],
                                    static_cast<CDeviceDriver*>(Projector())}) {
        if (device != nullptr) {
          static_cast<CDeviceDriverPeripheral*>(device)->IOControllerSet(dummy);
        }
      }
      replayDetached_ = true;
    }
  }
  if (vrm::CISRManager* platform = vrm::CISRManager::instance) {
    constexpr int kProjectorLine = 14;
    platform->ExtIntMask(kProjectorLine);
    platform->Mask(kProjectorLine);
  }
  if (!replayLimit_) {
    limitBeforeReplay_ = frameCountLimit_;
    replayLimit_ = true;
  }
  constexpr int32_t kReplayFrameLimit = 0xFFFF;
  frameCountLimit_ = kReplayFrameLimit;
}

void CImageCaptureCore::ReplayDevicesAttach() {
  // Once the replay's capture has stopped the drivers go back to their own buses, and the live
  // frames to the watchdog they had, so that the camera streams again as before.
  if (replayDetached_) {
    for (CDeviceDriver* device : {devices_[kDeviceImageSensor], devices_[kDeviceFocusActuator],
                                  static_cast<CDeviceDriver*>(Projector())}) {
      if (device != nullptr) {
        static_cast<CDeviceDriverPeripheral*>(device)->IOControllerRestore();
      }
    }
    replayDetached_ = false;
  }
  if (replayLimit_) {
    frameCountLimit_ = limitBeforeReplay_;
    replayLimit_ = false;
  }
}

uint32_t CImageCaptureCore::WatchdogRate(uint32_t rate) {
  // A simulated sensor's frames come at its simulated core's pace, not at the one of the mode
  // that its driver was given: timed by a mode faster than the simulator, a fake sensor would
  // report a frame-done time-out on every frame while its frames arrive. The slower of the two
  // times the watchdog, so that it only ever waits longer than the mode alone would have it.
  CImageSensor* sensor = Sensor();
  const uint32_t simulated = sensor != nullptr ? sensor->SimulatedFrameRateGet() : 0;
  return simulated != 0 && simulated < rate ? simulated : rate;
}

void CImageCaptureCore::WatchdogStart(int64_t frames) {
  vrm::os::TimerStop(watchdog_);
  if (frameRate_ == 0 || frames < 0) {
    return;
  }
  const int64_t period = base::DivideOrZero(int64_t{256000}, int64_t{WatchdogRate(frameRate_)});
  const int64_t span = frames * period;
  constexpr int64_t kLongest = INT32_MAX;
  vrm::os::TimerStart(watchdog_, static_cast<int>(span > kLongest ? kLongest : span), 0,
                      Signal(kSignalFrameDoneTimeout));
}

void CImageCaptureCore::ProcessStopping() {
  if (pauseState_ == 4) {
    const uint64_t now = IspTimeCodeGet();
    vrm::CLogger::Print("sensor in pause state, restarting %llu\n",
                        static_cast<unsigned long long>(now / 6));
    const uint64_t earliest = pauseStart_ + uint64_t{pauseMinimum_} * 600;
    if (pauseMinimum_ != 0xFFFF && now < earliest) {
      vrm::CLogger::Print("%s %s: stream pause too short @ %llu - %llu, min %d uS\n", Name(),
                          "ProcessStopping", static_cast<unsigned long long>(pauseStart_ / 6),
                          static_cast<unsigned long long>(now / 6), pauseMinimum_ * 100);
      ISP_delay(0, static_cast<int>((earliest - now + 5400) / 6000));
    }
    if (CImageSensor* sensor = Sensor()) {
      sensor->StreamingStart();
    }
    UpdateCoolDownState();
  }
  pauseState_ = 0;
  projectorRun_ = kProjectorStopRequested;  // the next frame's check stops the projector
  if (tof_ != nullptr) {
    // The time-of-flight sensor is given the sync that ends its last frame; while it stops,
    // however long that takes, the watchdog stays quiet.
    tof_->TofOnFakeFSyncTimer();
    vrm::os::TimerStop(watchdog_);
  } else if (frameRate_ != 0 && frameCountLimit_ != kNoLimit) {
    WatchdogStart(2 * int64_t{frameCountLimit_});
  }
  StopWaitAdd();
}

void CImageCaptureCore::ProcessStoppedOTF() {
  if (updates_->UpdateQueueSize() != 0 && DbgLevel() >= vrm::kDebugLevelWarning) {
    VRM_LOG_WARNING("%s: #%d pending AE Updates at stop", Name(), updates_->UpdateQueueSize());
  }
  if (raw_ != nullptr && !rawDone_) {
    return;
  }
  if (auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination])) {
    dma->Enable(false);
  }
  StopStreaming();
}

void CImageCaptureCore::StopStreaming() {
  if (captureMode_ == kStreamingDma && raw_ != nullptr && metaCurrent_ != nullptr) {
    meta_->captureCore.captureType = kStreamingDma;
    CaptureDataSend2LC(metaCurrent_);
    CaptureDataSend(metaCurrent_);
  }
  BuffersRelease();
  if (tof_ != nullptr) {
    tof_->TofFrameSeqCleanup();
  }
  constexpr int kBusyTicks = 10;
  bool idle = false;
  for (int tick = 0; tick <= kBusyTicks; ++tick) {
    if (!CheckBusySource()) {
      idle = true;
      break;
    }
    if (tick < kBusyTicks) {
      vrm::os::TaskDelay(1);
    }
  }
  if (idle) {
    if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      interface->Enable(false, true);
    }
  } else if (DbgLevel() >= vrm::kDebugLevelError) {
    VRM_LOG_ERROR("sif busysrc timeout");
  }
  rawDone_ = false;
}

void CImageCaptureCore::ProcessStopped() {
  if (Sensor() != nullptr && captureMode_ != kStreamingRawInput5 &&
      captureMode_ != kStreamingRawInput6) {
    CaptureDataStop(false);
  }
  PendingControlFlush();
  MetaBufferRelease();
  if (Sensor() != nullptr) {
    InterruptsControl(true, sifIndex_);
  }
  InterruptsControl(true, -1);
  InterruptsUnregister();
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->DettachFEP();
  }
  devices_[kDeviceThumbnailDma] = nullptr;  // the detach deleted it
  ReplayDevicesAttach();
  pauseState_ = 0;
  rvsyncTime_ = 0;
  for (vrm::sDeferredCmd& waiter : stopCommands_) {
    Answer(waiter, 0);
  }
}

}  // namespace irisk

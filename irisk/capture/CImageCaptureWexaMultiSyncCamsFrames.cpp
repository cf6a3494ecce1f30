// The rear group's frames: how the wrapper's one task orders the frame events of its cores so
// that the cameras start and stay in step, which camera's exposure update is applied on which
// frame, and when a requested master takes over.
//
// A group frame runs from the master's start of frame (updates decided, held zoom applied, the
// roles prepared) through the master's frame done (slaves started or released, sync tag
// stamped) to the source done of every camera with a go issued (the group frame is complete and
// a pending master switch is applied). A slave's frame done and frame end that come before the
// master's frame done wait for it.
//
// Camera 3 (the depth camera) takes part in the tags but not in the group's exposure updates.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kDepthCamera = 3;
// A streaming-mode word whose cameras run every frame on their own: the sensor skips no frame and
// its camera takes no skip cycle. No mode name of the capture core stands for it.
constexpr auto kStreamingNoSkip = static_cast<eStreamingMode>(3);
constexpr uint32_t kTagMask = 0x00FF'FFFF;
constexpr unsigned kSubCounterShift = 24;
constexpr uint32_t kSubCounterMask = 0xF;
constexpr uint32_t kTagSynchronised = 1u << 31;
// The head of the master frame's exposure record that each slave frame of the group carries.
constexpr size_t kMasterExposureBytes = 96;

}  // namespace

CImageSensor* CImageCaptureWexaMultiSyncCams::SensorOf(uint64_t camera) const {
  return CameraValid(static_cast<int>(camera)) ? cores_[camera]->Sensor() : nullptr;
}

bool CImageCaptureWexaMultiSyncCams::SensorStreams(uint64_t camera) const {
  const CImageSensor* sensor = SensorOf(camera);
  return sensor != nullptr && sensor->IsStreamingGet();
}

uint64_t CImageCaptureWexaMultiSyncCams::RvsyncTimeOf(uint64_t camera) const {
  return CameraValid(static_cast<int>(camera)) ? cores_[camera]->rvsyncTime_ : 0;
}

int CImageCaptureWexaMultiSyncCams::CoreEvent(uint64_t camera, eCaptureSignal event) {
  CImageCaptureCore* core = cores_[camera];
  return core->SignalProcessor(core->Signal(event));
}

void CImageCaptureWexaMultiSyncCams::SyncTagStamp() {
  uint32_t tag = groupFrameCounter_ & kTagMask;
  if (syncMode_ != kSyncOff) {
    tag |= (uint32_t{syncTagSub_} & kSubCounterMask) << kSubCounterShift | kTagSynchronised;
  }
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    if (CImageCaptureCore* core = cores_[camera]) {
      core->syncTag = core->IsStreaming() ? tag : 0;
    }
  }
}

void CImageCaptureWexaMultiSyncCams::ExposureUpdateNow(uint64_t camera) {
  CImageCaptureCore* core = cores_[camera];
  core->AEUpdateTrigger(true);
  core->UpdateSensorParams();
  aeTriggerMask_ |= 1u << camera;
}

void CImageCaptureWexaMultiSyncCams::MasterExposureCopy(uint64_t camera) {
  CImageCaptureCore* master = CameraValid(master_) ? cores_[master_] : nullptr;
  sMetaData* to = cores_[camera]->FrameRecord();
  const sMetaData* from = master != nullptr ? master->FrameRecord() : nullptr;
  if (to == nullptr || from == nullptr || to == from) {
    return;
  }
  static_assert(kMasterExposureBytes <= sizeof(sAEMetaData));
  std::memcpy(&to->ae, &from->ae, kMasterExposureBytes);
  to->startedSlaveMask = from->startedSlaveMask;
}

void CImageCaptureWexaMultiSyncCams::SkipCycleDecide(uint64_t camera) {
  CImageCaptureCore* core = cores_[camera];
  sCameraRecord& record = records_[camera];
  CImageSensor* sensor = core->Sensor();
  const bool masterDone = CameraValid(master_) && records_[master_].frameDoneDeferred != 0;
  const bool switchConcerns =
      masterSwitchPending_ != 0 &&
      (static_cast<int>(camera) == master_ || static_cast<int>(camera) == requestedMaster_);
  const bool ratioDiffers =
      sensor != nullptr && sensor->SifrSkipRatioGet() != core->roleBlock.expectedSkipRatio;
  if (core->frameSkip_ < 2 || core->roleBlock.roleChanged != 0 || !masterDone || switchConcerns ||
      ratioDiffers) {
    core->holdFlag = CImageCaptureCore::kHoldTake;
    return;
  }
  record.skipCycle = 1;
  record.skipCountdown = core->frameSkip_ - 1u;
  core->holdFlag = CImageCaptureCore::kHoldSkip;
}

void CImageCaptureWexaMultiSyncCams::MasterSlaveSwitch() {
  if (requestedMaster_ != master_) {
    masterSwitchPending_ = 1;
  }
  const bool masterWaits = SensorOf(static_cast<uint64_t>(master_)) != nullptr &&
                           !SensorStreams(static_cast<uint64_t>(master_));
  const eStreamingMode masterMode =
      CameraValid(master_) ? cores_[master_]->captureMode_ : kStreamingNone;
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    CImageCaptureCore* core = cores_[camera];
    if (core == nullptr) {
      continue;
    }
    sCaptureRoleBlock& roles = core->roleBlock;
    uint32_t role = kRoleIndependent;
    if (static_cast<int>(camera) == requestedMaster_) {
      roles.aeMaster = 1;
    } else {
      roles.aeMaster = 0;
      role = roles.slaveMode != 0 ? roles.slaveMode : kDefaultSlaveMode;
      if (camera == kDepthCamera) {
        role = kRoleIndependent;
      }
      if (masterWaits) {
        syncTagSub_ = 1;
      }
      if (core->captureMode_ == kStreamingNoSkip || masterMode == kStreamingNoSkip) {
        role = kRoleIndependent;
        records_[camera].skipCycle = 0;
        records_[camera].skipCountdown = 0;
      }
    }
    RoleSet(core, role);
    roles.requestedRole = role;
    roles.clockMaster = static_cast<int>(camera) == statsMaster_ ? 1 : 0;
    if (configs_[camera].valid != 0) {
      static_assert(sizeof roles.masterSlaveConfig == sizeof(sMasterSlaveConfig));
      std::memcpy(roles.masterSlaveConfig, &configs_[camera], sizeof roles.masterSlaveConfig);
    }
  }
}

int CImageCaptureWexaMultiSyncCams::SignalProcessor(vrm::Semaphore semaphore) {
  return syncMode_ == kSyncOff ? SignalProcessorFree(semaphore)
                               : SignalProcessorSynchronised(semaphore);
}

int CImageCaptureWexaMultiSyncCams::SignalProcessorFree(vrm::Semaphore semaphore) {
  ++groupFrameCounter_;
  SyncTagStamp();
  syncTagSub_ = 0;
  int result = -1;
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    CImageCaptureCore* core = cores_[camera];
    if (core == nullptr) {
      continue;
    }
    CImageSensor* sensor = core->Sensor();
    if (semaphore == core->Signal(kSignalFrameDone)) {
      // The core's own frame done applies the frame's F-sync set as it prepares the next frame;
      // a trigger here as well would apply the set after it in the same frame.
      UpdateStatusInfo(camera);
    } else if (semaphore == core->Signal(kSignalFrameDoneTimeout) && core->hostInput == 0) {
      VRM_ERROR("%s: \33[31mFrame done timeout!\33[0m frameCount = %d", core->Name(),
                core->FrameNumber());
      if (sensor != nullptr) {
        sensor->EventDump();
      }
    }
    result = core->SignalProcessor(semaphore);
    if (semaphore == core->Signal(kSignalRVSync)) {
      if (core->captureMode_ == kStreamingNoSkip && sensor != nullptr) {
        sensor->FrameSkipIntervalSet(1);
        records_[camera].skipCycle = 0;
        records_[camera].skipCountdown = 0;
      }
      // The sets that the exposure queue marked for the R-sync are applied once the core has
      // taken its RVSync; the projector's next step follows them.
      core->AEUpdateTrigger(true);
      core->ProjectorRVSyncAfter();
      core->UpdateSensorParams();
      DistortionMetaUpdate(camera);
    }
    if (result == 0) {
      return 0;
    }
  }
  return result;
}

int CImageCaptureWexaMultiSyncCams::SignalProcessorSynchronised(vrm::Semaphore semaphore) {
  VRM_ASSERT(master_ >= 0 && master_ < static_cast<int>(CImageCaptureMultiCamWrapper::kMaxCameras));
  if (CameraValid(master_) && semaphore == cores_[master_]->Signal(kSignalRVSync)) {
    // Held zoom updates reach every camera on the master's frame.
    ApplySynchronizedZoom();
  }
  int result = -1;
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    CImageCaptureCore* core = cores_[camera];
    if (core == nullptr) {
      continue;
    }
    const bool isMaster = static_cast<int>(camera) == master_;
    if (semaphore == core->Signal(kSignalRVSync)) {
      return SyncRVSync(camera, semaphore);
    }
    if (semaphore == core->Signal(kSignalFrameDone)) {
      return isMaster ? SyncMasterFrameDone() : SyncSlaveFrameDone(camera);
    }
    if (semaphore == core->Signal(kSignalStartOfFrame)) {
      return isMaster ? SyncMasterFrameEnd() : SyncSlaveFrameEnd(camera);
    }
    if (semaphore == core->Signal(kSignalSourceDone)) {
      return SyncSourceDone(camera, semaphore);
    }
    result = core->SignalProcessor(semaphore);
    if (semaphore == core->Signal(kSignalFrameDoneTimeout) && core->hostInput == 0) {
      VRM_ERROR("%s: MultiSync ch %zu Frame done timeout! fc %d", core->Name(),
                static_cast<size_t>(kGroupChannels[camera]), core->FrameNumber());
      if (CImageSensor* sensor = core->Sensor()) {
        sensor->EventDump();
      }
      for (uint64_t other = 0; other < std::min(count_, kCameras); ++other) {
        CImageSensor* sensor = SensorOf(other);
        if (other == camera || sensor == nullptr) {
          continue;
        }
        VRM_ERROR("%s: FDTO - ch %zu fc %d", cores_[other]->Name(),
                  static_cast<size_t>(kGroupChannels[other]), cores_[other]->FrameNumber());
        sensor->EventDump();
      }
    }
    if (result == 0) {
      return 0;
    }
  }
  return result;
}

int CImageCaptureWexaMultiSyncCams::SyncRVSync(uint64_t camera, vrm::Semaphore semaphore) {
  CImageCaptureCore* core = cores_[camera];
  sCameraRecord& record = records_[camera];
  const uint64_t cameras = std::min(count_, kCameras);
  if (static_cast<int>(camera) != master_) {
    SlaveDeferredFrameRun(camera);
  }
  // Exposure results wait while a camera whose frame has started may still take its update.
  bool holding = false;
  for (uint64_t i = 0; i < cameras; ++i) {
    holding =
        holding || (cores_[i] != nullptr && cores_[i]->holdFlag == CImageCaptureCore::kHoldTake &&
                    records_[i].rvsyncSeen != 0);
  }
  if (!holding) {
    if (auto* element = static_cast<sAECacheElement*>(aeCacheInUse_.Get())) {
      MultiAeControl(element->camera, element->request, &element->result);
      aeCache_.Return(element);
    }
  }
  if (core->FrameNumber() > 0 && camera != kDepthCamera) {
    if (core->FrameRecord() != nullptr && core->issueGo == 1) {
      ++syncTagSub_;
      record.goIssued = 1;
    } else {
      VRM_WARNING("Mismatch: ch %zu, issueGo %d, fc %d",
                  static_cast<size_t>(kGroupChannels[camera]),
                  core->FrameRecord() != nullptr ? static_cast<int>(core->issueGo) : -1,
                  core->FrameNumber());
    }
  }
  const int result = core->SignalProcessor(semaphore);
  if (static_cast<int>(camera) == master_) {
    MasterSlaveSwitch();
    ExposureUpdateNow(camera);
    SyncMasterOthersUpdate();
    DistortionMetaUpdate(kCameras);
  } else {
    if (SensorOf(static_cast<uint64_t>(master_)) != nullptr &&
        !SensorStreams(static_cast<uint64_t>(master_))) {
      MasterSlaveSwitch();
      ExposureUpdateNow(camera);
    } else if (core->issueGo == 1 && records_[master_].rvsyncSeen != 0) {
      ExposureUpdateNow(camera);
    }
    if (core->hostInput != 0) {
      DistortionMetaUpdate(kCameras);
    }
  }
  core->ProjectorRVSyncAfter();
  record.rvsyncSeen = 1;
  record.frameEndDeferred = 0;
  record.frameDoneDeferred = 0;
  const uint64_t now = core->rvsyncTime_;
  record.predictedRvsyncTime = 2 * now - record.previousRvsyncTime;
  record.previousRvsyncTime = now;
  return result;
}

void CImageCaptureWexaMultiSyncCams::SyncMasterOthersUpdate() {
  CImageCaptureCore* master = cores_[master_];
  const sMetaData* frame = master->FrameRecord();
  const bool bracketed =
      frame != nullptr && (frame->ae.bracketing != 0 || frame->ae.bracketAux != 0);
  for (uint64_t k = 0; k < std::min(count_, kCameras); ++k) {
    CImageCaptureCore* core = cores_[k];
    if (static_cast<int>(k) == master_ || k == kDepthCamera || core == nullptr ||
        core->Sensor() == nullptr || core->rvsyncTime_ == 0) {
      continue;
    }
    sCaptureRoleBlock& roles = core->roleBlock;
    // A bracketed master frame may ask for the camera's own exposure in it.
    if (bracketed && ((value1446_ >> k) & 1) != 0) {
      roles.requestedRole = kRoleIndependent;
    }
    if (roles.role != roles.requestedRole) {
      roles.roleChanged = 1;
    }
    if ((core->FrameRecord() != nullptr && core->issueGo == 0) || records_[k].rvsyncSeen != 0) {
      ExposureUpdateNow(k);
    }
  }
}

int CImageCaptureWexaMultiSyncCams::SyncMasterFrameDone() {
  const auto m = static_cast<uint64_t>(master_);
  CImageCaptureCore* master = cores_[m];
  sCameraRecord& masterRecord = records_[m];
  if (master->FrameNumber() == 0) {
    syncTagSub_ = 1;
  }
  if (master->rvsyncTime_ == 0) {
    VRM_WARNING("Spurious FVSync irq without RVSync, ignore!!");
    return 0;
  }
  MasterSlaveSynchronousUpdate();
  SyncTagStamp();
  syncTagSub_ = 0;
  if (master->captureMode_ == kStreamingNoSkip) {
    masterRecord.goIssued = 0;
  }
  masterRecord.frameDoneDeferred = 1;  // for the master: its frame is done
  int result = 0;
  const uint64_t cameras = std::min(count_, kCameras);
  if (SensorStreams(m) && masterRecord.rvsyncSeen != 0) {
    master->holdFlag = CImageCaptureCore::kHoldTake;
    sMetaData* frame = master->FrameRecord();
    for (uint64_t k = 0; k < cameras; ++k) {
      CImageSensor* sensor = SensorOf(k);
      if (sensor == nullptr || cores_[k]->rvsyncTime_ == 0) {
        continue;
      }
      if (!sensor->IsStreamingGet()) {
        VRM_WARNING("WRN:%s: not streaming but timeStampRVsync %llu > 0\n", cores_[k]->Name(),
                    static_cast<unsigned long long>(cores_[k]->rvsyncTime_));
      } else if (frame != nullptr) {
        frame->startedSlaveMask |= 1u << kGroupChannels[k];
      }
    }
    result = CoreEvent(m, kSignalFrameDone);
    masterRecord.rvsyncSeen = 0;
  }
  for (uint64_t k = 0; k < cameras; ++k) {
    CImageCaptureCore* core = cores_[k];
    sCameraRecord& record = records_[k];
    if (k == m || k == kDepthCamera || !SensorStreams(k)) {
      continue;
    }
    if (record.rvsyncSeen == 0) {
      if (record.skipCycle != 0 && record.skipCountdown > 0) {
        --record.skipCountdown;
      }
      const bool switchConcerns =
          masterSwitchPending_ != 0 &&
          (static_cast<int>(k) == master_ || static_cast<int>(k) == requestedMaster_);
      const bool skipped =
          core->roleBlock.roleChanged == 0 &&
          core->Sensor()->SifrSkipRatioGet() == core->roleBlock.expectedSkipRatio &&
          record.skipCountdown > 0 && !switchConcerns;
      if (!skipped && core->FrameNumber() > 0) {
        core->holdFlag = CImageCaptureCore::kHoldTake;
        MasterExposureCopy(k);
        CoreEvent(k, kSignalFrameDone);
        record.skipCycle = 0;
        record.skipCountdown = 0;
      } else {
        core->holdFlag = CImageCaptureCore::kHoldSkip;
        core->AEUpdateTrigger(false);
        aeTriggerMask_ |= 1u << k;
        core->issueGo = 0;
      }
    } else if (record.frameDoneDeferred != 0) {
      SkipCycleDecide(k);
      MasterExposureCopy(k);
      CoreEvent(k, kSignalFrameDone);
      record.frameDoneDeferred = 0;
      record.rvsyncSeen = 0;
    }
  }
  UpdateStatusInfo(m);
  return result;
}

int CImageCaptureWexaMultiSyncCams::SyncMasterFrameEnd() {
  const auto m = static_cast<uint64_t>(master_);
  records_[m].frameEndDeferred = 1;
  bool ran = false;
  int result = 0;
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    sCameraRecord& record = records_[camera];
    if (camera == kDepthCamera || cores_[camera] == nullptr || record.frameEndDeferred == 0 ||
        !(SensorStreams(camera) || cores_[camera]->hostInput != 0)) {
      continue;
    }
    result = CoreEvent(camera, kSignalStartOfFrame);
    record.frameEndDeferred = 0;
    ran = true;
  }
  if (!ran) {
    const CImageSensor* sensor = SensorOf(m);
    result = sensor != nullptr && sensor->IsStreamingGet() ? 0 : -1;
  }
  if (cores_[m]->hostInput != 0) {
    records_[m].frameEndDeferred = 0;
  }
  return result;
}

int CImageCaptureWexaMultiSyncCams::SyncSlaveFrameDone(uint64_t camera) {
  CImageCaptureCore* core = cores_[camera];
  sCameraRecord& record = records_[camera];
  const auto m = static_cast<uint64_t>(master_);
  const bool masterHasSensor = SensorOf(m) != nullptr;
  if (masterHasSensor && !SensorStreams(m)) {
    MasterSlaveSynchronousUpdate();
    SyncTagStamp();
    syncTagSub_ = 0;
  }
  if (core->captureMode_ == kStreamingNoSkip) {
    record.goIssued = 0;
  }
  const bool masterDone = records_[m].frameDoneDeferred != 0;
  if (!masterDone && camera != kDepthCamera && (SensorStreams(m) || !masterHasSensor) &&
      core->FrameNumber() != 0) {
    record.frameDoneDeferred = 1;  // waits for the master's frame done
    return 0;
  }
  SkipCycleDecide(camera);
  if (SensorStreams(m)) {
    MasterExposureCopy(camera);
  }
  CImageSensor* sensor = core->Sensor();
  const bool waitsForMaster = sensor != nullptr && sensor->SplitPDOnGet() == 0 &&
                              !SensorStreams(m) && core->captureMode_ != kStreamingDmaOtf &&
                              core->hostInput == 0;
  if (!waitsForMaster) {
    CoreEvent(camera, kSignalFrameDone);
  }
  record.frameDoneDeferred = 0;
  record.rvsyncSeen = 0;
  return 0;
}

void CImageCaptureWexaMultiSyncCams::SlaveDeferredFrameRun(uint64_t camera) {
  // Free-running cameras drift: a slave frame that ends after the master's next start of frame
  // finds the master's frame-done mark already cleared, and waits for a frame done that has
  // passed. Its frame is done all the same, and is processed before the next one starts; the
  // flags' clear at this start of frame would otherwise drop it and its buffers' delivery.
  sCameraRecord& record = records_[camera];
  if (record.frameDoneDeferred != 0) {
    SkipCycleDecide(camera);
    if (SensorStreams(static_cast<uint64_t>(master_))) {
      MasterExposureCopy(camera);
    }
    CoreEvent(camera, kSignalFrameDone);
    record.frameDoneDeferred = 0;
  }
  if (record.frameEndDeferred != 0) {
    CoreEvent(camera, kSignalStartOfFrame);
    record.frameEndDeferred = 0;
  }
}

int CImageCaptureWexaMultiSyncCams::SyncSlaveFrameEnd(uint64_t camera) {
  sCameraRecord& record = records_[camera];
  const auto m = static_cast<uint64_t>(master_);
  // The depth camera's frame end does not wait: the master's frame end runs no deferred one of
  // its, and its frame done does not wait either.
  if (records_[m].frameDoneDeferred == 0 && (SensorStreams(m) || SensorOf(m) == nullptr) &&
      camera != kDepthCamera) {
    record.frameEndDeferred = 1;
    return 0;
  }
  const int result = CoreEvent(camera, kSignalStartOfFrame);
  record.frameEndDeferred = 0;
  return result;
}

int CImageCaptureWexaMultiSyncCams::SyncSourceDone(uint64_t camera, vrm::Semaphore semaphore) {
  // The core's own handling of the event; it keeps no wait of its own past it.
  cores_[camera]->SignalProcessor(semaphore);
  records_[camera].goIssued = 0;
  for (uint64_t i = 0; i < std::min(count_, kCameras); ++i) {
    if (SensorOf(i) != nullptr && records_[i].goIssued != 0) {
      return 0;
    }
  }
  // The group frame is complete. A role that changed has now run a whole group frame: from here
  // on it may take skip cycles.
  validateForFDTO();
  records_[master_].frameDoneDeferred = 0;
  if (masterSwitchPending_ != 0) {
    master_ = requestedMaster_;
    masterSwitchPending_ = 0;
  }
  for (uint64_t i = 0; i < std::min(count_, kCameras); ++i) {
    if (cores_[i] != nullptr) {
      cores_[i]->roleBlock.roleChanged = 0;
    }
  }
  return 0;
}

}  // namespace irisk

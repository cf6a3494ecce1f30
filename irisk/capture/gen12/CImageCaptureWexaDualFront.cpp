// The dual-front pair: its object, the cameras it installs, its two kinds of machine with their
// actions, and its commands and properties.

#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

// The sensors' sync modes.
constexpr uint32_t kSensorDrivesSync = 1;
constexpr uint32_t kSensorFollowsSync = 2;
// Both exit actions put a sensor back in this mode, whether it drove the sync or followed it.
constexpr uint32_t kSensorRunsFree = 0;

using E = CImageCaptureWexaDualFront;

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureWexaDualFront::kMasterMachine[] = {
    vrm::FSMBegin("MASTER"),
    vrm::FSMState(kMasterIdle, "Idle"),
    vrm::FSMTransition(kEvHardwareSyncTrigger, kMasterArmed, &FSMMasterHWSyncTrigger),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterIdle, &FSMMasterSyncTagUpdate),
    vrm::FSMTransition(kEvSlaveIdleOrTimer, kMasterIdle),
    vrm::FSMState(kMasterArmed, "Armed"),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterArmed, &FSMMasterSyncProcessFrame),
    vrm::FSMTransition(kEvMasterRisingVsync, kMasterArmed, &FSMMasterSyncingRising),
    vrm::FSMTransition(kEvMasterSyncExit, kMasterIdle, &FSMMasterSyncExit),
    vrm::FSMTransition(kEvSlaveFirstRising, kMasterSynchronised),
    vrm::FSMTransition(kEvMasterFrameEndFree, kMasterSynchronised, &FSMMasterSyncProcessFrame),
    vrm::FSMState(kMasterSynchronised, "Synchronised"),
    vrm::FSMTransition(kEvCaptureFrame, kMasterSynchronised, &FSMMasterCaptureFrame),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterDone, &FSMMasterSyncProcessFrame),
    vrm::FSMTransition(kEvMasterRisingVsync, kMasterSynchronised, &FSMMasterSyncingRising),
    vrm::FSMTransition(kEvMasterSyncExit, kMasterIdle, &FSMMasterSyncExit),
    vrm::FSMTransition(kEvSlaveFrameEndWaiting, kMasterSlaveFirst),
    vrm::FSMTransition(kEvMasterFrameEndFree, kMasterSynchronised, &FSMMasterSyncProcessFrame),
    vrm::FSMState(kMasterDone, "MasterDone"),
    vrm::FSMTransition(kEvSlaveFrameEndAfterMaster, kMasterSynchronised),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterSynchronised),
    vrm::FSMTransition(kEvMasterRisingVsync, kMasterDone, &FSMMasterSyncingRising),
    vrm::FSMTransition(kEvSlaveFirstRising, kMasterSynchronised),
    vrm::FSMTransition(kEvMasterSyncExit, kMasterIdle, &FSMMasterSyncExit),
    vrm::FSMState(kMasterError, "Error"),
    vrm::FSMTransition(kEvSlaveFirstRising, kMasterSynchronised),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterIdle),
    vrm::FSMTransition(kEvMasterRisingVsync, kMasterError),
    vrm::FSMTransition(kEvSlaveIdleOrTimer, kMasterIdle, &FSMMasterErrHandleRestart),
    vrm::FSMTransition(kEvMasterSyncExit, kMasterIdle, &FSMMasterSyncExit),
    vrm::FSMState(kMasterSlaveFirst, "SlaveFirst"),
    vrm::FSMTransition(kEvMasterFrameDone, kMasterSynchronised, &FSMMasterSyncProcessFrame),
    vrm::FSMTransition(kEvMasterRisingVsync, kMasterSlaveFirst, &FSMMasterSyncingRising),
    vrm::FSMTransition(kEvMasterSyncExit, kMasterIdle, &FSMMasterSyncExit),
    vrm::FSMEnd(),
};

// Idle goes to Armed on the trigger, then to Synchronised on the first rising vsync. From there a
// frame can end in either order. If the master is processed first, the state is MasterProcessed
// and the slave's frame end runs FSMSlaveSyncProcessFrame. If the slave ends first, it sits in
// Waiting until kEvMasterDoneSlaveWaits runs the same action. Either way the slave's countdown is
// handled once per frame pair. A second frame end or rising vsync while Waiting means the master
// fell behind, and leads to Error, which kEvMasterDoneSlaveWaits or a sync exit leaves.
const vrm::sCFSMElem CImageCaptureWexaDualFront::kSlaveMachine[] = {
    vrm::FSMBegin("SLAVE"),
    vrm::FSMState(kSlaveIdle, "Idle"),
    vrm::FSMTransition(kEvHardwareSyncTrigger, kSlaveArmed, &FSMSlaveHWSyncTrigger),
    vrm::FSMTransition(kEvSlaveFrameEnd, kSlaveIdle),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveIdle),
    vrm::FSMState(kSlaveSynchronised, "Synchronised"),
    vrm::FSMTransition(kEvSlaveFrameEnd, kSlaveWaiting),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveSynchronised, &FSMSlaveSyncingRising),
    vrm::FSMTransition(kEvSlaveSyncExit, kSlaveIdle, &FSMSlaveSyncExit),
    vrm::FSMTransition(kEvMasterProcessed, kSlaveMasterProcessed),
    vrm::FSMTransition(kEvSlaveFrameEndFree, kSlaveSynchronised, &FSMSlaveSyncProcessFrame),
    vrm::FSMState(kSlaveMasterProcessed, "MasterProcessed"),
    vrm::FSMTransition(kEvSlaveFrameEnd, kSlaveSynchronised, &FSMSlaveSyncProcessFrame),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveMasterProcessed, &FSMSlaveSyncingRising),
    vrm::FSMTransition(kEvSlaveSyncExit, kSlaveIdle, &FSMSlaveSyncExit),
    vrm::FSMState(kSlaveWaiting, "Waiting"),
    vrm::FSMTransition(kEvSlaveFrameEnd, kSlaveError, &FSMSlaveErrorHandling),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveError, &FSMSlaveErrorHandling),
    vrm::FSMTransition(kEvSlaveSyncExit, kSlaveIdle, &FSMSlaveSyncExit),
    vrm::FSMTransition(kEvMasterDoneSlaveWaits, kSlaveSynchronised, &FSMSlaveSyncProcessFrame),
    vrm::FSMState(kSlaveError, "Error"),
    vrm::FSMTransition(kEvSlaveFrameEnd, kSlaveError),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveError),
    vrm::FSMTransition(kEvSlaveSyncExit, kSlaveIdle, &FSMSlaveSyncExit),
    vrm::FSMTransition(kEvMasterDoneSlaveWaits, kSlaveSynchronised, &FSMSlaveSyncProcessFrame),
    vrm::FSMState(kSlaveArmed, "Armed"),
    vrm::FSMTransition(kEvSlaveSyncExit, kSlaveIdle, &FSMSlaveSyncExit),
    vrm::FSMTransition(kEvMasterProcessed, kSlaveArmed),
    vrm::FSMTransition(kEvSlaveRisingVsync, kSlaveSynchronised, &FSMSlaveFirstSyncingRising),
    vrm::FSMEnd(),
};
// clang-format on

CImageCaptureWexaDualFront::CImageCaptureWexaDualFront(const char* name, vrm::CObject* parent,
                                                       int priority, uint64_t firstChannel,
                                                       uint64_t count)
    : CImageCaptureWrapper(name, parent, priority, firstChannel, count) {
  // The camera and record loops run to kCameras whatever count is, so a pair may have fewer
  // cameras than that but not more.
  VRM_ASSERT(count <= kCameras);
  // The context passed here comes back to the master's actions as a void pointer and is cast
  // straight to this class, so it must be this object's own pointer and not one to a base.
  master_ = vrm::CFSM::instance->Create(kMasterMachine, "MASTER", this, kMasterIdle, kMachineRing,
                                        kMachineDebugLevel);
  VRM_ASSERT(master_ != nullptr);
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    sCameraRecord& record = records_[camera];
    // The record is cleared before its fields are set; clearing it later would wipe the owner and
    // the machine.
    record = {};
    record.camera = static_cast<uint32_t>(camera);
    record.owner = this;
    // A slave machine's context is its record, not the pair. Its actions reach the pair through
    // record.owner, so owner and camera are filled in before the machine exists. The machine keeps
    // the record's address, so records_ must not move.
    record.machine = vrm::CFSM::instance->Create(kSlaveMachine, "SLAVE", &record, kSlaveIdle,
                                                 kMachineRing, kMachineDebugLevel);
    VRM_ASSERT(record.machine != nullptr);
  }
  // The same ratio as a kPropSplitRatio write of 256.
  splitRatio_ = 1.0f;
  // The semaphore goes to the task's wait list, which hands it back to its pool at the task's end.
  watchdogSemaphore_ = vrm::SignalAcquire();
  // Two members now name one semaphore, so it must go back to the pool once and not once for each
  // member.
  ownSignal_ = watchdogSemaphore_;
  watchdog_ = vrm::CTimerPool::instance->Acquire();
  VRM_ASSERT(watchdog_ != 0);
}

CImageCaptureWexaDualFront::~CImageCaptureWexaDualFront() {
  // The timer signals watchdogSemaphore_, so it is stopped before that semaphore can go back to
  // its pool on either path below.
  vrm::os::TimerStop(watchdog_);
  if (TaskGet() != 0) {
    Stop();
    TearDown();
    CmdTaskDie();
  } else {
    // Without a task no wait list has taken the semaphore over, so it is returned here. Doing this
    // on the other path as well would return it twice.
    vrm::SignalReturn(watchdogSemaphore_);
  }
  ResultDrop(bracketRequest_);
  // Held results and machines go only after the task's shutdown calls above, because the machines'
  // actions use both.
  for (sCameraRecord& record : records_) {
    ResultDrop(record.held);
    vrm::CFSM::instance->Delete(record.machine);
  }
  vrm::CFSM::instance->Delete(master_);
  vrm::CTimerPool::instance->Return(watchdog_);
}

void CImageCaptureWexaDualFront::Post(vrm::sFSM* machine, int event) {
  vrm::CFSM::PostCallback(machine, event);
}

bool CImageCaptureWexaDualFront::HasSensor(uint64_t camera) const {
  // The range test comes first so that cameras_ is not indexed with a bad number. A camera slot
  // can be empty, and an installed camera can still be without a sensor.
  return camera < count_ && cameras_[camera] != nullptr && cameras_[camera]->Sensor() != nullptr;
}

uint8_t CImageCaptureWexaDualFront::CameraStatusGet(uint64_t camera) {
  VRM_ASSERT(camera < kCameras);
  // The byte is refreshed when a frame is processed: it is 1 if the camera's countdown was not yet
  // zero at that point, and both exit actions clear it.
  return records_[camera].syncActive;
}

uint32_t CImageCaptureWexaDualFront::WatchdogPeriod() const {
  const CImageCaptureWexaStub* b = B();
  const uint32_t rate = b != nullptr ? b->FrameRate() : 0;
  // The division is done in integers before the multiplication, so the remainder is lost per
  // frame: a rate of 7680 gives 33 and the period is 33 times kWatchdogFrames. Without camera B
  // the rate is 0, which WatchdogStart relies on to yield no period.
  return kWatchdogFrames * base::DivideOrZero<uint32_t>(256000, rate);
}

void CImageCaptureWexaDualFront::WatchdogStart() {
  // Stopping first makes a repeated call restart the full period. If the period is 0 the watchdog
  // is left stopped.
  vrm::os::TimerStop(watchdog_);
  const uint32_t period = WatchdogPeriod();
  if (period != 0) {
    vrm::os::TimerStart(watchdog_, static_cast<int>(period), 0, watchdogSemaphore_);
  }
}

void CImageCaptureWexaDualFront::ChannelReset(uint64_t channel) {
  // Channels here are numbered across the whole device, not within the pair: with firstChannel_ at
  // 2, channel 2 resets A and channel 3 resets B. Other channels, and a camera that is not
  // installed, are ignored.
  if (channel == firstChannel_ && A() != nullptr) {
    A()->ChannelReset(channel);
  } else if (channel == firstChannel_ + 1 && B() != nullptr) {
    B()->ChannelReset(channel);
  }
}

void CImageCaptureWexaDualFront::ChannelStarted(uint64_t camera) {
  CImageCaptureWrapper::ChannelStarted(camera);
  // The calibration is handed over on the start of the sync master only, after the wrapper has
  // done its own part.
  if (camera == kSyncMaster) {
    DistortionCalibrationHandOver();
  }
}

void CImageCaptureWexaDualFront::Info() const {
  CMultiFilter::Info();
  for (const vrm::sFSM* machine : {master_, records_[0].machine, records_[1].machine}) {
    InfoPrint("  %s state %d\n", vrm::CFSM::NameGet(machine), vrm::CFSM::Get(machine));
  }
}

// The master machine's actions.

int CImageCaptureWexaDualFront::FSMMasterHWSyncTrigger(void* context) {
  auto* pair = static_cast<E*>(context);
  // A frame count left from an earlier capture request must not carry over into the new
  // synchronisation.
  pair->framesPerCapture_ = 0;
  if (pair->HasSensor(pair->clockMaster_)) {
    pair->cameras_[pair->clockMaster_]->Sensor()->SetSyncMode(
        static_cast<eImageSensorMultiSync>(kSensorDrivesSync));
  }
  return 0;
}

void CImageCaptureWexaDualFront::SyncTagStamp(uint32_t n) {
  // The tag holds a count of at least 1, even when the update reports 0.
  const uint32_t count = n < 1 ? 1 : n;
  // Bits 0 to 23 hold the group frame counter, bits 24 to 27 the count, and bit 31 is set while a
  // sync mode is on. A counter of 0x12 with n of 0 and syncMode_ of 3 gives 0x81000012.
  const uint32_t tag =
      (groupFrameCounter_ & 0xFFFFFF) | (count & 0xF) << 24 | (syncMode_ != 0 ? 1u << 31 : 0);
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (CImageCaptureWexaStub* stub = cameras_[camera]) {
      // A camera that is not streaming keeps only bit 31, so in the example above it gets
      // 0x80000000, with no frame number or count.
      stub->syncTag_ = stub->IsStreaming() ? tag : tag & (1u << 31);
    }
  }
}

int CImageCaptureWexaDualFront::FSMMasterSyncTagUpdate(void* context) {
  auto* pair = static_cast<E*>(context);
  // This runs on a frame end in Idle, so tags are written before the pair is synchronised too; the
  // capture countdowns are left alone here.
  pair->SyncTagStamp(pair->MasterSlaveSynchronousUpdate(kSyncMaster));
  return 0;
}

int CImageCaptureWexaDualFront::FSMMasterSyncProcessFrame(void* context) {
  auto* pair = static_cast<E*>(context);
  // A capture request is turned into frames here and not when it arrives, so both cameras gain the
  // same number at the same master frame. The flag is cleared so that one request counts once.
  // With framesPerCapture_ at 0 the request adds nothing.
  for (sCameraRecord& record : pair->records_) {
    if (record.captureFrame != 0) {
      record.captureFrame = 0;
      record.countdown += pair->framesPerCapture_;
    }
  }
  CImageCaptureWexaStub* a = pair->A();
  CImageCaptureWexaStub* b = pair->B();
  // The roles are worked out again on each processed frame, so an exposure master changed through
  // PropertyWrite takes effect at the next one. The role word of the other camera is left as
  // TriggerSyncStart set it.
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (CImageCaptureWexaStub* stub = pair->cameras_[camera]) {
      const bool master = camera == pair->exposureMaster_;
      stub->masterByte_ = master ? 1 : 0;
      if (master) {
        stub->thirdRoleCounter_ = 0;
        stub->roleWord_ = 1;
      }
      stub->clockMasterByte_ = camera == pair->clockMaster_ ? 1 : 0;
    }
  }
  CImageCaptureWexaStub* m = pair->cameras_[pair->exposureMaster_];
  // The flash bytes of a frame: its main-flash marker and its flash-capture byte.
  if (a != nullptr && b != nullptr && a->meta_ != nullptr && b->meta_ != nullptr && m != nullptr) {
    sMetaData& frameA = *a->meta_;
    sMetaData& frameB = *b->meta_;
    // Both frames of a pair must agree about the flash, so the exposure master's marker decides
    // for both. Without a main flash, the marker is cleared in both and B takes over A's
    // flash-capture byte.
    if (m->meta_ != nullptr && m->meta_->flash.mainFlashFrame == 1) {
      frameA.flash.mainFlashFrame = frameB.flash.mainFlashFrame = 1;
      frameA.flashFrame = frameB.flashFrame = 1;
      frameB.flash.ledType = m->meta_->flash.ledType;
    } else {
      frameA.flash.mainFlashFrame = frameB.flash.mainFlashFrame = 0;
      frameB.flashFrame = frameA.flashFrame;
    }
  }
  if (a != nullptr && a->meta_ != nullptr && a->Sensor() != nullptr) {
    uint16_t x = 0;
    uint16_t y = 0;
    a->Sensor()->ReadOutOffsetGet(&x, &y, a->configuration_);
    a->meta_->centre2Adj[0] = static_cast<float>(x);
    a->meta_->centre2Adj[1] = static_cast<float>(y);
  }
  if (a != nullptr) {
    pair->masterRisingVsyncTime_ = a->lastRisingVsync_;
  }
  // The tag is stamped once per processed master frame, for both cameras together, so that the two
  // frames of a pair carry the same group number.
  pair->SyncTagStamp(pair->MasterSlaveSynchronousUpdate(kSyncMaster));
  sCameraRecord& slave = pair->records_[kSlave];
  // Only the status is set here. The slave's countdown is taken down by FSMSlaveSyncProcessFrame;
  // doing it here as well would count each frame twice.
  slave.syncActive = slave.countdown != 0 ? 1 : 0;
  sCameraRecord& clock = pair->records_[pair->clockMaster_];
  // A request for one frame sets the countdown to 1. This frame then finds 1, marks the camera
  // active and leaves 0; the next finds 0 and clears the mark. The exit is posted only when no
  // sync mode is on, so a synchronised pair keeps running between captures.
  if (clock.countdown == 0) {
    clock.syncActive = 0;
    if (pair->syncMode_ == 0) {
      Post(pair->master_, kEvMasterSyncExit);
    }
  } else {
    clock.syncActive = 1;
    --clock.countdown;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMMasterSyncingRising(void* context) {
  auto* pair = static_cast<E*>(context);
  CImageCaptureWexaStub* clock = pair->cameras_[pair->clockMaster_];
  if (clock != nullptr) {
    // The time is taken from the clock master, and the sensor's total vertical size is noted at
    // the same edge for this camera's record.
    pair->masterRisingVsyncTime_ = clock->lastRisingVsync_;
    if (clock->Sensor() != nullptr) {
      pair->records_[pair->clockMaster_].sensorValue = clock->Sensor()->TotalVSizeGet();
    }
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMMasterSyncExit(void* context) {
  auto* pair = static_cast<E*>(context);
  pair->clearedAtExit_ = 0;
  // A frame end of camera 1 still held back is not lost with the synchronisation.
  pair->SlaveFrameEndRelease();
  sCameraRecord& clock = pair->records_[pair->clockMaster_];
  clock.syncActive = 0;
  // A result still held for the clock master is passed on, since no further synchronised frame
  // will release it.
  pair->ResultRelease(clock.held, clock.camera);
  if (CImageCaptureWexaStub* stub = pair->cameras_[pair->clockMaster_]) {
    if (stub->Sensor() != nullptr) {
      stub->Sensor()->SetSyncMode(static_cast<eImageSensorMultiSync>(kSensorRunsFree));
    }
    // Out of sync, each camera counts as its own clock and exposure master. FSMSlaveSyncExit sets
    // the same two bytes for its camera.
    stub->clockMasterByte_ = 1;
    stub->masterByte_ = 1;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMMasterCaptureFrame(void* context) {
  auto* pair = static_cast<E*>(context);
  for (sCameraRecord& record : pair->records_) {
    // This only marks the request; the next FSMMasterSyncProcessFrame adds framesPerCapture_ to
    // the countdowns. The master's table lists the capture event in Synchronised alone.
    record.captureFrame = 1;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMMasterErrHandleRestart(void* context) {
  auto* pair = static_cast<E*>(context);
  vrm::os::TimerStop(pair->watchdog_);
  // The transition that runs this action leads to Idle, the one master state whose table takes the
  // hardware trigger, so this post arms the master again.
  Post(pair->master_, kEvHardwareSyncTrigger);
  Post(pair->records_[kSlave].machine, kEvHardwareSyncTrigger);
  for (CImageCaptureWexaStub* stub : {pair->A(), pair->B()}) {
    if (stub != nullptr) {
      stub->OutOfSyncErrorRecoverStart();
    }
  }
  return 0;
}

// The slave machine's actions.

int CImageCaptureWexaDualFront::FSMSlaveHWSyncTrigger(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  if (record->owner->HasSensor(record->camera)) {
    record->owner->cameras_[record->camera]->Sensor()->SetSyncMode(
        static_cast<eImageSensorMultiSync>(kSensorFollowsSync));
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMSlaveSyncingRising(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  E* pair = record->owner;
  if (pair->HasSensor(record->camera)) {
    record->sensorValue = pair->cameras_[record->camera]->Sensor()->TotalVSizeGet();
  }
  // The count stops at zero, so further edges do not wrap it round. A capture stop also clears it.
  if (pair->slaveStarting_ > 0) {
    --pair->slaveStarting_;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMSlaveSyncExit(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  E* pair = record->owner;
  record->syncActive = 0;
  CImageCaptureWexaStub* stub = pair->cameras_[record->camera];
  // A held result goes first. Only when there is none is a held exposure sent from the stub, after
  // which its flags are cleared so that it is not sent twice.
  if (record->held.payload != nullptr) {
    pair->ResultRelease(record->held, record->camera);
  } else if (record->heldFlags != 0 && stub != nullptr) {
    stub->AEUpdateSplitAndEnque(&stub->heldExposure_, true, nullptr, nullptr, nullptr);
    record->heldFlags = 0;
  }
  if (stub != nullptr) {
    if (stub->Sensor() != nullptr) {
      stub->Sensor()->SetSyncMode(static_cast<eImageSensorMultiSync>(kSensorRunsFree));
    }
    stub->clockMasterByte_ = 1;
    stub->masterByte_ = 1;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMSlaveSyncProcessFrame(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  // This mirrors the clock master's countdown, but for the slave's own record and with the exit
  // posted to the slave's own machine. The two cameras therefore leave sync separately, each when
  // its own count has run out.
  if (record->countdown == 0) {
    record->syncActive = 0;
    if (record->owner->syncMode_ == 0) {
      Post(record->machine, kEvSlaveSyncExit);
    }
  } else {
    record->syncActive = 1;
    --record->countdown;
  }
  return 0;
}

int CImageCaptureWexaDualFront::FSMSlaveErrorHandling(void*) { return 0; }

int CImageCaptureWexaDualFront::FSMSlaveFirstSyncingRising(void* context) {
  // This runs on the step from Armed to Synchronised. Unlike the later edges, this one reads no
  // sensor size and does not lower slaveStarting_.
  static_cast<sCameraRecord*>(context)->firstRisingSeen = 1;
  return 0;
}

// Commands.

void CImageCaptureWexaDualFront::TriggerSyncStart() {
  // Without a sync mode nothing is armed, and a capture start goes on to the wrapper as for two
  // independent cameras.
  if (syncMode_ == 0) {
    return;
  }
  Post(master_, kEvHardwareSyncTrigger);
  // Camera 0 is the clock master, so its own slave machine is never armed.
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    CImageCaptureWexaStub* stub = cameras_[camera];
    if (stub == nullptr) {
      continue;
    }
    if (camera != clockMaster_ && HasSensor(camera)) {
      Post(records_[camera].machine, kEvHardwareSyncTrigger);
    }
    const bool master = camera == exposureMaster_;
    // The exposure master always gets role 1, as does a camera that asked for none. With
    // exposureMaster_ at 0, camera 1 asking for role 2 gets 2, while camera 0 asking for 2 still
    // gets 1.
    stub->roleWord_ = stub->requestedRole_ == 0 || master ? 1 : stub->requestedRole_;
    if (stub->roleWord_ == 1) {
      stub->thirdRoleCounter_ = 0;
    }
  }
}

void CImageCaptureWexaDualFront::SyncStop() {
  // A bracket that no synchronised frame took any more is not run after the pair stops.
  ResultDrop(bracketRequest_);
  // syncMode_ is not touched here. After a capture stop the mode therefore survives and the next
  // capture start arms the pair again; the property write that ends synchronisation clears the
  // mode itself.
  Post(records_[kSlave].machine, kEvSlaveSyncExit);
  for (CImageCaptureWexaStub* stub : {A(), B()}) {
    if (stub != nullptr) {
      stub->roleWord_ = 1;
      stub->thirdRoleCounter_ = 0;
    }
  }
  Post(master_, kEvMasterSyncExit);
}

int CImageCaptureWexaDualFront::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                             void* arguments) {
  uint64_t camera = 0;
  // Every command handled here begins with an eight-byte camera number. It is copied out, so the
  // buffer needs no particular alignment.
  std::memcpy(&camera, arguments, sizeof camera);
  const auto code = static_cast<int64_t>(type);
  // Negative command codes skip the range check. So does kCmdCaptureNow, whose pair form carries a
  // negative camera: -1 read as unsigned is far above kCameras and would be refused.
  if (code >= 0 && camera >= kCameras && code != kCmdCaptureNow) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  switch (type) {
    case kCmdCaptureStart:
      // Only the clock master's start resets the group count, so starting the other camera does
      // not break numbering already under way. The reset comes before the trigger, and the command
      // then still goes to the wrapper.
      if (camera == clockMaster_) {
        groupFrameCounter_ = 0;
      }
      TriggerSyncStart();
      break;
    case kCmdCaptureStop:
      // The pair is told to leave sync before the wrapper handles the stop itself.
      if (syncMode_ != 0) {
        SyncStop();
      }
      slaveStarting_ = 0;
      break;
    case kCmdPropertyWrite:
    case kCmdPropertyRead: {
      constexpr size_t kIdOffset = 16;
      // The id is at byte 16 and the value at byte 20, so at least 24 bytes are needed. A shorter
      // command is left to the wrapper.
      if (length < kIdOffset + 2 * sizeof(uint32_t)) {
        break;
      }
      auto* bytes = static_cast<uint8_t*>(arguments);
      uint32_t id = 0;
      uint32_t value = 0;
      std::memcpy(&id, bytes + kIdOffset, sizeof id);
      std::memcpy(&value, bytes + kIdOffset + sizeof id, sizeof value);
      if (type == kCmdPropertyWrite) {
        return PropertyWrite(camera, id, value, arguments, type, length, room);
      }
      uint32_t result = 0;
      switch (id) {
        case kPropSyncMode:
          // This is the internal mode, not the number that was written: after writes of 1, 2, 3
          // and 4 it reads 3, 0, 1 and 2.
          result = syncMode_;
          break;
        case kPropIrFlag:
          result = irFlag_;
          break;
        case kPropExposureMaster:
          // The camera index is returned, so a write of 3 reads back as 1.
          result = exposureMaster_;
          break;
        default:
          return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments);
      }
      // The answer replaces the value field in the caller's own buffer.
      std::memcpy(bytes + kIdOffset + sizeof id, &result, sizeof result);
      return 0;
    }
    case kCmdCaptureNow: {
      // Only the pair's own form, with a negative channel, is handled here.
      constexpr size_t kOptionOffset = 16;
      uint32_t option = 0;
      // If the command is too short to hold an option, it stays 0, and the pair's form then does
      // nothing.
      if (length >= kOptionOffset + sizeof option) {
        std::memcpy(&option, static_cast<uint8_t*>(arguments) + kOptionOffset, sizeof option);
      }
      if (static_cast<int64_t>(camera) < 0) {
        if (option == 1) {
          // The count must be set before the event is posted, because the frame that serves the
          // request reads it. A request for a single camera skips this block and goes to the
          // wrapper.
          framesPerCapture_ = 1;
          Post(master_, kEvCaptureFrame);
        }
        return 0;
      }
      break;
    }
    case kCmdDistortionInfo:
    case kCmdDistortionData: {
      // The host's record, which is the reply, and the calibration type, as the proxy puts them.
      auto* bytes = static_cast<uint8_t*>(arguments);
      auto* info = ArgsOf<ic_cmd::DistortionInfoGet>(length, bytes);
      auto* data = ArgsOf<ic_cmd::DistortionDataGet>(length, bytes);
      // Both views lie over the same bytes, and a null from either one refuses the command.
      if (info == nullptr || data == nullptr) {
        CmdAcknowledge(CmdDeferringRequest(), -1);
        return -1;
      }
      if (type == kCmdDistortionInfo) {
        GetDistortionInfo(camera, info->distortion, info->type);
      } else {
        GetDistortionData(camera, data->distortion, data->type);
      }
      return 0;
    }
    default:
      break;
  }
  return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments);
}

int CImageCaptureWexaDualFront::PropertyWrite(uint64_t camera, uint32_t id, uint32_t value,
                                              void* arguments, uint64_t type, uint64_t length,
                                              uint64_t room) {
  // The wrapper is given the same buffer, so a change made to it before this call is what the
  // wrapper sees. Cases that return 0 directly keep the property within the pair.
  auto base = [&]() { return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments); };
  switch (id) {
    case kPropSifInterface:
      return SifInterfaceProperty(camera, value);
    case kPropFrameSkip:
      // Every frame is taken while the pair runs in sync.
      if (value == 0 && syncMode_ != 0) {
        constexpr uint32_t kEveryFrame = 1;
        // Byte 20 is the value field, so the wrapper called next reads 1 instead of 0.
        std::memcpy(static_cast<uint8_t*>(arguments) + 20, &kEveryFrame, sizeof kEveryFrame);
      }
      return base();
    case kPropSyncMode:
      switch (value) {
        case 1:
          // This case sets the mode but does not arm the machines; a capture start does that. With
          // the count at 0, the posted request adds no frames.
          framesPerCapture_ = 0;
          syncMode_ = 3;
          Post(master_, kEvCaptureFrame);
          break;
        case 2:
          // The mode is cleared first, so a capture start that follows no longer arms the pair.
          syncMode_ = 0;
          SyncStop();
          break;
        case 3:
        case 4:
          syncMode_ = value == 3 ? 1 : 2;
          // Without a sensor on the clock master the mode is still kept, and a later capture start
          // arms the pair.
          if (HasSensor(clockMaster_)) {
            TriggerSyncStart();
          }
          break;
        default:
          VRM_ERROR("wrong value ! \n");
          break;
      }
      return 0;
    case kPropExposureRatio:
      // The value has eight fractional bits: 256 is 1.0 and 384 is 1.5. The split ratio below is
      // coded the same way.
      exposureRatio_ = static_cast<float>(value) / 256.0f;
      return 0;
    case kPropClockMaster:
      // No value changes clockMaster_. Anything but 2 is logged, and the call still returns 0.
      if (value != 2) {
        VRM_ERROR("Unsupported clock master %d", static_cast<int>(value));
      }
      return 0;
    case kPropExposureMaster:
      // Only 3 selects camera 1; every other value selects camera 0.
      exposureMaster_ = value == 3 ? 1 : 0;
      return 0;
    case kPropSplitRatio:
      splitRatio_ = static_cast<float>(value) / 256.0f;
      return 0;
    case kPropIrRequestA:
    case kPropIrRequestB:
      // The request is noted for the addressed camera and also passed on, so the wrapper still
      // handles the property.
      records_[camera].irRequestPending = 1;
      return base();
    case kPropIrFlag:
      // The flag belongs to the pair, so the slave's record is marked whichever camera the command
      // names, and the wrapper is not called.
      records_[kSlave].irRequestPending = 1;
      irFlag_ = value != 0 ? 1 : 0;
      return 0;
    case kPropIgnored:
      return 0;
    default:
      return base();
  }
}

}  // namespace irisk

// The dual-prime pair: its object, its two kinds of machine with their actions, and its commands
// and properties.

#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"

#include <cstring>
#include <utility>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/focus/MasterSlaveAFEstimator.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The sensors' sync modes.
constexpr uint32_t kSensorDrivesSync = 1;
constexpr uint32_t kSensorFollowsSync = 2;
constexpr uint32_t kSensorRunsFree = 0;
// Synchronisation modes of the pair.
constexpr uint32_t kModeHardwareSync = 1;
// Reached by writing 1 to property 1331, whereas writing 3 gives kModeHardwareSync, which is 1.
// The written values and the modes read back are different number sets.
constexpr uint32_t kModeCaptureOnly = 3;
constexpr uint64_t kNoSyncChannel = 4;  // the pair on channel 4 is triggered but never synchronised
constexpr uint32_t kDefaultCycle = 3;
constexpr uint32_t kSyncedSlaveMode = 3;
// The first 8 bytes of the arguments hold the camera's channel. The id sits at byte 16 and the
// value at byte 20, so a property command needs at least 24 bytes.
constexpr size_t kIdOffset = 16;  // property id, then its value
constexpr size_t kOptionOffset = 16;

using P = CImageCaptureWexaDualPrime;

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureWexaDualPrime::kMasterMachine[] = {
    vrm::FSMBegin("MASTER"),
    vrm::FSMState(stSyncIdle, "stSyncIdle"),
    vrm::FSMTransition(evSyncHwTrigger, stSyncRunning, &FSMMasterHWSyncTrigger),
    vrm::FSMState(stSyncRunning, "stSyncRunning"),
    vrm::FSMTransition(evSyncCaptureFrame, stSyncRunning, &FSMMasterCaptureFrame),
    vrm::FSMTransition(evSyncMasterFrame, stSyncRunning, &FSMMasterSyncProcessFrame),
    vrm::FSMTransition(evSyncMasterRising, stSyncRunning, &FSMMasterSyncingRising),
    vrm::FSMTransition(evSyncMasterExit, stSyncIdle, &FSMMasterSyncExit),
    vrm::FSMEnd(),
};

// Each camera has its own instance, with its sCameraRecord as context. The trigger leads from idle
// to stSyncWaitRising, and the first rising vsync moves on to stSyncRunning. A resync goes back to
// waiting without an action, so the sensor's sync mode isn't set again. Exit is accepted in both
// the waiting and the running state.
const vrm::sCFSMElem CImageCaptureWexaDualPrime::kSlaveMachine[] = {
    vrm::FSMBegin("SLAVE"),
    vrm::FSMState(stSyncIdle, "stSyncIdle"),
    vrm::FSMTransition(evSyncHwTrigger, stSyncWaitRising, &FSMSlaveHWSyncTrigger),
    vrm::FSMState(stSyncRunning, "stSyncRunning"),
    vrm::FSMTransition(evSyncSlaveFrame, stSyncRunning, &FSMSlaveSyncProcessFrame),
    vrm::FSMTransition(evSyncSlaveRising, stSyncRunning, &FSMSlaveSyncingRising),
    vrm::FSMTransition(evSyncSlaveResync, stSyncWaitRising),
    vrm::FSMTransition(evSyncSlaveExit, stSyncIdle, &FSMSlaveSyncExit),
    vrm::FSMState(stSyncWaitRising, "stSyncWaitRising"),
    vrm::FSMTransition(evSyncSlaveExit, stSyncIdle, &FSMSlaveSyncExit),
    vrm::FSMTransition(evSyncSlaveRising, stSyncRunning, &FSMSlaveFirstSyncingRising),
    vrm::FSMEnd(),
};
// clang-format on

CImageCaptureWexaDualPrime::CImageCaptureWexaDualPrime(const char* name, vrm::CObject* parent,
                                                       int priority, unsigned long firstChannel,
                                                       unsigned long distortionUnsupported)
    : CImageCaptureWrapper(name, parent, priority, firstChannel, kCameras),
      distortionUnsupported_(distortionUnsupported != 0) {
  // The context here is the pair itself, so the master actions cast to P, while the slave actions
  // cast to sCameraRecord. Mixing the two tables or contexts would make those casts read the wrong
  // object.
  master_ = vrm::CFSM::instance->Create(kMasterMachine, "MASTER", this, stSyncIdle, kMachineRing,
                                        kMachineDebugLevel);
  VRM_ASSERT(master_ != nullptr);
  // Both cameras get a slave machine, whichever is the sync master, because property 1333 can swap
  // the roles later. The record's address is the machine's context, so it must stay put for the
  // machine's lifetime; records_ is a member array for that.
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    sCameraRecord& record = records_[camera];
    record = {};
    record.camera = static_cast<uint32_t>(camera);
    record.owner = this;
    record.machine = vrm::CFSM::instance->Create(kSlaveMachine, "SLAVE", &record, stSyncIdle,
                                                 kMachineRing, kMachineDebugLevel);
    VRM_ASSERT(record.machine != nullptr);
  }
  // The rear pair on channel 0 is the tele and wide lenses; the one on channel 4 the super-wide
  // and depth cameras, which no lens pair of the registry joins.
  const eLensPair pair = firstChannel == 0 ? kLensPairTeleWide : kLensPairWideOnly;
  distortion_ =
      new CDistDrv(distortionUnsupported_ ? "DistDrvUnsupported" : "DistDrv", this, pair, true);
  estimator_ = new CAMSAFWrapper("AMSAFDrv", this);
  // Created under the pair's parent and reached through a static pointer, so the destructor leaves
  // it alone, unlike distortion_ and estimator_.
  CDistMultiDrv::CreateOnce(parent);
}

CImageCaptureWexaDualPrime::~CImageCaptureWexaDualPrime() {
  // The task has to end before anything below is freed, since the commands and machine actions
  // that run on it use the records, the machines and both drivers.
  if (TaskGet() != 0) {
    Stop();
    TearDown();
    CmdTaskDie();
  }
  for (sCameraRecord& record : records_) {
    ResultDrop(record.held);
    vrm::CFSM::instance->Delete(record.machine);
  }
  if (requestBuffer_ != nullptr) {
    requestBuffer_->Release();
  }
  vrm::CFSM::instance->Delete(master_);
  delete estimator_;
  delete distortion_;
}

void CImageCaptureWexaDualPrime::Post(vrm::sFSM* machine, int event) {
  vrm::CFSM::PostCallback(machine, event);
}

bool CImageCaptureWexaDualPrime::HasSensor(uint64_t camera) const {
  // The range test comes first, so callers may pass a camera index that came from outside and get
  // false rather than an access past the array.
  return camera < kCameras && cameras_[camera] != nullptr && cameras_[camera]->Sensor() != nullptr;
}

bool CImageCaptureWexaDualPrime::SensorStreams(uint64_t camera) const {
  return HasSensor(camera) && cameras_[camera]->Sensor()->IsStreamingGet();
}

bool CImageCaptureWexaDualPrime::InSession(uint64_t camera) const {
  // Asks the capture object whether it is streaming, whereas SensorStreams asks the sensor itself.
  return camera < kCameras && cameras_[camera] != nullptr && cameras_[camera]->IsStreaming();
}

uint8_t CImageCaptureWexaDualPrime::CameraStatusGet(uint64_t camera) {
  VRM_ASSERT(camera < kCameras);
  return records_[camera].skipping;
}

void CImageCaptureWexaDualPrime::GetSensorHandles(CImageSensor** first,
                                                  CImageSensor** second) const {
  if (first != nullptr) {
    *first = cameras_[0] != nullptr ? cameras_[0]->Sensor() : nullptr;
  }
  if (second != nullptr) {
    *second = cameras_[1] != nullptr ? cameras_[1]->Sensor() : nullptr;
  }
}

uint64_t CImageCaptureWexaDualPrime::LeadingCamera() const {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // AEMasterSet tests the same condition to choose which record to resynchronise; the two must
  // stay in step, or the resync would go to a camera that isn't leading.
  if (configurator != nullptr && configurator->StatsMasterModeGet() != 0 &&
      configurator->StatsMasterGet() < 0) {
    return 0;
  }
  return aeMaster_;
}

float CImageCaptureWexaDualPrime::RatioFor(uint64_t camera) const {
  // aeRatio_ is expressed from the sync master's side, so an update led by the other camera takes
  // the reciprocal: the default 2.8286 becomes about 0.3535. Property 1332 can write 0, which
  // yields 0 here instead of a division by zero.
  if (camera == syncMaster_) {
    return aeRatio_;
  }
  return aeRatio_ != 0.0f ? 1.0f / aeRatio_ : 0.0f;
}

void CImageCaptureWexaDualPrime::Info() const {
  CMultiFilter::Info();
  for (const vrm::sFSM* machine : {master_, records_[0].machine, records_[1].machine}) {
    InfoPrint("  %s state %d %s\n", vrm::CFSM::NameGet(machine), vrm::CFSM::Get(machine),
              vrm::CFSM::GetLabel(machine));
    vrm::CFSM::Log(machine, InfoOutputter());
  }
}

// The master machine's actions.

int CImageCaptureWexaDualPrime::FSMMasterHWSyncTrigger(void* context) {
  auto* pair = static_cast<P*>(context);
  // Each trigger starts a fresh session: captures, the group frame counter and the estimator's
  // time base from an earlier run must not carry over.
  pair->pendingCaptures_ = 0;
  pair->groupFrameCounter_ = 0;
  pair->estimatorStart_ = 0;
  pair->estimatorElapsed_ = 0.0f;
  pair->estimatorScale_ = 1.0f;
  if (pair->HasSensor(pair->syncMaster_)) {
    pair->cameras_[pair->syncMaster_]->Sensor()->SetSyncMode(
        static_cast<eImageSensorMultiSync>(kSensorDrivesSync));
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMMasterCaptureFrame(void* context) {
  // Both records are marked, the sync master's included, so that one request applies to the two
  // cameras alike.
  for (sCameraRecord& record : static_cast<P*>(context)->records_) {
    record.captureFrame = 1;
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMMasterSyncingRising(void* context) {
  auto* pair = static_cast<P*>(context);
  CImageCaptureWexaStub* master = pair->cameras_[pair->syncMaster_];
  if (master == nullptr) {
    return 0;
  }
  // The sync master's latest rising vsync becomes the pair's time reference. With no master camera
  // the function has returned already and the old reference stays.
  pair->referenceTime_ = master->lastRisingVsync_;
  if (master->Sensor() != nullptr) {
    pair->records_[pair->syncMaster_].frameTimeSample = master->Sensor()->FrameTimeGet();
  }
  return 0;
}

void CImageCaptureWexaDualPrime::SyncExit(sCameraRecord& record) {
  // Shared by the exit actions of both machines. It ends skipping and releases the held result
  // even when the camera is gone; the sensor and the flags are touched only if they exist.
  record.skipping = 0;
  ResultRelease(record.held, record.camera);
  if (CImageCaptureWexaStub* stub = cameras_[record.camera]) {
    if (stub->Sensor() != nullptr) {
      stub->Sensor()->SetSyncMode(static_cast<eImageSensorMultiSync>(kSensorRunsFree));
    }
    // The statistics flag and the master flag: the camera runs on its own again.
    stub->clockMasterByte_ = 1;
    stub->masterByte_ = 1;
  }
}

int CImageCaptureWexaDualPrime::FSMMasterSyncExit(void* context) {
  auto* pair = static_cast<P*>(context);
  pair->SyncExit(pair->records_[pair->syncMaster_]);
  return 0;
}

// The slave machine's actions.

int CImageCaptureWexaDualPrime::FSMSlaveHWSyncTrigger(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  if (record->owner->HasSensor(record->camera)) {
    record->owner->cameras_[record->camera]->Sensor()->SetSyncMode(
        static_cast<eImageSensorMultiSync>(kSensorFollowsSync));
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMSlaveSyncProcessFrame(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  // Exit is considered only after the skips have run out. With skipCounter 2, two frames are
  // marked as skipped while the counter falls to 0, and the third clears the mark.
  if (record->skipCounter != 0) {
    record->skipping = 1;
    --record->skipCounter;
    return 0;
  }
  record->skipping = 0;
  // Mode 0 means synchronisation has ended or was never wanted. The pair on channel 4 is triggered
  // with mode 0, so its slave leaves synchronisation at the first running frame that isn't
  // skipped.
  if (record->owner->syncMode_ == 0) {
    Post(record->machine, evSyncSlaveExit);
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMSlaveSyncingRising(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  P* pair = record->owner;
  if (pair->HasSensor(record->camera)) {
    record->frameTimeSample = pair->cameras_[record->camera]->Sensor()->FrameTimeGet();
  }
  // The counter is unsigned, so the test keeps it at 0 instead of letting it wrap to 4294967295.
  if (pair->slaveStart_ > 0) {
    --pair->slaveStart_;
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMSlaveFirstSyncingRising(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  // Unlike later rising edges, the first one takes no frame-time sample; it only records that the
  // slave has seen a vsync, and counts towards slaveStart_ like the others.
  record->firstRising = 1;
  if (record->owner->slaveStart_ > 0) {
    --record->owner->slaveStart_;
  }
  return 0;
}

int CImageCaptureWexaDualPrime::FSMSlaveSyncExit(void* context) {
  auto* record = static_cast<sCameraRecord*>(context);
  record->owner->SyncExit(*record);
  return 0;
}

// Commands.

void CImageCaptureWexaDualPrime::FrameCyclesUpdate(uint64_t lead) {
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    CImageCaptureWexaStub* stub = cameras_[camera];
    if (stub == nullptr) {
      continue;
    }
    // With lead 0 and nothing configured, camera 0 gets cycle 1 and camera 1 gets cycle 3. A
    // configured 0 counts as not configured.
    const uint32_t cycle =
        camera == lead ? 1
                       : (configuredCycle_[camera] != 0 ? configuredCycle_[camera] : kDefaultCycle);
    stub->CycleLengthSet(static_cast<uint16_t>(cycle));
    // A cycle of 1 restarts the counter so that no count from a longer cycle lingers; a camera
    // with a longer cycle keeps its place.
    if (cycle == 1) {
      stub->cycleCounter_ = 0;
    }
  }
}

// Takes the value of property 1331: 3 starts synchronisation, 2 ends it and 1 asks for a capture.
// The work is done by the machines' actions after the events are posted.
void CImageCaptureWexaDualPrime::SyncControl(uint32_t value) {
  switch (value) {
    case 3:
      syncMode_ = firstChannel_ != kNoSyncChannel ? kModeHardwareSync : 0;
      // Without a sensor on the sync master nothing drives the sync, so no machine is triggered
      // and the cycles stay as they are, though the mode is already set.
      if (HasSensor(syncMaster_)) {
        Post(master_, evSyncHwTrigger);
        for (uint64_t camera = 0; camera < kCameras; ++camera) {
          if (camera != syncMaster_ && HasSensor(camera)) {
            Post(records_[camera].machine, evSyncHwTrigger);
          }
        }
        // The cycles follow the exposure master, which may be a different camera from the sync
        // master that drives the trigger.
        FrameCyclesUpdate(aeMaster_);
      }
      break;
    case 2:
      // Cleared before the exits are posted, so a slave frame handled in between also sees that
      // synchronisation is over.
      syncMode_ = 0;
      for (uint64_t camera = 0; camera < kCameras; ++camera) {
        if (camera != syncMaster_) {
          Post(records_[camera].machine, evSyncSlaveExit);
        }
        // Both cameras return to cycle 1, the sync master too, which undoes what FrameCyclesUpdate
        // set.
        if (cameras_[camera] != nullptr) {
          cameras_[camera]->CycleLengthSet(1);
          cameras_[camera]->cycleCounter_ = 0;
        }
      }
      Post(master_, evSyncMasterExit);
      break;
    case 1:
      pendingCaptures_ = 0;
      syncMode_ = kModeCaptureOnly;
      Post(master_, evSyncCaptureFrame);
      break;
    default:
      // An unknown value changes neither the mode nor the machines, and is reported only at debug
      // level 10 or above.
      if (DbgLevel() >= kMachineDebugLevel) {
        VRM_LOG_ERROR("wrong value ! \n");
      }
      break;
  }
}

void CImageCaptureWexaDualPrime::AEMasterSet(uint32_t value) {
  // The value indexes records_ below, so it must be 0 or 1; PropertyWrite refuses anything else
  // before calling.
  aeMaster_ = value;
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const bool statsMasterMode = configurator != nullptr && configurator->StatsMasterModeGet() != 0;
  if (!statsMasterMode || configurator->StatsMasterGet() >= 0) {
    // The resync goes to a camera whose sensor is running if possible: with exposure master 1 and
    // its sensor stopped, record 0 is marked instead.
    records_[SensorStreams(aeMaster_) ? aeMaster_ : Partner(aeMaster_)].resync = 1;
  } else {
    records_[0].resync = 1;
  }
}

int CImageCaptureWexaDualPrime::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                             void* arguments) {
  uint64_t camera = 0;
  std::memcpy(&camera, arguments, sizeof camera);
  auto* bytes = static_cast<uint8_t*>(arguments);
  // Acknowledges the request with -1 as well as returning it, so that the sender gets an answer to
  // a command that goes no further.
  auto refuse = [this]() {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  };
  // The pair's own commands carry a negative channel; of those only the capture-now is taken.
  if (static_cast<int64_t>(type) >= 0 && static_cast<int64_t>(camera) < 0) {
    if (type != kCmdCaptureNow) {
      return refuse();
    }
    // Stays 0 if the command is too short to carry an option; such a command is accepted but
    // captures nothing.
    uint32_t option = 0;
    if (length >= kOptionOffset + sizeof option) {
      std::memcpy(&option, bytes + kOptionOffset, sizeof option);
    }
    if (option == 1) {
      pendingCaptures_ = 1;
      Post(master_, evSyncCaptureFrame);
    }
    return 0;
  }
  switch (type) {
    case kCmdConfiguration: {
      // The base class runs first because the sensor mode read below is the one this command
      // selects; if it fails, the distortion drivers keep their old sizes.
      const int result = CImageCaptureWrapper::CmdProcessor(type, length, room, arguments);
      CImageCaptureWexaStub* stub = CameraOrNull(camera);
      if (result == 0 && stub != nullptr && camera < kCameras) {
        if (const sCImageSensorConfig* mode = stub->SensorConfig()) {
          // The distortion driver's index runs opposite to the pair's: camera 0 is passed as 1 and
          // camera 1 as 0.
          distortion_->SetSensorSize(camera == 0 ? 1 : 0, mode->width, mode->height);
          if (CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv) {
            multi->SetSensorSize(static_cast<eDistMultiDrvCam>(DistCamOf(camera)), mode->width,
                                 mode->height);
          }
        }
      }
      return result;
    }
    // The lens pair is reset before the command reaches the base class through the break, so the
    // camera starts with a reset distortion driver.
    case kCmdCaptureStart:
      if (camera < kCameras) {
        LensPairReset(camera);
      }
      break;
    case kCmdCaptureStop:
      if (camera < kCameras) {
        // The held exposure and pending zoom belong to the session that is ending and must not be
        // applied to the next. An invalid channel is logged and still passed on to the base class.
        if (cameras_[camera] != nullptr) {
          cameras_[camera]->heldExposure_ = {};
        }
        zoomPending_[camera] = 0;
      } else {
        VRM_ERROR("invalid channel %zu\n", static_cast<size_t>(camera));
      }
      break;
    case kCmdPropertyWrite:
    case kCmdPropertyRead: {
      // A short command or a camera outside the pair isn't refused here but left to the base
      // class. Beyond this point the camera may index the pair's arrays.
      if (length < kIdOffset + 2 * sizeof(uint32_t) || camera >= kCameras) {
        break;
      }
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
          result = syncMode_;
          break;
        case kPropLongExposureFlag:
          result = longExposureFlag_;
          break;
        case kPropAEMaster:
          result = aeMaster_;
          break;
        default:
          return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments);
      }
      // The reply overwrites the value word in the caller's own arguments at byte 20; the id
      // before it stays.
      std::memcpy(bytes + kIdOffset + sizeof id, &result, sizeof result);
      return 0;
    }
    case kCmdDistortionInfo: {
      // The host's record, which is the reply, is in the proxy's arguments.
      auto* args = ArgsOf<ic_cmd::DistortionInfoGet>(length, bytes);
      if (args == nullptr) {
        return refuse();
      }
      GetDistortionInfo(camera, args->distortion);
      return 0;
    }
    case kCmdDistortionData: {
      auto* args = ArgsOf<ic_cmd::DistortionDataGet>(length, bytes);
      if (args == nullptr) {
        return refuse();
      }
      GetDistortionData(camera, args->distortion);
      return 0;
    }
    default:
      break;
  }
  return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments);
}

int CImageCaptureWexaDualPrime::PropertyWrite(uint64_t camera, uint32_t id, uint32_t value,
                                              void* arguments, uint64_t type, uint64_t length,
                                              uint64_t room) {
  // Forwards the caller's argument block itself, so a change made to that block before the call is
  // what the base class sees.
  auto base = [&]() { return CImageCaptureWrapper::CmdProcessor(type, length, room, arguments); };
  auto refuse = [this]() {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  };
  switch (id) {
    case kPropSifInterface:
      return SifInterfaceProperty(camera, value);
    case kPropSlaveMode:
      // While synchronised a camera's slave mode 0 stands for 3.
      if (value == 0 && syncMode_ != 0) {
        // The block is rewritten in place because the base class reads the value from there, not
        // from the local variable.
        const uint32_t mode = kSyncedSlaveMode;
        std::memcpy(static_cast<uint8_t*>(arguments) + kIdOffset + sizeof id, &mode, sizeof mode);
      }
      return base();
    case kPropSyncMode:
      SyncControl(value);
      return 0;
    case kPropAERatio:
      // The ratios arrive as fixed point with 8 fractional bits: 512 gives 2.0 and 724 gives about
      // 2.828.
      aeRatio_ = static_cast<float>(value) / 256.0f;
      return 0;
    case kPropSyncMaster:
    case kPropAEMaster:
      // A role names one of the two cameras; any other value would index past the pair.
      if (value >= kCameras) {
        return refuse();
      }
      if (id == kPropSyncMaster) {
        syncMaster_ = value;
      } else {
        AEMasterSet(value);
      }
      return 0;
    case kPropSplitRatio:
      splitRatio_ = static_cast<float>(value) / 256.0f;
      return 0;
    case kPropMaxGain:
    case kPropExposureLimit:
      // These limits affect the exposure, so the camera is marked for a resync before the base
      // class stores the new value.
      records_[camera].resync = 1;
      return base();
    case kPropLongExposureFlag:
      longExposureFlag_ = value != 0 ? 1 : 0;
      // The mark goes on camera 1's record whichever camera the property was written to, since the
      // flag belongs to the whole pair.
      records_[1].resync = 1;
      return 0;
    case kPropIgnored:
      return 0;
    default:
      return base();
  }
}

}  // namespace irisk

// The synchronised rear group: construction, devices, the group's state machine and its commands.

#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Runs several cameras as one group, with one core per camera, and decides which of them leads.
// InstallDevices builds each camera's interfaces and core; after that, commands arrive at
// CmdProcessor, which does the group's part and passes other work to the wrapper. SyncModeSet
// changes the mode, the sensors and the roles, and posts events to a small state machine whose
// actions look after the clock master's sensor. The records, the role blocks in the cores and the
// frame-rate limit are shared by these steps. A clock master has to be named before hardware sync
// is requested.
constexpr int kCorePriority = 60;
constexpr int kFsmQueue = 32;
constexpr int kFsmDebugLevel = 10;
constexpr uint64_t kSifBase = 0x2'2B80'C000;
constexpr uint64_t kSifStride = 0x88;
constexpr uint64_t kBankStride = 0x10'0000;
// Equals kSifBase + 4 * kSifStride, so type -1 uses the same registers as type 4, but through the
// plain CSensorInterface.
constexpr uint64_t kNeutralSifBase = 0x2'2B80'C220;
constexpr int32_t kSifTypes = 5;
constexpr int kMipiInterrupt = 22;
constexpr uint8_t kNoMaster = 255;

// The sensors' sync modes.
constexpr auto kSensorSyncOff = static_cast<eImageSensorMultiSync>(0);
constexpr auto kSensorSyncMaster = static_cast<eImageSensorMultiSync>(1);
constexpr auto kSensorSyncSlave = static_cast<eImageSensorMultiSync>(2);
constexpr auto kSensorSyncExternal = static_cast<eImageSensorMultiSync>(3);

// SyncModeSet and the CaptureNow command post these events. Only the trigger leaves idle, and only
// exit returns to it; a capture frame is listed under synchronised alone and stays there.
constexpr vrm::sCFSMElem kMasterTable[] = {
    vrm::FSMBegin("MASTER"),
    vrm::FSMState(CImageCaptureWexaMultiSyncCams::kMasterIdle, "idle"),
    vrm::FSMTransition(CImageCaptureWexaMultiSyncCams::kEventHwSyncTrigger, "hw sync trigger",
                       CImageCaptureWexaMultiSyncCams::kMasterSynchronised, "synchronised",
                       vrm::FSMMethod<&CImageCaptureWexaMultiSyncCams::FSMMultiSyncHWSyncTrigger>),
    vrm::FSMState(CImageCaptureWexaMultiSyncCams::kMasterSynchronised, "synchronised"),
    vrm::FSMTransition(CImageCaptureWexaMultiSyncCams::kEventCaptureFrame, "capture frame",
                       CImageCaptureWexaMultiSyncCams::kMasterSynchronised, "synchronised",
                       vrm::FSMMethod<&CImageCaptureWexaMultiSyncCams::FSMMultiSyncCaptureFrame>),
    vrm::FSMTransition(CImageCaptureWexaMultiSyncCams::kEventExit, "exit",
                       CImageCaptureWexaMultiSyncCams::kMasterIdle, "idle",
                       vrm::FSMMethod<&CImageCaptureWexaMultiSyncCams::FSMMultiSyncExit>),
    vrm::FSMEnd(),
};

// Does no check of its own, so a caller compares the command's length with the record size before
// it reads through the result.
template <typename Command>
auto& RecordOf(void* arguments) {
  return *static_cast<tChannelRecord<Command>*>(arguments);
}

}  // namespace

CImageCaptureWexaMultiSyncCams::CImageCaptureWexaMultiSyncCams(const char* name,
                                                               vrm::CObject* parent, int priority,
                                                               uint64_t firstChannel,
                                                               uint64_t count)
    : CImageCaptureMultiCamWrapper(name, parent, priority, firstChannel, count) {
  VRM_ASSERT(count <= kCameras);
  fsm_ = vrm::CFSM::instance->Create(kMasterTable, "MASTER", this, kMasterIdle, kFsmQueue,
                                     kFsmDebugLevel);
  VRM_ASSERT(fsm_ != nullptr);
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    records_[camera].camera = static_cast<uint32_t>(camera);
    records_[camera].owner = this;
  }
}

CImageCaptureWexaMultiSyncCams::~CImageCaptureWexaMultiSyncCams() {
  // The task has to be stopped and ended first, because it could otherwise still use the cores and
  // interfaces deleted below.
  if (TaskGet() != 0) {
    Stop();
    TearDown();
    CmdTaskDie();
  }
  // The cores go before the interfaces that they use.
  for (uint64_t camera = 0; camera < count_; ++camera) {
    delete std::exchange(cores_[camera], nullptr);
  }
  for (uint64_t camera = 0; camera < kCameras; ++camera) {
    if (records_[camera].heldExposure != nullptr) {
      // Released directly and not through HeldExposureRelease, which needs a core, and the cores
      // are gone by now.
      records_[camera].heldExposure->Release();
    }
    delete ownSif_[camera];
    delete ownMipi_[camera];
  }
  vrm::CFSM::instance->Delete(fsm_);
}

// Turns a system channel into a camera index: 0, 1, 4 and 5 give 0, 1, 2 and 3, and 2 gives
// kOutsideCamera. Channel 3 and those above 5 give -1 with an error in the log. A result that is
// not negative can still lie beyond a smaller group, so it has to be compared with count_ before
// it indexes cores_.
int CImageCaptureWexaMultiSyncCams::CameraOfChannel(uint64_t channel) const {
  constexpr int kMap[] = {0, 1, kOutsideCamera, -1, 2, 3};
  const int camera = channel < std::size(kMap) ? kMap[channel] : -1;
  if (camera < 0) {
    VRM_ERROR("invalid ch %d in MultiSyncCams", static_cast<int>(channel));
  }
  return camera;
}

uint8_t CImageCaptureWexaMultiSyncCams::CameraStatusGet(uint64_t camera) {
  return camera < kCameras ? records_[camera].syncTriggerArmed : 0;
}

// Devices.

void CImageCaptureWexaMultiSyncCams::InstallDevices() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  for (uint64_t i = 0; i < std::min(count_, kCameras); ++i) {
    const uint64_t channel = kGroupChannels[i];
    const connectivity* record =
        CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel + firstChannel_));
    // Without a board record the camera still gets a core, but with no receiver and no sensor
    // interface, and with the dummy bus if there is a configurator.
    const int32_t bus = record != nullptr ? record->sensorI2C : -1;
    vrm::CLogger::Print("InstallDevices channel %d i %d i2c %d\n", static_cast<int>(channel),
                        static_cast<int>(i), bus);
    cameraInterface& interface = interfaces_[i];
    if (bus != -1 && configurator != nullptr) {
      interface.devices[0] = configurator->SMBInstanceGet(static_cast<uint32_t>(bus));
    }
    if (interface.devices[0] == nullptr && configurator != nullptr) {
      interface.devices[0] = configurator->DummyInstanceGet();
    }
    if (record != nullptr && record->lpdpLink != -1 && configurator != nullptr) {
      // A link number other than -1 chooses LPDP; otherwise the MIPI receiver is tried, so a
      // camera has at most one of the two.
      interface.devices[2] = configurator->LPDPInstanceGet();
    } else {
      interface.devices[1] = SelectMIPIInterface(i, record != nullptr ? record->MIPI : -1);
    }
    // kSifTypes lies just outside the valid types, so a missing record gives no interface, whereas
    // -1 would create the neutral one.
    CSensorInterface* sif = SelectSifInterface(i, record != nullptr ? record->SIF : kSifTypes);
    interface.devices[4] = sif != nullptr ? sif->OutputDMAGet() : nullptr;

    char name[vrm::CObject::kNameSize];
    if (record != nullptr && record->name[0] != '\0') {
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof record->name), record->name);
    } else {
      NameAppend(name, "Core", static_cast<int>(channel));
    }
    auto* core = new CImageCaptureCoreWexa(name, this, kCorePriority, channel, this, false);
    core->SensorInterfaceIndexSet(record != nullptr ? record->SIF : -1);
    cores_[i] = core;
    CameraInterfaceSelect(core, interface);
    // The camera's rails must be up before its sensor is looked for on its bus.
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->WaitHWReady();
    }
    core->SensorDiscover();
    vrm::CLogger::Print("InstallDevices i %d %p\n", static_cast<int>(i), core);
  }
}

// The core receives the channel as it came, not the camera index; a channel with no core is
// ignored.
void CImageCaptureWexaMultiSyncCams::ChannelReset(uint64_t channel) {
  const int camera = MapToRCAMId(channel);
  if (camera >= 0 && static_cast<uint64_t>(camera) < count_ && cores_[camera] != nullptr) {
    cores_[camera]->ChannelReset(channel);
  }
}

// Replaces the camera's sensor interface and returns the new one, or null when the type is neither
// -1 nor 0 to 4; the old one is gone in either case. The caller has to attach the result to an
// existing core and fill in the DMA entry, which is left empty here.
CSensorInterface* CImageCaptureWexaMultiSyncCams::SelectSifInterface(uint64_t camera,
                                                                     int32_t type) {
  VRM_ASSERT(camera < kCameras);
  CSensorInterface* old = std::exchange(ownSif_[camera], nullptr);
  interfaces_[camera].devices[3] = nullptr;
  interfaces_[camera].devices[4] = nullptr;
  // The core must let go of the old interface and its DMA before the delete below, or it would
  // keep dangling pointers.
  if (cores_[camera] != nullptr) {
    cores_[camera]->AttachDevice(kDeviceSensorInterface, nullptr);
    cores_[camera]->AttachDevice(kDeviceRawDmaDestination, nullptr);
  }
  delete old;
  uint64_t base = 0;
  if (type >= 0 && type < kSifTypes) {
    base = kSifBase + kSifStride * static_cast<uint64_t>(type);
  } else if (type == -1) {
    base = kNeutralSifBase;
  } else {
    return nullptr;
  }
  // Banks in the order of the camera's system channel: channels 0 and 3 take bank 0 first, so
  // that the go word starts the bank that the driver programmed as its first.
  const uint64_t channel = kGroupChannels[camera] + firstChannel_;
  const bool straight = channel == 0 || channel == 3;
  // For type 2 the base is 0x2'2B80'C110. On system channel 0 that is bank 0 and 0x2'2B90'C110 is
  // bank 1; on channel 1 the two are swapped.
  const uint64_t bank0 = straight ? base : base + kBankStride;
  const uint64_t bank1 = straight ? base + kBankStride : base;
  char name[vrm::CObject::kNameSize];
  NameAppend(name, "SensorCtrl");
  CSensorInterface* sif = type == -1 ? new CSensorInterface(name, this, bank0, bank1)
                                     : new CSensorInterfaceWexa(name, this, bank0, bank1);
  ownSif_[camera] = sif;
  interfaces_[camera].devices[3] = sif;
  return sif;
}

// Only mode 0 creates a receiver; another mode, such as the -1 used for a missing board record,
// just removes the old one. The receiver's areas and interrupt do not depend on the camera.
CMipiCsi2* CImageCaptureWexaMultiSyncCams::SelectMIPIInterface(uint64_t camera, int32_t mode) {
  VRM_ASSERT(camera < kCameras);
  CMipiCsi2* old = std::exchange(ownMipi_[camera], nullptr);
  interfaces_[camera].devices[1] = nullptr;
  if (cores_[camera] != nullptr) {
    cores_[camera]->AttachDevice(kDeviceMipiReceiver, nullptr);
  }
  delete old;
  if (mode != 0) {
    return nullptr;
  }
  char name[vrm::CObject::kNameSize];
  NameAppend(name, "Mipi");
  auto* mipi = new CMipiCsi2_Wexa(name, this, CMipiCsi2_Wexa::kDphyArea0,
                                  CMipiCsi2_Wexa::kControllerArea, kMipiInterrupt);
  ownMipi_[camera] = mipi;
  interfaces_[camera].devices[1] = mipi;
  return mipi;
}

void CImageCaptureWexaMultiSyncCams::ChannelStarted(uint64_t camera) {
  CImageCaptureMultiCamWrapper::ChannelStarted(camera);
  DistortionCalibrationHandOver(camera);
}

void CImageCaptureWexaMultiSyncCams::Info() const {
  CMultiFilter::Info();
  InfoPrint("  sync mode %u, master %d (requested %d), clock master %d, statistics master %d\n",
            syncMode_, master_, requestedMaster_, clockMaster_, statsMaster_);
  InfoPrint("  group frame-rate limit 0x%x, capture request %llu, state %s\n", groupFrameRateLimit_,
            static_cast<unsigned long long>(captureRequest_), vrm::CFSM::GetLabel(fsm_));
  vrm::CFSM::Log(fsm_, InfoOutputter());
}

// The state machine's actions.

int CImageCaptureWexaMultiSyncCams::FSMMultiSyncHWSyncTrigger() {
  captureRequest_ = 0;
  groupFrameCounter_ = 0;
  // In external mode SyncModeSet gives the clock master's sensor the external mode like the rest,
  // so it must not be made master here.
  if (syncMode_ != kSyncExternal && clockMaster_ >= 0 &&
      static_cast<uint64_t>(clockMaster_) < count_ && cores_[clockMaster_] != nullptr) {
    if (CImageSensor* sensor = cores_[clockMaster_]->Sensor()) {
      sensor->SetSyncMode(kSensorSyncMaster);
    }
  }
  return 0;
}

int CImageCaptureWexaMultiSyncCams::FSMMultiSyncCaptureFrame() {
  for (sCameraRecord& record : records_) {
    record.captureFrame = 1;
  }
  return 0;
}

int CImageCaptureWexaMultiSyncCams::FSMMultiSyncExit() {
  // Only the clock master is restored here; SyncModeSet does the same for the other cameras before
  // it posts the exit event.
  if (clockMaster_ >= 0 && static_cast<uint64_t>(clockMaster_) < count_ &&
      cores_[clockMaster_] != nullptr) {
    sCameraRecord& record = records_[clockMaster_];
    record.syncTriggerArmed = 0;
    HeldExposureRelease(record);
    CImageCaptureCore* core = cores_[clockMaster_];
    if (CImageSensor* sensor = core->Sensor()) {
      sensor->SetSyncMode(kSensorSyncOff);
    }
    core->roleBlock.clockMaster = 1;
    core->roleBlock.aeMaster = 1;
  }
  clearedOnExit_ = 0;
  // Empties the in-use cache back into the free one, so that no element of this sync run stays
  // taken.
  while (void* element = aeCacheInUse_.Get()) {
    aeCache_.Return(element);
  }
  return 0;
}

// Hands a held exposure buffer to the core's AE input. The record is emptied first, so a second
// call finds nothing and the buffer cannot be handed over twice.
void CImageCaptureWexaMultiSyncCams::HeldExposureRelease(sCameraRecord& record) {
  vrm::CBuffer* held = std::exchange(record.heldExposure, nullptr);
  if (held != nullptr && cores_[record.camera] != nullptr) {
    cores_[record.camera]->BufferProcessor(CImageCaptureCore::kInputAE, 1, &held, 0, nullptr);
  }
}

// roleChanged is raised only for a real change and is not cleared here, so setting the same role
// again does not announce a switch that did not happen.
void CImageCaptureWexaMultiSyncCams::RoleSet(CImageCaptureCore* core, uint32_t role) {
  if (core->roleBlock.role != role) {
    core->roleBlock.roleChanged = 1;
  }
  core->roleBlock.role = role;
}

// Commands.

uint16_t CImageCaptureWexaMultiSyncCams::GroupFrameRateCompute() const {
  // Finds the lowest maximum frame rate among the sensors' current modes; 0 means that none was
  // found. Cameras that the board lacks, that have no sensor or whose mode gives a rate of 0 are
  // skipped. With modes of 60, 0 and 30, limit goes 60, 60, 30.
  uint16_t limit = 0;
  for (uint64_t camera = 0; camera < std::min(count_, kCameras); ++camera) {
    CImageCaptureCore* core = cores_[camera];
    CImageSensor* sensor = core != nullptr ? core->Sensor() : nullptr;
    if (sensor == nullptr || !BoardHasCamera(camera)) {
      continue;
    }
    const sCImageSensorConfig* mode = sensor->ConfigGet(core->configuration_);
    if (mode != nullptr && mode->maxFrameRate != 0) {
      limit = limit == 0 ? mode->maxFrameRate : std::min(limit, mode->maxFrameRate);
    }
  }
  return limit;
}

// Each command starts with a signed 64-bit channel, which is mapped to a camera index. A case that
// ends in break does its group work and then lets the wrapper handle the command too; a case that
// returns has finished with it. Failures found here are reported through CmdAcknowledge, while the
// method itself returns 0.
int CImageCaptureWexaMultiSyncCams::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                                 void* arguments) {
  int64_t channel = 0;
  std::memcpy(&channel, arguments, sizeof channel);
  const int code = static_cast<int>(type);
  // The wrapper's own commands carry channels relative to the first one; the group's carry
  // system channels.
  if (code < 0 || code == kCmdMultiCamZoom) {
    return CImageCaptureMultiCamWrapper::CmdProcessor(type, length, room, arguments);
  }
  // A negative channel is not looked up, as that would log an error; CaptureNow uses it to address
  // the whole group.
  const int mapped = channel < 0 ? -1 : CameraOfChannel(static_cast<uint64_t>(channel));
  const bool valid =
      mapped >= 0 && mapped < static_cast<int>(std::min(count_, kCameras)) && cores_[mapped];
  switch (code) {
    case ic_cmd::ConfigurationSet::code: {
      // The wrapper goes first, so that the configuration read below is the one in force after
      // this command.
      const int result = CImageCaptureMultiCamWrapper::CmdProcessor(type, length, room, arguments);
      if (valid && syncMode_ == kSyncOff) {
        CImageCaptureCore* core = cores_[mapped];
        CImageSensor* sensor = core->Sensor();
        const sCImageSensorConfig* mode =
            sensor != nullptr ? sensor->ConfigGet(core->configuration_) : nullptr;
        if (mode != nullptr && mode->maxFrameRate != 0) {
          // In this step the limit can only fall: modes of 60, 30 and 60 leave it at 60, 30 and
          // 30. It returns to 0, meaning unset, when the last camera stops.
          groupFrameRateLimit_ = groupFrameRateLimit_ == 0
                                     ? mode->maxFrameRate
                                     : std::min(groupFrameRateLimit_, mode->maxFrameRate);
        }
      }
      if (valid) {
        DistortionSensorSizeSet(static_cast<uint64_t>(mapped));
      }
      return result;
    }
    case ic_cmd::CaptureStart::code:
      if (valid) {
        sCameraRecord& record = records_[mapped];
        record.rvsyncSeen = record.frameDoneDeferred = record.frameEndDeferred = 0;
        record.goIssued = record.skipCycle = 0;
        record.skipCountdown = 0;
        record.previousRvsyncTime = record.predictedRvsyncTime = 0;
        record.exposurePending = 0;
        if (syncMode_ != kSyncOff) {
          // In sync the limit is computed anew, so it can also rise after a change of mode; out of
          // sync it keeps the value gathered by ConfigurationSet.
          groupFrameRateLimit_ = GroupFrameRateCompute();
        }
        record.started = 1;
        cores_[mapped]->holdFlag = CImageCaptureCore::kHoldTake;
        cores_[mapped]->groupFrameRateLimit = groupFrameRateLimit_;
        if (mapped == clockMaster_) {
          AdjustClockMasterFrameRate();
        }
        DistortionDriverReset(static_cast<uint64_t>(mapped));
      }
      break;
    case ic_cmd::CaptureStop::code:
      if (valid) {
        value1446_ = 0;
        zoomPending_[mapped] = 0;
        records_[mapped].started = 0;
        // The group's state is reset only when the last camera has stopped. With two running, the
        // first stop leaves the sync mode and the limit as they are.
        const bool anyStarted = std::any_of(std::begin(records_), std::end(records_),
                                            [](const sCameraRecord& r) { return r.started != 0; });
        if (!anyStarted) {
          syncMode_ = kSyncOff;
          lowestValue_ = INT_MAX;
          groupFrameRateLimit_ = 0;
          for (uint64_t camera = 0; camera < count_; ++camera) {
            if (cores_[camera] != nullptr) {
              cores_[camera]->captureMode_ = kStreamingNone;
            }
          }
        }
      }
      break;
    case ic_cmd::PropertyWrite::code: {
      // A record shorter than its type would be read past its end, so it is refused with result 1.
      if (length < sizeof(tChannelRecord<ic_cmd::PropertyWrite>)) {
        CmdAcknowledge(CmdDeferringRequest(), 1);
        return 0;
      }
      int result = 0;
      // True means that the property was dealt with here, even when it failed; false sends it on
      // to the wrapper.
      if (PropertyWrite(valid ? mapped : -1, arguments, &result)) {
        if (result != 0) {
          CmdAcknowledge(CmdDeferringRequest(), result);
        }
        return 0;
      }
      break;
    }
    case ic_cmd::PropertyRead::code: {
      if (length < sizeof(tChannelRecord<ic_cmd::PropertyRead>)) {
        CmdAcknowledge(CmdDeferringRequest(), 1);
        return 0;
      }
      auto& property = RecordOf<ic_cmd::PropertyRead>(arguments).args;
      if (property.id == kPropSyncMode) {
        property.value = syncMode_;
        return 0;
      }
      // Reports the master in force, which can differ from requestedMaster_ while a change is
      // pending.
      if (property.id == kPropMaster) {
        property.value = static_cast<uint32_t>(master_);
        return 0;
      }
      break;
    }
    case ic_cmd::CaptureNow::code:
      // Without a channel the request is for the group: option 1 posts the capture event, and
      // another option, or a short record, is accepted without effect.
      if (channel < 0) {
        if (length >= sizeof(tChannelRecord<ic_cmd::CaptureNow>) &&
            RecordOf<ic_cmd::CaptureNow>(arguments).args.option == 1) {
          captureRequest_ = 1;
          vrm::CFSM::PostCallback(fsm_, kEventCaptureFrame);
        }
        return 0;
      }
      break;
    case ic_cmd::DistortionInfoGet::code:
      if (length < sizeof(tChannelRecord<ic_cmd::DistortionInfoGet>) ||
          CDistMultiDrv::ms_distMultiDrv == nullptr) {
        CmdAcknowledge(CmdDeferringRequest(), 1);
        return 0;
      }
      // Without the registry there is nothing to answer with. Otherwise the reply is the record
      // itself: what cannot be read stays as the host cleared it.
      GetDistortionInfo(static_cast<uint64_t>(mapped),
                        RecordOf<ic_cmd::DistortionInfoGet>(arguments).args.distortion);
      return 0;
    case ic_cmd::DistortionDataGet::code:
      if (length < sizeof(tChannelRecord<ic_cmd::DistortionDataGet>) ||
          CDistMultiDrv::ms_distMultiDrv == nullptr) {
        CmdAcknowledge(CmdDeferringRequest(), 1);
        return 0;
      }
      GetDistortionData(static_cast<uint64_t>(mapped),
                        RecordOf<ic_cmd::DistortionDataGet>(arguments).args.distortion);
      return 0;
    case ic_cmd::MasterSlaveParamsSet::code:
      if (length < sizeof(tChannelRecord<ic_cmd::MasterSlaveParamsSet>)) {
        CmdAcknowledge(CmdDeferringRequest(), 1);
        return 0;
      }
      if (const int result = MasterSlaveParamsSet(arguments); result != 0) {
        CmdAcknowledge(CmdDeferringRequest(), result);
      }
      return 0;
    default:
      break;
  }
  return CImageCaptureMultiCamWrapper::CmdProcessor(type, length, room, arguments);
}

// Handles the properties that concern the group. camera is -1 when the command names no camera of
// the group, which the group-wide properties accept. The return value says whether the property
// was handled, *result whether that worked; *result is written only on failure or with what
// SyncModeSet returns, so the caller sets it to 0 first.
bool CImageCaptureWexaMultiSyncCams::PropertyWrite(int camera, void* arguments, int* result) {
  const auto& property = RecordOf<ic_cmd::PropertyWrite>(arguments).args;
  const uint32_t value = property.value;
  const bool inGroup = camera >= 0 && camera < static_cast<int>(kCameras) &&
                       static_cast<uint64_t>(camera) < count_ && cores_[camera] != nullptr;
  switch (property.id) {
    case kPropSifInterface: {
      if (!inGroup) {
        *result = -1;
        return true;
      }
      CImageCaptureCore* core = cores_[camera];
      // The frame loop uses the interface while the camera runs, and a type without an
      // interface would leave it none.
      const auto type = static_cast<int32_t>(value);
      if (core->CaptureState() == kCaptureStarted || core->CaptureState() == kCaptureStreaming ||
          core->CaptureState() == kCaptureStopping || core->IsStreaming() ||
          !(type == -1 || (type >= 0 && type < kSifTypes))) {
        *result = -1;
        return true;
      }
      CSensorInterface* sif = SelectSifInterface(static_cast<uint64_t>(camera), type);
      // sif cannot be null here, as the check above lets through only types for which
      // SelectSifInterface creates an interface.
      interfaces_[camera].devices[4] = sif->OutputDMAGet();
      core->AttachDevice(kDeviceSensorInterface, sif);
      core->AttachDevice(kDeviceRawDmaDestination, interfaces_[camera].devices[4]);
      core->SensorInterfaceIndexSet(type);
      return true;
    }
    case kPropSlaveMode:
      // Outside sync the wrapper gets the property instead.
      if (syncMode_ == kSyncOff) {
        return false;
      }
      if (!inGroup) {
        *result = -1;
        return true;
      }
      cores_[camera]->roleBlock.slaveMode = value == 0 ? kDefaultSlaveMode : value;
      return true;
    case kPropSyncMode:
      *result = SyncModeSet(value);
      return true;
    case kPropAERatio:
      if (camera < 0 || camera >= static_cast<int>(kCameras)) {
        VRM_ERROR("invalid ch %d in MultiSyncCams", camera);
        *result = -1;
        return true;
      }
      // The value has 8 fractional bits: 256 gives 1.0 and 384 gives 1.5.
      exposureRatio_[camera] = static_cast<float>(value) / 256.0f;
      VRM_WARNING("ISP_PROPERTY_IC_MASTER_SLAVE_AE_RATIO ch %zu = %f\n",
                  static_cast<size_t>(kGroupChannels[camera]),
                  static_cast<double>(exposureRatio_[camera]));
      return true;
    case kPropClockMaster: {
      const int master = value <= 5 ? CameraOfChannel(value) : -1;
      if (master < 0) {
        // No clock master then: hardware sync cannot start until the host names a valid one.
        VRM_ERROR("invalid ch %d in MultiSyncCams", static_cast<int>(value));
        clockMaster_ = kNoCamera;
        *result = -1;
        return true;
      }
      // Only the index is stored here; the sensors get their sync modes from SyncModeSet and the
      // state machine.
      clockMaster_ = master;
      return true;
    }
    case kPropMaster: {
      const int master = value <= 5 ? CameraOfChannel(value) : -1;
      if (master < 0 || master >= static_cast<int>(kCameras)) {
        VRM_ERROR("invalid ch %d in MultiSyncCams", static_cast<int>(value));
        *result = -1;
        return true;
      }
      MasterSet(master);
      // The statistics master follows the master unless the board sets its own; a board channel
      // that maps to no camera falls back to the master too.
      int stats = master;
      if (CSystemConfigurator* configurator = CSystemConfigurator::instance;
          configurator != nullptr && configurator->StatsMasterModeGet() != 0) {
        const int32_t board = configurator->StatsMasterGet();
        const int mapped = board >= 0 ? MapToRCAMId(static_cast<uint64_t>(board)) : -1;
        stats = mapped >= 0 ? mapped : master;
      }
      StatsMasterSet(stats);
      // Frames from the host run no frame synchronisation that would switch the roles later.
      if (std::any_of(cores_, cores_ + std::min(count_, kCameras),
                      [](const CImageCaptureCore* core) {
                        return core != nullptr && core->hostInput != 0;
                      })) {
        MasterSlaveSwitch();
      }
      return true;
    }
    case kPropSplitRatio:
      VRM_WARNING("ISP_PROPERTY_IC_MASTER_SLAVE_EXP_SPLIT_RATIO deprecated in MultiSyncCams\n");
      // Kept in the element after the last camera's ratio, so exposureRatio_ has to hold kCameras
      // + 1 values.
      exposureRatio_[kCameras] = static_cast<float>(value) / 256.0f;
      return true;
    case kPropCoreFlag:
      if (!inGroup) {
        *result = -1;
        return true;
      }
      cores_[camera]->property1348 = value != 0 ? 1 : 0;
      return true;
    case kPropStatsMaster: {
      int stats = -1;
      CSystemConfigurator* configurator = CSystemConfigurator::instance;
      if (configurator != nullptr && configurator->StatsMasterModeGet() != 0) {
        stats = MapToRCAMId(value);
      } else {
        const int32_t master = CSystemConfigurator::MasterChannelGet(value);
        stats = master >= 0 ? MapToRCAMId(static_cast<uint64_t>(master)) : -1;
      }
      if (stats < 0) {
        *result = -1;
        return true;
      }
      StatsMasterSet(stats);
      return true;
    }
    case kProp1446:
      // 0 is stored as 255, so that a written value differs from the 0 that CaptureStop sets.
      value1446_ = value == 0 ? 255 : value;
      for (uint64_t i = 0; i < count_; ++i) {
        if (cores_[i] != nullptr) {
          cores_[i]->property1446 = value1446_;
        }
      }
      return true;
    default:
      return false;
  }
}

// master_ is the camera in force and requestedMaster_ the one asked for. They become equal at once
// if the new camera's sensor is not streaming or the index is outside the group; otherwise they
// can differ until the roles are switched.
void CImageCaptureWexaMultiSyncCams::MasterSet(int camera) {
  requestedMaster_ = camera;
  // A camera whose sensor streams takes over when the group frame is complete: the next switch
  // of the roles marks it pending.
  if (camera < 0 || static_cast<uint64_t>(camera) >= count_ || !SensorStreams(camera)) {
    master_ = camera;
  }
}

void CImageCaptureWexaMultiSyncCams::StatsMasterSet(int camera) {
  statsMaster_ = camera;
  if (camera >= 0 && camera < static_cast<int>(kCameras)) {
    records_[camera].statsMaster = 1;
  }
}

// Takes the host's value: 1 runs without a trigger, 2 ends sync, 3 syncs to the clock master, 4 to
// an external source. An unknown value is logged but returns 0 and changes nothing; only a missing
// clock master gives -1. Sensors and roles are set here, except that for 2 and 3 the clock
// master's sensor is left to the state machine's actions.
int CImageCaptureWexaMultiSyncCams::SyncModeSet(uint32_t value) {
  auto sensorOf = [this](uint64_t camera) -> CImageSensor* {
    return cores_[camera] != nullptr ? cores_[camera]->Sensor() : nullptr;
  };
  const uint64_t cameras = std::min(count_, kCameras);
  switch (value) {
    case 1:
      syncMode_ = kSyncNoTrigger;
      captureRequest_ = 0;
      vrm::CFSM::PostCallback(fsm_, kEventCaptureFrame);
      return 0;
    case 2:
      syncMode_ = kSyncOff;
      for (uint64_t camera = 0; camera < cameras; ++camera) {
        CImageSensor* sensor = sensorOf(camera);
        // The clock master is left to FSMMultiSyncExit, the action of the event posted below.
        if (static_cast<int>(camera) == clockMaster_ || sensor == nullptr) {
          continue;
        }
        records_[camera].syncTriggerArmed = 0;
        HeldExposureRelease(records_[camera]);
        sensor->SetSyncMode(kSensorSyncOff);
        cores_[camera]->roleBlock.clockMaster = 1;
        cores_[camera]->roleBlock.aeMaster = 1;
      }
      for (uint64_t camera = 0; camera < cameras; ++camera) {
        if (cores_[camera] != nullptr) {
          RoleSet(cores_[camera], kRoleIndependent);
          // Out of sync no skip cycle holds a camera's updates.
          cores_[camera]->holdFlag = CImageCaptureCore::kHoldTake;
        }
      }
      vrm::CFSM::PostCallback(fsm_, kEventExit);
      return 0;
    case 3:
    case 4: {
      // Hardware sync needs a clock master in the group; the mode stays as it was without one.
      if (clockMaster_ < 0 || static_cast<uint64_t>(clockMaster_) >= cameras) {
        VRM_ERROR("invalid ch %d in MultiSyncCams", clockMaster_);
        return -1;
      }
      syncMode_ = value == 3 ? kSyncClockMaster : kSyncExternal;
      if (sensorOf(static_cast<uint64_t>(clockMaster_)) != nullptr) {
        vrm::CFSM::PostCallback(fsm_, kEventHwSyncTrigger);
      }
      const bool external = syncMode_ == kSyncExternal;
      for (uint64_t camera = 0; camera < cameras; ++camera) {
        CImageSensor* sensor = sensorOf(camera);
        // clockMaster_ governs the sensors and master_ the roles. For value 3 with four cameras,
        // clock master 0 and master 1, sensors 1 to 3 become slaves, while core 1 gets the
        // independent role and cores 0, 2 and 3 their slave modes.
        if (sensor != nullptr && (external || static_cast<int>(camera) != clockMaster_)) {
          sensor->SetSyncMode(external ? kSensorSyncExternal : kSensorSyncSlave);
        }
        CImageCaptureCore* core = cores_[camera];
        if (core == nullptr) {
          continue;
        }
        if (external) {
          RoleSet(core, kRoleExternal);
        } else if (static_cast<int>(camera) == master_) {
          RoleSet(core, kRoleIndependent);
        } else {
          // MasterSlaveParamsSet can store a slaveMode of 0, so the default steps in here.
          RoleSet(core,
                  core->roleBlock.slaveMode != 0 ? core->roleBlock.slaveMode : kDefaultSlaveMode);
        }
      }
      return 0;
    }
    default:
      VRM_ERROR("wrong value ! \n");
      return 0;
  }
}

// Sets the master, the statistics master and the slaves in one command. Either everything is
// applied or, with -1, nothing. The caller must have checked the record's length.
int CImageCaptureWexaMultiSyncCams::MasterSlaveParamsSet(void* arguments) {
  const auto& params = RecordOf<ic_cmd::MasterSlaveParamsSet>(arguments).args;
  const uint64_t cameras = std::min(count_, kCameras);
  auto groupCamera = [cameras](uint8_t channel) {
    const int camera = MapToRCAMId(channel);
    return camera >= 0 && static_cast<uint64_t>(camera) < cameras ? camera : -1;
  };
  // Check everything before anything changes: the master, the statistics master, and slaves
  // that fit the master's three entries.
  const int master = groupCamera(params.master.previewMaster);
  const int stats = params.master.statisticsMasterMode != 0
                        ? groupCamera(params.master.statisticsMaster)
                        : master;
  if (master < 0 || stats < 0 || params.slaveCount > std::size(configs_[0].slaves)) {
    VRM_ERROR("invalid ch %d in MultiSyncCams", static_cast<int>(params.master.previewMaster));
    return -1;
  }
  for (uint8_t i = 0; i < params.slaveCount; ++i) {
    if (groupCamera(params.slaves[i].channel) < 0) {
      VRM_ERROR("invalid ch %d in MultiSyncCams", static_cast<int>(params.slaves[i].channel));
      return -1;
    }
  }
  MasterSet(master);
  StatsMasterSet(stats);
  for (uint64_t camera = 0; camera < cameras; ++camera) {
    if (cores_[camera] != nullptr) {
      cores_[camera]->roleBlock.previewMaster = static_cast<int>(camera) == master ? 1 : 0;
    }
  }
  // Counts the master too: two slaves give 3.
  const auto count = static_cast<uint16_t>(params.slaveCount + 1);
  sMasterSlaveConfig& lead = configs_[master];
  lead = {};
  lead.valid = 1;
  lead.slave = 1;
  lead.count = count;
  lead.masterChannel = params.master.previewMaster;
  for (uint8_t i = 0; i < params.slaveCount; ++i) {
    const sCIspMultiCamSlaveConfig& entry = params.slaves[i];
    const int camera = groupCamera(entry.channel);
    sMasterSlaveConfig& config = configs_[camera];
    // A master that is also listed as a slave shares its entry with lead; clearing it would lose
    // masterChannel and the slaves stored so far.
    if (camera != master) {
      config = {};
    }
    config.valid = 1;
    // Only the low byte counts: 0x0100 gives 0 and 0x0101 gives 1.
    config.slave = (entry.reserved1 & 0xFF) != 0 ? 1 : 0;  // the entry's slave-flag byte
    config.count = count;
    lead.slaves[i] = {entry.channel, 0, entry.noiseReductionExcluded};
    if (cores_[camera] != nullptr) {
      cores_[camera]->roleBlock.slaveMode = entry.skipRatio;
    }
  }
  return 0;
}

// Refreshes the cores' session entries: out of sync only that of the given camera, in sync those
// of the whole group. The fields that describe the start are written while a core is still at
// frame 0 and are then left alone, so a later change of master or mode does not show in them; the
// frame count and the skip interval are renewed on each call.
void CImageCaptureWexaMultiSyncCams::UpdateStatusInfo(uint64_t camera) {
  const uint64_t cameras = std::min(count_, kCameras);
  CImageCaptureCore* clock = clockMaster_ >= 0 && static_cast<uint64_t>(clockMaster_) < cameras
                                 ? cores_[clockMaster_]
                                 : nullptr;
  for (uint64_t i = 0; i < cameras; ++i) {
    CImageCaptureCore* core = cores_[i];
    if (core == nullptr || (syncMode_ == kSyncOff && i != camera)) {
      continue;
    }
    sCICSessionEntry& entry = core->sessionEntry;
    if (core->FrameNumber() == 0) {
      const bool off = syncMode_ == kSyncOff;
      entry.channel = static_cast<uint32_t>(core->Channel());
      entry.syncMode = static_cast<uint8_t>(syncMode_);
      // Out of sync the masters read 255 instead of an index that may still be stored from before.
      entry.masterCamera = off ? kNoMaster : static_cast<uint8_t>(master_);
      entry.clockMasterCamera = off ? kNoMaster : static_cast<uint8_t>(clockMaster_);
      entry.configuration = static_cast<uint8_t>(core->configuration_);
      entry.clockMasterFrame =
          off || clock == nullptr ? 0 : static_cast<uint32_t>(clock->FrameNumber());
    }
    entry.frameCount = core->FrameNumber();
    entry.frameSkipInterval = core->roleBlock.frameSkipInterval;
    entry.reserved = 0;
  }
}

}  // namespace irisk

// The filter's numbered properties, written and read through the property commands: the
// strobe's settings, and the filter's own words and switches for tuning and bring-up.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/capture/property_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The properties whose whole effect here is to keep their value for the concern that reads it.
constexpr uint32_t kStoredIds[] = {0x503, 0x507, 0x50F, 0x521, 0x528, 0x52F, 0x53A,
                                   0x53B, 0x53F, 0x542, 0x543, 0x551, 0x571, 0x573,
                                   0x574, 0x5A0, 0x5A1, 0x5A2, 0x5A4, 0x5C2, 0x526};
constexpr uint32_t kUnsupported[] = {0x533, 0x534, 0x535, 0x536, 0x538, 0x544, 0x545};
constexpr uint32_t kDopplerLeadBias = 1020;
constexpr uint16_t kRequestRatio = 30;
constexpr int kContextsSidebandOn = 9;
constexpr int kContextsSidebandOff = 10;

constexpr uint64_t kKindDopplerWindow = 0x20171013;
constexpr uint64_t kKindDopplerWindowLead = 0x20180118;
constexpr uint64_t kDopplerDisable = 0xDEADBEEF;
constexpr uint32_t kOptionsWindowBits = 3u << 16;
constexpr uint32_t kOptionsNextLead = 1u << 28;
constexpr uint32_t kLeadWindowBits = 7u << 28;
constexpr uint32_t kStreamResume = 0x30000001;
constexpr uint32_t kStreamPause = 0x30000000;
constexpr uint64_t kTypeStream = 1;
constexpr uint64_t kKindPauseResume = 0;
constexpr uint64_t kTypeAgileArray = 5;
constexpr uint64_t kTypeTimeoutFactor = 253;
constexpr uint64_t kTypeFsmDebugLevel = 3513;
// What a special function answers when the serving task refused to run it.
constexpr uint64_t kSpecialFnRefused = ~uint64_t{0};
// The special functions of a simulated projector fault and of the pause counters.
constexpr uint64_t kKindThrottleFault = 0x20170616;
constexpr uint64_t kKindPauseCounters = 0x20170705;
constexpr uint16_t kFlagThrottle = 0x100;  // of the frame's error flags

// The projector's own special function, which property 0x10D runs with these arguments.
constexpr uint32_t kPropertyProjectorSpecialFn = 0x10D;
constexpr uint32_t kProjectorFnArgs[4] = {1, 0xDEADBEEF, 0, 1000};
constexpr uint32_t kPropertyProjectorControl = 0x5A1;
constexpr uint32_t kProjectorControlDelete = 1u << 2;
constexpr uint32_t kOptionsTorch = 1u << 19;
constexpr uint32_t kTorchStepOn = 4;
constexpr uint32_t kTorchStepOff = 5;
constexpr uint32_t kPropertyProjectorModeIndex = 0x5A4;
constexpr uint32_t kNoBus = 0xFFFF;
// A simulated receiver error comes 200 to 380 ms after the one before.
constexpr uint32_t kSimulatedErrorPeriodNs = 200000000;
constexpr uint32_t kSimulatedErrorStepNs = 20000000;
constexpr uint64_t kSimulatedErrorSteps = 10;
constexpr int kSpareTimer = 2;
// The biometric capture: ten stored frames of this name.
constexpr char kBioCapName[] = "/BioCap";
constexpr uint64_t kBioCapFrames = 10;

// A special function sent to the serving task, and its answer on the way back.
struct sSpecialFnArgs {
  uint64_t type;
  uint64_t kind;
  uint64_t a;
  uint64_t b;
  uint64_t answer;
};

}  // namespace

uint64_t CImageCaptureQuil::SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) {
  // The pause and the resume change the stream and the sensor while frames come, and the
  // simulated projector fault sets a flag of the frame that the task also sets: they run on the
  // serving task, between the frames' signals. The other special functions print, write single
  // words that the task reads at their next use, or go to its mailbox themselves.
  const vrm::Task serving = ServingTask();
  const bool changesFrames = (type == kTypeStream && kind == kKindPauseResume) ||
                             (type == 0 && kind == kKindThrottleFault);
  if (!changesFrames || serving == 0 || serving == vrm::os::TaskCurrent()) {
    return SpecialFnRun(type, kind, a, b);
  }
  sSpecialFnArgs args{.type = type, .kind = kind, .a = a, .b = b, .answer = 0};
  const int status = post(kCmdSpecialFunction, channel_, true, &args);
  return status == 0 ? args.answer : kSpecialFnRefused;
}

int CImageCaptureQuil::CmdSpecialFunction(uint64_t length, void* arguments) {
  if (arguments == nullptr || length < sizeof(sChannelCommand<sSpecialFnArgs>)) {
    CmdFail(-1);
    return -1;
  }
  auto* record = static_cast<sChannelCommand<sSpecialFnArgs>*>(arguments);
  sSpecialFnArgs& args = record->args;
  args.answer = SpecialFnRun(args.type, args.kind, args.a, args.b);
  return 0;
}

uint64_t CImageCaptureQuil::SpecialFnRun(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) {
  switch (type) {
    case 0:
      if (kind == kKindThrottleFault) {
        frameErrorFlags_ |= kFlagThrottle;
        vrm::os::SemaphoreSignal(Signal(kQuilSignalMipiError));
        return 0;
      }
      if (kind == kKindPauseCounters) {
        return uint64_t{pauseLengths_[0]} << 32 | uint64_t{pauseLengths_[1]} << 16 |
               pauseLengths_[2];
      }
      if (kind == kKindDopplerWindow || kind == kKindDopplerWindowLead) {
        uint32_t& options = *PropertyWord(0x5A2);
        if (a == kDopplerDisable) {
          options |= kOptionsWindowBits;
          dopplerMinimumLead_ |= kLeadWindowBits;
          if (kind == kKindDopplerWindowLead) {
            dopplerNextLead_ = static_cast<uint32_t>(b);
            options |= kOptionsNextLead;
          }
          vrm::CLogger::Print("%s: disable doppler window %x %x\n", Name(), options,
                              dopplerMinimumLead_);
        } else {
          options &= ~kOptionsWindowBits;
          dopplerMinimumLead_ &= ~kLeadWindowBits;
          vrm::CLogger::Print("%s: enable doppler window %x %x\n", Name(), options,
                              dopplerMinimumLead_);
        }
      }
      return 0;
    case kTypeStream:
      if (kind == kKindPauseResume && (a == 0 || a == 1)) {
        uint32_t word = a == 1 ? kStreamResume : kStreamPause;
        DataProcessor(kPinExposure, sizeof word, &word);
      } else if (kind == 1) {
        ProjectorPulseReport();
      } else if (kind == 2) {
        ProjectorDopplerDump();
      }
      return 0;
    case 2:
      if (kind != 0) {
        dopplerDumpState_ = dopplerDumpState_ == 2 ? 1 : 3;
      } else if (dopplerDumpState_ != 0) {
        dopplerDumpState_ = 1;
      }
      return 0;
    case kTypeAgileArray:
      AgileFrequencyDebugSet(this, channel_, kind, a, b);
      return 0;
    case kTypeTimeoutFactor:
      stopTimeoutMultiplier_ = static_cast<uint16_t>(std::min<uint64_t>(kind, 0xFFFF));
      return 0;
    case kTypeFsmDebugLevel:
      if (fsm_ != nullptr) {
        vrm::CFSM::DebugLevelSet(fsm_, static_cast<int>(kind));
      }
      return 0;
    default:
      return 0;
  }
}

uint32_t* CImageCaptureQuil::PropertyWord(uint32_t id) {
  static_assert(std::size(kStoredIds) == kPropertyWords);
  const auto* found = std::find(std::begin(kStoredIds), std::end(kStoredIds), id);
  return found != std::end(kStoredIds) ? &propertyWords_[found - std::begin(kStoredIds)] : nullptr;
}

uint32_t CImageCaptureQuil::StrobePropertyAccess(uint32_t id, uint32_t value, bool write) {
  return StrobeProperty(strobe_, id, value, write);
}

uint32_t CImageCaptureQuil::PropertyAccess(uint32_t id, uint32_t value, bool write) {
  if (id == 0x3000 || (id >= 0x3101 && id <= 0x310E)) {
    return StrobePropertyAccess(id, value, write);
  }
  if (id == kPropertyProjectorSpecialFn) {
    if (write && IsProjector()) {
      const auto& f = kProjectorFnArgs;
      strobe_->SpecialFn(f[0], f[1], f[2], f[3]);
    }
    return 0;
  }
  if (id < 0x500 || id > 0x735) {
    return 0;
  }
  if (uint32_t read = 0; TofPropertyAccess(id, value, write, &read)) {
    return read;
  }
  if (std::find(std::begin(kUnsupported), std::end(kUnsupported), id) != std::end(kUnsupported)) {
    VRM_ERROR_AT(DbgLevel(), "Property not supported: 0x%x\n", id);
    return 0;
  }
  if (uint32_t* word = PropertyWord(id)) {
    return StoredPropertyAccess(id, word, value, write);
  }
  using Q = CImageCaptureQuil;
  using Row = tPropertyRow<Q>;
  static constexpr Row kRows[] = {
      {0x500, Row::Handled<&Q::PropertyDataPath>()},
      {0x501, Row::Handled<&Q::PropertyReceiverError>()},
      {0x502, Row::Handled<&Q::PropertyHostSection>()},
      {0x504, Row::Handled<&Q::PropertyHdrRatio>()},
      {0x509, Row::Handled<&Q::PropertyModeCount>()},
      {0x50A, Row::Handled<&Q::PropertyLpdpFilter>()},
      {0x50C, Row::Handled<&Q::PropertyDebugHalt>()},
      {0x50E, Row::Handled<&Q::PropertyHostSectionsInit>()},
      {0x527, Row::Handled<&Q::PropertyNoGelFrames>()},
      {0x530, Row::Handled<&Q::PropertyStatsInterval>()},
      {0x532, Row::Handled<&Q::PropertySidebandContexts>()},
      {0x537, Row::Handled<&Q::PropertySensorSync>()},
      {0x539, Row::Handled<&Q::PropertySensorSync>()},
      {0x53C, Row::Handled<&Q::PropertyKeepExposure>()},
      {0x53E, Row::Handled<&Q::PropertyBioCapture>()},
      {0x540, Row::Handled<&Q::PropertySensorSync>()},
      {0x541, Row::Handled<&Q::PropertyDeviceReset>()},
      {0x570, Row::Handled<&Q::PropertySifrSkipRatio>()},
      {0x572, Row::Handled<&Q::PropertySifrActive>()},
      {0x580, Row::Handled<&Q::PropertyDopplerDump>()},
      {0x599, Row::Handled<&Q::PropertySensorBus>()},
      {0x5A3, Row::Handled<&Q::PropertyDopplerLead>()},
      {0x5B0, Row::Handled<&Q::PropertyFakeSensor>()},
      {0x5C0, Row::Handled<&Q::PropertyVisionRawResize>()},
      // The switch that the focus movement tests before it lands a short move in steps.
      {0x5C1, Row::Handled<&Q::PropertySteppingSwitch>()},
      {0x70F, Row::Handled<&Q::PropertySidebandDisable>()},
      {0x731, Row::Handled<&Q::PropertyProjectorScript>()},
  };
  if (const Row* row = PropertyRowOf(kRows, id)) {
    return row->access(*this, id, value, write);
  }
  if (write) {
    FocusProperty(focus_, id, value);
  }
  return 0;
}

uint32_t CImageCaptureQuil::StoredPropertyAccess(uint32_t id, uint32_t* word, uint32_t value,
                                                 bool write) {
  if (id == 0x526) {
    vrm::CLogger::Print("No Gel Detection threshold changed to %d um", static_cast<int>(value));
  }
  if (!write) {
    return *word;
  }
  if (id == kPropertyProjectorOptions) {
    ProjectorOptionsSet(value);
    return 0;
  }
  *word = value;
  if (id == kPropertyProjectorControl && (value & kProjectorControlDelete) != 0) {
    ProjectorDriverDelete();
  }
  return 0;
}

// The plain words and switches of the filter's state records, which the rows cannot name.
uint32_t CImageCaptureQuil::PropertyDataPath(uint32_t value, bool write) {
  return tPropertyRow<CImageCaptureQuil>::WordAccess(dataPath_, value, write);
}

uint32_t CImageCaptureQuil::PropertySifrActive(uint32_t value, bool write) {
  return tPropertyRow<CImageCaptureQuil>::WordAccess(sifrActive_, value, write);
}

uint32_t CImageCaptureQuil::PropertyVisionRawResize(uint32_t value, bool write) {
  return tPropertyRow<CImageCaptureQuil>::WordAccess(visionRawResize_, value, write);
}

uint32_t CImageCaptureQuil::PropertySteppingSwitch(uint32_t value, bool write) {
  return tPropertyRow<CImageCaptureQuil>::WordAccess(steppingSwitch_, value, write);
}

uint32_t CImageCaptureQuil::PropertyReceiverError(uint32_t value, bool write) {
  if (write) {
    SimulatedReceiverError(value);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyHostSection(uint32_t value, bool write) {
  // The host-metadata section table: an entry's enable byte, and the offsets packed anew.
  if (value >= static_cast<uint32_t>(kHostMetaSections)) {
    return 0;
  }
  if (!write) {
    return hostSections_[value].enabled;
  }
  hostSections_[value].enabled ^= 1;
  hostMetaEnd_ = HostMetaTableLayOut(hostSections_);
  return 0;
}

uint32_t CImageCaptureQuil::PropertyHdrRatio(uint32_t value, bool write) {
  if (!write) {
    return sensor_ != nullptr ? sensor_->HdrRatioGet() : 0;
  }
  if (meta_ != nullptr && sensor_ != nullptr) {
    if (manualRecord_ == nullptr) {
      manualRecord_ = new sAEMetaData;
    }
    *manualRecord_ = meta_->ae;
    manualRecord_->hdrRatio = static_cast<uint16_t>(value);
    manualRecord_->flags = kRequestRatio;
    AEUpdateSplitAndEnque(manualRecord_, false, nullptr, nullptr, nullptr);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyModeCount(uint32_t value, bool write) {
  if (!write) {
    return modeCount_[0];
  }
  ProjectorModeCountSet(value);
  return 0;
}

uint32_t CImageCaptureQuil::PropertyLpdpFilter(uint32_t value, bool write) {
  if (write) {
    if (auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver])) {
      lpdp->PHYExternalFilterEnable(value != 0);
    }
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyDebugHalt(uint32_t value, bool write) {
  if (write) {
    debugHalt_ = value != 0;
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyHostSectionsInit(uint32_t, bool) {
  HostMetadataSectionInit();
  return 0;
}

uint32_t CImageCaptureQuil::PropertyNoGelFrames(uint32_t value, bool write) {
  vrm::CLogger::Print("No gel Detection #frame changed to %d ", static_cast<int>(value));
  if (write) {
    noGel_.required = value;
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyStatsInterval(uint32_t value, bool write) {
  if (!write) {
    return statsInterval_;
  }
  statsInterval_ = value != 0 ? value : 1;
  return 0;
}

uint32_t CImageCaptureQuil::PropertySidebandContexts(uint32_t value, bool write) {
  if (write && fsmContexts_ != nullptr) {
    vrm::CFSM::PostCallback(fsmContexts_, value != 0 ? kContextsSidebandOn : kContextsSidebandOff);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertySensorSync(uint32_t id, uint32_t value, bool write) {
  if (!write || sensor_ == nullptr) {
    return 0;
  }
  if (id == 0x537) {
    sensor_->SyncValueSet(value);
  } else if (id == 0x539) {
    sensor_->SyncFlagSet(value != 0 ? 1 : 0);
  } else {
    sensor_->SetSyncMode(static_cast<eImageSensorMultiSync>(value));
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyKeepExposure(uint32_t value, bool write) {
  if (!write) {
    return keepExposureOverRestart_ ? 1 : 0;
  }
  keepExposureOverRestart_ = value != 0;
  if (!keepExposureOverRestart_) {
    restoreExposure_ = false;
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyBioCapture(uint32_t, bool) {
  BioCaptureStart();
  return 0;
}

uint32_t CImageCaptureQuil::PropertyDeviceReset(uint32_t value, bool write) {
  if (write) {
    DeviceResetByNumber(value);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertySifrSkipRatio(uint32_t value, bool write) {
  if (sensor_ == nullptr) {
    return 0;
  }
  if (!write) {
    return sensor_->SifrSkipRatioGet();
  }
  sensor_->SifrSkipRatioSet(value);
  return 0;
}

uint32_t CImageCaptureQuil::PropertyDopplerDump(uint32_t value, bool write) {
  if (!write) {
    return dopplerDumpState_;
  }
  const bool on = value != 0;
  if (on && dopplerDumpState_ != 2) {
    dopplerDumpState_ = 3;
  } else if (!on && dopplerDumpState_ != 0) {
    dopplerDumpState_ = 1;
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertySensorBus(uint32_t value, bool write) {
  if (!write) {
    return sensorBus_;
  }
  SensorBusSet(value);
  return 0;
}

uint32_t CImageCaptureQuil::PropertyDopplerLead(uint32_t value, bool write) {
  if (!write) {
    return dopplerMinimumLead_ - kDopplerLeadBias;
  }
  dopplerMinimumLead_ = value + kDopplerLeadBias;
  return 0;
}

uint32_t CImageCaptureQuil::PropertyFakeSensor(uint32_t value, bool write) {
  if (write) {
    InstallFakeSensor(value);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertySidebandDisable(uint32_t value, bool write) {
  if (write && sensor_ != nullptr) {
    sensor_->SidebandDisable(value);
  }
  return 0;
}

uint32_t CImageCaptureQuil::PropertyProjectorScript(uint32_t value, bool write) {
  if (write && value != 0) {
    ProjectorScriptEnable();
  }
  return 0;
}

void CImageCaptureQuil::ProjectorPulseReport() {
  if (!ProjectorPresent()) {
    return;
  }
  const sQuilPulseRecord& last = pulses_[pulseLast_];
  vrm::CLogger::Print("pulse index: %d, ls %llu es %llu pw %d rv %llu\n",
                      static_cast<int>(pulseLast_), static_cast<unsigned long long>(last.start),
                      static_cast<unsigned long long>(earliestPulse_), static_cast<int>(last.width),
                      static_cast<unsigned long long>(readoutTime_));
  ProjectorConfigCheck(2);
}

int CImageCaptureQuil::ParseScriptCmd(char* text, void* values, int count, int mode) {
  // One parser serves both capture filters' script lines.
  return CImageCaptureCore::ParseScriptCmd(text, values, count, mode);
}

void CImageCaptureQuil::SimulatedReceiverError(uint32_t count) {
  if (focus_ == nullptr) {
    vrm::os::SemaphoreSignal(Signal(kQuilSignalMipiError));
    return;
  }
  CISPTimer*& timer = ispTimers_[kSpareTimer];
  if (timer == nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      timer = configurator->ISPTimerGet();
    }
  }
  if (timer == nullptr) {
    return;
  }
  // The low digits of the time code stand in for a random spacing.
  const auto step = static_cast<uint32_t>(IspTimeCodeGet() % kSimulatedErrorSteps);
  timer->Stop();
  timer->Start(kSimulatedErrorPeriodNs + step * kSimulatedErrorStepNs,
               static_cast<int>(std::min<uint32_t>(count, INT32_MAX)),
               &CImageCaptureQuil::FakeMipiErrCallBack, this, kTriggerFree, kTriggerSource0,
               kTriggerEdge0);
}

void CImageCaptureQuil::ProjectorModeCountSet(uint32_t value) {
  uint32_t& mode = *PropertyWord(kPropertyProjectorModeIndex);
  if (IsProjector() && value != 0 && value != (mode & 0xFF) + 1) {
    // The mode table has 64 modes: a mode beyond them selects nothing.
    if (value > static_cast<uint32_t>(kProjectorModes)) {
      VRM_WARNING("%s: no projector mode %u", Name(), value - 1);
      return;
    }
    mode = value - 1;
    if (controlTable_ != nullptr) {
      CProjectorLock lock(projectorLock_);
      ProjectorBuildCtrlTbl();
    }
    return;
  }
  modeCount_[0] = modeCount_[1] = value;
  modePosition_ = 0;
}

void CImageCaptureQuil::SensorBusSet(uint32_t bus) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr) {
    return;
  }
  CSMBusController* controller =
      bus == kNoBus ? configurator->DummyInstanceGet() : configurator->SMBInstanceGet(bus);
  // A bus that the board does not have changes nothing.
  if (controller == nullptr) {
    VRM_WARNING("%s: no I2C bus %u", Name(), bus);
    return;
  }
  sensorBus_ = bus;
  if (sensor_ != nullptr) {
    sensor_->BusReplace(controller);
  }
  if (bus != kNoBus) {
    devices_[kDeviceI2CController] = controller;
  }
}

void CImageCaptureQuil::BioCaptureStart() {
  std::snprintf(replay_.rawName, sizeof replay_.rawName, "%s", kBioCapName);
  replay_.loop = 0;
  replay_.frameIndex = 0;
  replay_.frameCount = kBioCapFrames;
  if (MainState() != quil::FrameDone) {
    return;
  }
  // The property's answer waits for the replay's end; it is held before the frame that may
  // reach that end is posted.
  replay_.deferredAck = 1;
  if (replayCommand_.IsEmpty()) {
    replayCommand_ = CmdDeferringRequest();
  }
  Post(quil::evFrameCompleteSideband);
}

void CImageCaptureQuil::ProjectorOptionsSet(uint32_t value) {
  uint32_t& options = ProjectorOptions();
  // Without a projector the options keep no torch bit.
  if (!IsProjector()) {
    options = value & ~kOptionsTorch;
    return;
  }
  const bool changed = ((options ^ value) & kOptionsTorch) != 0;
  options = value;
  if (changed) {
    strobe_->LEDTorchControl((value & kOptionsTorch) != 0 ? kTorchStepOn : kTorchStepOff);
  }
}

void CImageCaptureQuil::ProjectorDriverDelete() {
  if (!IsProjector()) {
    return;
  }
  // The per-frame control and the projector's timer use the driver while the camera streams.
  if (streaming_) {
    VRM_WARNING("%s: projector %s in use, not deleted", Name(), strobe_->Name());
    return;
  }
  ProjectorStop(false);
  ProjectorRelease();
  delete strobe_;
  strobe_ = nullptr;
  devices_[kDeviceStrobe] = nullptr;
}

void CImageCaptureQuil::DeviceResetByNumber(uint32_t device) {
  constexpr uint32_t kDevices = 11;
  if (device >= kDevices) {
    return;
  }
  switch (device) {
    case kDeviceI2CController:
    case kDeviceMipiReceiver:
    case kDeviceLpdpReceiver:
      // The numbers are the device slots.
      if (CDeviceDriver* driver = devices_[device]) {
        driver->Reset();
      }
      break;
    case 5:
      if (sensor_ != nullptr && sensor_->IsBootRequired() != 0) {
        sensor_->Reset();
        SensorBootStart();
        vrm::CLogger::Print("%s sensor task scheduled @%llu\n", Name(),
                            static_cast<unsigned long long>(IspTimeCodeGet()));
      }
      break;
    case 7:
      if (ProjectorPresent()) {
        strobe_->Resume();
      }
      break;
    case 10:
      if (CPowerSupply* power = CPowerSupply::instance) {
        power->Reset();
      }
      break;
    default:
      break;  // 2, 3, 4, 6 and 9 name nothing to reset
  }
}

int CImageCaptureQuil::CmdCameraCalibrationDataSet(sCameraCalibrationData* record) {
  if (record == nullptr) {
    return -1;
  }
  if (sensor_ == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: Failed to set calibration, sensor is missing!", Name(),
                 "CmdProcessor");
    cameraCalPresent_ = false;
    return 0;
  }
  // A calibration of no height has no aspect ratio, so no configuration matches it; the record is
  // still kept, as for any other calibration without a match.
  const bool shaped = record->height != 0;
  const double aspect = shaped ? static_cast<double>(record->width) / record->height : 0.0;
  int matched = -1;
  constexpr uint32_t kMostConfigurations = 64;
  for (uint32_t index = 0; shaped && index < kMostConfigurations; ++index) {
    const sCImageSensorConfig* mode = sensor_->ConfigGet(index);
    if (mode == nullptr) {
      break;
    }
    if (mode->binH == 0 && mode->binV == 0 &&
        std::fabs(mode->width - aspect * mode->height) <= 10.0) {
      matched = static_cast<int>(index);
      break;
    }
  }
  if (matched < 0) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: Fail to match calibration config %ux%u", Name(),
                 "CmdProcessor", record->width, record->height);
  } else {
    record->configIndex = static_cast<uint16_t>(matched);
  }
  cameraCal_ = *record;
  cameraCalPresent_ = true;
  ComputeCameraCalData();
  return 0;
}

void CImageCaptureQuil::ComputeCameraCalData() {
  if (!cameraCalPresent_ || sensor_ == nullptr) {
    return;
  }
  // The record's four doubles: f, g, cx, cy.
  double values[4] = {};
  std::memcpy(values, cameraCal_.calibration, sizeof values);
  const auto [f, g, cx, cy] = values;
  const sCImageSensorConfig* matched = sensor_->ConfigGet(cameraCal_.configIndex);
  const sCImageSensorConfig* current = sensor_->ConfigGet(configuration_);
  if (matched == nullptr || current == nullptr || matched->width == 0 || f == 0.0 ||
      cameraCal_.width == 0) {
    return;  // no scale to move the centre by
  }
  const double s = f / matched->width * cameraCal_.width;
  auto binned = [](double value, uint8_t code) {
    return code == 1 ? value * 0.5 : code == 2 ? value * 0.25 : value;
  };
  derivedCal_[0] = g;
  derivedCal_[1] = binned((cx + s * matched->xOffset - s * current->xOffset) / s, current->binH);
  derivedCal_[2] = binned((cy + s * matched->yOffset - s * current->yOffset) / s, current->binV);
}

}  // namespace irisk

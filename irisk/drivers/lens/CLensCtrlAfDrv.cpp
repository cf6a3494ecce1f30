// The AF movement driver's life: construction with the step settings' defaults, the start that
// takes a step timer and loads the device's slewing settings, parking at the stop, gravity and
// frame times, and the debug commands.

#include "irisk/drivers/lens/CLensCtrlAfDrv.h"

#include <cstdio>
#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/services/motion_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Runs the focus actuator through a state machine: callers and the step timer post focus events,
// and the table picks the next state and the method to run. The timer's interrupt only signals a
// semaphore, while TimerExpired posts the event that moves the machine on. Start has to come
// before timed moves, since it obtains the step timer and resets the run's times, tags and queue.
// The slewing settings are shared by all of this: the constructor fills in defaults, Start
// replaces most of them with the device's values, and the debug commands edit them in place.
constexpr int kUpdates = 8;
constexpr int kEventRing = 8;
constexpr int kFsmDebugLevel = 10;

// These values last only until SettingsLoad runs with a focus device, which replaces every field.
// Without a device they stay in force.
constexpr sAfSlewSettings kInfinityDefaults = {.vcmSoftLandingStepSize = 6,
                                               .vcmSoftLandingLimit = 0,
                                               .vcmSoftLandingDelay = 25000,
                                               .vcmSoftLandingStepDelay = 3000,
                                               .buffer = 0,
                                               .slrSoftLandingStepSize = 1,
                                               .slrSoftLandingLimit = 80,
                                               .slrSoftLandingStepDelay = 2000,
                                               .stepControl = 0,
                                               .maxStep = 3,
                                               .rate = 1};
constexpr sAfSlewSettings kMacroDefaults = {.vcmSoftLandingStepSize = 6,
                                            .vcmSoftLandingLimit = 200,
                                            .vcmSoftLandingDelay = 5000,
                                            .vcmSoftLandingStepDelay = 1000,
                                            .buffer = 0,
                                            .slrSoftLandingStepSize = 1,
                                            .slrSoftLandingLimit = 200,
                                            .slrSoftLandingStepDelay = 1000,
                                            .stepControl = 0,
                                            .maxStep = 3,
                                            .rate = 1};

// Copies one direction's slewing values from the device into a settings group. vcmSoftLandingDelay
// is left alone because it comes from the device's settling time, which SettingsLoad stores
// separately. Rate and maxStep are narrowed to 8 bits, so 256 would become 0.
void SlewLoad(sAfSlewSettings& group, const CAutoFocusSoftwareSlewRateConfigGet& config) {
  group.vcmSoftLandingLimit = config.limit;
  group.vcmSoftLandingStepSize = config.stepSize;
  group.vcmSoftLandingStepDelay = config.stepDelay;
  group.slrSoftLandingLimit = config.slrLimit;
  group.slrSoftLandingStepSize = config.slrStepSize;
  group.slrSoftLandingStepDelay = config.slrStepDelay;
  group.stepControl = config.stepControl;
  group.rate = static_cast<uint8_t>(config.rate);
  group.maxStep = static_cast<uint8_t>(config.maxStep);
  group.buffer = config.buffer;
}

const char* const kHelp[] = {
    "    [0] [0] [0] [0]: Print help\n",
    "    [0] [511] [en] [-]: Enable/disable multi step debug\n",
    "    [0] [300] [stepsize] [stepdelay]: Set soft landing step size and delay for vcm moving to "
    "infinity\n",
    "    [0] [301] [stepsize] [stepdelay]: Set soft landing step size and delay for vcm moving to "
    "macro\n",
    "    [0] [302] [stepsize] [stepdelay]: Set soft landing step size and delay for slr moving to "
    "infinity\n",
    "    [0] [303] [stepsize] [stepdelay]: Set soft landing step size and delay for slr moving to "
    "macro\n",
    "    [0] [304] [stepControl] [-]: Set infinity stepControl\n",
    "    [0] [305] [stepControl] [-]: Set macro stepControl\n",
    "    [0] [306] [maxStep] [-]: Set infinity maxStep\n",
    "    [0] [307] [maxStep] [-]: Set macro maxStep\n",
    "    [0] [308] [rate]    [-]: Set infinity rate\n",
    "    [0] [309] [rate]    [-]: Set macro rate\n",
    "    [0] [310] [buffer]  [-]: Set infinity buffer\n",
    "    [0] [311] [buffer]  [-]: Set macro buffer\n",
    "    [0] [512] [en] [-]: Enable/disable extra frame delay for exposure/af window size\n",
    "                         combinations that do not finish by end of a frame\n",
    "    [0] [limit] [stepsize] [delay/stepdelay]: Set soft landing limit, step size, delay, step "
    "delay\n",
    "                                               Note: limit needs to be less than 255, delay "
    "and stepdelay are bit encoded\n",
    "                                                      delay=arg4[63:32] "
    "stepdelay=arg4[31:0]\n",
    "    [1] [-] [-] [-]: Print soft landing limit, size, step size, step delay\n",
};

}  // namespace

// The machine's table. Of a state's transitions for one event the first is taken; the entry
// action of FocusStandby2Inf runs on every entry, also from itself.
namespace {
using D = CLensCtrlAfDrv;
// A move from idle runs FSMFocusMovement2Next and enters FocusMovement; there FocusEvStep runs it
// again, FocusEvTimer runs FSMFocusMovementDone, and FocusEvDone leads back to idle. A further
// FocusEvMove during a movement runs no method. A park request during a movement only changes the
// state, so the next FocusEvTimer ends in FSMFocusMovement2ParkDone instead. In standby
// FocusEvMove stays in standby, and it takes FocusEvAwake to start moving.
constexpr vrm::sCFSMElem icFSMDefinitionFocus[] = {
    vrm::FSMBegin("FSMFocus"),
    vrm::FSMState(FocusIdle, "FocusIdle"),
    vrm::FSMTransition(FocusEvMove, FocusMovement, vrm::FSMMethod<&D::FSMFocusMovement2Next>),
    vrm::FSMTransition(FocusEvWake, FocusStandby2Inf),
    vrm::FSMTransition(FocusEvParkHere, FocusPark, vrm::FSMMethod<&D::FSMFocusMovement2ParkDone>),
    vrm::FSMTransition(FocusEvPark, FocusPark, vrm::FSMMethod<&D::FSMFocusMovement2Next>),
    vrm::FSMState(FocusMovement, "FocusMovement"),
    vrm::FSMTransition(FocusEvMove, FocusMovement),
    vrm::FSMTransition(FocusEvTimer, FocusMovement, vrm::FSMMethod<&D::FSMFocusMovementDone>),
    vrm::FSMTransition(FocusEvStep, FocusMovement, vrm::FSMMethod<&D::FSMFocusMovement2Next>),
    vrm::FSMTransition(FocusEvPark, FocusPark),
    vrm::FSMTransition(FocusEvParkHere, FocusPark),
    vrm::FSMTransition(FocusEvDone, FocusIdle),
    vrm::FSMState(FocusPark, "FocusPark"),
    vrm::FSMTransition(FocusEvStep, FocusPark, vrm::FSMMethod<&D::FSMFocusMovement2Next>),
    vrm::FSMTransition(FocusEvTimer, FocusPark, vrm::FSMMethod<&D::FSMFocusMovement2ParkDone>),
    vrm::FSMTransition(FocusEvPark, FocusPark),
    vrm::FSMTransition(FocusEvDone, FocusIdle),
    vrm::FSMState(FocusStandby2Inf, "FocusStandby2Inf", vrm::FSMMethod<&D::FSMFocusStandby2Inf>),
    vrm::FSMTransition(FocusEvTimer, FocusStandby2Inf),
    vrm::FSMTransition(FocusEvParkHere, FocusPark),
    vrm::FSMTransition(FocusEvMove, FocusStandby2Inf),
    vrm::FSMTransition(FocusEvAwake, FocusMovement, vrm::FSMMethod<&D::FSMFocusMovement2Next>),
    vrm::FSMEnd(),
};
}  // namespace

// The focus device is copied from lensCtrlDrv here and nowhere else in these methods, so that
// driver must have its device set before this object is built. A null lensCtrlDrv is accepted and
// leaves the object without a device.
CLensCtrlAfDrv::CLensCtrlAfDrv(const char* name, vrm::CObject* parent, uint32_t channel,
                               CLensCtrlDrv* lensCtrlDrv, vrm::Semaphore afSemaphore)
    : vrm::CObject(name, parent),
      channel(channel),
      lensCtrlDrv(lensCtrlDrv),
      focusDevice(lensCtrlDrv != nullptr ? lensCtrlDrv->focusDevice : nullptr),
      afSemaphore(afSemaphore) {
  std::snprintf(fsmName, sizeof fsmName, "%sFSMFocus", Name());
  // Without the state machine service fsm stays null; State then reports FocusIdle and Post drops
  // its events.
  if (vrm::CFSM::instance != nullptr) {
    fsm = vrm::CFSM::instance->Create(icFSMDefinitionFocus, fsmName, this, FocusIdle, kEventRing,
                                      kFsmDebugLevel);
  }
  // The pool and the list of delayed updates are both sized by kUpdates, so change them together.
  updatePool =
      new vrm::CPool(kUpdates, sizeof(sLCTimeSensitiveUpdate), alignof(sLCTimeSensitiveUpdate));
  delayedList = new vrm::CFifo(kUpdates);
  settings = new sAfStepSettings{};
  settings->infinitySettings = kInfinityDefaults;
  settings->macroSettings = kMacroDefaults;
  settings->extraFrame = 1;
}

// The order matters: DelayedListDrop hands queued entries back to the pool, so it has to run while
// both the list and the pool still exist. The timer is stopped before it is returned, and the
// metadata buffer's reference is released last.
CLensCtrlAfDrv::~CLensCtrlAfDrv() {
  delete settings;
  settings = nullptr;
  DelayedListDrop("~CLensCtrlAfDrv");
  delete delayedList;
  delete updatePool;
  if (fsm != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(fsm);
  }
  StepTimerGiveBack();
  Drop();
}

// An object without a state machine reads as idle, so PrepareToStop and Stop see no running move
// to finish.
uint32_t CLensCtrlAfDrv::State() const {
  return fsm != nullptr ? static_cast<uint32_t>(vrm::CFSM::Get(fsm)) : FocusIdle;
}

void CLensCtrlAfDrv::Post(eFocusEvent event) {
  if (fsm != nullptr) {
    vrm::CFSM::PostCallback(fsm, event);
  }
}

void CLensCtrlAfDrv::TimerExpired() { Post(FocusEvTimer); }

// Runs as the timer's callback with the driver passed as the untyped self pointer. It touches
// nothing but the semaphore and leaves the state machine alone; the machine hears of the expiry
// through TimerExpired.
void CLensCtrlAfDrv::TimerISRCallBack(uint64_t, void* self) {
  vrm::os::SemaphoreSignal(static_cast<CLensCtrlAfDrv*>(self)->afSemaphore);
}

// Without a lens driver the mode reads as off, which MotionDataProcess treats as not closed loop.
uint32_t CLensCtrlAfDrv::ApsRunMode() const {
  return lensCtrlDrv != nullptr ? lensCtrlDrv->ApsModeGet() : kApsModeOff;
}

bool CLensCtrlAfDrv::DeviceInStandby() const {
  return focusDevice != nullptr && focusDevice->PowerStateGet() == CDeviceDriver::kPowerStandby;
}

// Takes a reference of its own on the buffer, so that metaData, which points into the buffer's
// data, stays valid until Drop or the next Adopt. The buffer must not be null.
void CLensCtrlAfDrv::Adopt(vrm::CBuffer* buffer) {
  if (metaBuffer != nullptr) {
    metaBuffer->Release();
  }
  metaBuffer = buffer;
  metaBuffer->Retain();
  metaData = buffer->Data<sMetaData>();
}

void CLensCtrlAfDrv::Drop() {
  // Cleared together with the reference, as the pointer leads into the buffer being released.
  metaData = nullptr;
  if (metaBuffer != nullptr) {
    metaBuffer->Release();
    metaBuffer = nullptr;
  }
}

// Empties the queue of delayed updates without carrying them out, logging each target. The
// operation argument only names the caller in the log.
void CLensCtrlAfDrv::DelayedListDrop(const char* operation) {
  if (delayedList == nullptr) {
    return;
  }
  void* entry = nullptr;
  while (delayedList->Get(&entry) == 0) {
    auto* update = static_cast<sLCTimeSensitiveUpdate*>(entry);
    // The target is read for the log before the entry goes back to the pool, after which it may be
    // reused.
    VRM_WARNING("%s: %s: Drop residule AF queue entry tgt %u", Name(), operation,
                unsigned{update->request.targetPosition});
    updatePool->Return(update);
  }
}

void CLensCtrlAfDrv::StepTimerStop() {
  if (stepTimer != nullptr) {
    stepTimer->Stop();
  }
}

// Does nothing when no timer is held, so it can be called repeatedly. The timer is stopped first
// so that it is not handed back while running, and the pointer is cleared even when there is no
// configurator to take it.
void CLensCtrlAfDrv::StepTimerGiveBack() {
  if (stepTimer == nullptr) {
    return;
  }
  stepTimer->Stop();
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->ISPTimerReturn(stepTimer);
  }
  stepTimer = nullptr;
}

// Gets a step timer only if there is a focus device and none is held yet. Stop does not give the
// timer back, so a Start after a Stop goes on with the same one. A missing timer makes the result
// 1, but the rest of the reset is still carried out; without a device no timer is needed and the
// result is 0.
int CLensCtrlAfDrv::Start() {
  int result = 0;
  if (focusDevice != nullptr && stepTimer == nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      stepTimer = configurator->ISPTimerGet();
    }
    if (stepTimer == nullptr) {
      vrm::CLogger::Print("%s: %s: Could not get AF step timer\n", Name(), "Start");
      result = 1;
    }
  }
  // Both tags are cleared together, so nothing from the previous run counts as requested or
  // applied.
  appliedTag = requestedTag = kNoTag;
  Drop();
  FocusRunTimeInit();
  return result;
}

// Reads the device's values for both directions; the flag passed to the device is true for
// infinity and false for macro. Since Start comes here through FocusRunTimeInit, slewing values
// set by debug command are lost at the next Start when a device is present, while multiStepDebug
// and extraFrame are kept.
void CLensCtrlAfDrv::SettingsLoad() {
  if (focusDevice == nullptr) {
    return;
  }
  const uint32_t settling = focusDevice->SettlingTimeGet();
  settings->infinitySettings.vcmSoftLandingDelay = settling;
  settings->macroSettings.vcmSoftLandingDelay = settling;
  CAutoFocusSoftwareSlewRateConfigGet config{};
  focusDevice->SoftwareSlewRateControlConfigGet(&config, true);
  SlewLoad(settings->infinitySettings, config);
  // Emptied again so that no infinity value carries over into the macro group if the device leaves
  // a field unset.
  config = {};
  focusDevice->SoftwareSlewRateControlConfigGet(&config, false);
  SlewLoad(settings->macroSettings, config);
}

void CLensCtrlAfDrv::FocusRunTimeInit() {
  // Undoes the blocking mode that PrepareToStop switches on, so that steps wait on the timer
  // again.
  settings->synchronous = 0;
  SettingsLoad();
  DelayedListDrop("FocusRunTimeInit");
  sofTime = vblankTime = lastMetaUpdateTime = lastMoveStart = 0;
  framePeriodUs = 0;
  // Both times start from the present time code, not from zero, so the first frame period is
  // measured from this call and not from the time code's origin.
  sofTime = vblankTime = IspTimeCodeGet();
}

// Brings a running move to its end and then starts a move to position 0. It does nothing without a
// focus device.
int CLensCtrlAfDrv::PrepareToStop() {
  if (focusDevice == nullptr) {
    return 0;
  }
  // Saved before anything moves, since the parking move below changes the current position.
  settings->restorePosition = focusDevice->CurrentPositionGet();
  if (State() != FocusIdle) {
    // The running move finishes at once, its remaining steps waiting with blocking delays.
    StepTimerStop();
    settings->synchronous = 1;
    // Stands in for the expiry of the timer just stopped, which would otherwise never arrive and
    // leave the machine waiting. The synchronous flag has to be set first, because the steps that
    // follow from this event depend on it.
    Post(FocusEvTimer);
  }
  StartMoveToPosition(0, true);
  return 0;
}

// Parks only if a move or standby is still in progress; an idle lens is left where it is. A
// machine still in FocusPark is reported with result 1, yet the driver is marked as stopped and
// its metadata released all the same.
int CLensCtrlAfDrv::Stop() {
  int result = 0;
  if (State() == FocusPark) {
    VRM_ERROR("%s: %s: Unexpected focus still parking", Name(), "Stop");
    result = 1;
  } else if (State() != FocusIdle) {
    PrepareToStop();
  }
  started = 0;
  Drop();
  return result;
}

// Passes the gravity along the z axis to the focus device, ignoring samples that are missing or
// not of the converted kind. The second argument is true only while the machine is idle and the
// mode is none of the four closed-loop ones.
void CLensCtrlAfDrv::MotionDataProcess(const sMotionDataMeta* sample) {
  if (sample == nullptr || sample->kind != kMotionSampleConverted || focusDevice == nullptr ||
      fsm == nullptr) {
    return;
  }
  const uint32_t mode = ApsRunMode();
  const bool closedLoop = mode == kApsModeClosedLoop || mode == kApsModeDistance ||
                          mode == kApsModeGcol || mode == kApsModeVelocityLimited;
  focusDevice->UpdateZGravity(sample->gravity.z, State() == FocusIdle && !closedLoop);
}

int CLensCtrlAfDrv::FocusGravityZOverride(uint8_t enable, int16_t value) {
  if (focusDevice == nullptr) {
    return 1;
  }
  // A nonzero result from the device is returned as it is, and the gravity is then not updated.
  const int result = focusDevice->FocusGravityZOverride(enable != 0, value);
  if (result != 0) {
    return result;
  }
  return focusDevice->UpdateZGravity(static_cast<float>(value), State() == FocusIdle);
}

// Called at both edges of the blanking: its start only records the time, and its end closes one
// frame and opens the next. The frame period therefore runs from one end of blanking to the next.
void CLensCtrlAfDrv::VBlankProcessingSet(bool blank, uint64_t time) {
  vblank = blank ? 1 : 0;
  if (blank) {
    vblankTime = time;
    return;
  }
  // Has to be computed before sofTime is overwritten, as it needs the previous frame's start. Only
  // the low 32 bits of the difference are converted.
  framePeriodUs = ClockToMicroSecondConvert(static_cast<uint32_t>(time - sofTime));
  sofTime = time;
}

// --- Debug --------------------------------------------------------------------------------

void CLensCtrlAfDrv::HelpPrint() const {
  InfoPrint("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFnHelpPrint");
  for (const char* line : kHelp) {
    InfoPrint(line);
  }
}

void CLensCtrlAfDrv::Info() const {
  vrm::CObject::Info();
  HelpPrint();
}

// Param 1 prints four of the infinity settings, param 0 passes the remaining arguments to
// SettingsCommand, and anything else prints the help and returns 1.
uint64_t CLensCtrlAfDrv::SpecialFn(uint64_t param, uint64_t arg1, uint64_t arg2, uint64_t arg3) {
  if (param == 1) {
    const sAfSlewSettings& s = settings->infinitySettings;
    InfoPrint("%s: %s: Multi Step control\n", Name(), "SpecialFn");
    InfoPrint("%s: infinitySettings vcmSoftLandingStepSize  %u\n", Name(),
              unsigned{s.vcmSoftLandingStepSize});
    InfoPrint("%s: infinitySettings vcmSoftLandingLimit     %u\n", Name(),
              unsigned{s.vcmSoftLandingLimit});
    InfoPrint("%s: infinitySettings vcmSoftLandingDelay     %u\n", Name(),
              unsigned{s.vcmSoftLandingDelay});
    InfoPrint("%s: infinitySettings vcmSoftLandingStepDelay %u\n", Name(),
              unsigned{s.vcmSoftLandingStepDelay});
    return 0;
  }
  if (param != 0) {
    InfoPrint("%s: %s: Unsupported args %#lx %#lx %#lx %#lx\n", Name(), "SpecialFn",
              static_cast<unsigned long>(param), static_cast<unsigned long>(arg1),
              static_cast<unsigned long>(arg2), static_cast<unsigned long>(arg3));
    HelpPrint();
    return 1;
  }
  return SettingsCommand(arg1, arg2, arg3);
}

// Arg1 serves two purposes: up to 255 it is itself a soft landing limit for the infinity group,
// and above that it is a command number. In the pairs from 300 to 311 the even number addresses
// infinity and the odd one macro. An unknown number prints the help but still returns 0.
uint64_t CLensCtrlAfDrv::SettingsCommand(uint64_t arg1, uint64_t arg2, uint64_t arg3) {
  sAfSlewSettings& inf = settings->infinitySettings;
  sAfSlewSettings& mac = settings->macroSettings;
  // These casts keep the low bits without a range check: 65537 becomes 1 as a 16-bit step size,
  // and 256 becomes 0 as an 8-bit rate.
  const auto u16 = [](uint64_t v) { return static_cast<uint16_t>(v); };
  const auto u32 = [](uint64_t v) { return static_cast<uint32_t>(v); };
  const auto u8 = [](uint64_t v) { return static_cast<uint8_t>(v); };
  if (arg1 <= 255) {
    if (arg1 == 0 && arg2 == 0 && arg3 == 0) {
      HelpPrint();
    }
    inf.vcmSoftLandingLimit = u16(arg1);
    inf.vcmSoftLandingStepSize = u16(arg2);
    // Arg3 carries two times, the delay in the upper half and the step delay in the lower:
    // 0x00001388000003E8 gives a delay of 5000 and a step delay of 1000.
    inf.vcmSoftLandingDelay = u32(arg3 >> 32);
    inf.vcmSoftLandingStepDelay = u32(arg3);
    return 0;
  }
  switch (arg1) {
    case 300:
    case 301: {
      // A reference, so the assignments below change the shared settings and not a copy.
      sAfSlewSettings& g = arg1 == 300 ? inf : mac;
      g.vcmSoftLandingStepSize = u16(arg2);
      g.vcmSoftLandingStepDelay = u32(arg3);
      break;
    }
    case 302:
    case 303: {
      sAfSlewSettings& g = arg1 == 302 ? inf : mac;
      g.slrSoftLandingStepSize = u16(arg2);
      g.slrSoftLandingStepDelay = u32(arg3);
      break;
    }
    case 304:
    case 305:
      (arg1 == 304 ? inf : mac).stepControl = arg2 != 0 ? 1 : 0;
      break;
    case 306:
    case 307:
      (arg1 == 306 ? inf : mac).maxStep = u8(arg2);
      break;
    case 308:
    case 309:
      (arg1 == 308 ? inf : mac).rate = u8(arg2);
      break;
    case 310:
    case 311:
      (arg1 == 310 ? inf : mac).buffer = u32(arg2);
      break;
    case 511:
      settings->multiStepDebug = u8(arg2);
      InfoPrint("%s: %s: Mult step control debug enabled\n", Name(), "SpecialFn");
      break;
    case 512:
      settings->extraFrame = u8(arg2);
      break;
    default:
      InfoPrint("%s: %s: Unsupported param %#lx arg1 %@lx\n", Name(), "SpecialFn", 0ul,
                static_cast<unsigned long>(arg1));
      HelpPrint();
      break;
  }
  return 0;
}

}  // namespace irisk

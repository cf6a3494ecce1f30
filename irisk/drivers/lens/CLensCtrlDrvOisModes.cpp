// The stabilisation loop's set-up and life cycle: its initialisation from the module's calibration,
// the controller's choice, the run modes with the temporary switch to a still mode, start and stop,
// and the state machine of the actuator's own inner position loop.
//
// The inner loop is enabled open, settles there, and only then is closed; while it settles the
// driver's controllers do not step.

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/drivers/lens/control/DegradedOISMode.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/services/CLensService.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTimerPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMState;
using vrm::FSMTransition;

// The actions take the machine's context, the driver, as their argument too.
template <int (CLensCtrlDrv::*kMethod)(void*)>
int OisAction(void* context) {
  // The table can store plain function pointers only, so the template turns a member function into
  // one with the driver passed as the context. The method's result goes back to the state machine
  // unchanged, and the actions below return 0 on success and -1 on a device failure.
  return (static_cast<CLensCtrlDrv*>(context)->*kMethod)(context);
}

// Each FSMState opens a block, and the transitions after it belong to that state, so their order
// matters. The On or Off in the stopped states remembers whether the inner loop is wanted, and
// Stop returns to the matching one. The normal path is StoppedOn, Start to Settling with the
// enable, Settled to Closed with the close, and Stop back to StoppedOn, from where the next Start
// settles afresh. StoppedOn and Open list Settled without a change of state, so an answer that
// arrives after Stop or Off does not close the loop.
constexpr vrm::sCFSMElem m_oisInnerLoopFSMDefinition[] = {
    FSMBegin("OisInnerLoop"),
    FSMState(OisLoopStoppedOff, "StoppedOff"),
    FSMTransition(OisLoopEvStart, "Start", OisLoopOpen, "Open"),
    FSMTransition(OisLoopEvOn, "On", OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvOff, "Off", OisLoopStoppedOff, "StoppedOff"),
    FSMState(OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvStart, "Start", OisLoopSettling, "Settling",
                  OisAction<&CLensCtrlDrv::OisInnerLoopEnable>),
    FSMTransition(OisLoopEvOn, "On", OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvSettled, "Settled", OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvOff, "Off", OisLoopStoppedOff, "StoppedOff"),
    FSMState(OisLoopOpen, "Open"),
    FSMTransition(OisLoopEvStop, "Stop", OisLoopStoppedOff, "StoppedOff"),
    FSMTransition(OisLoopEvOn, "On", OisLoopSettling, "Settling",
                  OisAction<&CLensCtrlDrv::OisInnerLoopEnable>),
    FSMTransition(OisLoopEvSettled, "Settled", OisLoopOpen, "Open"),
    FSMTransition(OisLoopEvOff, "Off", OisLoopOpen, "Open"),
    FSMState(OisLoopSettling, "Settling"),
    FSMTransition(OisLoopEvStop, "Stop", OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvOn, "On", OisLoopSettling, "Settling"),
    FSMTransition(OisLoopEvSettled, "Settled", OisLoopClosed, "Closed",
                  OisAction<&CLensCtrlDrv::OisInnerLoopClose>),
    FSMTransition(OisLoopEvOff, "Off", OisLoopOpen, "Open",
                  OisAction<&CLensCtrlDrv::OisInnerLoopDisable>),
    FSMState(OisLoopClosed, "Closed"),
    FSMTransition(OisLoopEvStop, "Stop", OisLoopStoppedOn, "StoppedOn"),
    FSMTransition(OisLoopEvOn, "On", OisLoopClosed, "Closed"),
    FSMTransition(OisLoopEvOff, "Off", OisLoopOpen, "Open",
                  OisAction<&CLensCtrlDrv::OisInnerLoopDisable>),
    FSMEnd(),
};

constexpr uint64_t kInnerLoopEventRing = 8;
constexpr int kInnerLoopLogLevel = 10;
constexpr int kInfoLevel = 50;
constexpr uint16_t kSettleQueryPeriod = 20;  // ticks between questions to the chip
// The bound is inclusive: version 28 is accepted and 29 is refused.
constexpr uint32_t kLastControllerVersion = 28;
constexpr int kSettleAlarmTicks = 50;           // 50 ms
constexpr int32_t kActivePreviewLimit = 12800;  // 50 µm

// The adaptive-bandwidth filter of the video modes, the same on each axis.
constexpr ABWC_AxisParameters kVideoAxis{.angleThreshold = 0.0261799f,  // 1.5 degrees
                                         .gain = 1.5f,
                                         .minBandwidth = 0.6f,
                                         .maxBandwidth = 15.0f};

// The module's OIS calibration, or a zeroed record when the sensor has none to give.
sOisCalData CalibrationOf(CImageSensor* sensor) {
  sOisCalData data{};
  if (sensor != nullptr) {
    // The result of the read is ignored. A sensor that writes nothing leaves the zeros in place,
    // and then both flag bits tested in OisInitParameter read as clear.
    static_cast<void>(sensor->OisCalDataGet(&data));
  }
  return data;
}

}  // namespace

// Passes the calibration to the device and the model, seeds the gravity offset from the lens
// position, and creates the helpers. The timer, the degraded-mode object and the state machine are
// each created only when absent, so a second call reuses them while still loading the calibration
// again.
void CLensCtrlDrv::OisInit() {
  if (oisDevice == nullptr) {
    vrm::CLogger::Print("ch %d OIS not available !!!!\n", static_cast<int>(channel));
    return;
  }
  const sOisCalData calibration = CalibrationOf(imageSensor);
  // The refusal is remembered, because OisModeRunnable consults it on each later mode request.
  oisCalibrationRefused = oisDevice->OisCalibrationDataSet(&calibration) != 0 ? 1 : 0;
  if (oisCalibrationRefused != 0) {
    VRM_ERROR("%s: stabilisation calibration refused: OIS stays off\n", Name());
  }
  if (oisModel != nullptr) {
    oisModel->SetCalibrationData(&calibration);
  }
  // The test is for equality, so a debug level above 50 prints none of this.
  if (debugLevel == kInfoLevel) {
    if (oisModel != nullptr) {
      oisModel->Info();
    }
    oisDevice->Info();
  }
  int x = 0;
  int y = 0;
  // A refused calibration gives a position without meaning, so it is not read and the gravity
  // offset starts from 0, 0.
  if (oisCalibrationRefused == 0) {
    oisDevice->OisGetPosition(&x, &y, true);
  }
  oisGravityOffsetEstimate[0] = oisGravityOffset[0] = x;
  oisGravityOffsetEstimate[1] = oisGravityOffset[1] = y;
  if (oisSettleAlarm == 0 && vrm::CTimerPool::instance != nullptr) {
    oisSettleAlarm = vrm::CTimerPool::instance->Acquire();
  }
  if (oisDegraded == nullptr) {
    oisDegraded = new DegradedOISMode("DegradedOISMode", this);
  }
  // Without this machine OisInnerLoopPost drops its events, so devices that report no inner loop
  // can share the start, stop and mode code.
  if (oisDevice->InnerLoopFlagGet() != 0 && vrm::CFSM::instance != nullptr &&
      oisInnerLoopFsm == nullptr) {
    // The machine begins in StoppedOn, so the first Start leads to Settling even if no On event
    // came before it.
    oisInnerLoopFsm =
        vrm::CFSM::instance->Create(m_oisInnerLoopFSMDefinition, this, OisLoopStoppedOn,
                                    kInnerLoopEventRing, kInnerLoopLogLevel);
  }
}

// Puts the run-time state back to its defaults: modes off, targets, offsets and filter histories
// zero, references at identity. The two modes are set before the device check, so they are off
// even on a channel without a stabiliser.
void CLensCtrlDrv::OisInitParameter() {
  oisBoostMode = OisBoostOff;
  oisMode = OisModeOff;
  if (oisDevice == nullptr) {
    vrm::CLogger::Print("ch %d OIS not available !!!!\n", static_cast<int>(channel));
    return;
  }
  const sOisCalData calibration = CalibrationOf(imageSensor);
  // The two bits are independent: flags of 0x40 turn on detection alone, 0xC0 turns on detection
  // and the buffer.
  oisEsDetection = (calibration.oisFlags & 0x40) != 0;
  oisEsBufferEnable = (calibration.oisFlags & 0x80) != 0;
  oisEsBuffer = {};

  sInnerLoopParams x{};
  sInnerLoopParams y{};
  if (oisModel != nullptr) {
    oisModel->QueryInnerLoopParam(&x, &y);
  }
  // Both axes must have the inner loop enabled. With one axis alone neither the parameters nor the
  // controller version are applied, and the model keeps the controller it had.
  if (x.enable != 0 && y.enable != 0) {
    oisDevice->OisInnerLoopParamSet(&x, &y);
    // The inner loop is in use, so the controller is the one meant for it.
    const auto version = static_cast<uint32_t>(calibration.oisControllerVersionIL);
    if (version > kLastControllerVersion) {
      VRM_ERROR_AT(debugLevel, "%s: ver %d out of range\n", "OisSelectController",
                   static_cast<int>(version));
    } else {
      OisSelectController(version);
    }
  }

  float neutralX = 0.0f;
  float neutralY = 0.0f;
  oisDevice->GetNeutralOisPosition(&neutralX, &neutralY);
  // The neutral position is shared through the lens service. When no service exists it is dropped
  // and the set-up goes on.
  if (CLensService* service = CLensService::instance) {
    service->neutralPosition[0] = neutralX;
    service->neutralPosition[1] = neutralY;
  }

  for (int axis = 0; axis < 2; ++axis) {
    oisRequestedTarget[axis] = 0;
    oisPosition[axis] = 0;
    oisOutputDisturbance[axis] = 0;
    oisInputDisturbance[axis] = 0;
    oisGravityOffset[axis] = 0;
    oisGravityOffsetEstimate[axis] = 0;
    oisPreviewTarget[axis] = 0;
    oisPreviewOffset[axis] = 0;
    oisErrorSums[axis] = 0;
    oisTarget[axis] = 0;
    // The estimator's past inputs and outputs must be cleared together, since its next output is
    // computed from both and a leftover in either would show up as a false gravity offset.
    for (double& v : oisEstimatorInputs[axis]) {
      v = 0.0;
    }
    for (double& v : oisEstimatorOutputs[axis]) {
      v = 0.0;
    }
  }
  oisHostPosition = 0;
  oisControlSteps = 0;
  oisSafeState = 0;
  oisRecentreRequest = 0;
  oisModeSwitchSettle = 0;
  oisStatusSecond = 0;
  oisAlignment = {};
  oisAlignmentEnable = 0;
  oisLastMotionTime = 0;
  oisLastMotionStamp = 0;
  oisMotionLost = 0;
  oisResumePreview = 0;
  OisStatisticsRestart();

  // The workers are allocated once and kept, but their parameters are set again on each call.
  if (oisBandwidthWorkers == nullptr) {
    oisBandwidthWorkers = new ABWC_WorkerStruct{};
  }
  const ABWC_Worker_Parameters video{{kVideoAxis, kVideoAxis, kVideoAxis}};
  static_cast<void>(initAdaptiveBandwidthControllerWorkers(oisBandwidthWorkers, &video));

  oisStillReference = kQuaternionIdentity;
  oisDegradedReference = kQuaternionIdentity;
  oisDegradedPrevious = kQuaternionIdentity;
  oisVideoState = kQuaternionIdentity;
  oisExtendedStroke = 1;
  oisActivePreviewLimit = kActivePreviewLimit;

  if (oisModel != nullptr) {
    oisModel->ResetEsDetection();
  }
  // A firstInside of -1 means that the axis is not inside its window; 0 would be a valid sample
  // index.
  for (sOisSettlingAxis& axis : oisSettling) {
    axis = {.settleTime = 15, .firstInside = -1, .low = 0, .high = 0, .step = 0, .final = 0};
  }
  oisSettlingSamples = 0;
  oisSettlingEnable = 0;
  oisSettlingDone = 0;
}

// Changes the model's controller only when the version differs from the selected one. Asking again
// for the running version therefore does not reset it and lose its state.
void CLensCtrlDrv::OisSelectController(uint32_t version) {
  if (version > kLastControllerVersion) {
    VRM_ERROR_AT(debugLevel, "%s: ver %d out of range\n", "OisSelectController",
                 static_cast<int>(version));
    return;
  }
  if (oisModel == nullptr) {
    vrm::CLogger::Print("%s: Model not avaliable\n", "OisSelectController");
    return;
  }
  const auto wanted = static_cast<eOpticalImageStabilizatioController>(version);
  if (oisModel->SelectedControllerVer() != wanted) {
    oisModel->SelectController(wanted);
    oisModel->ResetController();
  }
}

// Returns -1 only for a mode that the refused calibration rules out. A return of 0 can also mean
// that the mode was deferred, replaced by manual or already active, so the caller cannot take it
// as proof that the mode now runs.
int CLensCtrlDrv::OisModeSet(eLCOpticalImageStabilizationMode mode) {
  if (!OisModeRunnable(mode)) {
    return -1;
  }
  // While the focus loop holds the stabiliser centred, the mode waits for the hold to end.
  if (apsOisHeld != 0) {
    apsSavedOisMode = mode;
    return 0;
  }
  // In the safe state each request becomes manual. A request for video, for example, ends with
  // oisMode manual, the inner loop off and the bias off.
  const eLCOpticalImageStabilizationMode m = oisSafeState != 0 ? OisModeManual : mode;
  // This stands before the check for an unchanged mode, so repeating the centre mode sends the
  // centring command again.
  if (m == OisModeCentre) {
    const sLCCmdOisPositionSet centre{};
    OisPositionSet(&centre);
  }
  if (m == oisMode) {
    return 0;
  }
  if (oisModel != nullptr) {
    oisModel->SetMode(m);
    oisModel->ResetEsDetection();
  }
  // The safe state is tested as well as the mode, because there m is manual, and the other branch
  // would switch the bias on.
  if (oisSafeState != 0 || m == OisModeOff) {
    OisInnerLoopPost(OisLoopEvOff);
    if (oisDevice != nullptr) {
      oisDevice->SetOISBias(false);
    }
  } else {
    // Manual needs the bias but not the inner loop. The remaining modes post nothing here; their
    // On event comes from OisStart or OisInnerLoopSet.
    if (m == OisModeManual) {
      OisInnerLoopPost(OisLoopEvOff);
    }
    if (oisDevice != nullptr) {
      oisDevice->SetOISBias(true);
    }
  }
  oisMode = m;
  return 0;
}

// Every mode but off and the host's raw drive closes a loop on the device's position, which a
// refused calibration leaves without meaning: such a loop would drive the lens into its stops.
bool CLensCtrlDrv::OisModeRunnable(uint32_t mode) const {
  if (oisCalibrationRefused == 0 || mode == OisModeOff || mode == OisModeManual) {
    return true;
  }
  VRM_ERROR("%s: OIS mode %u refused: the stabilisation calibration was refused\n", Name(), mode);
  return false;
}

// Saves the running mode and enters a still mode for a while. It writes oisMode directly instead
// of going through OisModeSet, so neither the inner loop nor the bias is touched.
void CLensCtrlDrv::OisModeSwitchEnter(uint32_t mode) {
  if (!OisModeRunnable(mode)) {
    return;
  }
  // Cleared before the same-mode check, so a pending exit is cancelled even when the requested
  // still mode is already running.
  oisModeSwitchExitPending = 0;
  if (mode == oisMode) {
    VRM_WARNING_AT(debugLevel, "%s: %s: Mode switch to same mode", Name(), "OisModeSwitchEnter");
    return;
  }
  oisSavedMode = oisMode;
  // For other modes the switch is armed and the current mode saved, but oisMode stays as it is.
  if (mode == OisModeStill || mode == OisModeStillDegraded) {
    oisMode = static_cast<eLCOpticalImageStabilizationMode>(mode);
  }
  oisHostPosition = 0;
  apsSavedOisFlag = 0;
  oisModeSwitchArmed = 1;
  if (oisModel != nullptr) {
    oisModel->ResetEsDetection();
  }
  if (oisSavedMode == OisModeGravityFollow) {
    oisModeSwitchSettle = 1;
  }
  OisSettleAlarmStart();
}

void CLensCtrlDrv::OisModeSwitchExit() {
  // The mode being left must be read before it is overwritten, since the settle and resume
  // decisions below depend on it.
  const eLCOpticalImageStabilizationMode left = oisMode;
  oisMode = oisSavedMode;
  if ((oisSavedMode == OisModeManual || oisSavedMode == OisModeOff) && oisDevice != nullptr) {
    oisDevice->OisStandby();
  }
  oisModeSwitchExitPending = 0;
  oisModeSwitchArmed = 0;
  if (oisModel != nullptr) {
    oisModel->ResetEsDetection();
  }
  if (left == OisModeStill) {
    oisModeSwitchSettle = 1;
  }
  // Set for a return from either still mode to the active preview; OisPreviewTarget uses it once
  // to carry the lens position over. Active preview to still and back gives true, video to still
  // and back gives false.
  oisResumePreview = (left == OisModeStill || left == OisModeStillDegraded) &&
                     oisSavedMode == OisModeActivePreview;
  OisSettleAlarmStart();
}

// One shot: when it fires the lens controller clears the settle status.
void CLensCtrlDrv::OisSettleAlarmStart() {
  if (oisSettleAlarm != 0) {
    vrm::os::TimerStart(oisSettleAlarm, kSettleAlarmTicks, 0, semaphores.modeSwitchSettle);
  }
}

void CLensCtrlDrv::OisStart(bool) {
  if (oisDevice == nullptr) {
    return;
  }
  // From StoppedOff, On followed by Start leads through StoppedOn to Settling. In the safe state
  // On is left out, so the same Start leads to Open.
  if (oisSafeState == 0) {
    OisInnerLoopPost(OisLoopEvOn);
  }
  for (int axis = 0; axis < 2; ++axis) {
    oisOutputDisturbance[axis] = 0;
    oisInputDisturbance[axis] = 0;
  }
  // Manual and off run without a started loop, so the machine stays in its stopped state.
  if (oisMode != OisModeManual && oisMode != OisModeOff) {
    OisInnerLoopPost(OisLoopEvStart);
  }
}

// Stop keeps the machine's On or Off choice for the next start, while the controller's state is
// reset so that old history does not drive the lens then.
void CLensCtrlDrv::OisStop() {
  if (oisDevice == nullptr) {
    return;
  }
  OisInnerLoopPost(OisLoopEvStop);
  if (oisModel != nullptr) {
    oisModel->ResetController();
  }
  if (safeModeCount != 0) {
    oisSafeState = 0;
  }
}

// Switching off is accepted at any time, but switching on is ignored in the safe state.
void CLensCtrlDrv::OisInnerLoopSet(bool on) {
  if (!on) {
    OisInnerLoopPost(OisLoopEvOff);
  } else if (oisSafeState == 0) {
    OisInnerLoopPost(OisLoopEvOn);
  }
}

void CLensCtrlDrv::OisInnerLoopPost(eOisInnerLoopEvent event) {
  if (oisInnerLoopFsm != nullptr) {
    vrm::CFSM::PostCallback(oisInnerLoopFsm, event);
  }
}

void CLensCtrlDrv::OisInnerLoopCheckSettle() {
  if (oisDevice == nullptr || oisInnerLoopFsm == nullptr ||
      InnerLoopState(oisInnerLoopFsm) != OisLoopSettling) {
    return;
  }
  // The chip is asked at ticks 0, 20, 40 and so on, not on each call. A negative answer falls
  // through to the increment, which keeps the count moving past the multiple of 20.
  if (oisInnerLoopTicks % kSettleQueryPeriod == 0 &&
      oisDevice->OisInnerLoopSettled(oisInnerLoopTicks) != 0) {
    OisInnerLoopPost(OisLoopEvSettled);
    oisInnerLoopTicks = 0;
    return;
  }
  ++oisInnerLoopTicks;
}

int CLensCtrlDrv::OisInnerLoopEnable(void*) {
  if (oisDevice == nullptr) {
    return 0;
  }
  // A mismatch between controller and loop is only logged here, and the enable goes ahead.
  if (oisModel != nullptr && !oisModel->QueryUseWithInnerLoop()) {
    vrm::CLogger::Print("%s: invalid CLOSE Loop controller %d\n", "OisInnerLoopEnable",
                        static_cast<int>(oisModel->SelectedControllerVer()));
  }
  if (oisDevice->OisInnerLoopEnable(true) != 0) {
    vrm::CLogger::Print("%s: ENABLE failed\n", "OisInnerLoopEnable");
    return -1;
  }
  // Restarted only after a successful enable, so the first settle question of the new run falls on
  // tick 0.
  oisInnerLoopTicks = 0;
  return 0;
}

// Undoes the two steps in reverse order: the loop is opened first and then disabled. If the
// opening fails the disable is not attempted, and the two messages tell which step failed.
int CLensCtrlDrv::OisInnerLoopDisable(void*) {
  if (oisDevice == nullptr) {
    return 0;
  }
  if (oisModel != nullptr && oisModel->QueryUseWithInnerLoop()) {
    vrm::CLogger::Print("%s: invalid OPEN Loop controller %d\n", "OisInnerLoopDisable",
                        static_cast<int>(oisModel->SelectedControllerVer()));
  }
  if (oisDevice->OisInnerLoopClose(false) != 0) {
    vrm::CLogger::Print("%s: OPEN failed\n", "OisInnerLoopOpen");
    return -1;
  }
  if (oisDevice->OisInnerLoopEnable(false) != 0) {
    vrm::CLogger::Print("%s: DISABLE failed\n", "OisInnerLoopDisable");
    return -1;
  }
  return 0;
}

// Runs on the move from Settling to Closed, so the loop has been enabled and the chip has reported
// it settled.
int CLensCtrlDrv::OisInnerLoopClose(void*) {
  if (oisDevice == nullptr) {
    return 0;
  }
  if (oisDevice->OisInnerLoopClose(true) != 0) {
    vrm::CLogger::Print("%s: CLOSE failed\n", "OisInnerLoopClose");
    return -1;
  }
  return 0;
}

}  // namespace irisk

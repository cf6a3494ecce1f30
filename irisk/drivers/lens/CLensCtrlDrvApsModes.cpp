// The focus loop's run modes: the automatic choice between the closed loop on the position
// sensor and the gravity-compensated open loop (GCOL) that backs it up, the offset-correction
// schemes that decide which start-up checks run, and the switch to the backup when a check fails,
// the module overheats or the loop turns unstable.

#include <algorithm>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/services/CLensService.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr bool IsOddMode(eLCAbsolutePositionSystemMode mode) { return (mode & 1u) != 0; }

// How far the backup's second target may jump when the loop hands the lens over to it, x 256.
constexpr int32_t kBackupBumpLimit = 5120;
constexpr int kBackupBumpModelSteps = 5;

}  // namespace

bool CLensCtrlDrv::ApsPresent() const {
  return focusDevice != nullptr && focusDevice->ApsFlagGet() != 0;
}

bool CLensCtrlDrv::GcolPresent() const {
  return focusDevice != nullptr && focusDevice->GcolFlagGet() != 0;
}

uint32_t CLensCtrlDrv::InnerLoopState(const vrm::sFSM* fsm) const {
  constexpr uint32_t kNoMachine = 0x7FFFFFFF;
  return fsm != nullptr ? static_cast<uint32_t>(vrm::CFSM::Get(fsm)) : kNoMachine;
}

void CLensCtrlDrv::ApsInnerLoopPost(eApsInnerLoopEvent event) {
  if (apsInnerLoopFsm != nullptr) {
    vrm::CFSM::PostCallback(apsInnerLoopFsm, static_cast<int>(event));
  }
}

void CLensCtrlDrv::ApsModeSet(eLCAbsolutePositionSystemMode mode) {
  apsRequestedMode = mode;
  ApsAutoModeUpdate(mode);
}

// The closed loop needs a controller to step: a module whose controller versions have none (or
// no model driver at all) stays on the backup instead of driving an unwritten command. Only asked,
// not selected: the mode that stays keeps the controller it runs.
bool CLensCtrlDrv::ApsClosedLoopPossible() {
  if (apsModel == nullptr) {
    return false;
  }
  const uint32_t version = ApsStartControllerVersion(kApsModeClosedLoop);
  return version != kApsNoController ? apsModel->HasControllerFor(version)
                                     : apsModel->HasController();
}

void CLensCtrlDrv::ApsAutoModeUpdate(eLCAbsolutePositionSystemMode requested) {
  const eLCAbsolutePositionSystemMode previous = apsMode;
  eLCAbsolutePositionSystemMode candidate = requested;
  if (requested == kApsModeAutomatic) {
    if (!ApsPresent()) {
      candidate = kApsModeGcol;
    } else {
      if (apsEndStopSearchDone == 0) {
        ApsOffsetSelectCorrMode(1);
        apsAutomaticEntry = 1;
      }
      if ((apsEndStopSearchDone != 0 && apsOffsetBackup != 0) || !ApsClosedLoopPossible()) {
        ApsInnerLoopPost(ApsIlEvDisable);
        candidate = kApsModeGcol;
      } else {
        if (apsOffsetBackup == 0 && apsForcedBackup == 0) {
          ApsInnerLoopPost(ApsIlEvEnable);
        }
        candidate = kApsModeClosedLoop;
      }
    }
  }
  if (apsForcedBackup != 0) {
    vrm::CLogger::Print("%s Force backup mode\n", "ApsAutoModeUpdate");
    candidate = kApsModeGcol;
  }
  if (candidate == kApsModeDistance && !ApsPresent() && GcolPresent()) {
    vrm::CLogger::Print("%s Closeloop unavaliable, force to GCOL\n", "ApsAutoModeUpdate");
    candidate = kApsModeGcol;
  }
  if (candidate == previous) {
    return;
  }

  const eLCAbsolutePositionSystemMode mode = candidate;
  if (CLensService::instance != nullptr) {
    CLensService::instance->SetApsRunMode(channel, mode);
  }
  apsMode = mode;
  if (apsModel != nullptr) {
    apsModel->SetMode(mode);
  }

  if (previous == kApsModeOff && mode != kApsModeOff) {
    if (ApsPresent()) {
      focusDevice->SetAPSBias(true);
    }
    ApsModeEntryFromEven(mode);
  } else if (previous != kApsModeOff && mode == kApsModeOff) {
    if (focusDevice != nullptr) {
      focusDevice->SetAPSBias(false);
    }
    ApsOffsetSelectCorrMode(0);
    ApsInnerLoopPost(ApsIlEvDisable);
    IsOddMode(previous) ? ApsModeEntryFromOdd(mode) : ApsModeEntryFromEven(mode);
  } else {
    IsOddMode(previous) ? ApsModeEntryFromOdd(mode) : ApsModeEntryFromEven(mode);
  }

  if (factoryAfSync != 0 && imageSensor != nullptr && imageSensor->FactoryAFSyncGet() != 0 &&
      focusDevice != nullptr) {
    vrm::CLogger::Print("ch %d af sync enabled for factory. APS runmode set from %d -> %d\n",
                        static_cast<int>(channel), static_cast<int>(previous),
                        static_cast<int>(mode));
    sLCCmdMoveToPosition move{};
    move.head.channel = channel;
    move.position = focusDevice->CurrentPositionGet();
    MoveToPosition(&move);
  }
}

void CLensCtrlDrv::ApsArcSet(bool on) {
  if (focusDevice != nullptr) {
    focusDevice->ARCOnOff(on);
    focusDevice->FocusISRCEnableSet(on);
  }
}

// The backup's own controller first, then the inner loop's while the loop is wanted or closed,
// then the default; a choice that names none falls through to the next.
uint32_t CLensCtrlDrv::ApsStartControllerVersion(eLCAbsolutePositionSystemMode mode) {
  uint32_t version = focusDevice->ControllerVersionGet();
  const uint32_t mode6 = focusDevice->ControllerVersionInverseDampGet();
  const uint32_t innerLoop = focusDevice->ControllerVersionILGet();
  if (mode == kApsModeGcol && mode6 != kApsNoController) {
    version = mode6;
  } else if ((InnerLoopState(apsInnerLoopFsm) & 0xF) == 1 && mode != kApsModeOff &&
             innerLoop != kApsNoController) {
    version = innerLoop;
  }
  return version;
}

void CLensCtrlDrv::ApsSelectStartController() {
  if (focusDevice == nullptr) {
    return;
  }
  const uint32_t version = ApsStartControllerVersion(apsMode);
  if (version != kApsNoController) {
    ApsSelectController(version);
  }
}

// Into an open-loop mode: the ringing control shapes the drive, unless the model controller runs
// in mode 6, which then needs its controller chosen.
void CLensCtrlDrv::ApsOpenLoopEntry(uint8_t arcInUse, bool selectOnlyWithAps) {
  const bool withModel = apsUseModelInMode6 != 0;
  ApsArcSet(!withModel);
  if (withModel && (ApsPresent() || !selectOnlyWithAps)) {
    ApsSelectStartController();
  }
  if (focusDevice != nullptr) {
    focusDevice->ArcInUseSet(withModel ? 0 : arcInUse);
  }
}

// Leaving a closed-loop mode (1, 3, 5, 7 or 9).
void CLensCtrlDrv::ApsModeEntryFromOdd(eLCAbsolutePositionSystemMode mode) {
  switch (mode) {
    case kApsModeOff:
    case kApsModeRaw:
    case kApsModeRawAlternate:
      ApsArcSet(true);
      if (focusDevice != nullptr) {
        focusDevice->ArcInUseSet(1);
      }
      break;
    case kApsModeGcol:
      ApsOpenLoopEntry(0, false);
      break;
    default:
      break;
  }
}

// Leaving an open-loop mode (0, 2, 4, 6 or 8).
void CLensCtrlDrv::ApsModeEntryFromEven(eLCAbsolutePositionSystemMode mode) {
  switch (mode) {
    case kApsModeClosedLoop:
    case kApsModeDistance:
    case kApsModeIdle:
    case kApsModeVelocityLimited:
    case kApsModeDacVelocity: {
      const bool searchPending = apsAutomaticEntry != 0;
      ApsArcSet(searchPending && apsUseModelInMode6 == 0);
      if (focusDevice != nullptr) {
        focusDevice->ArcInUseSet(0);
      }
      // The stabiliser is held centred while the search feels for the bottom stop. A module
      // without one has nothing to hold, and a stabiliser mode set on it would hand its samples
      // to the combined handler, which needs the stabiliser, and so stop the focus loop.
      if (searchPending && apsOisHeld == 0 && oisDevice != nullptr) {
        apsSavedOisMode = oisMode;
        apsSavedOisFlag = oisHostPosition;
        OisModeSet(OisModeCentre);
        apsOisHeld = 1;
      }
      if (ApsPresent()) {
        ApsSelectStartController();
      }
      break;
    }
    case kApsModeRaw:
    case kApsModeRawAlternate:
    case kApsModeGcol:
      ApsOpenLoopEntry(1, true);
      break;
    default:
      break;
  }
}

// What every way into the backup leaves behind: no checks pending, the end stop taken as found.
void CLensCtrlDrv::ApsEndStartupChecks() {
  ApsResetStabilityMonitor();
  apsOffsetCorrection = 0;
  apsEndStopSearchRequested = 0;
  apsEndStopSearchRunning = 0;
  apsSaturationCheckRequested = 0;
  apsSaturationCheckRunning = 0;
  apsEndStopSearchDone = 1;
  apsSaturationCheckDone = 1;
}

void CLensCtrlDrv::ApsSwitchToBackup() {
  if (apsStabilityVerbose != 0) {
    vrm::CLogger::Print("%s: ********** ch %d aps mode switched to %d\n", "APSDoModeSwitch",
                        static_cast<int>(channel), static_cast<int>(kApsModeGcol));
  }
  ApsAutoModeUpdate(kApsModeGcol);
}

void CLensCtrlDrv::APSDoModeSwitch(bool unconditional) {
  if (focusDevice != nullptr) {
    focusDevice->ApsEndStopResultsClear();
  }
  bool switchMode = false;
  if (unconditional) {
    apsAutomaticEntry = 0;
    switchMode = apsMode != kApsModeGcol;
  } else if (apsAutomaticEntry != 0 && apsRequestedMode == kApsModeAutomatic) {
    apsAutomaticEntry = 0;
    if (apsMode != kApsModeGcol) {
      apsOffsetBackup = 1;
      ApsInnerLoopPost(ApsIlEvDisable);
      switchMode = true;
    }
  }
  if (switchMode) {
    ApsSwitchToBackup();
  }
  ApsEndStartupChecks();
}

void CLensCtrlDrv::ApsOffsetForceBackupMode(bool on) {
  apsForcedBackup = on;
  if (!on) {
    return;
  }
  apsOffsetCorrection = 0;
  apsAutomaticEntry = 0;
  if (focusDevice != nullptr) {
    focusDevice->ApsEndStopResultsClear();
  }
  apsStatus |= kApsStatusBackup;
  if (apsMode != kApsModeGcol) {
    ApsSwitchToBackup();
    ApsEndStartupChecks();
  }
}

// The open loop takes over from the measured position: the second target moves to where the
// backup would hold the lens now, and the jump that this makes is remembered (bounded) so that
// later open-loop targets are offset by it.
void CLensCtrlDrv::ApsBackupBump() {
  const int32_t gcolTarget = focusDevice != nullptr ? focusDevice->GetZGCOLTarget() : 0;
  apsBackupBump = std::clamp(apsSecondTarget - gcolTarget, -kBackupBumpLimit, kBackupBumpLimit);
  apsSecondTarget = gcolTarget;
  if (apsModel != nullptr) {
    for (int i = 0; i < kBackupBumpModelSteps; ++i) {
      apsModel->StepAbrun(apsSecondTarget);
    }
  }
}

void CLensCtrlDrv::ApsOffsetSelectCorrMode(unsigned scheme) {
  apsOffsetScheme = scheme;
  if (focusDevice != nullptr) {
    focusDevice->ApsOffsetCorrSchemeSet(scheme);
  }
  const sApsOffsetScheme* row = ApsOffsetSchemeGet(scheme);
  if (row == nullptr) {
    vrm::CLogger::Print("%s: Invalid Offset estimate calibration mode %u\n",
                        "ApsOffsetSelectCorrMode", scheme);
  }
  apsEndStopSearchRequested = row != nullptr ? row->endStopSearch : 0;
  if (row != nullptr && row->saturationCheck != 0) {
    apsSaturationCheckRequested = 1;
  }
  apsOffsetCalculation = row != nullptr ? row->offsetCalculation : 0;
  apsOffsetCorrection = row != nullptr ? row->offsetCorrection : 0;
  ApsOffsetEstimatorCalibrationInit();
  ApsStartupCheckReset();
}

void CLensCtrlDrv::ApsInnerLoopSet(bool enable) {
  if (apsInnerLoopFsm == nullptr) {
    return;
  }
  if (!enable) {
    ApsInnerLoopPost(ApsIlEvDisable);
  } else if (apsForcedBackup == 0 && apsOffsetBackup == 0) {
    ApsInnerLoopPost(ApsIlEvEnable);
  }
}

}  // namespace irisk

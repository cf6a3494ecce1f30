// The stabiliser's host operations, which the lens controller runs on its task: positions, raw
// drives, end stops, temperature, boost, bias, the contact-stop margin and the active-preview
// limit. Lengths are Q8 µm.

#include <algorithm>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr uint32_t kHostCommand = 0x8;  // OIS status word
constexpr uint32_t kSettleStatus = 0x10;
constexpr uint32_t kSecondStatus = 0x20;
constexpr unsigned kLargestContactStop = 100;  // µm
constexpr int kPositionReadTicks = 5;

}  // namespace

void CLensCtrlDrv::OisMarkHostCommand() {
  if (lensFields != nullptr) {
    lensFields->oisStatus |= kHostCommand;
  }
}

void CLensCtrlDrv::OisPositionSet(const sLCCmdOisPositionSet* command) {
  if (oisModel != nullptr) {
    oisModel->ResetEsDetection();
  }
  const int32_t x = command->x;
  const int32_t y = command->y;
  oisTarget[0] = x;
  oisTarget[1] = y;
  if (oisDevice != nullptr && oisMode == OisModeManual) {
    int ax = 0;
    int ay = 0;
    oisDevice->OisMoveToPosition(x, y, &ax, &ay);
  }
  oisHostPosition = 1;
  if (apsOisHeld != 0) {
    apsSavedOisFlag = 1;
  }
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, oisMode == OisModeStill || oisMode == OisModeStillDegraded);
  oisRequestedTarget[0] = x;
  oisRequestedTarget[1] = y;
  oisTarget[0] = std::max(nx, std::min(px, x));
  oisTarget[1] = std::max(ny, std::min(py, y));
  OisMarkHostCommand();
}

void CLensCtrlDrv::OisPositionGet(sLCCmdOisPositionGet* command) {
  if (oisDevice == nullptr) {
    return;
  }
  command->position.x = oisPosition[0];
  command->position.y = oisPosition[1];
  command->position.hall =
      static_cast<uint32_t>(oisRawSample[0]) | (static_cast<uint32_t>(oisRawSample[1]) << 16);
  OisMarkHostCommand();
}

void CLensCtrlDrv::OisActuatorSet(const sLCCmdOisActuator* command) {
  if (oisDevice != nullptr) {
    oisMode = OisModeManual;
    if (oisModel != nullptr) {
      oisModel->ResetEsDetection();
    }
    oisDevice->OisSetRawActuatorValue(command->x, command->y);
  }
  OisMarkHostCommand();
}

void CLensCtrlDrv::OisActuatorGet(sLCCmdOisActuator* command) {
  if (command == nullptr) {
    vrm::CLogger::Print("%s: Invalid NULL param\n", "OisActuatorGet");
    return;
  }
  if (oisDevice == nullptr) {
    vrm::CLogger::Print("%s: Error, OIS Missing\n", "OisActuatorGet");
    return;
  }
  oisDevice->OisGetRawActuatorValue(&command->x, &command->y);
}

void CLensCtrlDrv::OisEndstopGet(sLCCmdOisEndstopGet* command) {
  if (oisDevice == nullptr) {
    return;
  }
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  oisDevice->OisEndstopLimitsGet(&px, &nx, &py, &ny, false, true);
  OisApplyEsBuffer(&px, &nx, &py, &ny);
  command->px = px;
  command->nx = nx;
  command->py = py;
  command->ny = ny;
}

void CLensCtrlDrv::OisOutputDisturbanceSet(const sLCCmdOisPositionSet* command) {
  oisOutputDisturbance[0] = command->x;
  oisOutputDisturbance[1] = command->y;
  oisInputDisturbance[0] = 0;
  oisInputDisturbance[1] = 0;
}

void CLensCtrlDrv::OisInputDisturbanceSet(const sLCCmdOisPositionSet* command) {
  oisInputDisturbance[0] = command->x;
  oisInputDisturbance[1] = command->y;
  oisOutputDisturbance[0] = 0;
  oisOutputDisturbance[1] = 0;
}

int16_t CLensCtrlDrv::OisTemperatureGet() {
  if (oisDevice == nullptr) {
    return 0;
  }
  uint16_t celsius = 0;
  oisDevice->OisTemperatureGet(&celsius);
  return static_cast<int16_t>(celsius);
}

uint64_t CLensCtrlDrv::GetLensPosition() {
  if (oisDevice == nullptr) {
    return 0;
  }
  oisDevice->Reset();
  oisDevice->SetOISBias(true);
  oisDevice->Start();
  vrm::os::TaskDelay(kPositionReadTicks);
  oisDevice->OisTriggerPositionRead();
  int x = 0;
  int y = 0;
  oisDevice->OisGetPosition(&x, &y, true);
  oisDevice->OisGetLastPositionWoFudge(&x, &y);
  oisDevice->Reset();
  oisDevice->SetOISBias(false);
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
}

void CLensCtrlDrv::OisBoostModeSet(eLCOpticalImageStabilizationBoostMode mode) {
  const eLCOpticalImageStabilizationBoostMode old = oisBoostMode;
  oisBoostMode = mode;
  if (oisDevice == nullptr) {
    return;
  }
  if (old == OisBoostOff && mode != OisBoostOff) {
    oisDevice->TorviBoostEnable(true);
  } else if (mode == OisBoostOff && old != OisBoostOff) {
    oisDevice->TorviBoostEnable(false);
  }
}

void CLensCtrlDrv::OisAfeBiasOn(bool on) {
  if (oisDevice != nullptr) {
    oisDevice->SetOISBias(on);
  }
}

void CLensCtrlDrv::OisVerboseFlag(uint32_t value) {
  oisVerbose = value;
  if (value != 0 && oisDevice != nullptr) {
    if (oisModel != nullptr) {
      oisModel->Info();
    }
    oisDevice->Info();
  }
}

void CLensCtrlDrv::OisContactStopValueSet(unsigned micrometres) {
  if (micrometres > kLargestContactStop) {
    vrm::CLogger::Print("OIS contact stop offset of %uum not allowed (above max allowed of %uum)\n",
                        micrometres, kLargestContactStop);
    return;
  }
  oisContactStopBuffer = static_cast<int32_t>(micrometres * 256);
  vrm::CLogger::Print("OIS contact stop buffer set to %uum offset\n", micrometres);
}

unsigned CLensCtrlDrv::OisContactStopValueGet() const {
  return static_cast<unsigned>(oisContactStopBuffer >> 8);
}

void CLensCtrlDrv::OisSetVUVOverride(bool on) {
  if (oisModel != nullptr) {
    oisModel->SetUseVUVOverride(on);
  }
}

void CLensCtrlDrv::OisUpdateTorviStatus(uint32_t& status) {
  if (oisModeSwitchSettle != 0) {
    status |= kSettleStatus;
  }
  if (oisStatusSecond != 0) {
    status |= kSecondStatus;
  }
}

int CLensCtrlDrv::OisActivePreviewLimitSet(int32_t limit) {
  // A negative limit would turn the preview's clamp inside out and pin the lens at |limit|.
  if (limit < 0) {
    vrm::CLogger::Print("%s: active preview limit %d refused: below 0\n", Name(),
                        static_cast<int>(limit));
    return -1;
  }
  oisActivePreviewLimit = limit;
  return 0;
}

}  // namespace irisk

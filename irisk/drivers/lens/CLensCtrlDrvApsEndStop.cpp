// The bottom end-stop search that a closed-loop start runs before the loop takes the lens: the
// actuator is walked slowly down onto its stop with raw drive codes, and once the position reading
// stands still while the module is quiet, the reading is the bottom stop. The sensor's offset
// learnt there decides whether the closed loop can be trusted; a search that sees motion, or
// never finds a still reading, hands the lens to the open-loop backup.

#include <algorithm>
#include <cmath>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kFirstCommandEarliest = 4;  // with ringing control
constexpr uint32_t kDetectionWait = 72;
constexpr int32_t kWindowHalfWidth = 10;
constexpr float kCommandLimit = 1022.0f;
constexpr float kFineStep = 0.5f;
constexpr float kQuietAcceleration = 2.0f;  // mean magnitude
constexpr float kQuietPeak = 2.5f;          // largest magnitude

const char* const kName = "ApsEndStopCalibration";

}  // namespace

void CLensCtrlDrv::ApsRestoreHeldOis() {
  if (apsOisHeld == 0) {
    return;
  }
  // The hold ends first, or the stabiliser would only take the mode as the one to restore.
  apsOisHeld = 0;
  OisModeSet(apsSavedOisMode);
  oisHostPosition = apsSavedOisFlag;
}

void CLensCtrlDrv::ApsEndStopFirstCommand(uint32_t n) {
  const bool arc = apsArcDisable == 0;
  const int ch = static_cast<int>(channel);
  if (n == 0) {
    focusDevice->ApsEndStopResultsClear();
    if (arc) {
      ApsArcSet(true);
      vrm::CLogger::Print("%s: ch%d #%d: ARC turned ON\n", kName, ch, static_cast<int>(n));
    }
  }
  int16_t command = 0;
  int16_t endStop = 0;
  const int validity =
      focusDevice->ApsGetBzNearEndStop(&command, &endStop, n == apsStartupCheck.firstCommandLast);
  apsSearch.window[0] = endStop - kWindowHalfWidth;
  apsSearch.window[1] = endStop + kWindowHalfWidth;
  vrm::CLogger::Print("%s: ch%d #%d: got first command %d (ES %d), valid: %d\n", kName, ch,
                      static_cast<int>(n), command, endStop, validity);
  const bool valid = (validity & 1) != 0;
  bool counted = false;
  if (arc) {
    if ((valid && n > kFirstCommandEarliest) || n == apsStartupCheck.firstCommandLast) {
      focusDevice->ApsSetRawActuatorValue(command);
      counted = true;
    }
  } else {
    if (n == 1 || command != apsSearch.lastCommand) {
      focusDevice->ApsSetRawActuatorValue(command);
      vrm::CLogger::Print("%s: ch%d #%d: sent command %d \n", kName, ch, static_cast<int>(n),
                          command);
    }
    counted = valid || n == apsStartupCheck.firstCommandLast;
  }
  apsSearch.lastCommand = command;
  if (counted) {
    vrm::CLogger::Print("%s: ch%d #%d: sent first command %d\n", kName, ch, static_cast<int>(n),
                        command);
    apsSearch.command = command;
    apsSearch.firstSent = 1;
    apsSearch.firstSample = n;
  }
}

void CLensCtrlDrv::ApsEndStopDecide(uint32_t n) {
  const int ch = static_cast<int>(channel);
  const float zVariance = apsSearch.z.Variance();
  const float accelerationMean = apsSearch.acceleration.Mean();
  const bool quiet =
      accelerationMean < kQuietAcceleration && motionLargestAcceleration < kQuietPeak;
  const bool still = zVariance < apsStartupCheck.varianceThreshold && quiet;
  if (still && zVariance < apsSearchLowestVariance) {
    apsSearchLowestVariance = zVariance;
    apsSearchMeanZ = apsSearch.z.Mean();
  }
  const float rms = std::sqrt(apsSearch.z.sumSquares / sApsSearchWindow::kLength);
  if (n + 1 >= apsStartupCheck.searchLimit && still) {
    apsEndStopSearchRequested = 0;
    apsEndStopSearchRunning = 0;
    apsEndStopSearchDone = 1;
    if (apsArcDisable == 0) {
      ApsArcSet(false);
      vrm::CLogger::Print("%s: ch%d #%d: ARC turned OFF\n", kName, ch, static_cast<int>(n));
    }
    focusDevice->ApsSetZOffsetBottomStop(apsSearchMeanZ);
    vrm::CLogger::Print("%s: ch%d #%d: endstop detected Bz %d, ze_SS %f. ze_RMS %f\n", kName, ch,
                        static_cast<int>(n), static_cast<int>(apsSearch.command),
                        static_cast<double>(zVariance), static_cast<double>(rms));
    float offset = 0.0f;
    float second = 0.0f;
    float third = 0.0f;
    focusDevice->ApsGetZOffsetEst(&offset, &second, &third);
    vrm::CLogger::Print("%s: ch%d  offset %f \n", kName, ch, static_cast<double>(offset));
    if (std::fabs(offset) <= apsOffsetThreshold) {
      apsOffsetBackup = 0;
      apsStatus = 0;
      ApsRestoreHeldOis();
    } else {
      apsStatus |= kApsStatusOffsetTooLarge;
      vrm::CLogger::Print("%s: ch%d large offset \n", kName, ch);
      ApsRestoreHeldOis();
      APSDoModeSwitch(false);
    }
    ApsStartupStatsFill();
    return;
  }
  if (n >= apsStartupCheck.searchLimit && apsEndStopSearchRequested != 0) {
    apsStatus |= kApsStatusSearchTimedOut;
    if (accelerationMean > kQuietAcceleration || motionLargestAcceleration > kQuietPeak) {
      apsStatus |= kApsStatusSearchTimedOut | kApsStatusSearchMoving;
    }
    vrm::CLogger::Print("%s: ch%d #%d: endstop timeout: Bz %d, ze_SS %f. ze_RMS %f\n", kName, ch,
                        static_cast<int>(n), static_cast<int>(apsSearch.command),
                        static_cast<double>(zVariance), static_cast<double>(rms));
    ApsRestoreHeldOis();
    APSDoModeSwitch(false);
    ApsStartupStatsFill();
  }
}

void CLensCtrlDrv::ApsEndStopCalibration(int zReading) {
  if (focusDevice == nullptr) {
    return;
  }
  const uint32_t n = apsSearchSample;
  const float z = static_cast<float>(zReading) / 256.0f;
  apsSearch.z.Push(n, z);
  apsSearch.acceleration.Push(n, motionLatestAcceleration);
  apsSearch.rotation.Push(n, motionLatestRotation);
  if (n == 0) {
    apsSearchGravityZ[0] = motionLatestGravityZ;
    apsSearchGravityZ[1] = motionLatestGravityZ;
  }
  apsSearchGravityZ[0] = std::min(apsSearchGravityZ[0], motionLatestGravityZ);
  apsSearchGravityZ[1] = std::max(apsSearchGravityZ[1], motionLatestGravityZ);
  if (apsStartupVerbose != 0) {
    vrm::CLogger::Print(
        "%s: ch%d #%d: going down slowly Bz %d, ze_SS %.2f, ze_RMS %.2f zdata %.2f Mavg %.2f, "
        "max %.2f\n",
        kName, static_cast<int>(channel), static_cast<int>(n), static_cast<int>(apsSearch.command),
        static_cast<double>(apsSearch.z.Variance()),
        static_cast<double>(std::sqrt(apsSearch.z.sumSquares / sApsSearchWindow::kLength)),
        static_cast<double>(z), static_cast<double>(apsSearch.acceleration.Mean()),
        static_cast<double>(motionLargestAcceleration));
  }

  if (apsSearch.firstSent == 0 && n <= apsStartupCheck.firstCommandLast) {
    ApsEndStopFirstCommand(n);
  } else if (apsSearch.firstSent != 0 &&
             n > apsSearch.firstSample + apsStartupCheck.firstCommandWait) {
    // Walk the drive down: fast while it is far from where the device expects the stop.
    const int32_t at = static_cast<int32_t>(apsSearch.command);
    const bool outside = at < apsSearch.window[0] || at > apsSearch.window[1];
    apsSearch.command += (outside ? apsSearchStep : kFineStep) * static_cast<float>(apsDirection);
    apsSearch.command = std::clamp(apsSearch.command, -kCommandLimit, kCommandLimit);
    focusDevice->ApsSetRawActuatorValue(static_cast<int16_t>(apsSearch.command));
  }
  if (apsSearch.firstSent != 0 &&
      n >= apsSearch.firstSample + apsStartupCheck.firstCommandWait + kDetectionWait) {
    ApsEndStopDecide(n);
  } else if (n >= apsStartupCheck.searchLimit) {
    ApsEndStopDecide(n);
  }
  ++apsSearchSample;
}

}  // namespace irisk

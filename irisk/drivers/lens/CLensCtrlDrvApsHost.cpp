// The host's operations on the focus loop: targets, disturbances for loop tests, the object
// distance, the inner-loop gain, raw drives and the module's recalibration. Each takes the lens
// command record whose body follows its 16-byte head; without a focus device, or without the
// capability an operation needs, it does nothing and a getter leaves its record as it was.

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr int32_t kPositionLimit = 256000;  // 1000.0 either way
constexpr float kInnerLoopGainChange = 0.2f;
constexpr int kOverrideReportLevel = 20;
// Distances are x 256; one below 1.0 would make the reciprocal distance divide by zero.
constexpr int32_t kSmallestDistance = 256;
constexpr float kReciprocalScale = 16777216.0f;

enum eApsRecalibrationType : uint8_t {
  kRecalibrationOffset = 1,
  kRecalibrationRawOffset = 3,
  kRecalibrationRawThenOffset = 4,
  kRecalibrationNominal = 5,
  kRecalibrationWithOisPosition = 7,
  kRecalibrationWithDrive = 8,
};

bool RawMode(eLCAbsolutePositionSystemMode mode) {
  return mode == kApsModeRaw || mode == kApsModeRawAlternate || mode == kApsModeDacVelocity;
}

}  // namespace

void CLensCtrlDrv::APSGetZLogicalFocusPosFromObjectDist(int distance,
                                                        eLCAbsolutePositionSystemMode mode,
                                                        int* out) {
  if (focusDevice == nullptr) {
    *out = INT_MAX;
    return;
  }
  focusDevice->APSGetZLogicalFocusPosFromObjectDist(distance, static_cast<int>(mode), out);
}

void CLensCtrlDrv::ApsOutputDisturbanceSet(const sLCCmdApsPositionSet* command) {
  if (focusDevice != nullptr) {
    apsOutputDisturbance = command->position;
  }
}

void CLensCtrlDrv::ApsInputDisturbanceSet(const sLCCmdApsPositionSet* command) {
  if (focusDevice != nullptr) {
    apsInputDisturbance = command->position;
  }
}

// The inner loop's gain, x 256, applied when it changes by more than 0.2: the chip re-settles on
// every write.
void CLensCtrlDrv::ApsInnerLoopGainUpdate(int32_t gain) {
  if (apsGainOverride != 0) {
    if (debugLevel >= kOverrideReportLevel) {
      vrm::CLogger::Print("%s: %s: Override enabled: IL gain new %f override %f\n", Name(),
                          "ApsInnerLoopGainUpdate", static_cast<double>(gain) / 256.0,
                          static_cast<double>(apsGainOverrideValue) / 256.0);
    }
    gain = apsGainOverrideValue;
  }
  const float value = static_cast<float>(gain) / 256.0f;
  if (std::fabs(value - apsInnerLoopGain) > kInnerLoopGainChange) {
    focusDevice->ApsInnerLoopGainSet(value);
    apsInnerLoopGain = value;
  }
}

void CLensCtrlDrv::ApsPositionSet(const sLCCmdApsPositionSet* command) {
  if (focusDevice == nullptr) {
    return;
  }
  const int32_t position = std::clamp(command->position, -kPositionLimit, kPositionLimit);
  apsPositionSetFlag = 1;
  apsTarget = position;
  apsSecondTarget = position;
  apsReferenceTarget = position;
  if (apsModel == nullptr) {
    return;
  }
  const float gain = apsModel->ModifyControllerForTemperture(static_cast<float>(position) / 256.0f);
  if (ApsPresent() && InnerLoopState(apsInnerLoopFsm) == ApsIlClosed) {
    ApsInnerLoopGainUpdate(base::SaturatingCast<int32_t>(gain * 256.0f));
  }
}

void CLensCtrlDrv::ApsILGainSet(unsigned gain) {
  if (ApsPresent() && InnerLoopState(apsInnerLoopFsm) == ApsIlClosed) {
    ApsInnerLoopGainUpdate(static_cast<int32_t>(std::min<unsigned>(gain, INT32_MAX)));
  }
}

void CLensCtrlDrv::ApsPositionGet(sLCCmdApsPositionGet* command) {
  if (focusDevice == nullptr) {
    return;
  }
  sLCApsPosition& out = command->position;
  out.measured = apsMeasured;
  out.deviceZ = apsDeviceZ;
  out.e = apsE;
  out.w = apsW;
  out.reserved[0] = 0;
  out.reserved[1] = 0;
  out.status = focusDevice->ApsStatusWordGet();
  out.temperature =
      base::ClampedCast<int32_t>(apsFilteredTemperature * 256.0f, INT32_MIN, INT32_MAX, 0);
  out.oisX = oisDevice != nullptr ? oisPosition[0] : 0;
  out.oisY = oisDevice != nullptr ? oisPosition[1] : 0;
}

int CLensCtrlDrv::ApsDistanceSet(int distance) {
  if (!ApsPresent() && !GcolPresent()) {
    return 0;
  }
  if (distance > -kSmallestDistance && distance < kSmallestDistance) {
    vrm::CLogger::Print("ch %d APS distance %d refused: below 1.0\n", static_cast<int>(channel),
                        distance);
    return 1;
  }
  apsDistance = distance;
  const float reciprocal = kReciprocalScale / (static_cast<float>(distance) / 256.0f);
  apsTarget = focusDevice->APSGetPositionFromObjectDistance(base::SaturatingCast<int>(reciprocal));
  apsSecondTarget = apsTarget;
  int logical = 0;
  APSGetZLogicalFocusPosFromObjectDist(distance, apsMode, &logical);
  focusDevice->CurrentPositionSet(static_cast<uint16_t>(std::clamp(logical, 0, 255)));
  return 0;
}

void CLensCtrlDrv::ApsDistanceGet(sLCCmdApsDistanceGet* command) {
  if (focusDevice == nullptr) {
    return;
  }
  command->distance = apsObjectDistance;
  command->opticalPosition = apsOpticalPosition;
}

void CLensCtrlDrv::ApsGetEFL(sLCCmdApsGetEFL* command) {
  if (ApsPresent() || GcolPresent()) {
    command->efl.efl = focusDevice->ApsGetEFL();
  }
}

void CLensCtrlDrv::ApsFocusOffsetOverwrite(const sLCCmdApsFocusOffsetOverwrite* command) {
  if (ApsPresent() || GcolPresent()) {
    focusDevice->SetRecalibratedOffsetValue(command->offset, command->flag != 0);
  }
}

int CLensCtrlDrv::ApsReCalSet(const sLCCmdAPSRecalibrationSet* command) {
  if (focusDevice == nullptr || imageSensor == nullptr) {
    return 0;
  }
  const uint64_t size = std::min<uint64_t>(command->size, UINT32_MAX);
  return ApsRecalibrationDataSet(static_cast<const sLCApsRecalibrationInfo*>(command->data),
                                 static_cast<uint32_t>(size));
}

int CLensCtrlDrv::ApsRecalibrationDataSet(const sLCApsRecalibrationInfo* info, uint32_t length) {
  if (focusDevice == nullptr || imageSensor == nullptr) {
    return 0;
  }
  const uint32_t project = imageSensor->GetProjectID();
  const uint32_t version = imageSensor->GetProjectVer();
  const eApsRecalibrationLayout layout = ApsRecalibrationLayoutGet(project, version);
  // A project without a layout applies the record stored before; a record too short for its
  // layout is refused rather than read past its end.
  if (layout != kApsRecalibrationNoLayout &&
      !ApsRecalibrationDecode(reinterpret_cast<const uint8_t*>(info), length, project, version,
                              &recalibration)) {
    vrm::CLogger::Print("ch %d APS recalibration of %u bytes refused: its layout needs %u\n",
                        static_cast<int>(channel), length,
                        static_cast<unsigned>(ApsRecalibrationLength(layout)));
    return 1;
  }
  if (!ApsPresent()) {
    return 0;
  }
  const sApsRecalibration& r = recalibration;
  const int offset = static_cast<int>(r.offsetWord);
  switch (r.type) {
    case kRecalibrationOffset:
      focusDevice->SetRecalibratedOffsetValue(offset, true);
      break;
    case kRecalibrationRawOffset:
      focusDevice->SetRecalibratedApsRawOffsetValue(r.valueB, r.valueA, r.floats[0], 0, 0, 0, true);
      break;
    case kRecalibrationRawThenOffset:
      focusDevice->SetRecalibratedApsRawOffsetValue(r.valueB, r.valueA, r.floats[0], 0, 0, 0, true);
      focusDevice->SetRecalibratedOffsetValue(offset, false);
      break;
    case kRecalibrationNominal:
      focusDevice->UseNominalEFL();
      focusDevice->SetRecalibratedOffsetValue(offset, false);
      focusDevice->SetRecalibratedApsRawOffsetValue(r.valueB, r.valueA, r.floats[0], 0, 0, 0, true);
      focusDevice->SetEFLTemperatureCoe(0.0f);
      break;
    case kRecalibrationWithOisPosition: {
      int x = 0;
      int y = 0;
      if (ApsRecalibrationHasOisPosition(project)) {
        x = base::SaturatingCast<int>(r.oisX * 256.0f);
        y = base::SaturatingCast<int>(r.oisY * 256.0f);
        if (oisDevice != nullptr) {
          oisDevice->OisGetPositionWoFudge(x, y, &x, &y);
        }
      }
      focusDevice->SetRecalibratedApsRawOffsetValue(r.valueB, r.valueA, r.floats[0], r.valueC, x, y,
                                                    true);
      break;
    }
    case kRecalibrationWithDrive:
      focusDevice->SetRecalibratedApsRawOffsetValue(r.valueB, r.valueA, r.floats[0], r.valueC, 0, 0,
                                                    true);
      focusDevice->SetRecalibratedOffsetValue(offset, false);
      break;
    default:
      break;
  }
  return 0;
}

void CLensCtrlDrv::ApsRawOffset(const sLCCmdApsRawOffset* command) {
  if (!ApsPresent()) {
    return;
  }
  const int16_t* v = command->values;
  focusDevice->SetRecalibratedApsRawOffsetValue(v[0], v[1], static_cast<float>(v[2]) / 256.0f, v[4],
                                                command->words[0], command->words[1], false);
}

// Only the run mode changes: a raw drive is a test of the actuator, not a switch of the loop.
void CLensCtrlDrv::ApsActuatorSet(const sLCCmdApsActuator* command) {
  if (focusDevice == nullptr) {
    return;
  }
  if (!RawMode(apsMode)) {
    if (CLensService::instance != nullptr) {
      CLensService::instance->SetApsRunMode(channel, kApsModeRaw);
    }
    apsMode = kApsModeRaw;
  }
  if (ApsPresent() || GcolPresent()) {
    apsManualRaw = command->value;
  }
}

void CLensCtrlDrv::ApsActuatorGet(sLCCmdApsActuator* command) {
  if (command == nullptr) {
    vrm::CLogger::Print("%s: Invalid NULL param\n", "ApsActuatorGet");
    return;
  }
  if (focusDevice == nullptr) {
    return;
  }
  if (ApsPresent() || GcolPresent()) {
    command->value = apsRawActuator;
  } else {
    vrm::CLogger::Print("%s: Error, APS Missing\n", "ApsActuatorGet");
  }
}

void CLensCtrlDrv::AFSearchLimitsSet(const sLCCmdAFSearchLimitsSet* command) {
  if (ApsPresent() || GcolPresent()) {
    focusDevice->ClosedLoopFocusSearchLimitsSet(command->nearLimit, command->farLimit);
  }
}

void CLensCtrlDrv::ApsAfeBiasOn(bool on) {
  if (focusDevice != nullptr) {
    focusDevice->SetAPSBias(on);
  }
}

void CLensCtrlDrv::ApsVerboseFlag(bool on) {
  if (focusDevice == nullptr) {
    return;
  }
  apsServoVerbose = on;
  if (on) {
    if (apsModel != nullptr) {
      apsModel->Info();
    }
    focusDevice->Info();
  }
}

}  // namespace irisk

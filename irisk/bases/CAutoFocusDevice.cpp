// The focus actuator interface's defaults that compute: moves by a step, the slew-rate record, the
// gravity override, and the focus-position and sensitivity arithmetic of the position models.

#include "irisk/bases/CAutoFocusDevice.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr float kFixed16 = 65536.0f;

/// The share of `range` that `value` stands at, in 1/256, within 0 to 255.
float Share256(float value, float low, float high) {
  const float span = high - low;
  if (span == 0.0f) {
    return 0.0f;
  }
  return std::clamp(256.0f / span * (value - low), 0.0f, 255.0f);
}

}  // namespace

CAutoFocusDevice::CAutoFocusDevice(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t address)
    : CDeviceDriverPeripheral(name, parent, address), busController(bus) {
  controller_ = bus;
  originalController_ = bus;
  std::memset(&railInfo, 0xFF, sizeof railInfo);
  PowerStateSet(kPowerStandby);
}

void CAutoFocusDevice::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  Min position = %d, Max = %d, Step = %d\n", int{minHWPos}, int{maxHWPos},
            int{stepSize});
  InfoPrint("  Slew Rate Control = %s\n", slewRateControl != 0 ? "YES" : "NO");
  InfoPrint("  Reset position = %d\n", int{resetPosition});
  InfoPrint("  Current position = %d\n", int{currentPosition});
  InfoPrint("  Current DAC = %d\n", int{currentDac});
}

void CAutoFocusDevice::IOControllerSet(CIOController* controller) {
  CDeviceDriverPeripheral::IOControllerSet(controller);
  // An actuator's controllers are SMBus masters.
  busController = static_cast<CSMBusController*>(controller);
}

void CAutoFocusDevice::IOControllerRestore() {
  CDeviceDriverPeripheral::IOControllerRestore();
  busController = static_cast<CSMBusController*>(controller_);
}

void CAutoFocusDevice::PowerRailUpdate(const sPowerRailInfo* rails) {
  if (rails != nullptr) {
    railInfo = *rails;
  }
}

void CAutoFocusDevice::ApsGetZOffsetEstBesc(float* a, float* b, float* c) {
  ApsGetZOffsetEst(a, b, c);
}

void CAutoFocusDevice::ApsGetZOffsetEst(float* a, float* b, float* c) {
  for (float* out : {a, b, c}) {
    if (out != nullptr) {
      *out = 0.0f;
    }
  }
}

int CAutoFocusDevice::FocusLimitsSet(uint16_t min, uint16_t max) {
  // A window whose ends cross would turn the drivers' position scale negative.
  if (min > max) {
    VRM_WARNING("%s: focus limits %u above %u refused\n", Name(), unsigned{min}, unsigned{max});
    return 1;
  }
  minHWPos = min;
  maxHWPos = max;
  return 0;
}

void CAutoFocusDevice::FocusLimitsGet(uint16_t* min, uint16_t* max) const {
  if (min != nullptr) {
    *min = minHWPos;
  }
  if (max != nullptr) {
    *max = maxHWPos;
  }
}

void CAutoFocusDevice::ClosedLoopFocusSearchLimitsSet(uint32_t first, uint32_t second) {
  closedLoopLimits[0] = first;
  closedLoopLimits[1] = second;
}

void CAutoFocusDevice::NativeFocusLimitsGet(uint16_t* min, uint16_t* max, uint16_t* units) const {
  FocusLimitsGet(min, max);
  if (units != nullptr) {
    *units = 10;
  }
}

void CAutoFocusDevice::MoveForward() {
  if (currentPosition == kMaxPosition) {
    return;
  }
  // A step past the top of the range stops at the top rather than wrapping to infinity.
  currentPosition =
      static_cast<uint16_t>(std::min<uint32_t>(uint32_t{currentPosition} + stepSize, kMaxPosition));
  MoveToPosition(currentPosition);
}

void CAutoFocusDevice::MoveBackward() {
  if (currentPosition == 0) {
    return;
  }
  currentPosition =
      currentPosition > stepSize ? static_cast<uint16_t>(currentPosition - stepSize) : uint16_t{0};
  MoveToPosition(currentPosition);
}

void CAutoFocusDevice::SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                                        bool fast) {
  if (config == nullptr) {
    return;
  }
  *config = {.limit = static_cast<uint16_t>(fast ? 255 : 0),
             .stepSize = 3,
             .stepDelay = 1000,
             .slrLimit = static_cast<uint16_t>(fast ? 80 : 200),
             .slrStepSize = 1,
             .slrStepDelay = 1000,
             .stepControl = 0,
             .rate = 1,
             .maxStep = 3,
             .buffer = 0};
}

int CAutoFocusDevice::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = 0;
  }
  Standby(true);
  return 1;
}

int CAutoFocusDevice::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = 0;
  }
  return 1;
}

int CAutoFocusDevice::FocusGravityZOverride(bool enable, int16_t z) {
  if (z < -256 || z > 256) {
    return 1;
  }
  gravityZOverride = enable;
  gravityZOverrideValue = static_cast<float>(z) / 256.0f;
  if (enable) {
    gravityUpdate = 1;
  }
  return 0;
}

void CAutoFocusDevice::AFDeviceInfoGet(CAutoFocusDeviceInfoGet* info) const {
  if (info != nullptr) {
    std::memcpy(info, deviceInfo, sizeof deviceInfo);
  }
}

int CAutoFocusDevice::EnableAFRingingControlGet(uint8_t* on) {
  if (on != nullptr) {
    *on = 0;
  }
  return 1;
}

uint32_t CAutoFocusDevice::ApsGetNeutralPositionValue(bool) const {
  return neutralPosition >= 5120 && neutralPosition <= 40960 ? neutralPosition
                                                             : kDefaultNeutralPosition;
}

void CAutoFocusDevice::APSGetZLogicalFocusPosFromObjectDist(int distance, int mode, int* out) {
  if (out == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL param", Name(), "APSGetZLogicalFocusPosFromObjectDist");
    return;
  }
  // The object distance as its inverse in 2^32 units; at distance 0 the inverse saturates.
  const float inverse =
      distance != 0 ? 4294967296.0f / static_cast<float>(distance) : 4294967296.0f;
  const int position = APSGetPositionFromObjectDistance(base::SaturatingCast<int>(inverse));
  float high = 0.0f;
  float low = 0.0f;
  if (mode == 1) {
    high = static_cast<float>(closedLoopLimits[0]);
    low = static_cast<float>(closedLoopLimits[1]);
  } else if (mode == 6) {
    high = static_cast<float>(linearEnds[0]);
    low = static_cast<float>(linearEnds[1]);
  } else {
    *out = 0;
    return;
  }
  const float span = high - low;
  *out = span != 0.0f
             ? base::SaturatingCast<int>((static_cast<float>(position) - low) * 255.0f / span)
             : 0;
}

void CAutoFocusDevice::APSGetGCOLLinearEnds(int* first, int* second) const {
  if (first != nullptr) {
    *first = linearEnds[0];
  }
  if (second != nullptr) {
    *second = linearEnds[1];
  }
}

void CAutoFocusDevice::GetAFSensitivityUmPerFwDac(int mode, float* out) const {
  if (out == nullptr) {
    return;
  }
  switch (mode) {
    case 0:
    case 2:
    case 4:
    case 9:
      *out = afSensitivity * dacToCurrent * static_cast<float>(maxHWPos - minHWPos) / 256.0f;
      break;
    case 6:
      *out = static_cast<float>(linearEnds[0] - linearEnds[1]) / kFixed16;
      break;
    default:
      *out = (static_cast<float>(closedLoopLimits[0]) - static_cast<float>(closedLoopLimits[1])) /
             kFixed16;
  }
}

void CAutoFocusDevice::GetDefaultFocusPositionInfo(int efl, float b, float c, float* out1,
                                                   float* out2, float* out3) const {
  if (out1 != nullptr) {
    // The thin-lens image distance of the object at D, in millimetres, against the lens's own.
    const float d = static_cast<float>(efl) / kFixed16;
    const float f = focalLength != d ? d * focalLength / (focalLength - d) : 0.0f;
    *out1 = d != 0.0f && f != 0.0f && c != 0.0f ? (d + b - f) * 1000.0f / c : 0.0f;
  }
  const auto min = static_cast<float>(minHWPos);
  const auto max = static_cast<float>(maxHWPos);
  if (out2 != nullptr) {
    *out2 = Share256(static_cast<float>(defaultPositions[0]), min, max);
  }
  if (out3 != nullptr) {
    *out3 = Share256(static_cast<float>(defaultPositions[1]), min, max);
  }
}

float CAutoFocusDevice::CorrectForTempTo25(float value, float celsius) const {
  return value - (celsius - 25.0f) * tempCoefficient;
}

float CAutoFocusDevice::CorrectForTempFrom25(float value, float celsius) const {
  return value + (celsius - 25.0f) * tempCoefficient;
}

}  // namespace irisk

// The software slewing near the ends of the travel, the gravity window and the optics of the
// focus drivers that keep them.

#include "irisk/drivers/actuators/CAutoFocusGravityWindow.h"

#include <algorithm>
#include <cmath>

#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr float kMarginUm = 40.0f;
constexpr float kHyperfocalCoefficient = 0.005376f;
constexpr uint16_t kTopPosition = 255;

// The software slewing's bands on the logical scale: the lower and upper ends, where the lens
// goes a few positions a call.
constexpr uint16_t kLowBand = 52;    // below it: the lower end
constexpr uint16_t kHighBand = 204;  // from it on: the upper end
constexpr uint16_t kLowSlow = 26;    // below it the lower end moves by 10, else by 20
constexpr uint16_t kHighSlow = 229;  // from it on the upper end moves by 10, else by 20

uint16_t Toward(uint16_t from, uint16_t to, uint16_t most) {
  if (to < from) {
    return from - to > most ? static_cast<uint16_t>(from - most) : to;
  }
  return to - from > most ? static_cast<uint16_t>(from + most) : to;
}

}  // namespace

CAutoFocusGravityWindow::CAutoFocusGravityWindow(const char* name, vrm::CObject* parent,
                                                 CSMBusController* bus, uint8_t address)
    : CAutoFocusVoiceCoil(name, parent, bus, address) {
  gravityBaseInf = gravityLimitInf = minHWPos;
  gravityBaseMac = gravityLimitMac = maxHWPos;
}

void CAutoFocusGravityWindow::OpticsInfo() const {
  InfoPrint("  sensitivity    = %f um/mA\n", static_cast<double>(afSensitivity));
  InfoPrint("  sfr chart distance inf, macro: %f, %f\n", static_cast<double>(sfrChartDistanceInf),
            static_cast<double>(sfrChartDistanceMacro));
  InfoPrint("  inf down, macro up:            %u, %u\n", unsigned{infDown}, unsigned{macroUp});
  InfoPrint("  peak inf down, macro up:       %u, %u\n", unsigned{peakInfDown},
            unsigned{peakMacroUp});
}

uint16_t CAutoFocusGravityWindow::applyAFDACLimits(uint16_t dac) const {
  // Not std::clamp: a window narrowed past itself must not make the clamp undefined.
  if (dac < gravityLimitInf) {
    return gravityLimitInf;
  }
  return dac > gravityLimitMac ? gravityLimitMac : dac;
}

void CAutoFocusGravityWindow::SoftwareSlewRateControl(uint16_t position) {
  const uint16_t target = std::min(position, kTopPosition);
  const uint16_t current = currentPosition;
  uint16_t next = target;
  if (target < kLowBand) {
    if (current >= kLowBand) {
      next = kLowBand - 1;
    } else if (target != kLowBand - 1 && current > target) {
      next = Toward(current, target, current < kLowSlow ? 10 : 20);
    }
  } else if (target >= kHighBand) {
    if (current < kHighBand) {
      next = kHighBand;
    } else if (target != kHighBand && target > current) {
      next = Toward(current, target, current < kHighSlow ? 20 : 10);
    }
  }
  currentPosition = next;
  const uint32_t span = gravityLimitMac >= gravityLimitInf ? gravityLimitMac - gravityLimitInf : 0;
  const auto dac = static_cast<uint16_t>(gravityLimitInf + span * next / 255);
  currentDac = applyAFDACLimits(dac);
  lastDacWritten = currentDac;
}

int CAutoFocusGravityWindow::MoveToPosition(uint16_t position) {
  SoftwareSlewRateControl(position);
  return static_cast<int>(MoveToDac(currentDac));
}

int CAutoFocusGravityWindow::FocusLimitsSet(uint16_t min, uint16_t max) {
  if (CAutoFocusDevice::FocusLimitsSet(min, max) != 0) {
    return 1;
  }
  gravityLimitInf = min;
  gravityLimitMac = max;
  gravityBaseInf = min;
  gravityBaseMac = max;
  if (bEnableFocusDACLimiting == 0) {
    return 0;
  }
  // 40 um of travel in codes; without a sensitivity there is no margin.
  const float codes = kMarginUm / dacToCurrent / afSensitivity;
  margin =
      std::isfinite(codes) && codes > 0.0f ? static_cast<uint16_t>(std::min(codes, 1023.0f)) : 0;
  gravityBaseInf = static_cast<uint16_t>(min + margin);
  gravityBaseMac = max > margin ? static_cast<uint16_t>(max - margin) : 0;
  return 0;
}

int CAutoFocusGravityWindow::NativeFocusLimitsSet(uint16_t min, uint16_t max) {
  const int refused = FocusLimitsSet(min, max);
  infDown = peakInfDown = minHWPos;
  macroUp = peakMacroUp = maxHWPos;
  return refused;
}

int CAutoFocusGravityWindow::UpdateZGravity(float gravityZ, bool apply) {
  gravityUpdate = 0;
  if (std::isnan(gravityZ)) {
    return 0;  // the last gravity stays
  }
  // An accelerating module reads more than 1 g; the window stays within the limits.
  const float gz = std::clamp(gravityZ, -1.0f, 1.0f);
  if (gz == currentGravityZ || PowerStateGet() != kPowerActive) {
    return 0;
  }
  gravityLimitInf = gravityBaseInf < minHWPos
                        ? minHWPos
                        : static_cast<uint16_t>((gravityBaseInf + minHWPos) * 0.5f +
                                                (gravityBaseInf - minHWPos) * 0.5f * gz);
  gravityLimitMac = gravityBaseMac > maxHWPos
                        ? maxHWPos
                        : static_cast<uint16_t>((gravityBaseMac + maxHWPos) * 0.5f +
                                                (maxHWPos - gravityBaseMac) * 0.5f * gz);
  const uint16_t dac = applyAFDACLimits(GravityHeldCode());
  if (apply && dac != currentDac) {
    MoveToDac(dac);
    currentDac = dac;
  }
  currentGravityZ = gz;
  return 0;
}

void CAutoFocusGravityWindow::GetHyperFocalObjectDistance(int efl, float* coefficient,
                                                          int* distance) {
  if (coefficient != nullptr) {
    *coefficient = kHyperfocalCoefficient;
  }
  if (distance != nullptr) {
    const float f = static_cast<float>(efl) / 65536.0f;  // mm
    *distance = static_cast<int>((f + f * f / kHyperfocalCoefficient) * 0.1f) << 8;
  }
}

}  // namespace irisk

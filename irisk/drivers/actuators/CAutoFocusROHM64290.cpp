// The ROHM64290 focus driver: software slewing, the gravity window, standby and the ramps.

#include "irisk/drivers/actuators/CAutoFocusROHM64290.h"

#include <algorithm>
#include <cmath>

#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint16_t kMoveSlewed = 0xC400;
constexpr uint16_t kWakeWords[] = {0xCC3A, 0xD401, 0xDC02, 0xF401, 0xE421};
constexpr float kMarginUm = 40.0f;
constexpr float kHyperfocalCoefficient = 0.005376f;
constexpr uint16_t kLandingCodes = 20;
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

CAutoFocusROHM64290::CAutoFocusROHM64290(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus, uint64_t)
    : CAutoFocusVoiceCoil(name, parent, bus) {
  softLandingStep = 2;
  gravityBaseInf = gravityLimitInf = minHWPos;
  gravityBaseMac = gravityLimitMac = maxHWPos;
}

CAutoFocusROHM64290::~CAutoFocusROHM64290() { Enter(); }

void CAutoFocusROHM64290::ModuleSet() {
  afSensitivity = 5.44f;
  dacToCurrent = 0.097751714f;
  sfrChartDistanceInf = 2000.0f;
  sfrChartDistanceMacro = 100.0f;
  FocusISRCEnableSet(true);
}

CDeviceDriverPeripheral* CAutoFocusROHM64290IMX149::IsAttached(CSMBusController* bus,
                                                               const char* name,
                                                               vrm::CObject* parent,
                                                               const void* info, uint32_t) {
  if (!Probe(bus, info, kActuatorCode)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64290IMX149(name, parent, bus, kAddress);
  driver->ModuleSet();
  driver->FocusDACLimitingEnable(true);
  vrm::CLogger::Print("CAutoFocusROHM64290IMX149::IsAttached: %d\n", 1);
  return driver;
}

CDeviceDriverPeripheral* CAutoFocusROHM64290OV5690::IsAttached(CSMBusController* bus,
                                                               const char* name,
                                                               vrm::CObject* parent,
                                                               const void* info, uint32_t) {
  if (!Probe(bus, info, kActuatorCode)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64290OV5690(name, parent, bus, kAddress);
  driver->ModuleSet();
  return driver;
}

void CAutoFocusROHM64290::Info() const {
  CAutoFocusDevice::Info();
  InfoPrint("  enableISRC     = 0x%02x\n", unsigned{enableISRC});
  InfoPrint("  modeSelect     = 0x%02x\n", unsigned{modeSelect});
  InfoPrint("  sensitivity    = %f um/mA\n", static_cast<double>(afSensitivity));
  InfoPrint("  sfr chart distance inf, macro: %f, %f\n", static_cast<double>(sfrChartDistanceInf),
            static_cast<double>(sfrChartDistanceMacro));
  InfoPrint("  inf down, macro up:            %u, %u\n", unsigned{infDown}, unsigned{macroUp});
  InfoPrint("  peak inf down, macro up:       %u, %u\n", unsigned{peakInfDown},
            unsigned{peakMacroUp});
}

void CAutoFocusROHM64290::SoftwareSlewRateControlConfigGet(
    CAutoFocusSoftwareSlewRateConfigGet* config, bool enable) {
  if (config == nullptr) {
    return;
  }
  *config = RingingFreeSlew(enable, 16667, 170);
}

uint16_t CAutoFocusROHM64290::applyAFDACLimits(uint16_t dac) const {
  // Not std::clamp: a window narrowed past itself must not make the clamp undefined.
  if (dac < gravityLimitInf) {
    return gravityLimitInf;
  }
  return dac > gravityLimitMac ? gravityLimitMac : dac;
}

uint32_t CAutoFocusROHM64290::MoveToDac(uint16_t dac) {
  return WordSend(static_cast<uint16_t>(kMoveSlewed | std::min(dac, kMaxCode)));
}

void CAutoFocusROHM64290::SoftwareSlewRateControl(uint16_t position) {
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

int CAutoFocusROHM64290::MoveToPosition(uint16_t position) {
  SoftwareSlewRateControl(position);
  return static_cast<int>(MoveToDac(currentDac));
}

void CAutoFocusROHM64290::FocusLimitsSet(uint16_t min, uint16_t max) {
  CAutoFocusVoiceCoil::FocusLimitsSet(min, max);
  if (minHWPos != min || maxHWPos != max) {
    return;  // refused
  }
  gravityLimitInf = min;
  gravityLimitMac = max;
  gravityBaseInf = min;
  gravityBaseMac = max;
  if (bEnableFocusDACLimiting == 0) {
    return;
  }
  // 40 um of travel in codes; without a sensitivity there is no margin.
  const float codes = kMarginUm / dacToCurrent / afSensitivity;
  margin =
      std::isfinite(codes) && codes > 0.0f ? static_cast<uint16_t>(std::min(codes, 1023.0f)) : 0;
  gravityBaseInf = static_cast<uint16_t>(min + margin);
  gravityBaseMac = max > margin ? static_cast<uint16_t>(max - margin) : 0;
}

void CAutoFocusROHM64290::NativeFocusLimitsSet(uint16_t min, uint16_t max) {
  FocusLimitsSet(min, max);
  infDown = peakInfDown = minHWPos;
  macroUp = peakMacroUp = maxHWPos;
}

int CAutoFocusROHM64290::UpdateZGravity(float gravityZ, bool apply) {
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
  const uint16_t dac = applyAFDACLimits(lastDacWritten);
  if (apply && dac != currentDac) {
    MoveToDac(dac);
    currentDac = dac;
  }
  currentGravityZ = gz;
  return 0;
}

void CAutoFocusROHM64290::Enter() {
  if (PowerStateGet() == kPowerStandby) {
    return;
  }
  if (currentDac != 0) {
    currentDac = lastDacWritten = 0;
    MoveToDac(0);
    currentPosition = 0;
  }
  PowerStateSet(kPowerStandby);
}

int CAutoFocusROHM64290::Standby(bool enter) {
  if (enter) {
    Enter();
    return 0;
  }
  for (const uint16_t word : kWakeWords) {
    WordWrite(word);
  }
  PowerStateSet(kPowerActive);
  return 0;
}

int CAutoFocusROHM64290::InfinityToStandby(uint32_t* delay) {
  while (currentDac != 0) {
    currentDac =
        currentDac > kLandingCodes - 1 ? static_cast<uint16_t>(currentDac - kLandingCodes) : 0;
    lastDacWritten = currentDac;
    MoveToDac(currentDac);
    ISP_delay(0, 1);
  }
  Standby(true);
  currentPosition = 0;
  if (delay != nullptr) {
    *delay = kStepNs;
  }
  return 1;
}

int CAutoFocusROHM64290::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kStepNs;
  }
  if (currentDac == gravityLimitInf) {
    return 1;
  }
  currentDac = gravityLimitInf;
  currentPosition = 0;
  lastDacWritten = applyAFDACLimits(gravityLimitInf);
  MoveToDac(lastDacWritten);
  return 0;
}

int CAutoFocusROHM64290::FocusISRCEnableSet(bool on) {
  enableISRC = on ? 1 : 0;
  modeSelect = on ? 4 : 0;
  return 0;
}

void CAutoFocusROHM64290::GetHyperFocalObjectDistance(int efl, float* coefficient, int* distance) {
  if (coefficient != nullptr) {
    *coefficient = kHyperfocalCoefficient;
  }
  if (distance != nullptr) {
    const float f = static_cast<float>(efl) / 65536.0f;  // mm
    *distance = static_cast<int>((f + f * f / kHyperfocalCoefficient) * 0.1f) << 8;
  }
}

}  // namespace irisk

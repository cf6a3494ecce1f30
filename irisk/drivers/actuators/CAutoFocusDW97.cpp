// The DW9712, DW9717A and DW9718 focus drivers: probes, moves, standby and the landing ramps.

#include "irisk/drivers/actuators/CAutoFocusDW97.h"

#include <algorithm>
#include <cstdlib>

#include "irisk/bases/CSMBusController.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint16_t kSlewSmall = 5;  // DW9712 slew modes: a step of at most 127 codes, or more
constexpr uint16_t kSlewLarge = 0xB;
constexpr uint16_t kSlewSmallLimit = 127;
constexpr uint16_t kDw9717aSlew = 4;

}  // namespace

// DW9712.

CDeviceDriverPeripheral* CAutoFocusDW9712::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void* info,
                                                      uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 2)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusDW9712(name, parent, bus);
  driver->softLandingStepNext = 10;
  return driver;
}

int CAutoFocusDW9712::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  uint16_t word = static_cast<uint16_t>(code << 4);
  if (slewRateControl != 0) {
    const int step = std::abs(int{code} - int{currentDac});
    word |= step > kSlewSmallLimit ? kSlewLarge : kSlewSmall;
  }
  const uint32_t status = WordSend(word);
  currentPosition = position;
  currentDac = code;
  return static_cast<int>(status);
}

int CAutoFocusDW9712::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kRampStepNs;
  }
  // The ramp goes down two codes a step; a code that another step would take below 0 ends it.
  if (currentDac < softLandingStep || currentDac < 2) {
    Standby(true);
    currentDac = 0;
    return 1;
  }
  currentDac = static_cast<uint16_t>(currentDac - 2);
  WordSend(static_cast<uint16_t>(currentDac << 4 | kSlewSmall));
  return currentDac == 0 ? 1 : 0;
}

int CAutoFocusDW9712::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kRampStepNs;
  }
  if (currentDac == minHWPos) {
    return 1;
  }
  currentDac = std::min<uint16_t>(static_cast<uint16_t>(currentDac + softLandingStep), minHWPos);
  WordSend(static_cast<uint16_t>(currentDac << 4));
  return 0;
}

// DW9717A.

CDeviceDriverPeripheral* CAutoFocusDW9717A::IsAttached(CSMBusController* bus, const char* name,
                                                       vrm::CObject* parent, const void* info,
                                                       uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 2)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusDW9717A(name, parent, bus);
  driver->WordSend(kSetUpWord);
  return driver;
}

int CAutoFocusDW9717A::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  const auto word = static_cast<uint16_t>(code << 4 | (slewRateControl != 0 ? kDw9717aSlew : 0));
  const uint32_t status = WordSend(word);
  currentPosition = position;
  currentDac = code;
  return static_cast<int>(status);
}

// DW9718.

CDeviceDriverPeripheral* CAutoFocusDW9718::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void* info,
                                                      uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 1)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusDW9718(name, parent, bus);
  driver->maxHWPos = 1008;
  driver->softLandingStep = 3;
  driver->softLandingStepNext = 10;
  driver->CAutoFocusDW9718::Reset();
  return driver;
}

int CAutoFocusDW9718::Reset() {
  RegisterWrite(kControl, 1, 1);
  RegisterWrite(kControl, 0, 1);
  vrm::os::TaskDelay(1);
  RegisterWrite(kMode, 0x31, 1);
  vrm::os::TaskDelay(1);
  CodeWrite(0, false);
  RegisterWrite(kTiming, 0x30, 1);
  return static_cast<int>(RegisterWrite(kPeriod, 0x60, 1));
}

}  // namespace irisk

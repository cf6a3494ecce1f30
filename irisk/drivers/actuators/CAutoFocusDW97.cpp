// The DW9712, DW9717A and DW9718 focus drivers: probes, moves, standby and the landing ramps.

#include "irisk/drivers/actuators/CAutoFocusDW97.h"

#include <algorithm>
#include <cstdlib>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint16_t kTopPosition = 255;  // the logical range ends here
constexpr uint16_t kSlewSmall = 5;  // DW9712 slew modes: a step of at most 127 codes, or more
constexpr uint16_t kSlewLarge = 0xB;
constexpr uint16_t kSlewSmallLimit = 127;
constexpr uint16_t kDw9717aSlew = 4;

}  // namespace

CAutoFocusDW97::CAutoFocusDW97(const char* name, vrm::CObject* parent, CSMBusController* bus)
    : CAutoFocusDevice(name, parent, bus, kAddress) {
  currentPosition = 0;
  resetPosition = 0;
  stepSize = 143;
  minHWPos = 96;
  maxHWPos = 496;
}

bool CAutoFocusDW97::Answers(CSMBusController* bus, const void* info, uint16_t ownCode,
                             uint64_t bytes) {
  const auto* sensor = static_cast<const sCImageSensorInfo*>(info);
  const uint16_t code = sensor != nullptr ? sensor->actuatorCode : kAnyActuator;
  if ((code != kAnyActuator && code != ownCode) || bus == nullptr) {
    return false;
  }
  uint8_t answer[2] = {};
  if (bus->Read(kAddress, nullptr, 0, answer, std::min<uint64_t>(bytes, sizeof answer), kTimeout) !=
      0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

uint16_t CAutoFocusDW97::CodeOf(uint16_t position) const {
  const uint32_t p = std::min(position, kTopPosition);
  const uint32_t code = minHWPos + ((uint32_t{maxHWPos} - minHWPos + 1) * p >> 8);
  return static_cast<uint16_t>(std::min<uint32_t>(code, kMaxCode));
}

uint32_t CAutoFocusDW97::WordSend(uint16_t word) {
  busController->EnqueueQuickWrite(kAddress, 0, 0, word, 2, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

uint32_t CAutoFocusDW97::RampDelay(uint32_t stepNs) const {
  return softLandingStep != 0 ? uint32_t{minHWPos} / softLandingStep * stepNs : 0;
}

int CAutoFocusDW97::Standby(bool enter) {
  if (!enter) {
    PowerStateSet(kPowerActive);
    return 0;
  }
  if (PowerStateGet() != kPowerStandby) {
    if (currentDac != 0) {
      Park();
    }
    PowerStateSet(kPowerStandby);
  }
  return 0;
}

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

uint32_t CAutoFocusDW9718::RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, bytes, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

int CAutoFocusDW9718::Reset() {
  RegisterWrite(kControl, 1, 1);
  RegisterWrite(kControl, 0, 1);
  vrm::os::TaskDelay(1);
  RegisterWrite(kMode, 0x31, 1);
  vrm::os::TaskDelay(1);
  CodeWrite(0);
  RegisterWrite(kTiming, 0x30, 1);
  return static_cast<int>(RegisterWrite(kPeriod, 0x60, 1));
}

int CAutoFocusDW9718::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  const uint32_t status = CodeWrite(code);
  currentPosition = position;
  currentDac = code;
  return static_cast<int>(status);
}

int CAutoFocusDW9718::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kLandingStepNs;
  }
  if (currentDac < softLandingStep) {
    Standby(true);
    currentDac = 0;
    return 1;
  }
  currentDac = static_cast<uint16_t>(currentDac - softLandingStep);
  CodeWrite(currentDac);
  return currentDac == 0 ? 1 : 0;
}

int CAutoFocusDW9718::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kWakeNs;
  }
  if (currentDac == minHWPos) {
    return 1;
  }
  // The whole way in one write.
  currentDac = minHWPos;
  CodeWrite(minHWPos);
  return 0;
}

}  // namespace irisk

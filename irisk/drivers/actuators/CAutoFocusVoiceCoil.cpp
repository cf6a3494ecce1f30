// The voice-coil focus drivers' shared parts: the probe, the position's code, the bare-word send,
// the ramp delays and the standby that parks the coil.

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

#include <algorithm>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/image_sensor_records.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint16_t kTopPosition = 255;  // the logical range ends here

}  // namespace

CAutoFocusVoiceCoil::CAutoFocusVoiceCoil(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus, uint8_t address)
    : CAutoFocusDevice(name, parent, bus, address) {
  currentPosition = 0;
  resetPosition = 0;
  stepSize = 143;
  minHWPos = 96;
  maxHWPos = 496;
}

bool CAutoFocusVoiceCoil::Answers(CSMBusController* bus, const void* info, uint16_t ownCode,
                                  uint64_t bytes, const uint8_t* reg, bool namedOnly) {
  const uint16_t code = ModuleActuatorCode(static_cast<const sCImageSensorInfo*>(info));
  const bool named = code == ownCode || (!namedOnly && code == kAnyActuator);
  if (!named || bus == nullptr) {
    return false;
  }
  uint8_t answer[2] = {};
  // What was read is not looked at: any answer counts. The length is held to the buffer's two
  // bytes, and without a register the read goes out with no register byte.
  if (bus->Read(kAddress, reg, reg != nullptr ? 1 : 0, answer,
                std::min<uint64_t>(bytes, sizeof answer), kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

// The 32-bit arithmetic leaves room for the product. With limits of 96 and 496, position 128 gives
// 96 + (401 x 128 >> 8) = 296, and 255 gives 495.
uint16_t CAutoFocusVoiceCoil::CodeOf(uint16_t position) const {
  const uint32_t p = std::min(position, kTopPosition);
  const uint32_t code = minHWPos + ((uint32_t{maxHWPos} - minHWPos + 1) * p >> 8);
  return static_cast<uint16_t>(std::min<uint32_t>(code, kMaxCode));
}

uint32_t CAutoFocusVoiceCoil::WordSend(uint16_t word) {
  busController->EnqueueQuickWrite(kAddress, 0, 0, word, 2, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

int CAutoFocusVoiceCoil::LandingStep(uint32_t* delay, uint32_t stepNs) {
  if (delay != nullptr) {
    *delay = stepNs;
  }
  // With a step of 3, code 7 goes to 4, then 1, and the third call enters standby. currentDac is
  // cleared after Standby, which parks the coil because it still sees 1. From 6 the second call
  // reaches 0 and returns 1 with standby not yet entered.
  if (currentDac < softLandingStep) {
    Standby(true);
    currentDac = 0;
    return 1;
  }
  currentDac = static_cast<uint16_t>(currentDac - softLandingStep);
  LandingWrite(currentDac);
  return currentDac == 0 ? 1 : 0;
}

void CAutoFocusVoiceCoil::WordWrite(uint16_t word) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  busController->Write(kAddress, nullptr, 0, bytes, sizeof bytes, kTimeout);
}

uint32_t CAutoFocusVoiceCoil::RampDelay(uint32_t stepNs) const {
  // The division comes first and drops the remainder: 96 / 3 = 32 steps of 800000 ns make
  // 25600000.
  return softLandingStep != 0 ? uint32_t{minHWPos} / softLandingStep * stepNs : 0;
}

int CAutoFocusVoiceCoil::Standby(bool enter) {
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

uint32_t CAutoFocusRegisterCoil::RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, bytes, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

int CAutoFocusRegisterCoil::MoveTo(uint16_t position, bool mode) {
  const uint16_t code = CodeOf(position);
  // Recorded before the write and whatever its status: a failed write still leaves the new code
  // and position on the books.
  currentDac = code;
  const uint32_t status = CodeWrite(code, mode);
  currentPosition = position;
  return static_cast<int>(status);
}

int CAutoFocusRegisterCoil::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kWakeNs;
  }
  // After a landing currentDac is 0, so the first call writes minHWPos and returns 0; the next
  // returns 1 without a write. The write's status is dropped.
  if (currentDac == minHWPos) {
    return 1;
  }
  // The whole way in one write.
  currentDac = minHWPos;
  CodeWrite(minHWPos, true);
  return 0;
}

}  // namespace irisk

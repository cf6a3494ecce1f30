// The AD5816 focus driver and its two module forms: probes, bring-up, moves, standby and ramps.

#include "irisk/drivers/actuators/CAutoFocusAD5816.h"

#include <algorithm>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// Finds the focus chip by its identity register, brings it up with a sequence chosen by chip
// version, and moves the lens by writing codes to the focus register. The three IsAttached
// functions share one probe and differ in the object they make and the module settings applied
// afterwards. currentDac, the last code sent by a move, is the state the rest relies on: standby
// and the ramps compare it to decide whether to move. The version must be read before Reset, which
// branches on it.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kIdentity = 0x00;  // reads 0x24
constexpr uint8_t kIdentityValue = 0x24;
constexpr uint8_t kVersion = 0x01;
constexpr uint8_t kControl = 0x02;
constexpr uint8_t kFocus = 0x03;         // two bytes, 0x03-0x04
constexpr uint8_t kLastTestVersion = 5;  // versions up to this take the test-register sequence
// The stop on the way down to 0, used only when the lens starts above it.
constexpr uint16_t kLandingCode = 20;

}  // namespace

CAutoFocusAD5816::CAutoFocusAD5816(const char* name, vrm::CObject* parent, CSMBusController* bus)
    : CAutoFocusGravityWindow(name, parent, bus, kAddress) {
  maxHWPos = 1023;
  // The macro end of the gravity window starts at the full range, so it cuts nothing off yet.
  gravityBaseMac = gravityLimitMac = maxHWPos;
}

CAutoFocusAD5816* CAutoFocusAD5816::Probe(CSMBusController* bus, const char* name,
                                          vrm::CObject* parent, const void* info, uint16_t ownCode,
                                          CAutoFocusAD5816* (*make)(const char*, vrm::CObject*,
                                                                    CSMBusController*)) {
  const uint16_t code = ModuleActuatorCode(static_cast<const sCImageSensorInfo*>(info));
  // A module code of 0 or kAnyActuator lets the probe go on to the bus; any other code must be
  // this driver's own. For a mismatch or a null bus, nothing is read.
  if ((code != 0 && code != kAnyActuator && code != ownCode) || bus == nullptr) {
    return nullptr;
  }
  uint8_t identity = 0;
  if (bus->Read(kAddress, &kIdentity, 1, &identity, 1, kTimeout) != 0) {
    // The cast gives 0xFFFFFFFF, which takes one off in a wrapping 32-bit sum. Only a failed read
    // gets here; a chip that answers with another identity leaves the counter alone.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  if (identity != kIdentityValue) {
    return nullptr;
  }
  CAutoFocusAD5816* driver = make(name, parent, bus);
  bus->Read(kAddress, &kVersion, 1, &driver->chipVersion, 1, kTimeout);
  // The rest code: 1 up to version 5, 0 from version 6. This is the same split as
  // kLastTestVersion, and Reset leaves the chip at the matching code, so change them together.
  driver->parkCode = driver->chipVersion < 6 ? 1 : 0;
  // A failed bring-up is logged, yet the driver is still returned; resetFailed keeps the outcome.
  if (driver->Reset() != 0) {
    VRM_ERROR_AT(driver->DbgLevel(), "%s: Init failed\n", driver->Name());
  }
  return driver;
}

CDeviceDriverPeripheral* CAutoFocusAD5816::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void* info,
                                                      uint32_t) {
  return Probe(bus, name, parent, info, kActuatorCode,
               [](const char* n, vrm::CObject* p, CSMBusController* b) {
                 return new CAutoFocusAD5816(n, p, b);
               });
}

CDeviceDriverPeripheral* CAutoFocusAD5816IMX149::IsAttached(CSMBusController* bus, const char* name,
                                                            vrm::CObject* parent, const void* info,
                                                            uint32_t) {
  CAutoFocusAD5816* driver =
      Probe(bus, name, parent, info, kActuatorCode,
            [](const char* n, vrm::CObject* p, CSMBusController* b) -> CAutoFocusAD5816* {
              return new CAutoFocusAD5816IMX149(n, p, b);
            });
  if (driver != nullptr) {
    // Runs after the probe, and so after Reset. The limiting on the next line is enabled for this
    // module form only.
    driver->ModuleSet();
    driver->FocusDACLimitingEnable(true);
  }
  return driver;
}

CDeviceDriverPeripheral* CAutoFocusAD5816OV5690::IsAttached(CSMBusController* bus, const char* name,
                                                            vrm::CObject* parent, const void* info,
                                                            uint32_t) {
  CAutoFocusAD5816* driver =
      Probe(bus, name, parent, info, kActuatorCode,
            [](const char* n, vrm::CObject* p, CSMBusController* b) -> CAutoFocusAD5816* {
              return new CAutoFocusAD5816OV5690(n, p, b);
            });
  if (driver != nullptr) {
    driver->ModuleSet();
  }
  return driver;
}

// Applied by the two module forms; the plain driver keeps the values its base gave it.
void CAutoFocusAD5816::ModuleSet() {
  afSensitivity = 5.44f;
  dacToCurrent = 0.09775171f;  // 100 mA over 1023 codes
  sfrChartDistanceInf = 2000.0f;
  sfrChartDistanceMacro = 100.0f;
}

void CAutoFocusAD5816::Info() const {
  CAutoFocusDevice::Info();
  OpticsInfo();
}

// Queues a single write and triggers it at once, returning the trigger's status.
uint32_t CAutoFocusAD5816::RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, bytes, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

void CAutoFocusAD5816::BringUp() {
  RegisterWrite(kControl, 0x0D, 1);
  vrm::os::TaskDelay(2);
  RegisterWrite(0x06, 0x02, 1);
  RegisterWrite(0x07, 0x43, 1);
  RegisterWrite(0x08, 0x08, 1);
  RegisterWrite(kControl, 0x0E, 1);
}

// The returned status and resetFailed both come from the last write, the one that sets the rest
// code.
int CAutoFocusAD5816::Reset() {
  BringUp();
  const bool testSequence = chipVersion <= kLastTestVersion;
  if (testSequence) {
    RegisterWrite(0xC0, 0xB6, 1);
    const uint8_t reg = 0xD1;
    const uint8_t value = 0x07;
    busController->Write(kAddress, &reg, 1, &value, 1, kTimeout);
    busController->WriteNoAck(kAddress, 0xD2, 0x07, kTimeout);
    RegisterWrite(kFocus, 0x0002, 2);
    vrm::os::TaskDelay(2);
  }
  const uint8_t reg = kFocus;
  // Register 0x03 takes the first byte and 0x04 the second, so the focus code ends as 1 after the
  // test sequence and 0 otherwise.
  const uint8_t rest[2] = {0x00, static_cast<uint8_t>(testSequence ? 1 : 0)};
  const uint32_t status = busController->Write(kAddress, &reg, 1, rest, sizeof rest, kTimeout);
  resetFailed = status != 0 ? 1 : 0;
  return static_cast<int>(status);
}

uint32_t CAutoFocusAD5816::MoveToDac(uint16_t dac) {
  // Clamped before it is stored, so later comparisons see the code that was sent, not the one
  // asked for.
  currentDac = std::min(dac, kMaxCode);
  return RegisterWrite(kFocus, currentDac, 2);
}

int CAutoFocusAD5816::Standby(bool enter) {
  if (!enter) {
    PowerStateSet(kPowerActive);
    return 0;
  }
  // A lens already in standby or at code 0 is not moved. From 300 with a rest code of 1, the first
  // call writes 1 and a second call writes nothing.
  if (PowerStateGet() != kPowerStandby && currentDac != 0) {
    MoveToDac(static_cast<uint16_t>(parkCode));
  }
  PowerStateSet(kPowerStandby);
  return 0;
}

int CAutoFocusAD5816::InfinityToStandby(uint32_t* delay) {
  // Comes down in two steps: from 300 it goes to 20, pauses, then goes to 0; from 15 it goes
  // straight to 0.
  if (currentDac > kLandingCode) {
    MoveToDac(kLandingCode);
    ISP_delay(0, 11);
  }
  MoveToDac(0);
  // currentDac is 0 by now, so Standby changes only the power state and does not lift the coil to
  // the rest code.
  Standby(true);
  currentPosition = 0;
  if (delay != nullptr) {
    *delay = kLandingNs;
  }
  return 1;
}

// Returns 0 when it has just sent the wake move and 1 once the coil holds the wake's code, so the
// caller repeats the call until it gets 1. The delay is filled in either way.
int CAutoFocusAD5816::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kWakeNs;
  }
  // The higher of the rest code and the window's lower end, then limited. With 1 and 120, and
  // limits that allow it, the first call from 0 writes 120 and the next finds it there.
  const uint16_t code =
      applyAFDACLimits(static_cast<uint16_t>(std::max<uint32_t>(parkCode, gravityLimitInf)));
  // With the window's lower end below the rest code (limits from 0 on a chip that rests at 1) the
  // wake writes the rest code, which never equals that end: the coil holding the wake's code is
  // awake too, or the lens controller would call for ever.
  if (currentDac == gravityLimitInf || currentDac == code) {
    return 1;
  }
  currentPosition = 0;
  MoveToDac(code);
  return 0;
}

}  // namespace irisk

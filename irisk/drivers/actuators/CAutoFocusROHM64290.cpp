// The ROHM64290 focus driver: its two forms' probes, its moves, standby and the ramps.

#include "irisk/drivers/actuators/CAutoFocusROHM64290.h"

#include <algorithm>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint16_t kMoveSlewed = 0xC400;
constexpr uint16_t kWakeWords[] = {0xCC3A, 0xD401, 0xDC02, 0xF401, 0xE421};
constexpr uint16_t kLandingCodes = 20;

}  // namespace

CAutoFocusROHM64290::CAutoFocusROHM64290(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus, uint64_t)
    : CAutoFocusGravityWindow(name, parent, bus) {
  softLandingStep = 2;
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
  OpticsInfo();
}

uint32_t CAutoFocusROHM64290::MoveToDac(uint16_t dac) {
  return WordSend(static_cast<uint16_t>(kMoveSlewed | std::min(dac, kMaxCode)));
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

}  // namespace irisk

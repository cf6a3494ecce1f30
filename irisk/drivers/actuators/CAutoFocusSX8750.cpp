// The SX8750 focus driver: probe, set-up, moves held to its code range, standby and the ramps.

#include "irisk/drivers/actuators/CAutoFocusSX8750.h"

#include <algorithm>

#include "irisk/bases/CSMBusController.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kPosition = 0x00;  // also the identity, 01 40, until written

/// The set-up, (register, value) in order, sent as one batch.
constexpr uint16_t kSetUp[][2] = {{0x00, 0x0001}, {0x01, 0x0040}, {0x09, 0x002C}, {0x0A, 0x000D},
                                  {0x0B, 0x0007}, {0x0C, 0x0000}, {0x02, 0x0000}};

}  // namespace

CAutoFocusSX8750::CAutoFocusSX8750(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint64_t)
    : CAutoFocusVoiceCoil(name, parent, bus) {
  currentPosition = resetPosition = kLowestCode;
  // These limits replace the base's 96 to 496, and CodeOf works from them: position 128 gives 320
  // + (301 x 128 >> 8) = 470, and 255 gives 619.
  minHWPos = kLowestCode;
  maxHWPos = kHighestCode;
  softLandingStep = 3;
  softLandingStepNext = 10;
  bEnableFocusDACLimiting = 1;
  currentDac = kLowestCode;
  SetUp();
}

CDeviceDriverPeripheral* CAutoFocusSX8750::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*, uint32_t) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t identity[2] = {};
  // The identity must be read before a driver is built: the constructor's set-up writes register
  // 0x00, which then no longer holds it.
  if (bus->Read(kAddress, &kPosition, 1, identity, sizeof identity, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  if (identity[0] != 0x01 || identity[1] != 0x40) {
    return nullptr;
  }
  return new CAutoFocusSX8750(name, parent, bus, kAddress);
}

CAutoFocusSX8750::~CAutoFocusSX8750() { Enter(); }

// The writes wait in the queue until the single trigger, which sends them in the table's order.
// Its status is dropped, so Reset returns 0 whatever the bus answered.
void CAutoFocusSX8750::SetUp() {
  for (const auto& [reg, value] : kSetUp) {
    busController->EnqueueQuickWrite(kAddress, reg, 1, value, 2, kTimeout);
  }
  busController->Trigger(false, kI2CUpdateNone, 0);
}

int CAutoFocusSX8750::Reset() {
  SetUp();
  return 0;
}

// A hold code outside the range is stored as given and held to the range here: 0 goes out as 320.
void CAutoFocusSX8750::PositionWrite(uint16_t code) {
  busController->EnqueueQuickWrite(kAddress, kPosition, 1,
                                   std::clamp(code, kLowestCode, kHighestCode), 2, kTimeout);
  busController->Trigger(false, kI2CUpdateNone, 0);
}

void CAutoFocusSX8750::SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                                        bool enable) {
  if (config == nullptr) {
    return;
  }
  if (isrc != 0) {
    *config = RingingFreeSlew(enable, 16667, 170);
    return;
  }
  *config = {.limit = static_cast<uint16_t>(enable ? 0xFF : 0),
             .stepSize = 4,
             .stepDelay = 1900,
             .slrLimit = static_cast<uint16_t>(enable ? 80 : 200),
             .slrStepSize = 1,
             .slrStepDelay = 700,
             .stepControl = 1,
             .rate = 4,
             .maxStep = 6,
             .buffer = 0};
}

int CAutoFocusSX8750::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  targetDac = currentDac = code;
  PositionWrite(code);
  // A position above 255 is kept as asked, although its code is that of 255.
  currentPosition = position;
  return 0;
}

void CAutoFocusSX8750::Enter() {
  if (PowerStateGet() == kPowerStandby) {
    return;
  }
  // A held lens stays at its code. targetDac is left alone, so after a direct standby from a move
  // StandbyToInfinity still sees work to do: one call writes 320 and returns 0, the next returns
  // 1.
  if (focusEnabled != 0 && currentDac != kLowestCode) {
    PositionWrite(kLowestCode);
    currentDac = kLowestCode;
  }
  PowerStateSet(kPowerStandby);
}

int CAutoFocusSX8750::Standby(bool enter) {
  if (enter) {
    Enter();
  } else {
    PowerStateSet(kPowerActive);
  }
  return 0;
}

int CAutoFocusSX8750::FocusEnable(bool enable, uint16_t dac) {
  focusEnabled = enable ? 1 : 0;
  holdDac = dac;
  if (!enable && PowerStateGet() != kPowerStandby) {
    PositionWrite(currentDac);
  }
  return 0;
}

int CAutoFocusSX8750::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kDelayNs;
  }
  if (focusEnabled == 0) {
    PositionWrite(holdDac);
    Standby(true);
    return 1;
  }
  // The check needs currentDac from before this call. From 470 the first call writes 320 and
  // leaves the power state alone, the second finds 320 and enters standby; both return 1.
  if (currentDac == kLowestCode) {
    Standby(true);
  } else {
    PositionWrite(kLowestCode);
  }
  currentDac = targetDac = kLowestCode;
  return 1;
}

int CAutoFocusSX8750::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kDelayNs;
  }
  if (focusEnabled == 0) {
    PositionWrite(holdDac);
    return 1;
  }
  // After a landing through InfinityToStandby targetDac is already 320, so with the lower limit at
  // 320 the wake ends at once without a write.
  if (targetDac == minHWPos) {
    return 1;
  }
  targetDac = currentDac = minHWPos;
  PositionWrite(minHWPos);
  return 0;
}

}  // namespace irisk

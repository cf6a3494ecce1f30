// The STAMFI actuator: its probe and reset, the charge pulses and the moves built from them.

#include "irisk/drivers/actuators/CAutoFocusSTAMFI.h"

#include <algorithm>

#include "irisk/bases/CSMBusController.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kIdentity = 0x00;  // two bytes: 08 00
constexpr uint8_t kStatusA = 0x06;
constexpr uint8_t kStatusB = 0x07;
constexpr uint8_t kStatusC = 0x08;
constexpr uint8_t kCheck = 0x09;
constexpr uint8_t kPulseStart = 0x0A;
constexpr uint8_t kAmplitude = 0x11;  // bit 7: a charge
constexpr uint8_t kLengthLow = 0x12;
constexpr uint8_t kLengthHigh = 0x13;  // set for a length code above 255
constexpr uint8_t kTrim = 0x2D;
constexpr uint8_t kCharge = 0x80;

/// The set-up table, (register, value) pairs in order.
constexpr uint8_t kInitTable[][2] = {
    {0x04, 0x01}, {0x05, 0x02}, {0x09, 0x04}, {0x0B, 0x08}, {0x0C, 0x04}, {0x0D, 0x08},
    {0x0E, 0x00}, {0x0F, 0x02}, {0x10, 0x00}, {0x14, 0x07}, {0x1D, 0x30}, {0x1E, 0x00},
    {0x29, 0x5A}, {0x2A, 0x6C}, {0x2B, 0x67}, {0x2C, 0x01}, {0x2D, 0x00},
};

// The calibration pulse of the reset and the discharge before every move.
constexpr uint32_t kFullAmplitude = 500;
constexpr uint32_t kFullLength = 4000;  // us
constexpr int kCalibrationPulses = 10;
constexpr uint16_t kTopPosition = 255;

}  // namespace

CAutoFocusSTAMFI::CAutoFocusSTAMFI(const char* name, vrm::CObject* parent, CSMBusController* bus)
    : CAutoFocusDevice(name, parent, bus, kAddress) {
  stepSize = 143;
  currentPosition = resetPosition = 320;
  minHWPos = 320;
  maxHWPos = 620;
  softLandingStep = 3;
  softLandingStepNext = 10;
  bEnableFocusDACLimiting = 1;
  // InfinityToStandby takes a code of 0 as landed; with the limits above, moves give codes from
  // 320 up.
  currentDac = 0;
}

CDeviceDriverPeripheral* CAutoFocusSTAMFI::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*, uint32_t) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t identity[2] = {};
  if (bus->Read(kAddress, &kIdentity, 1, identity, sizeof identity, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  if (identity[0] != 0x08 || identity[1] != 0x00) {
    return nullptr;
  }
  auto* driver = new CAutoFocusSTAMFI(name, parent, bus);
  if (driver->Reset() != 0) {
    VRM_ERROR_AT(driver->DbgLevel(), "%s: Init failed\n", driver->Name());
  }
  return driver;
}

CAutoFocusSTAMFI::~CAutoFocusSTAMFI() { Enter(); }

void CAutoFocusSTAMFI::RegisterWrite(uint8_t reg, uint8_t value) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, 1, kTimeout);
  busController->Trigger(false, kI2CUpdateNone, 0);
}

uint8_t CAutoFocusSTAMFI::RegisterRead(uint8_t reg, uint32_t* status) {
  uint8_t value = 0;
  const uint32_t result = busController->Read(kAddress, &reg, 1, &value, 1, kTimeout);
  if (status != nullptr) {
    *status = result;
  }
  return value;
}

// Blocks for some 314 ticks: 144 in the waits here, then ten pairs of a discharge (8) and a charge
// (9). The returned status is that of the kCheck read, taken before the pulses, so it says nothing
// of them.
int CAutoFocusSTAMFI::Reset() {
  RegisterWrite(kStatusB, 0x80);
  vrm::os::TaskDelay(20);
  for (const auto& [reg, value] : kInitTable) {
    RegisterWrite(reg, value);
    vrm::os::TaskDelay(2);
  }
  vrm::os::TaskDelay(10);
  vrm::os::TaskDelay(10);
  RegisterRead(kTrim);
  vrm::os::TaskDelay(10);
  for (int i = 0; i < 2; ++i) {
    RegisterWrite(kStatusC, 0x01);
    vrm::os::TaskDelay(20);
    RegisterRead(kStatusC);
    RegisterRead(kStatusB);
    RegisterRead(kStatusA);
  }
  RegisterWrite(kCheck, 0x04);
  vrm::os::TaskDelay(20);
  uint32_t status = 0;
  RegisterRead(kCheck, &status);
  for (int i = 0; i < kCalibrationPulses; ++i) {
    Discharge(kFullAmplitude, kFullLength);
    Charge(kFullAmplitude, kFullLength);
  }
  return static_cast<int>(status);
}

// The amplitude code is a tenth of `a` less one, rounded, in 7 bits; the length code counts steps
// of 100 us past the first 100. For a = 500 and t = 4000 that gives 49 and 39, so register 0x11
// takes 0x31 to discharge and 0xB1 to charge.
void CAutoFocusSTAMFI::Pulse(uint32_t a, uint32_t t, bool charge) {
  const auto amplitude = static_cast<uint32_t>((static_cast<float>(a) - 10.0f) / 10.0f + 0.5f);
  const uint32_t length = t > 100 ? (t - 100) / 100 : 0;
  RegisterWrite(kAmplitude, static_cast<uint8_t>((amplitude & 0x7F) | (charge ? kCharge : 0)));
  RegisterWrite(kLengthLow, static_cast<uint8_t>(length));
  RegisterWrite(kLengthHigh, length > 255 ? 1 : 0);
  if (charge) {
    vrm::os::TaskDelay(1);
  }
  // The start comes after amplitude and length so that the pulse runs with the new values.
  RegisterWrite(kPulseStart, 0);
  // The wait is t in ms plus 4, cut to whole ticks: 8 for 4000 us, 6 for 2900 us.
  vrm::os::TaskDelay(static_cast<int>(static_cast<float>(t) / 1000.0f + 3.5f + 0.5f));
  RegisterRead(kStatusC);
  RegisterRead(kStatusB);
  RegisterRead(kStatusA);
}

void CAutoFocusSTAMFI::Discharge(uint32_t a, uint32_t t) { Pulse(a, t, false); }

void CAutoFocusSTAMFI::Charge(uint32_t a, uint32_t t) { Pulse(a, t, true); }

void CAutoFocusSTAMFI::SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                                        bool enable) {
  if (config == nullptr) {
    return;
  }
  *config = RingingFreeSlew(enable, 16666, 0xFF);
}

int CAutoFocusSTAMFI::MoveToPosition(uint16_t position) {
  MoveToPosition(position, 0);
  return 0;
}

void CAutoFocusSTAMFI::MoveToPosition(uint16_t position, uint16_t fraction) {
  // Past the logical range the pulse would outgrow its length field and block for some 700 ticks.
  const uint16_t p = std::min(position, kTopPosition);
  const float place = static_cast<float>(fraction) / 65536.0f + static_cast<float>(p);
  // The code for the books, with `fraction` in 1/65536 of a position: 128 and 0 give 320 + 128 x
  // 301 / 256 = 470. The pulse below follows from the whole position `p` alone.
  targetDac = static_cast<uint16_t>(minHWPos +
                                    place * static_cast<float>(maxHWPos - minHWPos + 1) / 256.0f);
  // Emptied first, the actuator takes its charge from the same start whatever the last position
  // was.
  Discharge(kFullAmplitude, kFullLength);
  // The energy grows from 24000 at position 0 to about 700000 at 255 and is split into amplitude
  // times length. The length is cut to whole 100 us steps at an amplitude near 240, and the
  // amplitude makes up what the cut lost: position 128 gives about 363325, so 1500 us at 242,
  // while position 9 gives 100 us at 478.
  const float energy = (static_cast<float>(p) * 0.00265098f + 0.024f) * 1000000.0f;
  uint32_t length = static_cast<uint32_t>(energy / 240.0f / 100.0f) * 100;
  // Position 0 comes out right at 100, where a rounding error could cut the length to 0 and leave
  // the division below without a divisor.
  if (length <= 100) {
    length = 100;
  }
  Charge(static_cast<uint32_t>(energy / static_cast<float>(length)),
         static_cast<uint32_t>(static_cast<float>(length) + 0.5f));
  currentPosition = position;
  currentDac = targetDac;
}

// No register is written here. With focus enabled the code drops to 0, which records the lens as
// landed; with focus disabled it stays as it was.
void CAutoFocusSTAMFI::Enter() {
  if (PowerStateGet() == kPowerStandby) {
    return;
  }
  PowerStateSet(kPowerStandby);
  if (focusEnabled != 0) {
    currentDac = 0;
  }
}

int CAutoFocusSTAMFI::Standby(bool enter) {
  if (enter) {
    Enter();
  } else {
    PowerStateSet(kPowerActive);
  }
  return 0;
}

int CAutoFocusSTAMFI::InfinityToStandby(uint32_t* delay) {
  // The test comes before the codes are cleared, so from a non-zero code the first call just
  // clears them and the next enters standby. No pulse is sent.
  if (focusEnabled == 0 || currentDac == 0) {
    Standby(true);
  }
  currentDac = targetDac = 0;
  if (delay != nullptr) {
    *delay = kDelayNs;
  }
  return 1;
}

int CAutoFocusSTAMFI::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kDelayNs;
  }
  // The first call puts minHWPos on the books and returns 0, the next finds it there and returns
  // 1; the lens itself waits for the next MoveToPosition.
  if (focusEnabled != 0 && targetDac != minHWPos) {
    targetDac = currentDac = minHWPos;
    return 0;
  }
  return 1;
}

int CAutoFocusSTAMFI::FocusEnable(bool enable, uint16_t dac) {
  focusEnabled = enable ? 1 : 0;
  holdDac = dac;
  return 0;
}

}  // namespace irisk

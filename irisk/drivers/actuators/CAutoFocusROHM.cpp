// The ROHM64241 and ROHM64742 focus drivers: probes, moves, standby, landing and wake.

#include "irisk/drivers/actuators/CAutoFocusROHM.h"

#include <algorithm>
#include <cstdlib>

#include "irisk/bases/CSMBusController.h"

namespace irisk {
namespace {

// Drives two focus chips by command words that carry the move type in the upper bits and the code
// in the lower. Both turn a logical position into a code, send it and remember it in currentDac.
// The ROHM64241 picks a slewed move by the word alone and has its own standby and wake, while the
// ROHM64742 first sends a ringing setting chosen by the size of the jump, so its currentDac has to
// match where the coil was last sent.
constexpr uint16_t kMove = 0xC000;
// The move words differ only in bits 10 and 11, which leaves the low ten bits for the code.
constexpr uint16_t kMoveSlewed = 0xC400;
constexpr uint16_t kMoveAfterRinging = 0xC800;
constexpr uint16_t kWakeWords[] = {0xCC3B, 0xD401, 0xDC02, 0xE421};  // the 64241's, in order
// The 64742's three-byte ringing control, for a jump above 128 codes and above 16.
constexpr uint32_t kRingingLarge = 0xCC0408;
constexpr uint32_t kRingingSmall = 0xCC1002;
constexpr uint32_t kRingingLargeJump = 128;
constexpr uint32_t kRingingJump = 16;
constexpr uint16_t kWakeStep = 3;

}  // namespace

// ROHM64241.

CDeviceDriverPeripheral* CAutoFocusROHM64241::IsAttached(CSMBusController* bus, const char* name,
                                                         vrm::CObject* parent, const void* info,
                                                         uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 2)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64241(name, parent, bus);
  driver->softLandingStep = 2;
  return driver;
}

// Deleting the driver powers the chip down, unless it is already in standby.
CAutoFocusROHM64241::~CAutoFocusROHM64241() { Enter(); }

int CAutoFocusROHM64241::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  const uint32_t status =
      WordSend(static_cast<uint16_t>((slewRateControl != 0 ? kMoveSlewed : kMove) | code));
  currentPosition = position;
  currentDac = code;
  return static_cast<int>(status);
}

// A plain move whatever slewRateControl says. currentDac is not changed here.
void CAutoFocusROHM64241::LandingWrite(uint16_t code) {
  WordSend(static_cast<uint16_t>(kMove | code));
}

void CAutoFocusROHM64241::Enter() {
  if (PowerStateGet() == kPowerStandby) {
    return;
  }
  // With the code already at zero no power-down word is sent, but the state still becomes standby.
  if (currentDac != 0) {
    WordWrite(kRohmPowerDown);
  }
  currentDac = 0;
  PowerStateSet(kPowerStandby);
}

int CAutoFocusROHM64241::Standby(bool enter) {
  if (enter) {
    Enter();
    return 0;
  }
  // The wake words go out in the order of the table before the device is marked active. Their
  // results are not checked, and the call returns 0 regardless.
  for (const uint16_t word : kWakeWords) {
    WordWrite(word);
  }
  PowerStateSet(kPowerActive);
  return 0;
}

// ROHM64742.

CDeviceDriverPeripheral* CAutoFocusROHM64742::IsAttached(CSMBusController* bus, const char* name,
                                                         vrm::CObject* parent, const void* info,
                                                         uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 2)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64742(name, parent, bus);
  driver->softLandingStep = 2;
  driver->softLandingStepNext = 10;
  return driver;
}

// The setting is queued and triggered on its own, ahead of the move word that relies on it.
void CAutoFocusROHM64742::RingingControlSend(uint32_t jump) {
  const uint32_t command = jump > kRingingLargeJump ? kRingingLarge : kRingingSmall;
  busController->EnqueueQuickWrite(kAddress, 0, 0, command, 3, CIOController::kDefaultTimeout);
  busController->Trigger(false, kI2CUpdateNone, 0);
}

int CAutoFocusROHM64742::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  const auto jump = static_cast<uint32_t>(std::abs(int{code} - int{currentDac}));
  uint16_t word = static_cast<uint16_t>(kMove | code);
  // From code 300, a move to 310 is sent plain, one to 400 uses the small setting and one to 500
  // the large. Jumps of exactly 16 and 128 fall in the lower class.
  if (slewRateControl != 0 && jump > kRingingJump) {
    RingingControlSend(jump);
    word = static_cast<uint16_t>(kMoveAfterRinging | code);
  }
  // The position and code are recorded even if the send reports an error.
  const uint32_t status = WordSend(word);
  currentPosition = position;
  currentDac = code;
  return static_cast<int>(status);
}

void CAutoFocusROHM64742::LandingWrite(uint16_t code) {
  WordSend(static_cast<uint16_t>(kMove | code));
}

// Makes one step toward minHWPos per call. It returns 0 after a step and 1 once the lens is there,
// so the caller repeats it, waiting `delay` between calls.
int CAutoFocusROHM64742::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kStepNs;
  }
  if (currentDac == minHWPos) {
    return 1;
  }
  // A direct standby leaves the code where the lens was: the wake then comes down to the lowest
  // code instead of stepping away from it.
  if (currentDac < minHWPos) {
    // The step stops at minHWPos instead of passing it: from 0 toward 10 the codes are 3, 6, 9 and
    // 10. Passing it would keep the equality test above from ending the wake.
    currentDac = static_cast<uint16_t>(std::min<uint32_t>(currentDac + kWakeStep, minHWPos));
  } else {
    currentDac = static_cast<uint16_t>(std::max<int>(currentDac - kWakeStep, minHWPos));
  }
  WordSend(static_cast<uint16_t>(kMove | currentDac));
  return 0;
}

}  // namespace irisk

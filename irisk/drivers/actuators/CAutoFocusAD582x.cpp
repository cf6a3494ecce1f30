// The AD5820 and AD5823 focus drivers: probes, moves, standby and the AD5823's bring-up.

#include "irisk/drivers/actuators/CAutoFocusAD582x.h"

#include "irisk/bases/CSMBusController.h"

namespace irisk {
namespace {

// Turns lens positions into bus words for two chips whose probes each build a driver only when
// Answers accepts the device. The AD5820 packs code and step mode into one word and wakes on its
// next move, so leaving standby only records the power state. The AD5823 keeps registers that must
// be set up again on leaving standby, which is why its Standby goes through Reset first.
constexpr uint16_t kAd5820Slewed = 0xF;  // step modes
constexpr uint16_t kAd5820Direct = 0x1;
constexpr uint8_t kAd5823Probe = 0x02;  // the register its probe reads

}  // namespace

// AD5820.

CDeviceDriverPeripheral* CAutoFocusAD5820::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void* info,
                                                      uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 2)) {
    return nullptr;
  }
  return new CAutoFocusAD5820(name, parent, bus);
}

int CAutoFocusAD5820::MoveToPosition(uint16_t position) {
  const uint16_t code = CodeOf(position);
  currentDac = code;
  // The code sits above the four step-mode bits: code 512 with slewing on gives 0x200F, with it
  // off 0x2001.
  const auto word =
      static_cast<uint16_t>(code << 4 | (slewRateControl != 0 ? kAd5820Slewed : kAd5820Direct));
  const uint32_t status = WordSend(word);
  currentPosition = position;
  return static_cast<int>(status);
}

int CAutoFocusAD5820::Standby(bool enter) {
  if (!enter) {
    PowerStateSet(kPowerActive);
    return 0;
  }
  // A second request sends nothing, because the recorded state already says standby.
  if (PowerStateGet() != kPowerStandby) {
    WordSend(kStandbyWord);
    PowerStateSet(kPowerStandby);
  }
  return 0;
}

// AD5823.

CDeviceDriverPeripheral* CAutoFocusAD5823::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void* info,
                                                      uint32_t) {
  if (!Answers(bus, info, kActuatorCode, 1, &kAd5823Probe)) {
    return nullptr;
  }
  auto* driver = new CAutoFocusAD5823(name, parent, bus);
  driver->softLandingStep = 3;
  driver->softLandingStepNext = 10;
  return driver;
}

uint32_t CAutoFocusAD5823::CodeWrite(uint16_t code, bool ringing) {
  // Bit 10 is cleared from the code first, so `ringing` alone decides it: code 0x200 with ringing
  // gives 0x600.
  const auto word = static_cast<uint16_t>((code & ~kRinging) | (ringing ? kRinging : 0));
  return RegisterWrite(kFocus, word, 2);
}

void CAutoFocusAD5823::Park() {
  CodeWrite(0, false);
  currentDac = 0;
}

int CAutoFocusAD5823::Reset() {
  RegisterWrite(kControl, 0x01, 1);
  return static_cast<int>(RegisterWrite(kMode, 0x0274, 2));
}

int CAutoFocusAD5823::Standby(bool enter) {
  if (!enter) {
    Reset();
    PowerStateSet(kPowerActive);
    return 0;
  }
  return CAutoFocusRegisterCoil::Standby(true);
}

}  // namespace irisk

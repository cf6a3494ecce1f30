// The Hall-sensing ROHM focus drivers' focus hold, standby and landing.

#include "irisk/drivers/actuators/CAutoFocusROHMHall.h"

namespace irisk {

// A code given while in standby is not sent; holdDac keeps it, and the next landing with focus
// still disabled writes it.
int CAutoFocusROHMHall::FocusEnable(bool enable, uint16_t dac) {
  focusEnabled = enable ? 1 : 0;
  holdDac = dac;
  if (!enable) {
    currentDac = dac;
    if (PowerStateGet() != kPowerStandby) {
      lastDacWritten = static_cast<int16_t>(dac);
      DacWrite(dac);
    }
  }
  return 0;
}

int CAutoFocusROHMHall::Standby(bool enter) {
  if (!enter) {
    PowerStateSet(kPowerActive);
    return 0;
  }
  if (PowerStateGet() == kPowerStandby) {
    return 0;
  }
  // A held lens keeps its code: neither the rest code nor the chip's standby registers are sent.
  if (focusEnabled == 0) {
    PowerStateSet(kPowerStandby);
    return 0;
  }
  if (currentDac != kDacZero) {
    lastDacWritten = kDacZero;
    DacWrite(kDacZero);
  }
  currentDac = kDacZero;
  PowerStateSet(kPowerStandby);
  StandbyRegisters();
  return 0;
}

int CAutoFocusROHMHall::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = landingNs_;
  }
  if (focusEnabled == 0) {
    lastDacWritten = static_cast<int16_t>(holdDac);
    DacWrite(holdDac);
    Standby(true);
    return 1;
  }
  // Landing from another code takes two calls, both returning 1: the first writes 1024 and leaves
  // the power state alone, the second finds currentDac at 1024 and enters standby.
  if (currentDac == kDacZero) {
    Standby(true);
  } else {
    currentDac = targetDac = kDacZero;
    lastDacWritten = kDacZero;
    DacWrite(kDacZero);
  }
  return 1;
}

}  // namespace irisk

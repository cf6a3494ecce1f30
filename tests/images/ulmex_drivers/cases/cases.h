// The cases of the drivers' test images. They run on lumo's peripherals.
#pragma once

#include "lumo/devices/devices.h"
#include "tests/images/support/test_port.h"
#include "tests/images/ulmex_drivers/abi/cases.h"
#include "ulmex/ulmex.h"

#define TEST_CHECK_OK(call) TEST_CHECK_EQUAL(call, ULX_ST_OK)

namespace ulmex_drivers {

using namespace lumo::devices;

// The default type is needed because a default argument takes no part in deduction: Open(spi)
// passes an integer zero, while Open(shim_transmit, &shims[0]) passes the pointer on with its
// type.
template <class Argument = uintptr_t>
void Open(ULX_device& device, Argument argument = 0) {
  TEST_CHECK_OK(ULX_dev_control(&device, ULX_DEV_INIT, argument));
}

// Takes void* so that it can serve directly as a driver callback; the argument must point to a
// ULX_semaphore.
inline void Signal(void* semaphore) {
  ULX_semaphore_signal(static_cast<ULX_semaphore*>(semaphore));
}

void CheckSequencerRing();
void CheckSequencerRecovery();
void CheckSequencerError();
void CheckSmbus();
void CheckSpmi();
void CheckPmuAdc();
void CheckShim();
void CheckGpio();
void CheckGpioRecords();
void CheckForcedWake();
void OverstayWake();
void HogWake();
void ReportRandomBytes();
void LoadSecondary();
void EmitStructuredLog();
void FillStructuredLog();
void TakeHoldDuringNap();

}  // namespace ulmex_drivers

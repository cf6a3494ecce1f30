/*
 * Writes the SoC's wake registers and takes its devices through the host's sleep. On the way down
 * the doorbell goes off first, then the SPMI controller idles, then the device that delivers its
 * interrupt; on the way up the wake registers are written again and the order is reversed.
 */
#include "enrik/power.h"

#include <utility>

#include "enrik/settings.h"
#include "enrik/soc.h"

namespace enrik {
namespace {

// Null until OpenWakeDevice has run, and the power callback leaves the SPMI controller alone until
// then.
ULX_device* wake_device = nullptr;

void enrik_wake_interrupt(void* argument) {
  auto* icu = static_cast<ULX_dev_spmi_icu*>(argument);
  if (const uint32_t vector = ULX_spmi_icu_get_pending(icu); vector != ULX_SPMI_NOVECTOR) {
    // The vector is cleared before its handler runs, so an event that arrives meanwhile is not
    // wiped out.
    ULX_spmi_icu_clear(icu, vector);
    ULX_spmi_icu_dispatch(icu, vector);
  }
}

}  // namespace

void enrik_wake_setup() {
  using namespace wrapper_control;
  soc::gates.registers().Write(board::kWakeMask, base::Bit(board::kWakeMaskBit));
  const base::RegisterBlock wrapper = soc::wrapper_control.registers();
  wrapper.SetBits(kWakeSources[0], kWakeOnMailbox);
  wrapper.SetBits(kWakeSources[1], kWakeOnMailbox);
  wrapper.Write(kWakeEnable, kWakeEnableValue);
}

void OpenWakeDevice() {
  // With no PMU list to serve, the controller's own handling of its line will do.
  const uint32_t line = settings.uses_pmu() ? std::exchange(soc::spmi.config.line, 0) : 0;
  // If a PMU is in use, the configured line is already 0 here, which leaves the real one free to
  // be attached below.
  OpenDevice(&soc::spmi);
  if (line != 0) {
    kDrenkMethods.attach(&soc::drenk, line, enrik_wake_interrupt, &soc::spmi.icu);
    kDrenkMethods.enable(&soc::drenk, line, true);
  }
  wake_device = &soc::spmi;
}

void enrik_power_callback(void*, uint32_t from, uint32_t to) {
  if (IsGoingToSleep(from, to)) {
    EnableDoorbell(board::kDrenkInput, false);
    if (wake_device != nullptr) {
      ULX_dev_control(wake_device, ULX_DEV_IDLE);
    }
    ULX_dev_control(&soc::drenk, ULX_DEV_IDLE);
  } else if (IsWaking(from, to)) {
    enrik_wake_setup();
    ULX_dev_control(&soc::drenk, ULX_DEV_WAKE);
    if (wake_device != nullptr) {
      ULX_dev_control(wake_device, ULX_DEV_WAKE);
    }
    EnableDoorbell(board::kDrenkInput, true);
  }
}

}  // namespace enrik

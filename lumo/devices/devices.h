// The kernel's device objects for lumo's peripherals. None is started here.
#pragma once

#include "ulmex/console/uart.h"
#include "ulmex/drivers/force_wake/dev_force_wakeup.h"
#include "ulmex/drivers/gpio/dev_gpio.h"
#include "ulmex/drivers/prng/dev_prng.h"
#include "ulmex/drivers/scm/dev_scm.h"
#include "ulmex/drivers/shim/dev_shim.h"
#include "ulmex/drivers/smb/dev_smb.h"
#include "ulmex/drivers/spmi/dev_spmi.h"

namespace lumo::devices {

extern ULX_dev_pmgr pmgr;
extern ULX_dev_pmgr audio_pmgr;

// A sequencer starts after its bus controller, and an SMBus controller after the power manager.
extern ULX_dev_spi spi;
extern ULX_dev_smb smbus[2];
extern ULX_dev_scm spi_sequencer;
extern ULX_dev_scm i2c_sequencers[2];

extern ULX_dev_spmi spmi;
extern ULX_dev_gpio gpio[2];
/// A pin that this image drives for others to see: an output whose level reads back, pull kept.
inline constexpr uint32_t kDrivenPin =
    ulx_gpio_config::kMode(ULX_GPIO_OUTPUT_READABLE) | ulx_gpio_config::kPull(ULX_GPIO_PULL_KEEP);
extern ULX_dev_prng prng;
extern ULX_dev_samsunguart uarts[3];

extern ULX_dev_shim shims[2];
extern ULX_dev_shim_channel shim_transmit;
extern ULX_dev_shim_channel shim_receive;
extern ULX_dev_shim_channel low_power_receive;

// These share a register, so each but the first starts with the one before as its argument.
extern ULX_dev_force_wake wake_cpu;
extern ULX_dev_force_wake wake_ap;
extern ULX_dev_force_wake wake_dram;

}  // namespace lumo::devices

inline constexpr ULX_device* ULX_DEV_PMGR = &lumo::devices::pmgr;
inline constexpr ULX_device* ULX_AUD_PMGR_DEVICE = &lumo::devices::audio_pmgr;

#pragma once

#include "sim/devices/audio_shim/audio_shim.h"
#include "sim/devices/force_wake/force_wake.h"
#include "sim/devices/gpio/gpio_block.h"
#include "sim/devices/pmgr/power_manager.h"
#include "sim/devices/sequencer/sequencer.h"
#include "sim/devices/spmi/spmi_block.h"
#include "sim/devices/uart/uart.h"

namespace sim {

/// The always-on processor's peripherals, mapped and wired, with no chips on their buses yet.
struct LumoPeripherals {
  /// Gives the interrupt controller's input for a line number.
  using Lines = std::function<Signal&(uint32_t line)>;

  LumoPeripherals(Clock& clock, Bus& bus, const Lines& lines);

  PowerManager pmgr;
  RegisterFile spi;
  SmbusBlock smbus[2];
  Sequencer spi_sequencer;
  Sequencer i2c_sequencers[2];
  SpmiBlock spmi;
  GpioBlock gpio[2];
  AudioShim shims[2];
  AudioShimChannel duplex_channel;
  AudioShimChannel low_power_channel;
  ForceWake force_wake;
  Uart uarts[3];
};

}  // namespace sim

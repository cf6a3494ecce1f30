/*
 * Puts the always-on processor's peripherals on its bus and joins their interrupts to the inputs
 * that `lines` returns. The constructor first builds the devices, some of which are given others
 * to work with, then maps register windows and connects interrupt lines in its body.
 */
#include "sim/boards/lumo_peripherals/lumo_peripherals.h"

#include <iterator>

#include "lumo/board.h"
#include "ulmex/abi/uart_registers.h"
#include "ulmex/drivers/scm/scm_registers.h"
#include "ulmex/drivers/smb/smb_registers.h"
#include "ulmex/drivers/spi/spi_registers.h"

namespace sim {
namespace {

using namespace lumo::board;

// Shared by the SPI sequencer and the two I2C ones, which have the same window size and the same
// three interrupts, and differ here only in their block's address and line numbers.
void Wire(Sequencer& sequencer, const SequencerBlock& block, Bus& bus,
          const LumoPeripherals::Lines& lines) {
  bus.Map(block.base, ulmex::scm::kWindowSize, sequencer);
  sequencer.event_interrupt.Connect(lines(block.event_line));
  sequencer.threshold_interrupt.Connect(lines(block.threshold_line));
  sequencer.error_interrupt.Connect(lines(block.error_line));
}

}  // namespace

// Members are built in the order of their declaration, not of this list: `smbus` has to stay
// declared before `i2c_sequencers`, and `shims` before the two channels, so that what these are
// given already exists.
LumoPeripherals::LumoPeripherals(Clock& clock, Bus& bus, const Lines& lines)
    : pmgr(kPmgrBlocks),
      smbus{sim::SmbusBlock(clock), sim::SmbusBlock(clock)},
      spi_sequencer(clock, bus, kSpiSequencer.channels),
      i2c_sequencers{{clock, bus, kI2cSequencers[0].channels, &smbus[0]},
                     {clock, bus, kI2cSequencers[1].channels, &smbus[1]}},
      spmi(clock, kSpmiQueue),
      duplex_channel(shims[0], kDuplexShimChannel.index),
      low_power_channel(shims[0], kLowPowerShimChannel.index),
      force_wake(clock, bus, {kForceWakeRequest, kDramStatus, kWakeDram, kDramAwake}),
      uarts{{clock, kUartClockHz}, {clock, kUartClockHz}, {clock, kUartClockHz}} {
  bus.Map(kPmgrBase, kPmgrSize, pmgr);
  bus.Map(kSpiBase, ulmex::spi::kWindowSize, spi);
  Wire(spi_sequencer, kSpiSequencer, bus, lines);
  bus.Map(kSpmiBase, kSpmiSize, spmi);
  spmi.interrupt.Connect(lines(kSpmiLine));
  bus.Map(kDuplexShimChannel.base, kShimChannelSize, duplex_channel);
  bus.Map(kLowPowerShimChannel.base, kShimChannelSize, low_power_channel);

  for (unsigned i = 0; i < std::size(uarts); ++i) {
    bus.Map(kUarts[i].base, ulmex::uart::kWindowSize, uarts[i]);
    uarts[i].interrupt.Connect(lines(kUarts[i].line));
  }

  // There are two of everything else.
  for (unsigned i = 0; i < 2; ++i) {
    Wire(i2c_sequencers[i], kI2cSequencers[i], bus, lines);

    bus.Map(kSmbus[i].base, ulmex::smb::kWindowSize, smbus[i]);
    smbus[i].interrupt.Connect(lines(kSmbus[i].line));
    // The level is ignored, so the block is reset at a change either way, not only as its power
    // comes on. `i` is captured by value because the callback outlives the loop.
    pmgr.running(kSmbus[i].power).OnChange([this, i](bool) { smbus[i].Reset(); });

    bus.Map(kGpio[i].base, ulmex::gpio::kWindowSize, gpio[i]);
    for (unsigned group = 0; group < ulmex::gpio::kGroups; ++group) {
      gpio[i].interrupts[group].Connect(lines(kGpio[i].lines[group]));
    }

    bus.Map(kShims[i].base, kShims[i].size, shims[i]);
    shims[i].data_interrupt.Connect(lines(kShims[i].data_line));
    shims[i].timeout_interrupt.Connect(lines(kShims[i].timeout_line));
    shims[i].unavailable_interrupt.Connect(lines(kShims[i].unavailable_line));
  }
}

}  // namespace sim

/*
 * Defines the driver objects for the always-on processor's peripherals, most of them from the
 * addresses and interrupt lines in board.h. Small constexpr helpers turn a board block into a
 * driver configuration and add the settings that blocks of a kind share. The objects refer to each
 * other by address: the SMBus devices name pmgr for their power, and each sequencer names the bus
 * device it works with. Everything is constinit, so these links hold before any code runs and
 * don't depend on the order of initialization.
 */
#include "lumo/devices/devices.h"

#include <algorithm>

#include "lumo/board.h"

namespace lumo::devices {
namespace {

using ulmex::shim::kReceive;
using ulmex::shim::kTransmit;

constexpr uint32_t kBusClockHz = 24'000'000;

// The caller passes a configuration with only the divider and the timing words filled in; these
// pass through, and the rest is set here.
constexpr ULX_smb_config Smbus(const board::SmbusBlock& block, ULX_smb_config timing) {
  timing.base = block.base;
  timing.line = block.line;
  // The key is looked up in pmgr's table, not audio_pmgr's: 0x0b of the first bus selects the
  // power register at offset 0x84058.
  timing.power = {&pmgr, block.power};
  timing.gate_on_demand = true;
  timing.timeout_us = 50'000;
  return timing;
}

// The companion is the bus device behind the sequencer and must match the bus type: spi for SPI,
// an entry of smbus for I2C.
constexpr ULX_scm_config Sequencer(const char* name, ULX_scm_bus bus, ULX_device* companion,
                                   const board::SequencerBlock& block, uint64_t stop_timeout_us) {
  return {.name = name,
          .bus = bus,
          .companion = companion,
          .base = block.base,
          .channels = block.channels,
          .stop_timeout_us = stop_timeout_us,
          .event_line = block.event_line,
          .threshold_line = block.threshold_line,
          .error_line = block.error_line,
          .clock_hz = kBusClockHz};
}

// Bit n of the mask reserves group n. 0x73 has bits 0, 1, 4, 5 and 6 set, which leaves groups 2
// and 3.
constexpr ULX_gpio_config Gpio(const board::GpioBlock& block, uint32_t reserved_groups) {
  ULX_gpio_config config{.base = block.base, .reserved_group_mask = reserved_groups};
  // Arrays can't be assigned, hence the copy. All seven lines must fit in group_lines; as the
  // calls below are evaluated at compile time, an overrun would not build.
  std::ranges::copy(block.lines, config.group_lines);
  return config;
}

// The number is both the index into kShims and the number that the driver gets, so only 0 and 1
// are valid.
constexpr ULX_shim_config Shim(uint32_t number) {
  const board::ShimBlock& block = board::kShims[number];
  return {.base = block.base,
          .size = block.size,
          .number = number,
          .channels = block.channels,
          .bank = 0,
          .other_banks = 0b110,
          .data_line = block.data_line,
          .timeout_line = block.timeout_line,
          .unavailable_line = block.unavailable_line};
}

// The two directions of the duplex channel share one register window and index, and differ only in
// the direction. The watermark equals the whole FIFO of 256 bytes.
constexpr ULX_shim_channel_config DuplexChannel(ulmex::shim::Direction direction) {
  return {.base = board::kDuplexShimChannel.base,
          .size = board::kShimChannelSize,
          .index = board::kDuplexShimChannel.index,
          .direction = direction,
          .watermark = 256,
          .fifo_bytes = 256};
}

// One row for each shim, in the order of shims. The split differs but the sum is the same: 0x2000
// + 0x4000 and 0x3000 + 0x3000 are both 0x6000.
constinit ULX_shim_pool shim_pools[2][1] = {{{.transmit = 0x2000, .receive = 0x4000}},
                                            {{.transmit = 0x3000, .receive = 0x3000}}};

// Working memory for prng below, which keeps using it; nothing else may write here.
alignas(8) std::byte prng_state[384];

}  // namespace

constinit ULX_dev_pmgr pmgr(board::kPmgrBase, board::kPmgrSize, board::kPmgrBlocks);
// The same registers as pmgr under other keys, so a key is only meaningful with its own table. Key
// 0x01 selects offset 0x84030 in pmgr but 0x84068 here.
constinit ULX_dev_pmgr audio_pmgr(board::kPmgrBase, board::kAudioPmgrSize, board::kAudioPmgrBlocks);

constinit ULX_dev_spi spi({.base = board::kSpiBase,
                           .clock_a_hz = kBusClockHz,
                           .clock_b_hz = kBusClockHz,
                           .timeout_us = 10'000});

// The order matters: entry i is the companion of i2c_sequencers[i], and each bus has its own
// divider and timing.
constinit ULX_dev_smb smbus[2] = {
    ULX_dev_smb(Smbus(
        board::kSmbus[0],
        {.divider = 3, .timing = {0x60006020, 0x60030020, 0x096004b0, 0x313333a9, 0x000927c0}})),
    ULX_dev_smb(Smbus(
        board::kSmbus[1],
        {.divider = 4, .timing = {0x44336020, 0x44340000, 0x096004b0, 0x433343a9, 0x000927c0}})),
};

constinit ULX_dev_scm spi_sequencer(Sequencer("spi0", ULX_scm_bus::spi, &spi, board::kSpiSequencer,
                                              20'000));
// Name, companion and board block must carry the same index, or a sequencer would drive the other
// bus.
constinit ULX_dev_scm i2c_sequencers[2] = {
    ULX_dev_scm(Sequencer("i2cm0", ULX_scm_bus::i2c, &smbus[0], board::kI2cSequencers[0], 50'000)),
    ULX_dev_scm(Sequencer("i2cm1", ULX_scm_bus::i2c, &smbus[1], board::kI2cSequencers[1], 50'000)),
};

constinit ULX_dev_spmi spmi({.base = board::kSpmiBase,
                             .size = board::kSpmiSize,
                             .line = board::kSpmiLine,
                             .queue = {board::kSpmiQueue},
                             .timeout_us = 10'000,
                             .flags = ULX_SPMI_POLL | ULX_SPMI_RESET_ON_TIMEOUT |
                                      ULX_SPMI_RESET_ON_MISMATCH});

// Of the first controller's groups only 2 and 3 are ours.
constinit ULX_dev_gpio gpio[2] = {ULX_dev_gpio(Gpio(board::kGpio[0], 0x73)),
                                  ULX_dev_gpio(Gpio(board::kGpio[1], 0))};

constinit ULX_dev_prng prng({.state_buffer = prng_state});

// Indexed by the board's UART numbers; the baseband, for one, uses entry 1. They share a dispatch
// table and a clock rate but have their own windows and lines.
constinit ULX_dev_samsunguart uarts[3] = {
    {{&ULX_dev_samsunguart_dispatch.common, board::kUarts[0].base},
     board::kUarts[0].line,
     board::kUartClockHz},
    {{&ULX_dev_samsunguart_dispatch.common, board::kUarts[1].base},
     board::kUarts[1].line,
     board::kUartClockHz},
    {{&ULX_dev_samsunguart_dispatch.common, board::kUarts[2].base},
     board::kUarts[2].line,
     board::kUartClockHz},
};

constinit ULX_dev_shim shims[2] = {ULX_dev_shim(Shim(0), shim_pools[0]),
                                   ULX_dev_shim(Shim(1), shim_pools[1])};
constinit ULX_dev_shim_channel shim_transmit(DuplexChannel(kTransmit));
constinit ULX_dev_shim_channel shim_receive(DuplexChannel(kReceive));
// Channel 7 of the first shim. The watermark lies below the FIFO's size, so 3840 - 2560 = 1280
// bytes of room remain when it is reached.
constinit ULX_dev_shim_channel low_power_receive({.base = board::kLowPowerShimChannel.base,
                                                  .size = board::kShimChannelSize,
                                                  .index = board::kLowPowerShimChannel.index,
                                                  .direction = kReceive,
                                                  .watermark = 2560,
                                                  .fifo_bytes = 3840,
                                                  .configuration_value = 1,
                                                  .configuration_field = 2});

// The three wake requests share one register with a bit each, 0x4 here, 0x2 for the AP and 0x1 for
// DRAM, so a change to one must preserve the others.
constinit ULX_dev_force_wake wake_cpu({.name = "CPU",
                                       .report_tag = "JXQCPUON",
                                       .request = {board::kForceWakeRequest, board::kWakeCpu}});
constinit ULX_dev_force_wake wake_ap({.name = "AP",
                                      .report_tag = "JXQ_APON",
                                      .request = {board::kForceWakeRequest, board::kWakeAp}});
// The only one of the three with a status register: DRAM counts as awake once bit 0 there reads 1,
// polled every 1000 us. The watchdog limit is 10 seconds.
constinit ULX_dev_force_wake wake_dram({.name = "DRAM",
                                        .report_tag = "JXQDRMON",
                                        .request = {board::kForceWakeRequest, board::kWakeDram},
                                        .status = {board::kDramStatus, board::kDramAwake},
                                        .awake_status = 1,
                                        .poll_period_us = 1000,
                                        .awake_when_on = true,
                                        .holds_transients = true,
                                        .watchdog_limit_us = 10'000'000,
                                        .duty_cycle_limit = 50});

}  // namespace lumo::devices

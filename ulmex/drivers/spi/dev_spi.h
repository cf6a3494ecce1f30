// The SPI controller. A bus sequencer runs its transfers; the device only starts and resets the
// block, and turns a channel's settings into the record that the hardware reads.
#pragma once

#include "ulmex/drivers/method_table.h"
#include "ulmex/drivers/spi/spi_registers.h"
#include "ulmex/kernel/lock.h"

/// Argument: the ULX_spi_settings; out: the ULX_spi_transfer_config.
inline constexpr uint32_t ULX_SPI_BUILD_CONFIG = 23;

struct ULX_spi_settings {
  uint32_t mode;          // 0 to 2
  uint32_t lanes;         // in mode 1: 1, 4 or 8
  uint32_t clock_source;  // 0 for clock A, 1 for clock B
  uint32_t frequency;     // Hz
  uint32_t polarity;      // 0 or 1
  uint32_t phase;         // 0 or 1
  uint32_t word_bits;     // 8, 16 or 32
  uint8_t least_significant_first;
  uint8_t option_d;
  uint8_t low_configuration_bits;
  uint32_t first_delay_us;
  uint32_t second_delay_us;
};
ASSERT_OFFSET(ULX_spi_settings, word_bits, 24);
ASSERT_SIZE(ULX_spi_settings, 40);

using ULX_spi_methods = ULX_driver_methods<nullptr, nullptr, nullptr, nullptr>;
extern const ULX_spi_methods ULX_dev_spi_dispatch;

struct ULX_spi_config {
  uint64_t base;
  uint32_t clock_a_hz;
  uint32_t clock_b_hz;
  uint32_t timeout_us;
  bool is_peripheral = false;
};

struct ULX_dev_spi : ULX_device {
  constexpr explicit ULX_dev_spi(const ULX_spi_config& config)
      : ULX_device{&ULX_dev_spi_dispatch.common, config.base, ulmex::spi::kWindowSize},
        config(config) {}

  ULX_spi_config config;
  ULX_lock lock;
};

// The record that the sequencer hands to the SPI block, built from a channel's settings.

#include <gtest/gtest.h>

#include "ulmex/drivers/spi/dev_spi.h"

namespace {

constexpr uint32_t kClockHz = 24'000'000;

struct Built {
  ULX_status status;
  ULX_spi_transfer_config config;
};

Built Build(const ULX_spi_settings& settings, bool is_peripheral = false) {
  ULX_dev_spi spi(
      {.clock_a_hz = kClockHz, .clock_b_hz = kClockHz / 2, .is_peripheral = is_peripheral});
  Built built{};
  built.status = ULX_dev_control(&spi, ULX_SPI_BUILD_CONFIG, &settings, &built.config);
  return built;
}

TEST(Spi, SettingsBecomeTheConfigurationWord) {
  const struct {
    ULX_spi_settings settings;
    uint32_t word;
  } kCases[] = {
      // Mode 0 on clock A, most significant bit first: the base word and its constant bits.
      {{.mode = 0, .word_bits = 8}, 0x40000 | 0x4000 | 0x2000 | 0x18},
      {{.mode = 1, .lanes = 8, .clock_source = 1, .word_bits = 8, .least_significant_first = 1},
       0x100000 | 0x1FA0 | 0x18},
      {{.mode = 2,
        .clock_source = 1,
        .polarity = 1,
        .phase = 1,
        .word_bits = 16,
        .least_significant_first = 1,
        .option_d = 1,
        .low_configuration_bits = 0x1},
       0x40040 | 0x8000 | 0x80000 | 0x4 | 0x2 | 0x1 | 0x18},
      {{.mode = 0, .clock_source = 1, .word_bits = 32, .least_significant_first = 1},
       0x40000 | 0x10000 | 0x18},
  };
  for (const auto& [settings, word] : kCases) {
    const Built built = Build(settings);
    EXPECT_EQ(built.status, ULX_ST_OK);
    EXPECT_EQ(built.config.configuration, word) << std::hex << word;
  }
}

TEST(Spi, DividerDelaysAndPinsFollowTheClocks) {
  Built built = Build({.clock_source = 0,
                       .frequency = 6'000'000,
                       .word_bits = 8,
                       .first_delay_us = 10,
                       .second_delay_us = 3});
  EXPECT_EQ(built.config.clock_divider, 4u);
  EXPECT_EQ(built.config.first_delay_cycles, 120u);  // in cycles of clock B
  EXPECT_EQ(built.config.second_delay_cycles, 36u);
  EXPECT_EQ(built.config.pin_control, 3u);
  EXPECT_EQ(Build({.clock_source = 1, .frequency = 6'000'000, .word_bits = 8}).config.clock_divider,
            2u);
  EXPECT_EQ(Build({.word_bits = 8}, true).config.pin_control, 1u);
  EXPECT_EQ(Build({.word_bits = 8}).config.clock_divider, 0u);  // no frequency, and no fault
}

TEST(Spi, RefusesWhatTheBlockCannotDo) {
  const ULX_spi_settings kRefused[] = {
      {.mode = 3, .word_bits = 8},
      {.mode = 1, .lanes = 2, .word_bits = 8},
      {.mode = 0, .word_bits = 24},
      {.mode = 0, .clock_source = 2, .word_bits = 8},
      {.mode = 0, .polarity = 2, .word_bits = 8},
  };
  for (const ULX_spi_settings& settings : kRefused) {
    EXPECT_EQ(Build(settings).status, ULX_ST_INVALID_PARAMETER);
  }
}

}  // namespace

// The SPI block, and the record from which the bus sequencer sets it up for each transfer.
#pragma once

#include "base/layout.h"
#include "base/registers.h"

struct ULX_spi_transfer_config {
  uint32_t configuration;
  uint32_t pin_control;
  uint32_t clock_divider;
  uint32_t reserved;
  uint32_t first_delay_cycles;
  uint32_t reserved_delays[2];
  uint32_t second_delay_cycles;
};
ASSERT_OFFSET(ULX_spi_transfer_config, first_delay_cycles, 16);
ASSERT_SIZE(ULX_spi_transfer_config, 32);

namespace ulmex::spi {

inline constexpr uint64_t kWindowSize = 0x80;

inline constexpr base::Register32 kControl{0x00};
inline constexpr base::Register32 kTimeoutCycles{0x3c};

inline constexpr uint32_t kResetFifos = 0xc;

inline constexpr uint32_t kPinsAsPeripheral = 1;
inline constexpr uint32_t kPinsAsController = 3;

namespace configuration {
inline constexpr uint32_t kPhase = 0x2;
inline constexpr uint32_t kPolarity = 0x4;
inline constexpr uint32_t kAlways = 0x18;
inline constexpr uint32_t kMode2 = 0x40;
inline constexpr uint32_t kMode1 = 0x1fa0;
inline constexpr uint32_t kMostSignificantFirst = 0x2000;
inline constexpr uint32_t kClockA = 0x4000;
inline constexpr base::Field kWordSize{.shift = 15, .width = 2};  // 8, 16 or 32 bits
inline constexpr base::Field kLanes{.shift = 17, .width = 4};
inline constexpr uint32_t kSingleLane = 0x4'0000;
inline constexpr uint32_t kOptionD = 0x8'0000;
}  // namespace configuration

}  // namespace ulmex::spi

// Where the always-on processor's peripherals are, and the lines that they interrupt on.
#pragma once

#include <cstdint>

#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace lumo::board {

inline constexpr uint64_t kPmgrBase = 0x23d200000;
inline constexpr uint64_t kPmgrSize = 0x200000;
inline constexpr uint64_t kAudioPmgrSize = 0xf0024;

inline constexpr ULX_pmgr_entry kPmgrBlocks[] = {
    {.key = 0x07, .power_state = 0x84050, .auxiliary = 0x9c040},
    {.key = 0x01, .power_state = 0x84030},
    {.key = 0x02, .power_state = 0x84038},
    {.key = 0x03, .power_state = 0x84040},
    {.key = 0x0b, .power_state = 0x84058},
    {.key = 0x0c, .power_state = 0x84060},
    {.key = 0x15, .power_state = 0x84068},
    {.key = 0x16, .power_state = 0x84070},
    {.key = 0x4c, .power_state = 0x84020, .clock = 0x40004},
    {.key = 0x4b, .power_state = 0x84088, .auxiliary = 0x9c070},
    {.key = 0x4e, .power_state = 0x84090},
    {.key = 0x4d, .power_state = 0x84028},
    {.key = 0x08, .power_state = 0x84000, .auxiliary = 0x9c050},
    {.key = 0x18, .power_state = 0x84010, .auxiliary = 0x9c030, .clock = 0x40000},
    {.key = 0x4f, .power_state = 0x84018},
    {.key = 0x4a, .power_state = 0x84048},
    {.key = 0x42, .power_state = 0x840a0},
    {.key = 0x50, .power_state = 0x840a8},
    {.key = 0x51, .power_state = 0x840b0},
    {.key = 0x06, .power_state = 0x84008},
    {.key = 0x5a, .power_state = 0x80080},
    {.key = 0x31, .power_state = 0x84078, .clock = 0x40010},
    {.key = 0x62, .power_state = 0x84080, .clock = 0x40010},
    {.key = 0x1d, .power_state = 0x84098},
    {},
};

/// The audio graph's own numbers for some of the same blocks.
inline constexpr ULX_pmgr_entry kAudioPmgrBlocks[] = {
    {.key = 0x01, .power_state = 0x84068},
    {.key = 0x03, .power_state = 0x84088},
    {.key = 0x07, .power_state = 0x84020},
    {.key = 0x06, .power_state = 0x84090},
    {},
};

struct SequencerBlock {
  uint64_t base;
  uint32_t channels;
  uint32_t event_line;
  uint32_t threshold_line;
  uint32_t error_line;
};

inline constexpr SequencerBlock kSpiSequencer{0x24a840000, 16, 0x10000, 0x10002, 0x10004};
inline constexpr SequencerBlock kI2cSequencers[] = {
    {0x24a844000, 8, 0x10020, 0x10022, 0x10024},
    {0x24a848000, 8, 0x10025, 0x10027, 0x10029},
};

inline constexpr uint64_t kSpiBase = 0x24a850000;

struct SmbusBlock {
  uint64_t base;
  uint32_t line;
  ULX_pmgr_device power;
};

inline constexpr SmbusBlock kSmbus[] = {{0x24a854000, 0x10006, 0x0b}, {0x24a858000, 0x10007, 0x0c}};

inline constexpr uint64_t kSpmiBase = 0x23d184000;
inline constexpr uint64_t kSpmiSize = 0x1028;
inline constexpr uint32_t kSpmiLine = 0x10044;
inline constexpr uint32_t kSpmiQueue = 0;

struct GpioBlock {
  uint64_t base;
  uint32_t lines[7];
};

inline constexpr GpioBlock kGpio[] = {
    {0x23d1f0000, {0x1002a, 0x1002b, 0x1002c, 0x10040, 0x10041, 0x10042, 0x10043}},
    {0x24a820000, {0x10008, 0x10009, 0x1000a, 0x1000b, 0x1000c, 0x1000d, 0x1000e}},
};

struct ShimBlock {
  uint64_t base;
  uint64_t size;
  uint32_t channels;
  uint32_t data_line;
  uint32_t timeout_line;
  uint32_t unavailable_line;
};

inline constexpr ShimBlock kShims[] = {
    {0x24aafc000, 0x3000, 8, 0x10019, 0x1001a, 0x1001b},
    {0x24abfc000, 0x2004, 12, 0x10015, 0x10016, 0x10017},
};

/// Both belong to the first shim.
struct ShimChannelBlock {
  uint64_t base;
  uint32_t index;
};

inline constexpr ShimChannelBlock kDuplexShimChannel{0x24aa01000, 0};
inline constexpr ShimChannelBlock kLowPowerShimChannel{0x24aa1d000, 7};
inline constexpr uint64_t kShimChannelSize = 0x3000;

/// The three UARTs. Windows, lines and clock are ours.
struct UartBlock {
  uint64_t base;
  uint32_t line;
};
inline constexpr UartBlock kUarts[] = {
    {0x24a860000, 0x10050}, {0x24a864000, 0x10051}, {0x24a868000, 0x10052}};
inline constexpr uint32_t kUartClockHz = 24'000'000;

inline constexpr uint64_t kForceWakeRequest = 0x24a810100;
inline constexpr uint32_t kWakeDram = 0x1;
inline constexpr uint32_t kWakeAp = 0x2;
inline constexpr uint32_t kWakeCpu = 0x4;
inline constexpr uint64_t kDramStatus = 0x23d2c0014;
inline constexpr uint32_t kDramAwake = 0x1;

// The always-on power request: bit 0 keeps the always-on domain powered while the core naps. Ours.
inline constexpr uint64_t kPowerRequest = 0x24a810200;
inline constexpr uint32_t kPowerRequestHold = 0x1;

}  // namespace lumo::board

// Where the always-on processor's hardware is, and how the sensors and the baseband are wired to
// it. "Ours" marks a value that this project chose.
#pragma once

#include <cstdint>

#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace lumo::board {

struct Window {
  uint64_t base;
  uint64_t size;
};

// Pins. Bit 15 selects the second controller.
inline constexpr uint16_t kSecondGpio = 0x8000;
inline constexpr uint16_t kPinNumberMask = 0x0fff;
inline constexpr uint16_t kNoPin = 0xffff;

inline constexpr uint16_t kRadioLineA = 7;
inline constexpr uint16_t kRadioLineB = 13;

// The IMU sits on the SPI sequencer. Its register accesses run on one channel and its FIFO bursts
// on another, which the chip's data-ready line starts. All ours.
inline constexpr uint32_t kImuChipSelect = 0;
inline constexpr uint32_t kImuRegisterChannel = 0;
inline constexpr uint32_t kImuFifoChannel = 1;
inline constexpr uint32_t kImuClockHz = 8'000'000;

// The vendor and product numbers that every sensor service answers. Ours.
inline constexpr uint16_t kSensorVendorNumber = 0x4C55;
inline constexpr uint16_t kSensorProductNumber = 0x0001;

// The barometer shares the SPI sequencer; a periodic channel reads its data. All ours.
inline constexpr uint32_t kBarometerChipSelect = 1;
inline constexpr uint32_t kBarometerRegisterChannel = 2;
inline constexpr uint32_t kBarometerDataChannel = 3;
inline constexpr uint32_t kBarometerClockHz = 8'000'000;

// The compass sits on the first I2C sequencer at the chip's own address. Its register accesses run
// on one channel and its FIFO bursts on channel 1, which the chip's data-ready line starts. The
// sequencer and channels are ours.
inline constexpr uint32_t kCompassSequencer = 0;
inline constexpr uint8_t kCompassAddress = 0x0C;
inline constexpr uint32_t kCompassRegisterChannel = 0;
inline constexpr uint32_t kCompassFifoChannel = 1;
inline constexpr uint32_t kCompassClockHz = 8'000'000;

// The audio blocks' register windows. The Vomb's is the chip's; the others are ours. The clock
// generator's registers lie in the power manager's window.
namespace audio {
inline constexpr Window kClockGenerator{0x23d200000, 0x50000};
inline constexpr Window kLumoGlobal{0x24a800000, 0x4000};
inline constexpr Window kPdmController{0x24aa40000, 0x1000};
inline constexpr uint64_t kDecimators = 0x24aa44000;  // four of 0x1000
inline constexpr uint64_t kDecimatorSize = 0x1000;
inline constexpr Window kAudioConfig{0x24aa48000, 0x1000};
inline constexpr Window kMiniClockConfig{0x24aa49000, 0x1000};
inline constexpr Window kMca0{0x24aa4a000, 0x1000};
inline constexpr Window kVombGlobals{0x24aa4b000, 0x1000};
inline constexpr Window kVombWrapperMisc{0x24aa4c000, 0x1000};
inline constexpr uint64_t kVombMcas = 0x24aa50000;         // six of 0x1000
inline constexpr uint64_t kVombDmaWrappers = 0x24aa58000;  // DMA 0, 1, 2 and 4, 0x1000 each
inline constexpr uint64_t kBlockSize = 0x1000;
inline constexpr Window kVomb{0x24b000000, 0x1000000};
inline constexpr uint32_t kVombFifoLine = 0x10030;

// The microphones' clock and data pins, and the switch that mutes the high-power path.
inline constexpr uint16_t kPdmClockPin = 38;
inline constexpr uint16_t kPdmDataPin = 36;
inline constexpr uint16_t kMutePin = 40;
}  // namespace audio

// The baseband sits on the second UART, with a wake line each way on the first GPIO controller.
// It has no wake GPIO of its own. All ours but the last.
inline constexpr bool kBasebandPresent = true;
inline constexpr uint32_t kBasebandUart = 1;
inline constexpr uint16_t kBasebandWakeLine = 20;  // ours to the baseband
inline constexpr uint16_t kBasebandPeerLine = 21;  // the baseband's to us
inline constexpr uint16_t kBasebandWakeGpio = kNoPin;

// The three configuration windows that bring-up maps: the always-on block's, the pads', and a
// third. All ours.
inline constexpr Window kConfigWindows[3] = {
    {0x24a808000, 0x1000}, {0x24a809000, 0x1000}, {0x24a80a000, 0x1000}};

/// What the first three registers of the always-on configuration window take once the pins are set
/// up.
inline constexpr uint32_t kBootPinWords[3] = {0x7dc3f020, 0xe0003c00, 0xffffffef};

/// A pad's two-bit mode. Pad i lies in word i / 16 of the second configuration window, at bit
/// (i mod 16) x 2.
struct PadMode {
  uint32_t pad;
  uint32_t mode;
};
inline constexpr PadMode kPadModes[9] = {{3, 1},  {4, 1},  {17, 2}, {18, 2}, {20, 3},
                                         {21, 3}, {36, 1}, {38, 1}, {40, 2}};  // ours

/// A register's start-up value: reg = (reg & mask) | value. A 32-bit access uses the low halves.
struct RegisterTunable {
  uint64_t reserved0 = ~uint64_t{0};
  uint64_t reserved1 = 0;
  uint64_t base;  // physical, of the register window
  uint64_t size;
  uint32_t offset;
  uint32_t width;  // bits: 32 or 64
  uint64_t mask;
  uint64_t value;
};
static_assert(sizeof(RegisterTunable) == 56);

// Six writes into four windows of 4 KB. Windows and values are ours.
inline constexpr Window kTunableWindows[4] = {
    {0x24a80b000, 0x1000}, {0x24a80c000, 0x1000}, {0x24a80d000, 0x1000}, {0x24a80e000, 0x1000}};
inline constexpr RegisterTunable kRegisterTunables[6] = {
    {.base = 0x24a80b000,
     .size = 0x1000,
     .offset = 0x000,
     .width = 32,
     .mask = 0xffff0000,
     .value = 0x0000012c},
    {.base = 0x24a80b000,
     .size = 0x1000,
     .offset = 0x010,
     .width = 32,
     .mask = 0xfffffff0,
     .value = 0x00000003},
    {.base = 0x24a80c000,
     .size = 0x1000,
     .offset = 0x100,
     .width = 32,
     .mask = 0x00000000,
     .value = 0x80000001},
    {.base = 0x24a80d000,
     .size = 0x1000,
     .offset = 0x020,
     .width = 32,
     .mask = 0xff00ffff,
     .value = 0x00420000},
    {.base = 0x24a80d000,
     .size = 0x1000,
     .offset = 0x024,
     .width = 32,
     .mask = 0x0000ffff,
     .value = 0x00010000},
    {.base = 0x24a80e000,
     .size = 0x1000,
     .offset = 0x200,
     .width = 32,
     .mask = 0xfffffffe,
     .value = 0x00000001},
};

/// A power domain's start-up setting: its second request off and flag 28 on, then a field of a
/// register of the always-on configuration window.
struct PowerDomainTunable {
  uint32_t domain;
  uint32_t offset;
  uint32_t mask;
  uint32_t value;  // only the bits of the mask count
};
inline constexpr PowerDomainTunable kPowerDomainTunables[6] = {
    {0x42, 0x40, 0x0000000f, 0x5},    {0x50, 0x40, 0x000000f0, 0x30},
    {0x51, 0x44, 0x00000003, 0x2},    {0x06, 0x44, 0x00000300, 0x100},
    {0x62, 0x48, 0x0000ff00, 0x1200}, {0x1d, 0x4c, 0x1, 0x1}};  // ours

/// One page of the camera processor's registers. Ours.
inline constexpr Window kTorviDoorbell{0x22c1f0000, 0x1000};

// The always-on processor's peripherals, and the lines that they interrupt on.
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

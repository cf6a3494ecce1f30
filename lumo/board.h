// Where the always-on processor's hardware is, and how the sensors and the baseband are wired to
// it. "Ours" marks a value that this project chose.
#pragma once

#include <cstdint>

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

/// One page of the camera processor's registers. Ours.
inline constexpr Window kTorviDoorbell{0x22c1f0000, 0x1000};

}  // namespace lumo::board

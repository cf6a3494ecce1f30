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

// The barometer shares the SPI sequencer; a periodic channel reads its data. All ours.
inline constexpr uint32_t kBarometerChipSelect = 1;
inline constexpr uint32_t kBarometerRegisterChannel = 2;
inline constexpr uint32_t kBarometerDataChannel = 3;
inline constexpr uint32_t kBarometerClockHz = 8'000'000;

/// One page of the camera processor's registers. Ours.
inline constexpr Window kTorviDoorbell{0x22c1f0000, 0x1000};

}  // namespace lumo::board

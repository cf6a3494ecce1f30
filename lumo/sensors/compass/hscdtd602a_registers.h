// The magnetometer's registers and its FIFO packet. Registers are 8 bits wide; a read or write
// steps through them, except at the FIFO's data register, which gives one packet after another.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::hscdtd602a {

inline constexpr uint8_t kProbe = 0x00;
inline constexpr uint8_t kProbeValue = 0xDD;  // an alternative identification
inline constexpr uint8_t kChipId = 0x01;
inline constexpr uint8_t kChipIdValue = 0x40;
inline constexpr uint8_t kRevision = 0x02;
inline constexpr uint8_t kSelfTest = 0x12;
inline constexpr uint8_t kSetupA = 0x14;  // written 7 at configuration; the chip's own meaning
inline constexpr uint8_t kSetupB = 0x15;  // written 4 at configuration
inline constexpr uint8_t kFifoControl = 0x16;
inline constexpr uint8_t kControl = 0x17;
inline constexpr uint8_t kFifoData = 0x27;
inline constexpr uint8_t kCrossAxis = 0x6F;  // six signed bytes, in units of 0.0005

inline constexpr uint8_t kSetupAValue = 7;
inline constexpr uint8_t kSetupBValue = 4;

// FIFO control: the watermark in packets, with enable; with flush as well it empties the FIFO.
inline constexpr uint8_t kWatermarkMask = 0x3F;
inline constexpr uint8_t kFifoEnable = 0x40;
inline constexpr uint8_t kFifoFlush = 0xC0;

// Control: the output rate in bits 0-1, the mode in bits 2-3; bits 4-7 are kept.
inline constexpr uint8_t kRateMask = 0x03;
inline constexpr uint8_t kModeMask = 0x0C;
inline constexpr uint8_t kModeOff = 0x00;
inline constexpr uint8_t kModeSingle = 0x04;  // low power
inline constexpr uint8_t kModeContinuous = 0x08;
inline constexpr uint8_t kKeptMask = 0xF0;
inline constexpr uint8_t kControlAtSetup = 0x20;

// Self-test control.
inline constexpr uint8_t kSelfTestStop = 0;
inline constexpr uint8_t kSelfTestStart = 1;
inline constexpr uint8_t kSelfTestAlternate = 3;

/// Output-rate codes, by the interval in µs.
inline constexpr uint32_t kRateIntervals[] = {5000, 10000, 20000, 100000};

struct PACKED FifoPacket {
  static constexpr uint8_t kInvalid = 127;  // in `marker`
  static constexpr uint8_t kFieldValid = 0x02;
  static constexpr uint8_t kTemperatureValid = 0x01;
  static constexpr uint8_t kRateShift = 4;
  static constexpr uint16_t kReservedA = 0xFFFF;
  static constexpr uint16_t kReservedB = 0xAAAA;

  uint8_t marker;
  uint8_t flags;  // validity bits, and the rate code that the packet was taken at
  uint8_t reserved[2];
  uint16_t reservedA;
  uint16_t reservedB;
  int16_t temperature;  // 1/32 °C
  int16_t field[3];     // counts
};
ASSERT_OFFSET(FifoPacket, reservedA, 4);
ASSERT_OFFSET(FifoPacket, temperature, 8);
ASSERT_OFFSET(FifoPacket, field, 10);
ASSERT_SIZE(FifoPacket, 16);

/// The largest raw count of either sign, which a saturated axis reads.
inline constexpr int16_t kSaturatedHigh = 0x7FFF;
inline constexpr int16_t kSaturatedLow = -0x8000;

}  // namespace lumo::hscdtd602a

// The registers of the Harro camera PMU that its GPIO driver uses: 16-bit addresses on SPMI slave
// 9, one byte each unless said otherwise.

#pragma once

#include <cstdint>

namespace irisk::harro {

inline constexpr uint16_t kRevision = 0x0000;
inline constexpr uint16_t kOtpTrim = 0x0001;
/// Non-zero while the chip runs; handed to the SPMI controller as its clock-pause value.
inline constexpr uint16_t kClockPause = 0x0103;
/// 3 takes the chip out of reset. It is also pin 28's level register.
inline constexpr uint16_t kResetRelease = 0x120C;
/// 0 = active; writing 0 activates.
inline constexpr uint16_t kActivity = 0x1401;
/// Pin 4 + k: second control byte, configuration byte (bit 0 the level), configuration mirror.
inline constexpr uint16_t kPinBlock = 0x1D00;
inline constexpr uint16_t kPinInterruptClear[2] = {0x1DC0, 0x1DC1};  // pins 4-11, 12-16
inline constexpr uint16_t kPinInputLevels[2] = {0x1DC2, 0x1DC3};
/// Clock outputs 0 to 3: bit 0 enable, bits 4:3 drive strength.
inline constexpr uint16_t kClockOutputs = 0x1F00;
/// Levels of pins 0 to 3, a bit each.
inline constexpr uint16_t kLowPinLevels = 0x1F04;
/// Bits 1:0 kept, bit 2 locks the clock outputs' configuration.
inline constexpr uint16_t kClockLock = 0x1FFF;
/// Pins 17 to 31, one register each.
inline constexpr uint16_t kHighPins = 0x1200;
/// Output voltage codes of outputs 17 (0x2300) and 18 to 26 (0x6100 upwards, 0x100 apart).
inline constexpr uint16_t kOutput17Voltage = 0x2300;
inline constexpr uint16_t kOutputVoltages = 0x6100;
inline constexpr uint16_t kAdcSelect = 0x4000;
/// Two bytes: bits 3:0 the low result bits, bit 6 overflow, bit 7 invalid; then the high 8 bits.
inline constexpr uint16_t kAdcResult = 0x4001;
inline constexpr uint16_t kAdcTrim = 0x4064;  // two bytes, most significant first
inline constexpr uint16_t kAdcPrepare = 0x4085;
inline constexpr uint16_t kAdcStatus = 0x408A;  // bit 0: conversion done
inline constexpr uint16_t kTestMode = 0x9000;   // 0 leaves it
inline constexpr uint16_t kTestModeKey = 0x9001;

/// The chip's state interrupts, as entries of the SPMI controller's vector table.
inline constexpr uint32_t kActiveVector = 0xC0;
inline constexpr uint32_t kIdleVector = 0xC4;

inline constexpr uint8_t kResetReleaseValue = 3;
inline constexpr uint8_t kAdcPrepareValue = 3;

}  // namespace irisk::harro

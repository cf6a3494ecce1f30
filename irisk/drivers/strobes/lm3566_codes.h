// The LM3566's current codes, seven bits an LED: the torch and pre-flash in steps of 1.4 mA from
// 0.977 mA, the main flash in steps of 11.725 mA from 10.9 mA.
#pragma once

#include <cstdint>

namespace irisk::lm3566 {

inline constexpr double kTorchStep = 1.4;
inline constexpr double kTorchOffset = 0.977;
inline constexpr double kFlashStep = 11.725;
inline constexpr double kFlashOffset = 10.9;

/// The current that a code gives, rounded to whole mA.
/// The board, as the environment names it; 0 before it is known.
uint32_t Board();

uint32_t TorchCodeToMilliamps(uint32_t code);
uint32_t FlashCodeToMilliamps(uint32_t code);
/// The code for a current: above the chip's range the largest, with a message; below 1 mA (torch)
/// or 10.9 mA (flash) 0.
uint32_t TorchCode(double milliamps);
uint32_t FlashCode(double amps);

}  // namespace irisk::lm3566

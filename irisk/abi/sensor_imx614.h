// What the IMX614 image sensor shows on its I2C bus beyond the registers it shares with the IMX414
// and IMX514 (sensor_imx414.h): its address and identity, the registers that only its driver
// writes by name, its secure start-up's clock registers and the registers of its link test
// patterns.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a multi-byte value spans consecutive registers, most significant byte at the lower address.
#pragma once

#include <cstdint>

#include "irisk/abi/sensor_imx414.h"

namespace irisk::imx614 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x70;

/// Identity: eight bytes from imx414::kIdentity, of which bytes 0 and 1 are 06 14.
inline constexpr uint8_t kChipIdHigh = 0x06;
inline constexpr uint8_t kChipIdLow = 0x14;

// Registers that every mode list writes with the mode's own value.
inline constexpr uint16_t kModeCode = 0x00A0;
inline constexpr uint16_t kLineTiming = 0x014E;  // 16 bits
inline constexpr uint16_t kStartXEnd = 0x015E;   // 16 bits
inline constexpr uint16_t kReadoutA = 0x018E;    // 16 bits
inline constexpr uint16_t kReadoutB = 0x0196;    // 16 bits
inline constexpr uint16_t kLinkWordA = 0x0538;   // 16 bits
inline constexpr uint16_t kLinkWordB = 0x053A;   // 16 bits

// Mode start-up.
inline constexpr uint16_t kChargePumpA = 0x0328;  // 16 bits: the charge pump's divider
inline constexpr uint16_t kChargePumpB = 0x032C;  // 16 bits
inline constexpr uint16_t kLinkPowerA = 0x0551;
inline constexpr uint16_t kLinkPowerB = 0x0552;
/// The two link test patterns: the pattern generator's enable, its kind and its two settings.
inline constexpr uint16_t kLinkPatternEnable = 0x05D2;
inline constexpr uint16_t kLinkPatternKind = 0x05D3;
inline constexpr uint16_t kLinkPatternSettingA = 0x05D8;
inline constexpr uint16_t kLinkPatternSettingB = 0x05D9;

// Secure start-up: the input clock in MHz (16 bits) that the clock list hands the boot code; the
// boot state's second word (0x1330) is eight bytes, byte 7 the part's boot flags.
inline constexpr uint16_t kBootClockMHz = 0x1210;
/// Bit 1 of the byte at 0x1307: the part that is not provisioned keeps its initialisation.
inline constexpr uint16_t kBootFlags = 0x1307;
inline constexpr uint8_t kBootFlagsInitialised = 1u << 1;
/// The sixteen certificate registers and the two certificate data runs of the initialisation list.
inline constexpr uint16_t kCertificate = 0x1200;
inline constexpr uint16_t kCertificateData = 0x2000;  // 1046 bytes
inline constexpr uint16_t kPatchData = 0x2424;        // 392 bytes

/// The writes that open the manufacturer registers: 0x30EB twice, then 0x300A and 0x300B. Values
/// are our own choice: the sensor's data leaves them open.
inline constexpr imx414::sRegisterByte kUnlock[] = {
    {0x30EB, 0x5A},
    {0x30EB, 0xA5},
    {0x300A, 0x3C},
    {0x300B, 0xC3},
};

}  // namespace irisk::imx614

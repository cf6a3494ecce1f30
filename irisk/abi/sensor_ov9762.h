// What the OV9762 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity, the registers that the driver writes
// by name and the pages of its one-time-programmable memory.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a wider value spans consecutive registers, most significant byte at the lower address.
#pragma once

#include <cstdint>

namespace irisk::ov9762 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x36;

/// Identity: the two bytes at kChipId.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdHigh = 0x97;
inline constexpr uint8_t kChipIdLow = 0x62;

inline constexpr uint16_t kModeSelect = 0x0100;     // 1 streams, 0 stands by
inline constexpr uint16_t kSoftwareReset = 0x0103;  // writing 1 resets every register
inline constexpr uint16_t kFrameLength = 0x0340;    // 16 bits, lines per frame
inline constexpr uint16_t kStartX = 0x0344;         // 16 bits
inline constexpr uint16_t kStartY = 0x0346;         // 16 bits
inline constexpr uint16_t kOutputWidth = 0x034C;    // 16 bits
inline constexpr uint16_t kOutputHeight = 0x034E;   // 16 bits
inline constexpr uint16_t kStandbyControl = 0x3014;
inline constexpr uint16_t kLinkDividerA = 0x30B3;  // the lane frequency's two divider registers
inline constexpr uint16_t kLinkDividerB = 0x30B4;
inline constexpr uint16_t kGroupControl = 0x3208;       // 0xE0 | group selects a register group
inline constexpr uint16_t kExposure = 0x3500;           // 24 bits, sixteenths of a line
inline constexpr uint16_t kAnalogGain = 0x350B;         // a code of the measured gain table
inline constexpr uint16_t kBinningGain = 0x3660;        // 0x84 unbinned, 0x80 binned
inline constexpr uint16_t kBlackLevelControl = 0x4003;  // 0x82 then 0x02 recalculates
inline constexpr uint16_t kBlackLevelTarget = 0x4006;
inline constexpr uint16_t kFrameCounter = 0x4244;
inline constexpr uint16_t kTemperature = 0x4D0B;  // degrees; writing 0x80 starts a reading
inline constexpr uint16_t kTestPattern = 0x5A80;

// The one-time-programmable memory: 16-byte pages loaded into a window.
inline constexpr uint16_t kOtpWindow = 0x3D00;
inline constexpr uint16_t kOtpLoad = 0x3D81;  // 1 loads the selected page
inline constexpr uint16_t kOtpPage = 0x3D84;  // 0xC0 | page
inline constexpr uint32_t kOtpPageBytes = 16;

}  // namespace irisk::ov9762

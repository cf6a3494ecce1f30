// What the OV6211 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity and the registers that the driver writes
// by name.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a multi-byte value spans consecutive registers, most significant byte first.
#pragma once

#include <cstdint>

namespace irisk::ov6211 {

/// 7-bit I2C address; the sensor's data gives it in the 8-bit form, 0xE0.
inline constexpr uint8_t kBusAddress = 0x70;
inline constexpr uint16_t kEightBitAddress = 0xE0;

/// Identity: two bytes at kChipId.
inline constexpr uint16_t kChipId = 0x300A;
inline constexpr uint8_t kChipIdHigh = 0x67;
inline constexpr uint8_t kChipIdLow = 0x10;

inline constexpr uint16_t kModeSelect = 0x0100;     // 1 streams, 0 stands by
inline constexpr uint16_t kSoftwareReset = 0x0103;  // writing 1 resets every register
inline constexpr uint16_t kExposure = 0x3500;       // 3 bytes: lines x 16
inline constexpr uint16_t kAnalogGain = 0x350B;     // a code of the measured gain table
inline constexpr uint16_t kFrameLength = 0x380E;    // 16 bits, lines per frame (even)
inline constexpr uint16_t kGainLatch = 0x4003;      // 0x82 then 0x02 takes a new gain
inline constexpr uint16_t kTestPattern = 0x5E00;    // 0x80: the colour-bar pattern

// The one-time-programmable memory: 16 bytes behind a window after a load.
inline constexpr uint16_t kOtpLoad = 0x3D10;  // writing 1 then 0 loads the window
inline constexpr uint16_t kOtpWindow = 0x3D00;

// Black level: the target, the four channels' levels and the offsets.
inline constexpr uint16_t kBlackTarget = 0x0400;   // 16 bits
inline constexpr uint16_t kBlackLevels = 0x0404;   // four 16-bit levels
inline constexpr uint16_t kBlackOffset = 0x04B5;   // sign byte, then 16 bits
inline constexpr uint16_t kBlackOffsets = 0x04BD;  // four of sign byte and 16 bits

}  // namespace irisk::ov6211

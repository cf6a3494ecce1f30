// What the OV7739 and OV7736 image sensors show on their I2C bus, as far as irisk's drivers and a
// model of the sensors must agree on it: the bus address, the identities, the registers that the
// drivers write by name and the window of the one-time-programmable memory.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a wider value spans consecutive registers, most significant byte at the lower address.
#pragma once

#include <cstdint>

namespace irisk::ov7739 {

/// 7-bit I2C address of both sensors.
inline constexpr uint8_t kBusAddress = 0x3C;

/// Identity: two bytes at kChipId, 0x77 then 0x39 (OV7739) or 0x36 (OV7736). An OV7736 die may
/// also show 0x39; it then reads kOv7736Mark after a software reset.
inline constexpr uint16_t kChipId = 0x300A;
inline constexpr uint8_t kChipIdHigh = 0x77;
inline constexpr uint8_t kChipIdOv7739 = 0x39;
inline constexpr uint8_t kChipIdOv7736 = 0x36;
inline constexpr uint16_t kOv7736Mark = 0x501F;  // 1 on an OV7736

inline constexpr uint16_t kSystemControl = 0x3008;  // 0x82 resets, 0x42 stands by, 0x02 streams
inline constexpr uint8_t kSoftwareReset = 0x82;
inline constexpr uint16_t kStartX = 0x3800;        // 16 bits
inline constexpr uint16_t kStartY = 0x3802;        // 16 bits
inline constexpr uint16_t kWindowWidth = 0x3804;   // 16 bits
inline constexpr uint16_t kWindowHeight = 0x3806;  // 16 bits
inline constexpr uint16_t kOutputWidth = 0x3808;   // 16 bits
inline constexpr uint16_t kOutputHeight = 0x380A;  // 16 bits
inline constexpr uint16_t kLineLength = 0x380C;    // 16 bits, pixel clocks
inline constexpr uint16_t kFrameLength = 0x380E;   // 16 bits, lines
inline constexpr uint16_t kExposure = 0x3500;      // 20 bits in 0x3500-0x3502, sixteenths of a line
inline constexpr uint16_t kAnalogGain = 0x350B;    // a code of the measured gain table
inline constexpr uint16_t kFrameLengthCopy = 0x350C;  // 16 bits
inline constexpr uint16_t kTestPattern = 0x503D;      // 0x80 shows the pattern

// The one-time-programmable memory: 16 bytes loaded into a window.
inline constexpr uint16_t kOtpWindow = 0x3D00;
inline constexpr uint16_t kOtpLoad = 0x3D10;  // 0 then 1 starts a load
inline constexpr uint32_t kOtpBytes = 16;

}  // namespace irisk::ov7739

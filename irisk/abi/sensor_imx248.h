// What the IMX248 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity, the registers that the driver writes
// by name, and the access-code writes that open the manufacturer registers.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a 16-bit value spans two consecutive registers, most significant byte at the lower
// address. Successive bytes of one write go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::imx248 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x36;

/// Identity: two bytes at kChipId. The driver accepts the sensor when the low nibble of the first
/// byte is kChipIdHigh and the second byte is kChipIdLow; the first byte's high nibble is free.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdHigh = 0x02;
inline constexpr uint8_t kChipIdLow = 0x48;

// Control and per-frame registers.
inline constexpr uint16_t kModeSelect = 0x0100;     // bit 0: 1 streams, 0 stands by
inline constexpr uint16_t kSoftwareReset = 0x0103;  // writing 1 resets every register
inline constexpr uint16_t kTemperature = 0x0140;  // bits 0-6: last reading; writing 0x80 starts one
inline constexpr uint16_t kContextSelect = 0x0150;  // register context, 0 or 1
inline constexpr uint16_t kAnalogGain = 0x0157;   // 8 bits: gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kDigitalGain = 0x0158;  // 16 bits, 8.8 fixed point
inline constexpr uint16_t kCoarseIntegration = 0x015A;  // 16 bits, in lines
inline constexpr uint16_t kFrameLength = 0x0160;        // 16 bits, lines per frame (written even)
inline constexpr uint16_t kLineLength = 0x0162;         // 16 bits, pixel clocks per line
inline constexpr uint16_t kCropStartX = 0x0164;         // 16 bits, first column read
inline constexpr uint16_t kCropEndX = 0x0166;           // 16 bits, last column read
inline constexpr uint16_t kCropStartY = 0x0168;         // 16 bits, first line read
inline constexpr uint16_t kCropEndY = 0x016A;           // 16 bits, last line read
inline constexpr uint16_t kOutputWidth = 0x016C;        // 16 bits
inline constexpr uint16_t kOutputHeight = 0x016E;       // 16 bits
inline constexpr uint16_t kTestPattern = 0x0600;        // 16 bits, 0 = off, 1-7 a pattern

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The access-code writes that open the manufacturer registers after a reset. The driver sends
/// them in this order, one write each, after the software reset and before its start-up list,
/// and waits kAccessCodeFirstWaitMs after the first. Registers, values and their order are our
/// own choice: the sensor's data leaves them open.
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x3020, 0xA5},
    {0x3021, 0x5A},
    {0x3022, 0xC3},
    {0x3023, 0x3C},
};
inline constexpr uint32_t kAccessCodeFirstWaitMs = 32;

}  // namespace irisk::imx248

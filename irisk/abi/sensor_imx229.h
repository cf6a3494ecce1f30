// What the IMX229 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity, the registers that the driver writes
// by name, the layout of its one-time-programmable memory, and the access-code writes that open
// the manufacturer registers.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a 16-bit value spans two consecutive registers, most significant byte at the lower
// address. Successive bytes of one write go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::imx229 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: two bytes at kChipId. The driver accepts the sensor when the low nibble of the first
/// byte is kChipIdHigh and the second byte is kChipIdLow; the first byte's high nibble is free.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdHigh = 0x02;
inline constexpr uint8_t kChipIdLow = 0x29;

// Control registers.
inline constexpr uint16_t kFrameCounter = 0x0018;
inline constexpr uint16_t kModeSelect = 0x0100;     // bit 0: 1 streams, 0 stands by
inline constexpr uint16_t kSoftwareReset = 0x0103;  // writing 1 resets every register
inline constexpr uint16_t kOutputDrive = 0x0123;
inline constexpr uint16_t kTemperature = 0x0140;  // bits 0-6: last reading; writing 0x80 starts one
inline constexpr uint16_t kContextSelect = 0x0150;  // register context, 0 or 1
inline constexpr uint16_t kOrientation = 0x0172;    // bit 0 mirrors, bit 1 flips
inline constexpr uint16_t kPllPreDivider = 0x0305;
inline constexpr uint16_t kPllMultiplier = 0x030C;  // 16 bits
inline constexpr uint16_t kLinkUpdate = 0x0314;     // 1 applies a new lane frequency
inline constexpr uint16_t kTestPattern = 0x0600;    // 16 bits, 0 = off
inline constexpr uint16_t kTestPatternWidth = 0x0624;
inline constexpr uint16_t kTestPatternHeight = 0x0626;
inline constexpr uint16_t kLaneTiming = 0xD01F;

/// The per-frame registers of context 0; context 1 has them kContextStride higher.
inline constexpr uint16_t kContextStride = 0x100;
inline constexpr uint16_t kAnalogGain = 0x0157;   // 8 bits: gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kDigitalGain = 0x0158;  // 16 bits, 8.8 fixed point
inline constexpr uint16_t kCoarseIntegration = 0x015A;  // 16 bits, lines (pairs when binned)
inline constexpr uint16_t kFrameLength = 0x0160;  // 16 bits, lines per frame (pairs when binned)
inline constexpr uint16_t kCropStartX = 0x0164;   // 16 bits, both contexts
inline constexpr uint16_t kCropStartY = 0x0168;
inline constexpr uint16_t kOutputWidth = 0x016C;
inline constexpr uint16_t kOutputHeight = 0x016E;

// Black-level and analog tuning words.
inline constexpr uint16_t kAnalogTuneA = 0x49A8;  // 32 bits
inline constexpr uint16_t kAnalogTuneB = 0x49AC;  // 32 bits
inline constexpr uint16_t kBlackLevelA = 0x4954;
inline constexpr uint16_t kBlackLevelB = 0x4956;

// Strobe output.
inline constexpr uint16_t kStrobeEnable = 0x0320;
inline constexpr uint16_t kStrobeDelay = 0x0322;
inline constexpr uint16_t kStrobeMode = 0x0324;
inline constexpr uint16_t kStrobeSelect = 0x032F;
inline constexpr uint16_t kStrobeWidth = 0x0334;  // 16 bits, lines
inline constexpr uint16_t kStrobeRepeat = 0x0338;

// The one-time-programmable memory: 64-byte pages behind a window.
inline constexpr uint16_t kNvmEnable = 0x3200;  // 1 opens the memory
inline constexpr uint16_t kNvmPage = 0x3202;    // page number
inline constexpr uint16_t kNvmWindow = 0x3204;  // 64 bytes of the selected page
inline constexpr uint32_t kNvmPageBytes = 64;
/// The bytes that the driver reads and decodes.
inline constexpr uint32_t kNvmBytes = 688;

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The access-code writes that open the manufacturer registers. Registers and values are our own
/// choice: the sensor's data leaves them open. The driver waits kAccessCodeLongWaitMs after the
/// first and fifth and kAccessCodeShortWaitMs after the second and sixth.
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x3028, 0x96}, {0x302A, 0x69}, {0x302C, 0xC3}, {0x302E, 0x3C}, {0x3030, 0xA5}, {0x3032, 0x5A},
};
inline constexpr uint32_t kAccessCodeLongWaitMs = 20;
inline constexpr uint32_t kAccessCodeShortWaitMs = 2;

}  // namespace irisk::imx229

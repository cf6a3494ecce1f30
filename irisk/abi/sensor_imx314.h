// What the IMX314 image sensor, and the IMX354 built on the same array, show on their I2C bus, as
// far as irisk's drivers and a model of the sensors must agree on it: the bus address, the
// identities, the registers that the drivers write by name, the calibration-memory window and the
// access-code writes that open the manufacturer registers.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a 16-bit value spans two consecutive registers, most significant byte at the lower address.
// Successive bytes of one write go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::imx314 {

/// 7-bit I2C address of both sensors.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: two bytes at kChipId. Both chips answer the IMX314's (3, 0x14); once the access codes
/// are in, kSecondId holds 3, 0x14 on an IMX314 of the Gaspo+ module and 3, 0x54 on an IMX354.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint16_t kSecondId = 0xD400;
inline constexpr uint8_t kChipIdHigh = 0x03;
inline constexpr uint8_t kChipIdLow = 0x14;
inline constexpr uint8_t kImx354IdLow = 0x54;

// Identification registers.
inline constexpr uint16_t kRevision = 0x0002;      // low nibble: chip revision
inline constexpr uint16_t kVersion = 0x0008;       // low nibble: 0 or 1 ES1, 2 and up ES2
inline constexpr uint16_t kModuleKind = 0x1007;    // 0x10 Gaspo (ES1), 0x16 Gaspo+ (ES2)
inline constexpr uint16_t kFrameCounter = 0x0018;  // counts frames

// Control and per-frame registers.
inline constexpr uint16_t kModeSelect = 0x0100;        // bit 0: 1 streams, 0 stands by
inline constexpr uint16_t kSoftwareReset = 0x0103;     // writing 1 resets every register
inline constexpr uint16_t kSyncMode = 0x012C;          // multi-camera sync role
inline constexpr uint16_t kTemperatureStart = 0x0140;  // writing 1 starts a reading
inline constexpr uint16_t kTemperature = 0x0141;       // the last reading
inline constexpr uint16_t kContextSelect = 0x0150;     // register context, 0 or 1
inline constexpr uint16_t kAnalogGain = 0x0157;   // 8 bits: gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kDigitalGain = 0x0158;  // 16 bits, 8.8 fixed point
inline constexpr uint16_t kCoarseIntegration = 0x015E;  // 16 bits, in lines
inline constexpr uint16_t kFrameLength = 0x0166;        // 16 bits, lines per frame
inline constexpr uint16_t kStartX = 0x016C;             // 16 bits, first column read
inline constexpr uint16_t kStartY = 0x0170;             // 16 bits, first line read
inline constexpr uint16_t kOutputWidth = 0x0174;        // 16 bits
inline constexpr uint16_t kOutputHeight = 0x0176;       // 16 bits
inline constexpr uint16_t kPllPreDivider = 0x0305;      // 8 bits, lane PLL
inline constexpr uint16_t kPllMultiplier = 0x030C;      // 16 bits, lane PLL
inline constexpr uint16_t kPllApply = 0x0314;           // writing 1 takes a new lane PLL setting
inline constexpr uint16_t kFlashRequest = 0x0320;       // writing 1 fires the flash output
inline constexpr uint16_t kFlashEnable = 0x0328;        // 8 bits, flash output on or off
inline constexpr uint16_t kBlackLevelTarget = 0x041A;   // 16 bits
inline constexpr uint16_t kBlackLevels = 0x0422;        // 14 bytes: four 16-bit levels among them
inline constexpr uint16_t kBlackLevelTargetB = 0x0442;  // 16 bits, second set
inline constexpr uint16_t kBlackLevelsB = 0x044A;       // 14 bytes, second set
inline constexpr uint16_t kChargePumpA = 0x452D;        // charge-pump code
inline constexpr uint16_t kChargePumpB = 0x4531;        // the same code
inline constexpr uint16_t kSyncOutput = 0x40D5;
inline constexpr uint16_t kSyncDelay = 0x40D6;
inline constexpr uint16_t kLineSelectA = 0x4D10;
inline constexpr uint16_t kLineSelectB = 0x4E8D;
inline constexpr uint16_t kStrobeSelect = 0x5E6E;  // 16 bits: 0x00E0 one output, 0 the other
inline constexpr uint16_t kBlackClampMask = 0xD584;
inline constexpr uint16_t kBlackClamp = 0x617E;
inline constexpr uint16_t kTestPatternControl = 0xD589;  // 0x19 lets a pattern out, 0x1F blocks it
inline constexpr uint16_t kTestPattern = 0x0600;         // 16 bits, 0 = off
inline constexpr uint16_t kTestColours = 0x0602;  // four 16-bit solid-colour values, 0x0602-0x0609
inline constexpr uint16_t kTestWidth = 0x0624;    // 16 bits
inline constexpr uint16_t kTestHeight = 0x0626;   // 16 bits

// The one-time-programmable calibration memory, read a 64-byte page at a time.
inline constexpr uint16_t kNvmEnable = 0x3200;  // writing 1 opens the memory
inline constexpr uint16_t kNvmPage = 0x3202;    // page number
inline constexpr uint16_t kNvmData = 0x3204;    // the selected page's 64 bytes
inline constexpr uint32_t kNvmPageBytes = 64;

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The access-code writes that open the manufacturer registers after a reset. The drivers send
/// the first four, in this order: the first two as single writes, the third and fourth (two
/// consecutive registers) as one 16-bit write, or, where a start-up list carries them, as four
/// single writes. Registers, values and their order are our own choice: the sensor's data leaves
/// them open.
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x3E00, 0x5A}, {0x3E00, 0xA5}, {0x3E02, 0x13}, {0x3E03, 0x14}, {0x3E00, 0x5A}, {0x3E00, 0x69},
};
static_assert(kAccessCodes[3].address == kAccessCodes[2].address + 1);

}  // namespace irisk::imx314

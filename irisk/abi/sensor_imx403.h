// What the IMX403 image sensor shows on its I2C bus beyond the registers it shares with the IMX343
// (irisk/abi/sensor_imx343.h): its identity, the link registers of its start-up and training,
// the readout window and quiet-time registers, the temperature sensor, and the tags of the
// embedded-data line that it sends with each frame on the Yq627 boards.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a value of two or three bytes spans consecutive registers, most significant byte first.
#pragma once

#include <cstdint>

namespace irisk::imx403 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: two bytes at register 0x0000.
inline constexpr uint8_t kChipIdHigh = 0x04;
inline constexpr uint8_t kChipIdLow = 0x03;
inline constexpr uint16_t kVariant = 0x0002;  // bits 6-7: the sample's variant (3: TY)

// Control.
inline constexpr uint16_t kFrameSkip = 0x0110;
inline constexpr uint16_t kThermalControl = 0x0129;  // 1 starts a reading
inline constexpr uint16_t kTemperature = 0x012A;     // 2 bytes, x 105 / 2047 - 10 degrees C
inline constexpr uint16_t kFrameLengthLow = 0x0156;  // the low 16 bits of 0x0155-0x0157
inline constexpr uint16_t kOrientation = 0x016E;
inline constexpr uint16_t kYStart = 0x0160;  // 2 bytes each: first and last row of the readout
inline constexpr uint16_t kYEnd = 0x0162;
inline constexpr uint16_t kWindowStart = 0x0164;  // 2 bytes each: first and last row of the window
inline constexpr uint16_t kWindowEnd = 0x0166;
inline constexpr uint16_t kCropRows = 0x0176;        // 2 bytes
inline constexpr uint16_t kOutputHeight = 0x017A;    // 2 bytes
inline constexpr uint16_t kSifrBaseOffset = 0x018D;  // 3 bytes
inline constexpr uint16_t kOutputStageSecond = 0x5204;
inline constexpr uint16_t kClockControl = 0x0124;  // 2 bytes
inline constexpr uint16_t kClockMode = 0x0304;

// Multi-device sync.
inline constexpr uint16_t kSyncMode = 0x0108;
inline constexpr uint16_t kSyncSlave = 0x0109;
inline constexpr uint16_t kSyncDelay = 0x0151;  // 3 bytes
inline constexpr uint16_t kSyncOutputOff = 0x6F26;
inline constexpr uint16_t kSyncOutputDrive = 0x6F25;

// Flash strobe.
inline constexpr uint16_t kFlashLine = 0x0347;
inline constexpr uint16_t kFlashArm = 0x0348;
inline constexpr uint16_t kFlashWidth = 0x0359;  // 3 bytes, lines
inline constexpr uint16_t kFlashDelay = 0x0365;  // 3 bytes, lines
inline constexpr uint16_t kFlashEnable = 0x012F;
inline constexpr uint16_t kFlashPulse = 0x5211;

// The serial link.
inline constexpr uint16_t kLinkControl = 0x0525;   // 2 bytes, the control byte in both
inline constexpr uint16_t kLinkRate = 0x0528;      // 2 bytes, 200 kHz units of bit rate
inline constexpr uint16_t kLinkOverride = 0x0550;  // 1: 0x0528 holds the rate in force
inline constexpr uint16_t kLinkLanesA = 0x0551;
inline constexpr uint16_t kLinkLanesB = 0x0552;
inline constexpr uint16_t kLaneSetting = 0x0511;  // 0x81 + lane setting (0-3), else 0x80
inline constexpr uint16_t kPolaritySwap = 0x05D4;
inline constexpr uint16_t kHsLevel = 0x0518;         // two lanes, 0x0518-0x0519
inline constexpr uint16_t kHsEmphasis = 0x051A;      // 0x051A-0x051B
inline constexpr uint16_t kTrainingResult = 0x05C4;  // 4 bytes: 0x4D, -, 0, 0 when trained

/// The eight 3-byte quiet-time registers, in the order they are written.
inline constexpr uint16_t kQuietTime[8] = {0x03B1, 0x03B5, 0x03C1, 0x03C5,
                                           0x03B9, 0x03BD, 0x03C9, 0x03CD};

// The embedded-data line: a stream of tags, each with at most one byte after it.
inline constexpr uint8_t kTagSkipA = 0x07;        // no byte
inline constexpr uint8_t kTagSkipB = 0x0A;        // no byte
inline constexpr uint8_t kTagAddressHigh = 0xAA;  // the next byte is the address's high byte
inline constexpr uint8_t kTagAddressLow = 0xA5;   // the next byte is the address's low byte
inline constexpr uint8_t kTagData = 0x5A;         // the next byte is the register's value
inline constexpr uint8_t kTagSkipData = 0x55;     // a register not sent; the next byte is filler

}  // namespace irisk::imx403

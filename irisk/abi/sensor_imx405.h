// What the IMX405 and IMX505 image sensors show on their I2C bus, as far as irisk's drivers and a
// model of the sensors must agree on it: the bus addresses, the identities, the registers that the
// drivers write by name, and the access-code writes that open the manufacturer registers. The two
// sensors share one register map.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide, and
// a wider value spans consecutive registers, most significant byte at the lower address.
#pragma once

#include <cstdint>

namespace irisk::imx405 {

/// 7-bit I2C addresses.
inline constexpr uint8_t kBusAddress = 0x10;
inline constexpr uint8_t kBusAddressImx505 = 0x20;

/// Identity: two bytes at kChipId.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdImx405[2] = {0x04, 0x05};
inline constexpr uint8_t kChipIdImx505[2] = {0x05, 0x05};
inline constexpr uint16_t kChipRevisionExtra = 0x0002;
inline constexpr uint16_t kChipVersion = 0x0008;  // bits 0-3: 1 first sample, 2 and up second
inline constexpr uint16_t kFrameCounter = 0x0018;

// Control.
inline constexpr uint16_t kModeSelect = 0x0100;     // 1 streams
inline constexpr uint16_t kSoftwareReset = 0x0103;  // 1 resets, then 0
inline constexpr uint16_t kSyncMode = 0x0108;       // 16 bits
inline constexpr uint16_t kFrameSkip = 0x0110;
inline constexpr uint16_t kSifrSkip = 0x0111;
inline constexpr uint16_t kInputClockA = 0x0124;  // 16 bits; 0x1800 for a 24 MHz input clock
inline constexpr uint16_t kTemperatureStart = 0x0129;
inline constexpr uint16_t kTemperature = 0x012A;  // 16 bits: code x 105 / 2047 - 9 degrees
inline constexpr uint16_t kFlashEnable = 0x012F;

// Per frame: the main frame, then the second (SIFR) frame.
inline constexpr uint16_t kAnalogGain = 0x0149;         // gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kDigitalGain = 0x014B;        // 8 bits: 8.8 gain >> 3
inline constexpr uint16_t kCoarseIntegration = 0x014D;  // 24 bits, lines, even
inline constexpr uint16_t kFrameLength = 0x0155;        // 24 bits, lines, even
inline constexpr uint16_t kLineLength = 0x015A;         // 16 bits, pixel clocks
/// The readout window: first line (0x0160) and last line (0x0162), 16 bits each, then the same
/// pair again at 0x0164 and 0x0166.
inline constexpr uint16_t kWindowBlock = 0x0160;
inline constexpr uint16_t kWindowFirstLine = 0x0160;
inline constexpr uint16_t kWindowLastLine = 0x0162;
inline constexpr uint16_t kStartX = 0x015C;           // 16 bits
inline constexpr uint16_t kWindowStart = 0x0164;      // 16 bits
inline constexpr uint16_t kWindowEnd = 0x0166;        // 16 bits
inline constexpr uint16_t kWindowFineY = 0x0176;      // 16 bits
inline constexpr uint16_t kOutputWidth = 0x0178;      // 16 bits
inline constexpr uint16_t kOutputHeight = 0x017A;     // 16 bits
inline constexpr uint16_t kSifrFrameLength = 0x018D;  // 24 bits
inline constexpr uint16_t kAnalogGain2 = 0x0191;
inline constexpr uint16_t kDigitalGain2 = 0x0193;
inline constexpr uint16_t kCoarseIntegration2 = 0x0195;  // 24 bits
inline constexpr uint16_t kThumbnailEnable = 0x01D0;
inline constexpr uint16_t kThumbnailFactors = 0x01D1;  // 16 bits: h x 256 + v
inline constexpr uint16_t kThumbnail2Enable = 0x01DC;
inline constexpr uint16_t kThumbnail2Factors = 0x01DD;
inline constexpr uint16_t kInputClockB = 0x0304;  // 2 for a 24 MHz input clock

// Flash output.
inline constexpr uint16_t kFlashTrigger = 0x0340;
inline constexpr uint16_t kFlashLineLength = 0x0347;  // the line in input-clock cycles
inline constexpr uint16_t kFlashMode = 0x0348;
inline constexpr uint16_t kFlashRepeat = 0x034F;
inline constexpr uint16_t kFlashWidth = 0x0359;  // 24 bits, lines
inline constexpr uint16_t kFlashStrobe = 0x0360;
inline constexpr uint16_t kFlashDelay = 0x0365;     // 24 bits, lines
inline constexpr uint16_t kReadoutTiming = 0x03C1;  // 24 bits

// Serial link.
inline constexpr uint16_t kLinkEnable = 0x0500;
inline constexpr uint16_t kLinkPhyEnable = 0x0510;
inline constexpr uint16_t kLinkTrainingMode = 0x0511;
inline constexpr uint16_t kLinkLaneSetting = 0x0514;  // the IMX505's
inline constexpr uint16_t kHsOutputLevel = 0x0518;    // (mV - 100) / 25
inline constexpr uint16_t kLinkScramble = 0x051D;
inline constexpr uint16_t kLinkLanes = 0x0524;
inline constexpr uint16_t kLinkRateApply = 0x0525;
inline constexpr uint16_t kLinkRate = 0x0528;  // 16 bits, units of 200 kHz
inline constexpr uint16_t kLinkTrainingSet = 0x052C;
inline constexpr uint16_t kLinkAgile = 0x0550;
inline constexpr uint16_t kLinkAgileA = 0x0551;
inline constexpr uint16_t kLinkAgileB = 0x0552;
inline constexpr uint16_t kLinkTrainingStatus = 0x05C4;  // 4 bytes: 'M', -, 0, 0 when trained
inline constexpr uint16_t kAuxAddress = 0x05E0;          // 3 bytes, then the length and start
inline constexpr uint16_t kAuxCommand = 0x05E3;
inline constexpr uint16_t kAuxStatus = 0x05E4;  // 3 bytes; the first is 1 on success
inline constexpr uint16_t kAuxReady = 0x05E8;
inline constexpr uint16_t kAuxData = 0x05F0;
inline constexpr uint16_t kLinkStandby = 0xD640;
inline constexpr uint16_t kOutputPatch = 0x5204;
inline constexpr uint16_t kFlashPulse = 0x5211;

// Test patterns.
inline constexpr uint16_t kTestPattern = 0x0600;  // 16 bits
inline constexpr uint16_t kTestRed = 0x0602;      // 16 bits each: red, green (red row), blue,
inline constexpr uint16_t kTestGreenR = 0x0604;   // green (blue row)
inline constexpr uint16_t kTestBlue = 0x0606;
inline constexpr uint16_t kTestGreenB = 0x0608;

// Black level.
inline constexpr uint16_t kClampControl = 0xD907;
inline constexpr uint16_t kClampEnable = 0x7140;

// The calibration memory: 64-byte pages behind a window.
inline constexpr uint16_t kNvmRequest = 0x3200;  // 1 reads the selected page
inline constexpr uint16_t kNvmStatus = 0x3201;   // bit 0: readable
inline constexpr uint16_t kNvmPage = 0x3202;
inline constexpr uint16_t kNvmWindow = 0x3204;  // 64 bytes
inline constexpr uint16_t kNvmEcc = 0x3300;     // 0x29 correction off, 0x21 on
inline constexpr uint32_t kNvmPageBytes = 64;

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The access-code writes that open the manufacturer registers after a reset, in this order, one
/// write each: two to 0x30EB, then 0x300A and 0x300B. The values are our own choice: the sensor's
/// data leaves them open.
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x30EB, 0x4E},
    {0x30EB, 0xB1},
    {0x300A, 0x6D},
    {0x300B, 0x92},
};

}  // namespace irisk::imx405

// What the IMX343 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity, the registers that the driver writes by
// name, the link's auxiliary-channel bridge and the window onto the module's calibration memory.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a value of two or three bytes spans consecutive registers, most significant byte at the
// lower address. Successive bytes of one write go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::imx343 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: two bytes at kChipId.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdHigh = 0x03;
inline constexpr uint8_t kChipIdLow = 0x43;
inline constexpr uint16_t kRevisionSecond = 0x0002;  // the second revision byte
inline constexpr uint16_t kRevision = 0x0008;        // bits 0-3: chip revision (1 = first)
inline constexpr uint16_t kFrameCounter = 0x0018;

// Control.
inline constexpr uint16_t kModeSelect = 0x0100;      // 1 streams (revision 2 and later)
inline constexpr uint16_t kStreamFirstRev = 0x71C3;  // 1 streams (revision 1)
inline constexpr uint16_t kSoftwareReset = 0x0103;   // 1, then 0
inline constexpr uint16_t kSyncMode = 0x0108;        // multi-device sync
inline constexpr uint16_t kSyncSlave = 0x0109;
inline constexpr uint16_t kFrameSkip = 0x0110;
inline constexpr uint16_t kSifrSkip = 0x0111;
inline constexpr uint16_t kTemperatureLatch = 0x0128;  // 1 starts the next reading
inline constexpr uint16_t kTemperature = 0x0129;       // x 105 / 254 - 9 degrees C
inline constexpr uint16_t kFlashEnable = 0x012F;
inline constexpr uint16_t kAnalogGain = 0x0149;         // gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kDigitalGain = 0x014B;        // 8.8 gain >> 3
inline constexpr uint16_t kCoarseIntegration = 0x014D;  // 3 bytes, lines
inline constexpr uint16_t kSyncDelay = 0x0151;          // 3 bytes
inline constexpr uint16_t kFrameLength = 0x0155;        // 3 bytes, lines (even)
inline constexpr uint16_t kXStart = 0x015C;             // 2 bytes each: x start, x end
inline constexpr uint16_t kYStart = 0x0160;             // y start, y end, then a copy of both
inline constexpr uint16_t kYEnd = 0x0162;
inline constexpr uint16_t kYStartCopy = 0x0164;
inline constexpr uint16_t kOutputWidth = 0x0178;        // 2 bytes
inline constexpr uint16_t kOutputHeight = 0x017A;       // 2 bytes
inline constexpr uint16_t kSifrReadoutOffset = 0x018D;  // 3 bytes
inline constexpr uint16_t kSecondAnalogGain = 0x0191;   // the short exposure's
inline constexpr uint16_t kSecondDigitalGain = 0x0193;
inline constexpr uint16_t kSecondIntegration = 0x0195;  // 3 bytes
inline constexpr uint16_t kThumbnailAEnable = 0x01D0;
inline constexpr uint16_t kThumbnailADivisors = 0x01D1;  // horizontal << 8 | vertical
inline constexpr uint16_t kThumbnailBEnable = 0x01DC;
inline constexpr uint16_t kThumbnailBDivisors = 0x01DD;
inline constexpr uint16_t kWbClipFirst = 0x01E0;   // 2 bytes
inline constexpr uint16_t kWbClipSecond = 0x01E6;  // 2 bytes
inline constexpr uint16_t kFlashLine = 0x0347;     // flash clocks per line
inline constexpr uint16_t kQuietTime = 0x0369;     // 3 bytes
inline constexpr uint16_t kOutputStage = 0x300F;
inline constexpr uint16_t kTestPattern = 0x0600;  // 2 bytes
inline constexpr uint16_t kTestData = 0x0602;     // four 2-byte values, 0x0602-0x0609

// Black level: 2-byte two's-complement values.
inline constexpr uint16_t kBlackAverage = 0x0400;
inline constexpr uint16_t kBlackEvmAverage = 0x0402;
inline constexpr uint16_t kBlackColours = 0x0404;           // 8 bytes
inline constexpr uint16_t kBlackEvmColours = 0x040C;        // 8 bytes
inline constexpr uint16_t kBlackEvmSignedAverage = 0x04B5;  // sign byte, 2-byte value
inline constexpr uint16_t kBlackEvmSignedColours = 0x04BD;  // four of them

// The serial link.
inline constexpr uint16_t kLinkEnableA = 0x0500;
inline constexpr uint16_t kLinkEnableB = 0x0510;
inline constexpr uint16_t kLaneSetting = 0x0511;     // 0x81 + lane setting (0-3), else 0x80
inline constexpr uint16_t kHsLevel = 0x0518;         // four lanes, 0x0518-0x051B
inline constexpr uint16_t kLinkRateApply = 0x0525;   // 1 after a rate change while streaming
inline constexpr uint16_t kLinkRate = 0x0528;        // 2 bytes, 200 kHz units of bit rate
inline constexpr uint16_t kTrainingResult = 0x05C4;  // 4 bytes: 0x4D, -, 0, 0 when trained
inline constexpr uint8_t kTrainingGood = 0x4D;
inline constexpr uint16_t kLinkIdle = 0xD640;  // 0 before training, 1 after a stop

// The auxiliary-channel bridge to the receiver's link registers (DPCD).
inline constexpr uint16_t kAuxAddress = 0x05E0;  // address bits 16-19, 8-15, 0-7 at 0x05E0-0x05E2
inline constexpr uint16_t kAuxCommand = 0x05E3;  // 0x80 | (length - 1)
inline constexpr uint16_t kAuxStatus = 0x05E4;   // 3 bytes; the first is 1 after a good read
inline constexpr uint16_t kAuxReady = 0x05E8;    // non-zero while the bridge is idle
inline constexpr uint16_t kAuxData = 0x05F0;

// The module's calibration memory, 64-byte pages.
inline constexpr uint16_t kNvmPage = 0x3202;
inline constexpr uint16_t kNvmStart = 0x3200;   // 1 starts a page transfer
inline constexpr uint16_t kNvmValid = 0x3201;   // bit 0: the page is there
inline constexpr uint16_t kNvmWindow = 0x3204;  // 64 bytes of the page
inline constexpr uint16_t kNvmReadMode = 0x3300;
inline constexpr uint8_t kNvmEccOff = 0x29;
inline constexpr uint8_t kNvmEccOn = 0x21;

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The access-code writes that open the manufacturer registers, sent in this order after every
/// reset and at the head of every initial list.
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x30EB, 0x05},
    {0x30EB, 0x0C},
    {0x300A, 0xFF},
    {0x300B, 0xFF},
};

}  // namespace irisk::imx343

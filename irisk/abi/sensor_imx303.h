// What the IMX303 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the registers that the driver writes or reads by
// name, the calibration-memory window, the aux bridge to the serial link's receiver and the link
// test-pattern registers.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a value of two or three bytes spans consecutive registers, most significant byte at the
// lowest address.
#pragma once

#include <cstdint>

namespace irisk::imx303 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x10;

// Control.
inline constexpr uint16_t kModeSelect = 0x0100;     // 1 streams
inline constexpr uint16_t kSoftwareReset = 0x0103;  // 1 then 0
inline constexpr uint16_t kChipRevision = 0x0800;   // low nibble: 1 is the first revision
inline constexpr uint16_t kChipRevisionSecond = 0x0802;

/// The writes that open the manufacturer registers, in order.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};
inline constexpr sRegisterByte kAccessCodes[] = {
    {0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF}, {0x300B, 0xFF}};

// Multi-device sync.
inline constexpr uint16_t kSyncMode = 0x0108;
inline constexpr uint16_t kSyncRole = 0x0109;
inline constexpr uint16_t kSyncDelay = 0x0151;  // 3 bytes
inline constexpr uint16_t kSyncEnable = 0x4125;
inline constexpr uint16_t kSyncControl = 0x4126;

// Temperature: writing 1 to the start register starts a measurement, read back from the next.
inline constexpr uint16_t kTemperatureStart = 0x0128;
inline constexpr uint16_t kTemperature = 0x0129;

// Flash output.
inline constexpr uint16_t kFlashEnable = 0x012F;
inline constexpr uint16_t kFlashOutput = 0x0340;
inline constexpr uint16_t kFlashHighPeriod = 0x0347;  // clocks of the flash clock per line
inline constexpr uint16_t kFlashStart = 0x0348;
inline constexpr uint16_t kFlashMode = 0x034F;
inline constexpr uint16_t kFlashLength = 0x0359;  // 3 bytes
inline constexpr uint16_t kFlashTrigger = 0x0360;

// Per-frame updates: first and second exposure.
inline constexpr uint16_t kAnalogGain = 0x0149;  // gain = 256 / (256 - code), code <= 224
inline constexpr uint16_t kAnalogGainSecond = 0x0191;
inline constexpr uint16_t kDigitalGain = 0x014B;  // the 8.8 gain >> 3
inline constexpr uint16_t kDigitalGainSecond = 0x0193;
inline constexpr uint16_t kCoarseIntegration = 0x014E;  // 2 bytes, lines (even)
inline constexpr uint16_t kCoarseIntegrationSecond = 0x0196;
inline constexpr uint16_t kFrameLength = 0x0156;  // 2 bytes, lines

// Readout geometry (2 bytes each).
inline constexpr uint16_t kStartColumn = 0x015C;
inline constexpr uint16_t kEndColumn = 0x015E;
inline constexpr uint16_t kArrayStartRow = 0x0160;
inline constexpr uint16_t kArrayEndRow = 0x0162;
inline constexpr uint16_t kFirstRow = 0x0164;  // also the start row of StartPositionSet
inline constexpr uint16_t kLastRow = 0x0166;
inline constexpr uint16_t kBinningH = 0x0174;
inline constexpr uint16_t kBinningV = 0x0176;
inline constexpr uint16_t kOutputWidth = 0x0178;
inline constexpr uint16_t kOutputHeight = 0x017A;
inline constexpr uint16_t kSifrReadoutOffset = 0x018D;  // 3 bytes
inline constexpr uint16_t kQuietTime = 0x0369;          // 3 bytes

// Thumbnails and the second exposure's white clip.
inline constexpr uint16_t kThumbnailAEnable = 0x01D0;
inline constexpr uint16_t kThumbnailADivisors = 0x01D1;  // horizontal in the high byte
inline constexpr uint16_t kThumbnailBEnable = 0x01DC;
inline constexpr uint16_t kThumbnailBDivisors = 0x01DD;
inline constexpr uint16_t kWhiteClipRed = 0x01E0;  // 2 bytes
inline constexpr uint16_t kWhiteClipBlue = 0x01E6;

// Black level: the clamp, and the readback of the first revision / the later ones: the average
// (2 bytes), the four colour channels (2 bytes each), the second exposure's average and its four
// channels (a sign byte and 2 bytes each).
inline constexpr uint16_t kBlackLevelClampMode = 0xD907;
inline constexpr uint16_t kBlackLevelClamp = 0x7140;
inline constexpr uint16_t kBlackAverage[2] = {0x0418, 0x0400};
inline constexpr uint16_t kBlackColours[2] = {0x041C, 0x0404};
inline constexpr uint16_t kBlackSecondAverage[2] = {0x0471, 0x04B5};
inline constexpr uint16_t kBlackSecondColours[2] = {0x0479, 0x04BD};

// The serial link.
inline constexpr uint16_t kLinkEnable = 0x0500;
inline constexpr uint16_t kLinkOutputEnable = 0x0510;
inline constexpr uint16_t kLaneSetting = 0x0511;
inline constexpr uint16_t kLinkTraining1 = 0x051D;
inline constexpr uint16_t kLinkTraining2 = 0x0524;
inline constexpr uint16_t kLinkTraining3 = 0x052C;
inline constexpr uint16_t kStreamControl = 0x0111;
inline constexpr uint16_t kStreamSplit = 0x0540;
inline constexpr uint16_t kStreamSecond = 0x0580;
inline constexpr uint16_t kStreamThird = 0x0598;
inline constexpr uint16_t kStreamFirstRevision = 0x05AF;
inline constexpr uint16_t kLinkRateApply = 0x0525;  // 1 applies a rate change
inline constexpr uint16_t kLinkRate = 0x0528;       // 2 bytes, units of 200 kHz
inline constexpr uint16_t kTuning550 = 0x0550;
inline constexpr uint16_t kTuning551 = 0x0551;
inline constexpr uint16_t kTuning554 = 0x0554;  // 2 bytes
inline constexpr uint16_t kTuning556 = 0x0556;  // 2 bytes
inline constexpr uint16_t kTuning55C = 0x055C;
inline constexpr uint16_t kTuning564 = 0x0564;
inline constexpr uint16_t kTuning567 = 0x0567;
inline constexpr uint16_t kTrainingResult = 0x05C4;  // 4 bytes: 'M', ?, 2, 0 when passed
inline constexpr uint16_t kLinkStop = 0xD540;        // 1 before stopping, 0 before training
inline constexpr uint16_t kPatchReady = 0xAA33;
inline constexpr uint16_t kOutputSwing = 0xC207;

// Test patterns (2 bytes each): mode, then the solid values of R, Gr, B, Gb.
inline constexpr uint16_t kTestPattern = 0x0600;
inline constexpr uint16_t kTestPatternBars = 0x0601;  // one byte
inline constexpr uint16_t kTestPatternRed = 0x0602;
inline constexpr uint16_t kTestPatternGreenR = 0x0604;
inline constexpr uint16_t kTestPatternBlue = 0x0606;
inline constexpr uint16_t kTestPatternGreenB = 0x0608;

// Calibration memory: page select, read command, status (bit 0 good), 64 data bytes, ECC control.
inline constexpr uint16_t kNvmPage = 0x3202;
inline constexpr uint16_t kNvmRead = 0x3200;
inline constexpr uint16_t kNvmStatus = 0x3201;
inline constexpr uint16_t kNvmData = 0x3204;
inline constexpr uint16_t kNvmEcc = 0x3300;  // 0x21 correction on, 0x29 off
inline constexpr uint32_t kNvmPageBytes = 64;
inline constexpr uint32_t kNvmBytes = 4096;

// The aux bridge to the receiver's DisplayPort configuration data.
inline constexpr uint16_t kAuxAddressHigh = 0xB180;  // bits 16-19
inline constexpr uint16_t kAuxAddressMid = 0xB181;
inline constexpr uint16_t kAuxAddressLow = 0xB182;
inline constexpr uint16_t kAuxCommand = 0xB183;  // length - 1 | 0x40 write, 0x80 read, 0xC0 go
inline constexpr uint16_t kAuxStatus = 0xB184;   // 3 bytes; byte 0 is 1 on success
inline constexpr uint16_t kAuxReady = 0xB188;    // non-zero while idle
inline constexpr uint16_t kAuxData = 0xB190;
inline constexpr uint16_t kAuxBridgeEnable = 0xB000;  // 1 for a two-stream link

}  // namespace irisk::imx303

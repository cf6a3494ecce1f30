// What the IMX414 and IMX514 image sensors show on their I2C bus, as far as irisk's drivers and a
// model of the sensors must agree on it: the bus address, the identity, the registers that the
// drivers write by name, the secure start-up's registers, the calibration-memory window and the
// AUX bridge to the serial link's own registers.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a multi-byte value spans consecutive registers, most significant byte at the lower address.
// Successive bytes of one write go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::imx414 {

/// 7-bit I2C address, the same for both sensors.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: eight bytes from kIdentity. Bytes 0 and 1 name the chip (04 14 or 05 14); byte 2 is
/// revision byte 0 (also at kRevision0), byte 7 revision byte 1 (also at kRevision1).
inline constexpr uint16_t kIdentity = 0xFFC7;
inline constexpr uint8_t kIdentityBytes = 8;
inline constexpr uint16_t kRevision0 = 0xFFC9;
inline constexpr uint16_t kRevision1 = 0xFFCE;
inline constexpr uint8_t kChipIdHigh414 = 0x04;
inline constexpr uint8_t kChipIdHigh514 = 0x05;
inline constexpr uint8_t kChipIdLow = 0x14;
/// The fuse type of the part: which initialisation list or boot patch it takes.
inline constexpr uint16_t kFuseType = 0x1303;

// Control and per-frame registers.
inline constexpr uint16_t kModeSelect = 0x0100;         // 1 streams, 0 stands by
inline constexpr uint16_t kLinkEnable = 0x0101;         // serial link output
inline constexpr uint16_t kSyncMode = 0x0108;           // 0 alone, 3 follower
inline constexpr uint16_t kInputClockCode = 0x0124;     // 16 bits: 0x0C00 12 MHz, 0x1800 24 MHz
inline constexpr uint16_t kTemperatureRun = 0x012C;     // 16 bits, 0x0101 starts the readings
inline constexpr uint16_t kTemperature = 0x012E;        // 16 bits, x 105 / 2047 - 10 degrees
inline constexpr uint16_t kContextSelect = 0x0140;      // register context, 0 or 1
inline constexpr uint16_t kAnalogGain = 0x0149;         // 8 bits: gain = 256 / (256 - code)
inline constexpr uint16_t kDigitalGain = 0x014A;        // 16 bits, at most 4095
inline constexpr uint16_t kCoarseIntegration = 0x014D;  // 24 bits, lines (even)
inline constexpr uint16_t kFrameLength = 0x0155;        // 24 bits, lines
inline constexpr uint16_t kLineLength = 0x015A;         // 16 bits, pixel clocks
inline constexpr uint16_t kStartX = 0x015C;             // 16 bits
inline constexpr uint16_t kStartY = 0x0164;             // 16 bits (IMX514: start and end rows)
inline constexpr uint16_t kBinningH = 0x0170;
inline constexpr uint16_t kBinningV = 0x0171;
inline constexpr uint16_t kRowPhase = 0x0176;      // 16 bits (IMX514)
inline constexpr uint16_t kOutputWidth = 0x0178;   // 16 bits
inline constexpr uint16_t kOutputHeight = 0x017A;  // 16 bits
inline constexpr uint16_t kBlackClampOff = 0x0180;
inline constexpr uint16_t kBlackClampOn = 0x0181;
inline constexpr uint16_t kSecondFrameLength = 0x018D;  // 24 bits
inline constexpr uint16_t kSecondAnalogGain = 0x0191;   // 8 bits
inline constexpr uint16_t kSecondDigitalGain = 0x0192;  // 16 bits
inline constexpr uint16_t kSecondIntegration = 0x0195;  // 24 bits
inline constexpr uint16_t kSecondReadout = 0x018A;      // 4: two exposures per frame, else 0
inline constexpr uint16_t kClockSwitch = 0x0305;
inline constexpr uint16_t kClockDivider = 0x030C;       // 16 bits
inline constexpr uint16_t kInputClockSelect = 0x0304;   // 1 = 12 MHz, 2 = 24 MHz (IMX514)
inline constexpr uint16_t kChargePumpIMX514A = 0x0328;  // 16 bits
inline constexpr uint16_t kChargePumpIMX514B = 0x032C;  // 16 bits
inline constexpr uint16_t kChargePumpA = 0x060D;
inline constexpr uint16_t kChargePumpB = 0x0611;
inline constexpr uint16_t kFrameCount = 0x0018;

// Black-level readings.
inline constexpr uint16_t kBlackAverageA = 0x0400;  // 2 bytes, EV0 colour 4
inline constexpr uint16_t kBlackEvmA = 0x0402;      // 2 bytes, EVM colour 4 (IMX514)
inline constexpr uint16_t kBlackAverageB = 0x0404;  // 8 bytes, EV0 colours 0-3
inline constexpr uint16_t kBlackEvmB = 0x040C;      // 8 bytes, EVM colours 0-3 (IMX514)
inline constexpr uint16_t kBlackEvmWideA = 0x04B5;  // 3 bytes
inline constexpr uint16_t kBlackEvmWideB = 0x04DD;  // 15 bytes

// Test patterns.
inline constexpr uint16_t kTestPattern = 0x0600;  // 16 bits
inline constexpr uint16_t kTestRed = 0x0602;      // 16 bits each: red, green-red, blue, green-blue
inline constexpr uint16_t kTestGreenR = 0x0604;
inline constexpr uint16_t kTestBlue = 0x0606;
inline constexpr uint16_t kTestGreenB = 0x0608;
inline constexpr uint16_t kTestWindowX = 0x0620;  // 16 bits each: x, y, width, height
inline constexpr uint16_t kTestWindowY = 0x0622;
inline constexpr uint16_t kTestWindowWidth = 0x0624;
inline constexpr uint16_t kTestWindowHeight = 0x0626;
inline constexpr uint16_t kTestPatternOff = 0xD589;    // 0x1F before the pattern goes off
inline constexpr uint16_t kLinkPatternA = 0xA594;      // 16 bits
inline constexpr uint16_t kLinkPatternB = 0xB1B8;      // 16 bits
inline constexpr uint16_t kLinkPatternES2 = 0x099C;    // 1 PRBS, 2 D10.2
inline constexpr uint16_t kLinkPatternD102A = 0x05D2;  // 16 bits (IMX514)
inline constexpr uint16_t kLinkPatternD102B = 0x05DA;  // 16 bits (IMX514)

// The serial link.
inline constexpr uint16_t kLinkStart = 0x0500;
inline constexpr uint16_t kLinkControl = 0x0510;
inline constexpr uint16_t kLaneCount = 0x0511;  // 0x80 | lanes (0x81 + lanes for ES parts)
inline constexpr uint16_t kHsLevelA = 0x0518;   // (mV - 100) / 25
inline constexpr uint16_t kHsLevelB = 0x0519;
inline constexpr uint16_t kLinkRateApply = 0x0525;  // 16 bits, 0x0101 applies a new rate
inline constexpr uint16_t kLinkRate = 0x0528;       // 16 bits, units of 200 kHz
inline constexpr uint16_t kTrainingStatus = 0x052C;
inline constexpr uint16_t kTrainingStep = 0x052D;  // fast training: 3, 2, 0
inline constexpr uint16_t kLinkRateUpdate = 0x0550;
inline constexpr uint16_t kTrainingState = 0x05C4;  // 4 bytes, 'M' 0 0 0 when trained
inline constexpr uint16_t kTrainingPhase = 0x05C7;
inline constexpr uint16_t kLanePolarity = 0x05D4;
inline constexpr uint16_t kLinkLowPower = 0x0658;  // 2 after training on later projects

// The AUX bridge to the link's own registers (DPCD).
inline constexpr uint16_t kAuxAddress = 0x05E0;  // three bytes: bits 16-19, 8-15, 0-7
inline constexpr uint16_t kAuxCommand = 0x05E3;  // 0x80 read, 0x40 load, 0xC0 write | length - 1
inline constexpr uint16_t kAuxStatus = 0x05E4;   // 3 bytes, 1 = done
inline constexpr uint16_t kAuxReady = 0x05E8;    // non-zero: the bridge is free
inline constexpr uint16_t kAuxData = 0x05F0;     // up to 15 bytes; after a write, its status
inline constexpr uint8_t kAuxRead = 0x80;
inline constexpr uint8_t kAuxLoad = 0x40;
inline constexpr uint8_t kAuxWrite = 0xC0;

// Operation mode and secure start-up.
inline constexpr uint16_t kOperationMode = 0x1304;  // 4 bytes
inline constexpr uint16_t kStateA = 0x1300;         // 12 bytes; bytes 3, 7, 11 in the state word
inline constexpr uint16_t kStateB = 0x1330;         // 4 bytes (IMX514: 8)
inline constexpr uint16_t kUniqueId = 0x1310;       // 16 bytes: non-zero on a provisioned part
inline constexpr uint16_t kSensorKeyA = 0x1380;     // 64 bytes
inline constexpr uint16_t kSensorKeyB = 0x13C0;     // 64 bytes
/// The 64 registers that take the host's public key, one byte each, from kHostKey on, and the
/// two registers that start the boot once the key is in. Our own choice: the sensor's data leaves
/// them open.
inline constexpr uint16_t kHostKey = 0x1200;
inline constexpr uint16_t kBootTriggerA = 0x1103;
inline constexpr uint16_t kBootTriggerB = 0x1113;
/// Bits of the state word.
inline constexpr uint64_t kBootedProvisioned = 0x213;
inline constexpr uint64_t kBootedPlain = 0x210;
inline constexpr uint64_t kAlreadyBooted = uint64_t{1} << 49;

// Calibration memory: 80 pages of 64 bytes behind a window.
inline constexpr uint16_t kNvmEcc = 0xE100;  // 0x29 (IMX414) or 0x21 (IMX514)
inline constexpr uint16_t kNvmPage = 0xE002;
inline constexpr uint16_t kNvmControl = 0xE000;  // 1 opens the window
inline constexpr uint16_t kNvmStatus = 0xE001;   // bit 0: ready
inline constexpr uint16_t kNvmWindow = 0xE004;   // 64 bytes of the page
inline constexpr uint8_t kNvmEcc414 = 0x29;
inline constexpr uint8_t kNvmEcc514 = 0x21;

/// One write of one byte to one register.
struct sRegisterByte {
  uint16_t address;
  uint8_t value;
};

/// The writes that open the manufacturer registers; every mode list starts with them. Registers,
/// values and order are our own choice: the sensor's data leaves them open.
inline constexpr sRegisterByte kUnlock[] = {
    {0x3000, 0x5A},
    {0x3001, 0xA5},
    {0x3002, 0x3C},
};

}  // namespace irisk::imx414

// What the VD56G0 and VD56G2 infrared image sensors show on their I2C bus, as far as irisk's
// drivers and a model of the sensors must agree on it: the bus address, the identity, the
// registers that the drivers read and write by name, and the meaning of their state bits.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide,
// and a multi-byte value spans consecutive registers, most significant byte at the lower address.
// Successive bytes of one transfer go to successive registers.
#pragma once

#include <cstdint>

namespace irisk::vd56g0 {

/// 7-bit I2C address of both sensors.
inline constexpr uint8_t kBusAddress = 0x18;

/// Identity: four bytes at kIdentity: device id (16 bits), revision major, revision minor.
inline constexpr uint16_t kIdentity = 0x0000;
inline constexpr uint16_t kDeviceIdB = 0x5060;        // VD56G0 (A and B revisions)
inline constexpr uint16_t kDeviceIdOstrid = 0x5061;   // VD56G0 BA revision
inline constexpr uint16_t kDeviceIdHaldrun = 0x5062;  // VD56G2
inline constexpr uint8_t kMajorA = 0x0A;
inline constexpr uint8_t kMajorB = 0x0B;

// Status, read by the drivers.
inline constexpr uint16_t kPrebootHigh = 0x0026;   // high byte of the preboot status
inline constexpr uint16_t kSignature = 0x0027;     // attestation nonce signature, 16 bytes
inline constexpr uint16_t kSensorKey = 0x0037;     // sensor public key, 56 bytes
inline constexpr uint16_t kPairingKey = 0x006F;    // pairing key, 32 bytes
inline constexpr uint16_t kPrebootLow = 0x00A7;    // bit 0 sensor up, bit 3 provisioned
inline constexpr uint16_t kBootStatus = 0x00A8;    // 16 bits, bits named below
inline constexpr uint16_t kSystemState = 0x00AC;   // eSystemState
inline constexpr uint16_t kTemperature = 0x00B0;   // 16 bits: 10-bit two's complement, 0.5 C
inline constexpr uint16_t kNvmReady = 0x00B2;      // bit 2: calibration memory readable
inline constexpr uint16_t kKeyStatus = 0x00B8;     // bits named below
inline constexpr uint16_t kFrameCount = 0x00C1;    // 16 bits
inline constexpr uint16_t kNvmRevision = 0x04AC;   // first byte of the key-check status
inline constexpr uint16_t kKeyCheck = 0x07EC;      // 3 bytes of key-check status
inline constexpr uint16_t kAttestStatus = 0x07F0;  // bits 0-2: pairing key, signature, key
inline constexpr uint16_t kAttestErrors = 0x07F1;

// Commands and controls, written by the drivers.
inline constexpr uint16_t kBootCommand = 0x0100;        // eBootCommand
inline constexpr uint16_t kTemperatureEnable = 0x0101;  // 2 starts readings while standing by
inline constexpr uint16_t kStreamCommand = 0x0102;      // eStreamCommand
inline constexpr uint16_t kOutputControl = 0x0122;
inline constexpr uint16_t kMiscControl = 0x0124;       // bit 0: external frame sync
inline constexpr uint16_t kTestPattern = 0x012E;       // 16 bits: 0x0100 | code, or 0 (8 bits) off
inline constexpr uint16_t kTestPatternExtra = 0x013A;  // also set on B2 revisions with 0x0B20 set
inline constexpr uint16_t kLineControl = 0x0140;       // 0x0A free running, 0x08 triggered
inline constexpr uint16_t kExposure = 0x0146;          // 16 bits, lines
inline constexpr uint16_t kAnalogGain = 0x014A;        // 8 bits: gain = 32 / (32 - code)
inline constexpr uint16_t kDigitalGain = 0x014B;       // 16 bits, 8.8
inline constexpr uint16_t kFrameLength = 0x015E;       // 16 bits, lines
inline constexpr uint16_t kClockPll = 0x0304;          // 0x0304-0x0307: the link clock
inline constexpr uint16_t kChargePump = 0x030D;        // 0x030D-0x030E, the same value in both
inline constexpr uint16_t kNvmWindow = 0x0310;         // the calibration memory, 1024 bytes
inline constexpr uint16_t kEpoch = 0x0722;             // 8 bytes, most significant first
inline constexpr uint16_t kHostKey = 0x072A;           // 56 bytes; also nonce bank 1 (16 bytes)
inline constexpr uint16_t kKdfInput = 0x0762;          // 32 bytes; also nonce bank 0 (16 bytes)

inline constexpr uint32_t kNvmBytes = 1024;
inline constexpr uint32_t kPublicKeyBytes = 56;
inline constexpr uint32_t kKdfBytes = 32;
inline constexpr uint32_t kNonceBytes = 16;
inline constexpr uint32_t kSignatureBytes = 16;
inline constexpr uint32_t kPairingKeyBytes = 32;
inline constexpr uint32_t kEpochBytes = 8;

/// Bits of kPrebootLow.
inline constexpr uint8_t kSensorUp = 0x01;
inline constexpr uint8_t kProvisioned = 0x08;

/// Bits of the kBootStatus word (kBootStatus in the high byte, the next register in the low).
inline constexpr uint16_t kClockConfigured = 0x0002;   // 0x00A9 bit 1
inline constexpr uint16_t kEpochReady = 0x0010;        // 0x00A9 bit 4
inline constexpr uint16_t kCertificateTaken = 0x4000;  // 0x00A8 bit 6
inline constexpr uint16_t kSharedSecret = 0x8000;      // 0x00A8 bit 7

/// Bits of kKeyStatus.
inline constexpr uint8_t kSensorKeysReady = 0x04;
inline constexpr uint8_t kHostKeysTaken = 0x10;

/// Values of kSystemState.
enum eSystemState : uint8_t {
  kStatePrebootDone = 4,  // tested as bit 2 while waiting for it
  kStateStandby = 7,      // booted
  kStateStreaming = 8,
  kStateHalted = 0xFF,  // only a power cycle leaves it
};

/// Values written to kBootCommand; the first ends the preboot list, the next three end the
/// sections of a boot sequence.
enum eBootCommand : uint8_t {
  kBootPreboot = 0x01,
  kBootClockDone = 0x04,
  kBootCertificateDone = 0x08,
  kBootPatchDone = 0x10,  // also the first of the two key-publish commands
  kBootPublishKeys = 0x20,
  kBootHostKey = 0x40,
  kBootStart = 0x80,  // also runs an attestation
};

/// Values written to kStreamCommand.
enum eStreamCommand : uint8_t {
  kStreamStop = 1,
  kStreamPlain = 2,
  kStreamSecure = 4,
  kStreamEpochUpdate = 0x10,  // the bit reads 1 until the sensor has taken the epoch
};

}  // namespace irisk::vd56g0

namespace irisk::vd56g2 {

// The VD56G2 answers at the VD56G0's address with the VD56G0's identity registers
// (device id vd56g0::kDeviceIdHaldrun); its other registers lie elsewhere.
inline constexpr uint16_t kSystemState = 0x0035;        // bit 2: ready
inline constexpr uint16_t kNvmReady = 0x003B;           // bit 2: calibration memory readable
inline constexpr uint16_t kTemperature = 0x005A;        // 16 bits signed, 0.25 C
inline constexpr uint16_t kFrameCount = 0x0180;         // 16 bits
inline constexpr uint16_t kBootCommand = 0x0200;        // 0x01 preboot, 0x80 start
inline constexpr uint16_t kTemperatureEnable = 0x0201;  // 2 starts readings while standing by
inline constexpr uint16_t kStreamCommand = 0x0202;      // 1 stop, 2 stream
inline constexpr uint16_t kOutputControl = 0x0302;
inline constexpr uint16_t kTestPattern = 0x0347;  // code | 1, or 0 off
inline constexpr uint16_t kFrameLength = 0x03C0;  // 16 bits, lines
inline constexpr uint16_t kExposure = 0x03C2;     // 16 bits, lines
inline constexpr uint16_t kAnalogGain = 0x03C6;   // 8 bits: gain = 32 / (32 - code)
inline constexpr uint16_t kDigitalGain = 0x03C7;  // 16 bits, 8.8
inline constexpr uint16_t kNvmWindow = 0x0400;    // the calibration memory, 1024 bytes

}  // namespace irisk::vd56g2

// What the IMX257 image sensor shows on its I2C bus, as far as irisk's driver and a model of the
// sensor must agree on it: the bus address, the identity, the stream switch, and the registers of
// its own serial-link controller: the AUX bridge to the receiver's DisplayPort configuration data
// and the controller's firmware upload.
//
// Register addresses are 16 bits, sent most significant byte first; registers are 8 bits wide.
#pragma once

#include <cstdint>

namespace irisk::imx257 {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x10;

/// Identity: two bytes at kChipId; the low nibble of the first is 2, the second 0x57.
inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint8_t kChipIdHigh = 0x02;
inline constexpr uint8_t kChipIdLow = 0x57;

inline constexpr uint16_t kModeSelect = 0x0100;  // 1 streams, 0 stands by

// The AUX bridge.
inline constexpr uint16_t kAuxAddress = 0x6180;  // 3 bytes: DPCD address bits 16-19, 8-15, 0-7
inline constexpr uint16_t kAuxCommand = 0x6183;  // bits 0-3 length - 1, bit 6 write, bit 7 start
inline constexpr uint16_t kAuxStatus = 0x6184;   // 3 bytes; the first is 1 after a good one
inline constexpr uint16_t kAuxReady = 0x6188;    // non-zero while the bridge is idle
inline constexpr uint16_t kAuxData = 0x6190;     // the data window

// The link controller's firmware.
inline constexpr uint16_t kFirmwareVersion = 0x61C0;  // 4 bytes
inline constexpr uint16_t kFirmwareReady = 0x5A33;    // bit 0: ready for an update
inline constexpr uint16_t kUploadControl = 0x7000;    // 4 control registers
inline constexpr uint16_t kUploadData = 0x7100;       // each word, most significant byte first

}  // namespace irisk::imx257

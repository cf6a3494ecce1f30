// The time-of-flight laser module's bus devices and the laser chip's registers, as the driver
// uses them. Registers are one byte wide unless a comment says otherwise.

#pragma once

#include <cstdint>

namespace irisk::gosk {

// The laser chip, at CStrobeGosk::kAddress.
inline constexpr uint8_t kIdentity = 0x00;  // two bytes: 0x0E, 0x75
inline constexpr uint8_t kIdentityHigh = 0x0E;
inline constexpr uint8_t kIdentityLow = 0x75;
inline constexpr uint8_t kRevision = 0x02;    // two bytes: major (0 A, 1 B, 2 C), minor
inline constexpr uint8_t kDieTrim = 0x08;     // below 0x20: the first die-sensor coefficients
inline constexpr uint8_t kSupplyCode = 0x2E;  // one-time programmed: V = code x 0.05 + 4.75
inline constexpr uint8_t kBankFields = 0x2F;  // two bytes of one-time-programmed bank fields
inline constexpr uint8_t kModuleType = 0x3D;
inline constexpr uint8_t kArming = 0x40;  // bit 7: armed
inline constexpr uint8_t kArmedBit = 0x80;
inline constexpr uint8_t kHardFaults = 0x43;  // bits 0-5: brick and hard faults
inline constexpr uint8_t kFaults = 0x44;      // 0x44, 0x45, 0x46
inline constexpr uint8_t kAdc = 0x50;         // write: channel x 4 | 0x80; read two bytes
inline constexpr uint8_t kAdcStart = 0x80;
inline constexpr uint8_t kAdcBusy = 0x40;  // in the first byte read
inline constexpr uint8_t kHeadRoom = 0x52;
inline constexpr uint8_t kIntensity = 0x54;
inline constexpr uint8_t kEnable = 0x55;  // 1 active, 0 standby
inline constexpr uint8_t kFsm = 0x57;     // low five bits
inline constexpr uint8_t kFsmMask = 0x1F;
inline constexpr uint8_t kBusSetup = 0x60;  // written 0x80 at bring-up
inline constexpr uint8_t kBusSetupValue = 0x80;

// The over-voltage companion.
inline constexpr uint8_t kOvpAddress = 0x34;
inline constexpr uint8_t kOvpState = 0x14;  // 3 is the good state
inline constexpr uint8_t kOvpGood = 3;
inline constexpr uint8_t kOvpFaults = 0x10;

// The module's companion with two-byte register addresses, and its revision store.
inline constexpr uint8_t kCompanionAddress = 0x10;
inline constexpr uint16_t kCompanionPower = 0x01EA;  // 2 at bring-up, 0 at power-off
inline constexpr uint8_t kCompanionOn = 2;
inline constexpr uint16_t kCompanionControl = 0x0116;
inline constexpr uint8_t kRevisionStore = 0x51;
inline constexpr uint16_t kModuleRevision = 0x0004;

/// Module revisions from this one on have the smaller tamper-trace reference and no supply code.
inline constexpr uint8_t kNewModuleRevision = 64;

/// An initialisation-table register byte that is a wait of the next byte's ticks, and the end.
inline constexpr uint8_t kTableWait = 0xFE;
inline constexpr uint8_t kTableEnd = 0xFF;

/// The ADC's full scale and resolution.
inline constexpr float kAdcFullScale = 1.6f;
inline constexpr float kAdcCodes = 1023.0f;

}  // namespace irisk::gosk

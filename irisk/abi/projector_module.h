// What the depth camera's dot and flood projector module shows on its buses, as far as irisk's
// drivers and a model of the module must agree on it: the three chips' addresses and identities,
// the emitter's registers, and the fixed codes that the chips expect.
//
// The module carries three chips:
// - Fenn, the emitter, a pulsed laser driver at 0x55 on the projector's bus: one-byte registers at
//   one-byte addresses; a read or a write steps the address after each byte;
// - Kelva, the capacitance chip, at 0x66 on the camera's second flash bus: 16-bit register
// addresses,
//   high byte first, and 32-bit words, most significant byte first;
// - Jubo, the temperature and status chip, at 0x33 on an I2C bus of the always-on processor:
// one-byte
//   registers at one-byte addresses.
#pragma once

#include <cstdint>

namespace irisk::projector {

namespace fenn {

/// 7-bit I2C address.
inline constexpr uint8_t kBusAddress = 0x55;

/// Identity: three bytes at kDevId, the device id high and low, then the revision.
inline constexpr uint16_t kDevIdCurrent = 0x01B6;
inline constexpr uint16_t kDevIdEarly = 0x00B6;  // only its revision kEarlyRevision is usable
inline constexpr uint8_t kEarlyRevision = 0x10;

/// Written to kTestAccess, opens the test mode; 0 closes it. Ours.
inline constexpr uint8_t kTestModeCode = 0xA5;

// Status, read only.
inline constexpr uint8_t kDevId = 0x00;           // 3 bytes
inline constexpr uint8_t kDieTemperature = 0x03;  // 4 bytes: three packed 10-bit codes
inline constexpr uint8_t kDeviceState = 0x07;
inline constexpr uint8_t kStrobeCount = 0x08;     // bits 2-7: strobes fired, modulo 64
inline constexpr uint8_t kStatusWordA = 0x0A;     // 2 bytes, with fault group 3 bit 4
inline constexpr uint8_t kStatusWordC = 0x0C;     // 2 bytes, with fault group 1 bit 2
inline constexpr uint8_t kNtcTemperature = 0x0E;  // 4 bytes: three packed 10-bit codes
inline constexpr uint8_t kPulseCounts = 0x12;     // 3 bytes: bits 0-5 pulses of iout0, 1, 2
inline constexpr uint8_t kCcState = 0x1C;
inline constexpr uint8_t kCcDetail = 0x1E;

// Control.
inline constexpr uint8_t kOtpPage = 0x24;  // 1 shows the OTP at kOtpWindow, 0 the registers
inline constexpr uint8_t kPowerDown = 0x29;
inline constexpr uint8_t kEnable = 0x2E;  // kEnableKey leaves standby; anything else enters it
inline constexpr uint8_t kEnableKey = 0x69;
inline constexpr uint8_t kIdleControl = 0x31;  // kIdle: the idle configuration
inline constexpr uint8_t kIdle = 0x10;
inline constexpr uint8_t kRestore = 0x46;

// Context A.
inline constexpr uint8_t kAuxSelect = 0x48;  // bit 5 iout3, bit 4 iout4
inline constexpr uint8_t kAuxSelectIout3 = 0x20;
inline constexpr uint8_t kAuxSelectIout4 = 0x10;
inline constexpr uint8_t kChannelSelect = 0x49;   // bits 0, 1, 2: iout0, iout1, iout2
inline constexpr uint8_t kChannelSelectC = 0x4A;  // bit 7 reads 1 while context A is enabled
inline constexpr uint8_t kContextAInUse = 0x80;
inline constexpr uint8_t kCurrentCode0 = 0x4B;    // iout0, iout1 and iout2 follow
inline constexpr uint8_t kContextAEnable = 0x54;  // bit 0
inline constexpr uint8_t kOutputs = 0x55;         // bits 0-4: iout0-iout4 may light
inline constexpr uint8_t kDelay = 0x57;        // 20 bits of MCLK counts: 0x57, 0x58, 0x59 bits 0-3
inline constexpr uint8_t kIdleVoltage = 0x5F;  // and 0x60: (mV - 800) / 50
inline constexpr uint8_t kSecondDelay = 0x61;  // 20 bits, as kDelay
inline constexpr uint8_t kAuxCode3 = 0xE0;     // iout3; iout4 at 0xE1

// Faults: five latch groups, each cleared by its read, and their interrupt masks.
inline constexpr uint8_t kFaultGroups = 5;
inline constexpr uint8_t kFaultLatch0 = 0x7C;   // group i at kFaultLatch0 + 2i
inline constexpr uint8_t kFaultMask0 = 0x85;    // group i at kFaultMask0 + i
inline constexpr uint8_t kPowerOnReset = 0x40;  // group 0: set by every reset of the chip

// Page 1: the one-time-programmed module data, 80 bytes from kOtpWindow.
inline constexpr uint8_t kOtpWindow = 0xB0;
inline constexpr uint8_t kOtpBytes = 80;
inline constexpr uint8_t kTestAccess = 0xBC;  // on page 0
inline constexpr uint8_t kTestBank = 0xBF;    // in the test mode, 1 shows the test registers
inline constexpr uint8_t kCcStatus = 0xF0;    // on page 0

// Current steps. iout0 and iout1: code x kMainStep; iout2: code x kFloodStep - kFloodOffset (0
// below); iout3 and iout4: code x kAuxStep. All in microamperes.
inline constexpr uint32_t kMainStepUa = 9860;
inline constexpr uint32_t kFloodStepUa = 8297;
inline constexpr uint32_t kFloodOffsetUa = 81980;
inline constexpr uint32_t kAuxStepUa = 5254;

}  // namespace fenn

namespace kelva {

inline constexpr uint8_t kBusAddress = 0x66;

inline constexpr uint16_t kIdentity = 0x3FE0;  // the bytes 0x01, 0x59, 0x52, 0xA0
inline constexpr uint8_t kIdentityBytes[4] = {0x01, 0x59, 0x52, 0xA0};
inline constexpr uint16_t kStatus = 0x8860;  // bits 0-9; bits 1-3 the arming state
inline constexpr uint16_t kUnlock = 0x8880;
inline constexpr uint16_t kControlA = 0x88A0;
inline constexpr uint16_t kControlB = 0x88C0;
inline constexpr uint16_t kArmedStart1 = 0x8820;
inline constexpr uint16_t kArmedStart2 = 0x8840;
inline constexpr uint16_t kDone = 0x88E0;        // bit 0
inline constexpr uint16_t kCount = 0x1800;       // bits 0-19
inline constexpr uint16_t kTrims = 0x0880;       // x in bits 0-9, y in bits 10-19
inline constexpr uint16_t kThresholds = 0x0080;  // and 0x00A0, 0x00C0: four 20-bit values
inline constexpr uint16_t kOtpPages[4] = {0x4000, 0x4200, 0x4400, 0x4600};
inline constexpr uint32_t kOtpPageBytes[4] = {64, 64, 64, 24};
inline constexpr uint32_t kOtpBytes = 216;

// Fixed words of the chip. Ours.
inline constexpr uint32_t kUnlockWord = 0x4B56554C;
inline constexpr uint32_t kArmedStartWord1 = 0x00A5C301;
inline constexpr uint32_t kArmedStartWord2 = 0x00A5C302;

// Control words, A then B.
inline constexpr uint32_t kPowerOnA = 2, kPowerOnB = 2;
inline constexpr uint32_t kPowerOffA = 2, kPowerOffB = 0;
inline constexpr uint32_t kMeasureA = 3, kMeasureB = 3;

}  // namespace kelva

namespace jubo {

inline constexpr uint8_t kBusAddress = 0x33;

inline constexpr uint8_t kIdentity = 0x00;  // the bytes 0x0E, 0x74
inline constexpr uint8_t kIdentityBytes[2] = {0x0E, 0x74};
inline constexpr uint8_t kTrim = 0x0F;  // bits 0-5
inline constexpr uint8_t kStatus = 0x24;
inline constexpr uint8_t kResult = 0x32;  // bit 6 busy, bits 0-5 the value; write kStart
inline constexpr uint8_t kBusy = 0x40;
inline constexpr uint8_t kStart = 0x80;

}  // namespace jubo

}  // namespace irisk::projector

// The projector emitter's registers and codes as its driver uses them, beside the names that the
// module's shared description gives (irisk/abi/projector_module.h).
#pragma once

#include <cstdint>

namespace irisk::fenn {

inline constexpr uint16_t kAddress = 0x55;  // 7-bit
inline constexpr uint32_t kTimeout = 0x7FFFFFFF;
inline constexpr uint32_t kReadTimeoutTicks = 2;

inline constexpr uint8_t kIdentity = 0x00;      // DEVID high, DEVID low, version
inline constexpr uint8_t kDieAdc = 0x03;        // four bytes: three 10-bit die codes
inline constexpr uint8_t kDeviceState = 0x07;   // high nibble 0x30: active
inline constexpr uint8_t kPulseCounter = 0x08;  // upper six bits count strobes
inline constexpr uint8_t kStatusWord0A = 0x0A;
inline constexpr uint8_t kStatusWord0C = 0x0C;
inline constexpr uint8_t kNtcAdc = 0x0E;  // four bytes: three 10-bit thermistor codes
inline constexpr uint8_t kPulseCounts = 0x12;
inline constexpr uint8_t kCcState = 0x1C;
inline constexpr uint8_t kCcDetail = 0x1E;
inline constexpr uint8_t kOtpPage = 0x24;
inline constexpr uint8_t kPowerDown = 0x29;
inline constexpr uint8_t kEnable = 0x2E;  // 0x69 fires, 0 stops
inline constexpr uint8_t kIdle = 0x31;    // 0x10: idle
inline constexpr uint8_t kRestore46 = 0x46;
inline constexpr uint8_t kSel34 = 0x48;
inline constexpr uint8_t kChannelSelectAB = 0x49;
inline constexpr uint8_t kChannelSelectC = 0x4A;
inline constexpr uint8_t kCurrentCode0 = 0x4B;  // iout0; 0x4C iout1, 0x4D iout2
inline constexpr uint8_t kCurrentCode1 = 0x4C;
inline constexpr uint8_t kCurrentCode2 = 0x4D;
inline constexpr uint8_t kContextEnable = 0x54;
inline constexpr uint8_t kOutput = 0x55;  // 0 or 0x1F
inline constexpr uint8_t kDelay = 0x57;   // 0x57..0x59: 20-bit MCLK count
inline constexpr uint8_t kIdleVoltageA = 0x5F;
inline constexpr uint8_t kIdleVoltageB = 0x60;
inline constexpr uint8_t kSecondDelay = 0x61;  // 0x61..0x63
inline constexpr uint8_t kFaultLatch = 0x7C;   // 0x7C + 2i: group i, i = 0..4
inline constexpr uint8_t kFaultMask = 0x85;    // 0x85..0x89
inline constexpr uint8_t kOtpWindow = 0xB0;    // 64 bytes; the other 16 from 0xF0
inline constexpr uint8_t kTestAccess = 0xBC;   // the chip's test-mode code opens it, 0 closes it
inline constexpr uint8_t kTestBank = 0xBF;
inline constexpr uint8_t kOtpTail = 0xF0;
inline constexpr uint8_t kCcStatus = 0xF0;
inline constexpr uint8_t kCurrentCode3 = 0xE0;  // iout3; 0xE1 iout4
inline constexpr uint8_t kCurrentCode4 = 0xE1;

/// A mode whose `control` word holds this gives its pulse width explicitly in `slot`.
inline constexpr uint32_t kExplicitPulseWidth = 0x10000000;

inline constexpr uint8_t kFire = 0x69;
inline constexpr uint8_t kIdleValue = 0x10;
inline constexpr int kFaultGroups = 5;

/// The register script's two markers: the end, and a wait of the value in kernel ticks.
inline constexpr uint16_t kScriptEnd = 0x8000;
inline constexpr uint16_t kScriptWait = 0x1000;

/// One step of a register script: a register below 0x100 and its value, or one of the markers.
struct sScriptEntry {
  uint16_t reg;
  uint16_t value;
};

// Driver flags.
inline constexpr uint32_t kFlagQuietChecks = 1u << 0;  // the fault check logs when nothing latched
inline constexpr uint32_t kFlagSkipCcDisable = 1u << 1;
inline constexpr uint32_t kFlagDebugEntry = 1u << 2;
inline constexpr uint32_t kFlagErrorRecovery = 1u << 4;
inline constexpr uint32_t kFlagScriptRunning = 1u << 5;

// Groups of a `ProjectorMode` by channel: iout1 comes first in the record.
inline constexpr int kGroupIout1 = 0;
inline constexpr int kGroupIout0 = 1;
inline constexpr int kGroupIout2 = 2;
inline constexpr int kGroupIout3 = 3;
inline constexpr int kGroupIout4 = 4;

/// The auxiliary channels' ceiling, µA.
inline constexpr uint32_t kAuxiliaryMaxUa = 163000;

}  // namespace irisk::fenn

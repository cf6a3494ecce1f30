// The AD5844's register map and the constants that its driver's files share.
#pragma once

#include <cstdint>

namespace irisk::ad5844 {

inline constexpr const char* kDeprecated =
    "ERROR: deprecated hardware.  This device is not supported \n";

namespace reg {
inline constexpr uint8_t kIdentity = 0x00;
inline constexpr uint8_t kRevision = 0x01;
inline constexpr uint8_t kControl = 0x02;  // enable and control; 0x0800 resets
inline constexpr uint8_t kStart = 0x03;
inline constexpr uint8_t kDriveX = 0x04;  // bits 12-11 the stabilisation PWM mode
inline constexpr uint8_t kDriveY = 0x05;
inline constexpr uint8_t kFocusDrive = 0x06;   // open loop; bits 12-11 the focus PWM mode
inline constexpr uint8_t kFocusTarget = 0x09;  // closed inner loop
inline constexpr uint8_t kHallTrim = 0x0A;
inline constexpr uint8_t kAfeOffset = 0x0B;
inline constexpr uint8_t kOisBias = 0x0C;
inline constexpr uint8_t kApsBias = 0x0D;
inline constexpr uint8_t kAfeGain = 0x11;
inline constexpr uint8_t kArc = 0x12;  // bits 9-8 the mode, the low byte the timing
inline constexpr uint8_t kMemoryControl = 0x1B;
inline constexpr uint8_t kHallScaling = 0x1C;  // four words
inline constexpr uint8_t kAxisMatrix = 0x20;   // eight words
inline constexpr uint8_t kGainX = 0x28;
inline constexpr uint8_t kGainY = 0x35;
inline constexpr uint8_t kSensorScale = 0x42;  // bits 19-4; 0x43 holds bits 3-0 in 15-12
inline constexpr uint8_t kSensorScaleLow = 0x43;
inline constexpr uint8_t kSelfTerm = 0x44;
inline constexpr uint8_t kTermX = 0x45;
inline constexpr uint8_t kTermY = 0x46;
inline constexpr uint8_t kGainZ = 0x47;
inline constexpr uint8_t kOisLoop = 0x54;
inline constexpr uint8_t kApsLoop = 0x55;
inline constexpr uint8_t kLoopSwitch = 0x56;  // bit 0 stabilisation open, 1 focus open, 15 swap
inline constexpr uint8_t kStatus = 0xFF;      // bit 6 thermal shutdown
}  // namespace reg

/// Bit 4 of the stabilisation record's flags: the Hall axes are swapped.
inline constexpr uint8_t kHallSwap = 1u << 4;

inline int32_t Signed11(int32_t code) {
  code &= 0x7FF;
  return code >= 0x400 ? code - 0x800 : code;
}

/// The ISP's time now in milliseconds, for the trigger-failure lines.
double Milliseconds();

}  // namespace irisk::ad5844

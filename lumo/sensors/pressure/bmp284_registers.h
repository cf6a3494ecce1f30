// The barometer's registers, as its driver addresses them (a read sets bit 7 of the address byte on
// the wire, a write clears it), and the two layouts of its trimming block.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::bmp284 {

enum Register : uint8_t {
  kChipId = 0x80,    // 0xE4
  kChipKind = 0x81,  // 0x28
  kTrimmingFormat0 = 0x8B,
  kTrimmingFormat1 = 0x8C,
  kVariantA = 0xA3,  // bits 1-0: m
  kVariantB = 0xA4,  // bits 1-0: o
  kSetupEF = 0xEF,
  kEnable = 0xF0,
  kSetupF1 = 0xF1,
  kSamplesPerRead = 0xF2,
  kControl = 0xF4,  // bits 7-2 oversampling, bits 1-0 mode
  kConfig = 0xF5,   // bits 7-5 standby
  kStatus = 0xFD,
  kData = 0xFF,  // six bytes: pressure, then temperature
};

inline constexpr uint8_t kChipIdValue = 0xE4;
inline constexpr uint8_t kChipKindValue = 0x28;
/// The control register's oversampling: temperature ×2, pressure ×16; asleep.
inline constexpr uint8_t kControlAtStart = 0x54;
inline constexpr uint8_t kOversamplingMask = 0xFC;
inline constexpr uint8_t kModeMask = 0x03;
inline constexpr uint8_t kModeNormal = 0x03;
inline constexpr uint8_t kModeSleep = 0x00;
/// The configuration's standby time, in bits 7-5; the other bits are kept.
inline constexpr uint8_t kStandbyMask = 0xE0;
inline constexpr uint8_t kEnableOn = 6;
inline constexpr uint32_t kDataBytes = 6;

/// Format 0, 26 bytes at kTrimmingFormat0.
struct PACKED Trimming0 {
  uint16_t t1;
  int16_t t2, t3;
  uint16_t p1;
  int16_t p2, p3, p4, p5, p6, p7, p8, p9;
  int8_t p10;  // bits 1-0 are those of kVariantA
  uint8_t reserved;
};
ASSERT_SIZE(Trimming0, 26);

/// Format 1, 22 bytes at kTrimmingFormat1.
struct PACKED Trimming1 {
  uint16_t t1, t2;
  int8_t t3;
  int16_t p1, p2;
  int8_t p3, p4;
  uint16_t p5, p6;
  int8_t p7, p8;
  int16_t p9;
  int8_t p10, p11;
  uint8_t reserved;
};
ASSERT_SIZE(Trimming1, 22);

}  // namespace lumo::bmp284

// Where a camera module's calibration memory keeps its sections. The memory holds up to four
// pages of 1024 bytes, one for each bank of a section; each format places its sections at the
// same offsets in every page. The first bytes of the memory tell the format.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kNvmPageBytes = 1024;
inline constexpr uint32_t kNvmPages = 4;
inline constexpr uint32_t kNvmFormatBytes = 64;
inline constexpr uint8_t kNvmFormatBlank = 0;
inline constexpr uint8_t kNvmFormatUnknown = 255;
inline constexpr uint8_t kNvmFormatCil = 11;  // serial number and indicator-LED calibration only

/// One section's place in a page, or in the memory for the display-ALS window; size 0: absent.
struct sNvmPlace {
  uint32_t offset;
  uint32_t size;
};

struct sNvmLayout {
  sNvmPlace serialNumber;
  sNvmPlace colorCal;
  sNvmPlace lscCal;
  sNvmPlace displayAls;  // a window at this device offset
  sNvmPlace dpc;
  sNvmPlace cilCal;  // made on board 16 only
};

/// 0 for a blank memory (first byte 0x00 or 0xFF), the first byte for a known layout (1 to 4,
/// 11), 255 for any other first byte or for no bytes.
uint8_t DetermineNVMFormat(const uint8_t* bytes, uint32_t length);

/// The layout of a known format; null for 0, 255 and the others.
const sNvmLayout* NvmLayoutGet(uint8_t format);

}  // namespace irisk

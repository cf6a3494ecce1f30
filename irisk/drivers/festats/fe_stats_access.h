// Helpers of the statistics pipe's driver files: region packings and index checks.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/drivers/festats/fe_stats_registers.h"
#include "irisk/drivers/frontend/table_port.h"

namespace irisk::fe_stats {

inline constexpr uint32_t kAeAwbWindows = 8;
inline constexpr uint32_t kAfWindows = 16;
inline constexpr uint32_t kHistChannels = 3;
inline constexpr uint32_t kPixelFilters = 8;
inline constexpr uint32_t kThumbnails = 6;
inline constexpr uint32_t kColorHistThresholds = 15;
inline constexpr uint32_t kColorHistCodes = 16;

/// A region's start and end words: `mask` keeps x and y to multiples of 4 or not.
inline void RegionWrite(base::RegisterBlock registers, Register32 start, Register32 end,
                        uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t mask) {
  registers.Modify(start, ~kRegionKept, (x0 & mask) | (y0 & mask) << 16);
  registers.Modify(end, ~kRegionKept, (x1 & mask) | (y1 & mask) << 16);
}

inline sBTRect RegionRead(base::RegisterBlock registers, Register32 start, Register32 end) {
  const uint32_t s = registers.Read(start);
  const uint32_t e = registers.Read(end);
  const uint32_t x = kRegionX.Get(s);
  const uint32_t y = kRegionY.Get(s);
  return {x, y, kRegionX.Get(e) - x, kRegionY.Get(e) - y};
}

/// Four 4-bit pixel-filter selectors: the first argument in bits 12-15, the last in bits 0-3.
constexpr uint32_t PixelSelect(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (a & 0xFu) << 12 | (b & 0xFu) << 8 | (c & 0xFu) << 4 | (d & 0xFu);
}

/// The tile-interval packing: y in bits 16-27 and x in bits 0-11, multiples of 4, x at least 8;
/// bits 12-15 and 28-31 of the old word are kept.
constexpr uint32_t IntervalWord(uint32_t old, uint16_t y, uint16_t x) {
  const uint32_t width = (x & 0xFFFC) > 8 ? x : 8;
  return (old & 0xF000F000) | (y & 0xFFCu) << 16 | (width & 0xFFC);
}

inline void IntervalWrite(base::RegisterBlock registers, Register32 reg, uint16_t y, uint16_t x) {
  registers.Write(reg, IntervalWord(registers.Read(reg), y, x));
}

/// The thumbnails' down-sampling words for factors x and y, taken even.
struct sThumbnailWords {
  uint32_t size;   // the factors
  uint32_t step;   // half the factors, plus one
  uint32_t scale;  // 2^34 / (x y), 0 when that is 0
};
constexpr sThumbnailWords ThumbnailWords(uint16_t x, uint16_t y) {
  const uint32_t xEven = x & 0xFFFEu;
  const uint32_t yEven = y & 0xFFFEu;
  const uint64_t product = uint64_t{xEven} * yEven;
  return {(xEven | yEven << 16) & 0x1FFE1FFE,
          ((xEven / 2 + 1) | (yEven / 2 + 1) << 16) & 0x1FFE1FFE,
          product == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << 34) / product)};
}

/// The low 32 bits of a device address, bits 6-31 into `reg`, its bits 0-5 kept.
inline void AddressWrite(base::RegisterBlock registers, Register32 reg, uint32_t address) {
  registers.Modify(reg, ~kAddressKept, address & ~kAddressKept);
}

/// The entries of each table that the pipe reaches through a port.
inline constexpr uint32_t kSLinEntries = 257;
inline constexpr uint32_t kGammaEntries = 257;
inline constexpr uint32_t kColorHistEntries = 4096;
inline constexpr uint32_t kComponentHistEntries = 1024;

/// A port transfer that stops at the table's end rather than wrapping onto its first entries.
inline void TableAccess(base::RegisterBlock registers, Register32 index, Register32 data,
                        uint32_t entries, uint32_t* buffer, uint32_t first, uint32_t count,
                        bool write) {
  if (first >= entries) {
    return;
  }
  PortAccess(registers, index, data, buffer, first,
             count < entries - first ? count : entries - first, write);
}

}  // namespace irisk::fe_stats

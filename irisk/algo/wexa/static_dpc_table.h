// The static defective-pixel table that a raw scaler reads: the sensor's list of known defects, cut
// to the part of the sensor that the scaler sees and made relative to it.
//
// An entry is a 32-bit word: bits 0-12 the column, bits 13-23 the low 11 bits of the row, bits
// 24-31 zero. Eleven bits reach row 2047 only, so a table that passes it holds one marker (an entry
// whose low 24 bits are all ones), and every entry after a marker has 2048 added to its row.
// Entries are in ascending order, that is row by row.
//
// Pure functions; any task may use them.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/abi/rect.h"

namespace irisk {

inline constexpr uint32_t kStaticDefectMarker = 0xFFFFFF;
inline constexpr uint32_t kStaticDefectColumnMask = 0x1FFF;
inline constexpr unsigned kStaticDefectRowShift = 13;
inline constexpr uint32_t kStaticDefectRowMask = 0x7FF;
inline constexpr uint32_t kStaticDefectMarkerRows = 2048;

struct sStaticDefectTable {
  uint32_t count;    // entries written, the marker included
  uint32_t dropped;  // defects that did not fit the output
};

/// Keeps the defects of `list` inside `window` (full-sensor pixels), crop-relative and sorted, with
/// one marker before the first row of 2048 or more. At most `out.size()` - 1 defects are kept, so
/// that the marker always has room; the rest are counted as dropped.
sStaticDefectTable CropStaticDefects(std::span<const uint32_t> list, const sCIspRect& window,
                                     std::span<uint32_t> out);

/// The list as it stands, as far as it fits (`out.size()` - 1 entries at most).
sStaticDefectTable CopyStaticDefects(std::span<const uint32_t> list, std::span<uint32_t> out);

}  // namespace irisk

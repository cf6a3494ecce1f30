// The element records of the front-end statistics buffer (fe_stats.h): what one window or one tile
// measured. The hardware writes them packed into the main area, and the statistics processing moves
// each window's element to a fixed slot, where every consumer reads it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr uint32_t kFEStatsHeaderBytes = 19528;
/// Where the hardware's areas begin; bytes 19528-19583 are unused.
inline constexpr uint32_t kFEStatsDataOffset = 19584;
/// Every buffer's total size is a multiple of this.
inline constexpr uint32_t kFEStatsAlign = 64;

inline constexpr unsigned kFEStatsAeAwbWindows = 8;
inline constexpr unsigned kFEStatsAfWindows = 16;
inline constexpr unsigned kFEStatsThumbnails = 6;
/// Pixel-filter slots of a window: each window measures up to four pixel selections at once.
inline constexpr unsigned kFEStatsPixelSlots = 4;

/// The focus regions that the dense AF tile grid maps onto cells.
enum class eFEStatsAfRegion : unsigned { kDefault = 0, kFace = 1, kTouch = 2, kOther = 3 };
inline constexpr unsigned kFEStatsAfRegions = 4;
/// Only the first three regions have a rectangle in the header; see `denseAFCentre`.
inline constexpr unsigned kFEStatsAfRegionRects = 3;
/// Per region, the column tables have room for 64 cells and the row tables for 128.
inline constexpr unsigned kFEStatsRegionColumnCells = 64;
inline constexpr unsigned kFEStatsRegionRowCells = 128;

/// Height and width of a packed size word.
constexpr uint16_t PackedHeight(uint32_t size) { return static_cast<uint16_t>(size); }
constexpr uint16_t PackedWidth(uint32_t size) { return static_cast<uint16_t>(size >> 16); }
constexpr uint32_t PackedSize(uint16_t width, uint16_t height) {
  return static_cast<uint32_t>(width) << 16 | height;
}

/// The statistics of one AE/AWB window. Word k of each group belongs to pixel-filter slot k. A mean
/// is a component sum divided by the slot's pixel count, formed only when that count is not 0. The
/// 64-byte form that most windows deliver holds `componentSum` and `pixelCount` only; the 96-byte
/// form adds two extended groups, whose meaning belongs to the consumers.
struct _AEAWB_Stat_Elem {
  uint32_t componentSum[3][kFEStatsPixelSlots];  // first, second and third colour component
  uint32_t pixelCount[kFEStatsPixelSlots];
  uint32_t extended[2][kFEStatsPixelSlots];
};
ASSERT_OFFSET(_AEAWB_Stat_Elem, componentSum, 0);
ASSERT_OFFSET(_AEAWB_Stat_Elem, pixelCount, 48);
ASSERT_OFFSET(_AEAWB_Stat_Elem, extended, 64);
ASSERT_SIZE(_AEAWB_Stat_Elem, 96);
inline constexpr uint32_t kAeAwbElemShortBytes = 64;

/// The statistics of one AF window. Which filter output each of the six output positions carries is
/// the focus engine's choice. 64-bit sums are stored low word first.
struct _AF_Stat_Elem_Wexa {
  struct Value {
    uint32_t value;
    uint32_t reserved;  // not filled by the read-back
  };

  // The base part, always delivered.
  uint64_t firstSum[4];       // outputs 0-3
  uint64_t secondSum[4];      // outputs 0-3
  uint32_t count[4];          // outputs 0-3
  uint64_t secondSumTail[2];  // the second sum set's outputs 4 and 5
  Value auxValue[4];
  // Optional parts, each present when the window's bit is set in its header mask.
  uint64_t partA[6];      // `afPartAMask`
  uint64_t partB[6];      // `afPartBMask`
  uint32_t countPart[6];  // `afCountMask`
};
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, firstSum, 0);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, secondSum, 32);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, count, 64);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, secondSumTail, 80);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, auxValue, 96);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, partA, 128);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, partB, 176);
ASSERT_OFFSET(_AF_Stat_Elem_Wexa, countPart, 224);
ASSERT_SIZE(_AF_Stat_Elem_Wexa, 248);

/// The parts of an AF element, in the order in which the hardware packs them.
enum class eAfElemPart : unsigned { kBase = 0, kPartA = 1, kPartB = 2, kCount = 3 };
inline constexpr unsigned kAfElemParts = 4;
struct sAfElemPartPlace {
  uint32_t offset;  // in `_AF_Stat_Elem_Wexa`
  uint32_t bytes;
};
inline constexpr sAfElemPartPlace kAfElemPartPlaces[kAfElemParts] = {
    {0, 128}, {128, 48}, {176, 48}, {224, 24}};

/// The reduced form of one AF window: the low words of the sums and the counts.
struct _AF_Stat_Elem_8Bit_Wexa {
  uint32_t firstSum[4];
  uint32_t secondSum[4];
  uint32_t count0;
  uint32_t count2;
  uint32_t secondSumTail[2];
  uint32_t auxValue[4];
  uint32_t partA[6];
  uint32_t partB[6];
  uint32_t countPart[6];
};
ASSERT_OFFSET(_AF_Stat_Elem_8Bit_Wexa, count0, 32);
ASSERT_OFFSET(_AF_Stat_Elem_8Bit_Wexa, auxValue, 48);
ASSERT_OFFSET(_AF_Stat_Elem_8Bit_Wexa, partA, 64);
ASSERT_OFFSET(_AF_Stat_Elem_8Bit_Wexa, countPart, 112);
ASSERT_SIZE(_AF_Stat_Elem_8Bit_Wexa, 136);

/// One tile of the tile statistics, row after row, `tileColumns` a row. Four pixel classes as in a
/// window's slots; the second channel is green for class 0 and luma for class 1.
struct _TILE_Stat_Elem {
  uint32_t redSum[4];
  uint32_t secondSum[4];
  uint32_t blueSum[4];
  uint32_t pixelCount[4];
};
ASSERT_SIZE(_TILE_Stat_Elem, 64);

/// One tile of the dense AF grid (channels 0 and 1): an integral image whose layout the focus
/// engine and the model share; 144 bytes a tile, `afTileColumns` a row.
inline constexpr uint32_t kAfTileBytes = 144;
/// Room for the largest dense grid, 64 x 128 tiles.
inline constexpr uint32_t kAfTileStatsBytes = 0x120000;

}  // namespace irisk

// What a front-end statistics block's registers say about a frame, read alike by the driver that
// programs the live bank and by the one that programs a register shadow: each window's result
// element, and the header fields that follow from the block's configuration. `read` takes a
// register of the block (fe_stats_registers.h) and answers its word.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/bits.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/rect.h"
#include "irisk/drivers/festats/fe_stats_access.h"

namespace irisk::fe_stats {

// Performs the same unpacking as RegionRead, but through the caller's `read`, so it serves a
// shadow as well as live registers. The end is exclusive: start 0x100040 and end 0x1D00240 give x
// 64, y 16, width 512 and height 448. The subtraction is unsigned, so the end must not lie before
// the start.
template <typename Read>
sBTRect RegionOf(Read read, Register32 start, Register32 end) {
  const uint32_t s = read(start);
  const uint32_t e = read(end);
  const uint32_t x = kRegionX.Get(s);
  const uint32_t y = kRegionY.Get(s);
  return {x, y, kRegionX.Get(e) - x, kRegionY.Get(e) - y};
}

/// The window's six groups of four words, in element order.
template <typename Read>
void AeAwbElementRead(Read read, uint16_t window, _AEAWB_Stat_Elem* element) {
  uint32_t words[24];
  for (uint32_t group = 0; group < std::size(kAeAwbResult); ++group) {
    for (uint32_t k = 0; k < 4; ++k) {
      // Each group holds four consecutive words per window, so window 2, word 1 of the group at
      // 0x4A80 is read from 0x4AA4.
      words[4 * group + k] = read(kAeAwbResult[group].At(4 * window + k, 4));
    }
  }
  // The copy relies on the element being exactly 24 words with no padding; a change to its layout
  // stops the build here.
  static_assert(sizeof(words) == sizeof(*element));
  std::memcpy(element, words, sizeof words);
}

// Gathers one window's results from separate register banks. `word` picks word k of the window's
// slot in a bank, and `sum` joins the words at the same position in a low and a high bank. The
// stride has to match the bank: 16 bytes for the four-word first sums, 8 for the auxiliary pairs
// and 32 for the six-word banks.
template <typename Read>
void AfElementRead(Read read, uint16_t window, _AF_Stat_Elem_Wexa* element) {
  auto word = [&](Register32 first, uint32_t stride, uint32_t k) {
    return read(first.At(window, stride)[k]);
  };
  auto sum = [&](Register32 low, Register32 high, uint32_t stride, uint32_t k) {
    return base::Join32(word(high, stride, k), word(low, stride, k));
  };
  for (uint32_t k = 0; k < 4; ++k) {
    element->firstSum[k] = sum(kAfFirstSum, kAfFirstSumHigh, 16, k);
    element->secondSum[k] = sum(kAfSecondSum, kAfSecondSumHigh, 32, k);
    element->count[k] = read(kAfCounts[k][window]);
  }
  for (uint32_t k = 0; k < 2; ++k) {
    // The second-sum bank has six words per window; words 4 and 5 go to the tail because the main
    // array takes the first four.
    element->secondSumTail[k] = sum(kAfSecondSum, kAfSecondSumHigh, 32, 4 + k);
  }
  element->auxValue[0].value = word(kAfAuxFirst, 8, 0);
  element->auxValue[1].value = word(kAfAuxFirst, 8, 1);
  element->auxValue[2].value = word(kAfAuxSecond, 8, 0);
  element->auxValue[3].value = word(kAfAuxSecond, 8, 1);
  for (uint32_t k = 0; k < 6; ++k) {
    element->partA[k] = sum(kAfPartA, kAfPartAHigh, 32, k);
    element->partB[k] = sum(kAfPartB, kAfPartBHigh, 32, k);
    element->countPart[k] = word(kAfCountPart, 32, k);
  }
}

/// The reduced element: low words only, and counts 0 and 2.
template <typename Read>
void AfElement8BitRead(Read read, uint16_t window, _AF_Stat_Elem_8Bit_Wexa* element) {
  // Uses the same slots and strides as the full element, without reading the high banks, so
  // anything above 32 bits of a sum is absent here.
  auto word = [&](Register32 first, uint32_t stride, uint32_t k) {
    return read(first.At(window, stride)[k]);
  };
  for (uint32_t k = 0; k < 4; ++k) {
    element->firstSum[k] = word(kAfFirstSum, 16, k);
    element->secondSum[k] = word(kAfSecondSum, 32, k);
  }
  element->count0 = read(kAfCounts[0][window]);
  element->count2 = read(kAfCounts[2][window]);
  element->secondSumTail[0] = word(kAfSecondSum, 32, 4);
  element->secondSumTail[1] = word(kAfSecondSum, 32, 5);
  element->auxValue[0] = word(kAfAuxFirst, 8, 0);
  element->auxValue[1] = word(kAfAuxFirst, 8, 1);
  element->auxValue[2] = word(kAfAuxSecond, 8, 0);
  element->auxValue[3] = word(kAfAuxSecond, 8, 1);
  for (uint32_t k = 0; k < 6; ++k) {
    element->partA[k] = word(kAfPartA, 32, k);
    element->partB[k] = word(kAfPartB, 32, k);
    element->countPart[k] = word(kAfCountPart, 32, k);
  }
}

/// The AF window fields, and the three part masks, which the caller has cleared.
template <typename Read>
void HeaderFocusFill(Read read, _FE_3A_Stats_Wexa* stats) {
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    const uint32_t control = read(kAfWindow[a]);
    const bool enabled = kWindowEnable.Get(control) != 0;
    // A disabled window reports an empty region at the origin, whatever its region registers still
    // hold.
    const sBTRect region = enabled ? RegionOf(read, kAfStart[a], kAfEnd[a]) : sBTRect{0, 0, 0, 0};
    stats->afWindowSize[a] =
        PackedSize(static_cast<uint16_t>(region.width), static_cast<uint16_t>(region.height));
    stats->afWindowEnable[a] = enabled;
    stats->afWindowX[a] = static_cast<int32_t>(region.x);
    stats->afWindowY[a] = static_cast<int32_t>(region.y);
    const uint16_t bit = static_cast<uint16_t>(1u << a);
    // The masks follow the control bits alone, so a disabled window can still have its bit set.
    // Window 2 with bit 24 set adds 4 to the part A mask. Bits are only added, which is why the
    // caller clears the masks first.
    if (kAfSum.Get(control) != 0) {
      stats->afPartAMask |= bit;
    }
    if (kAfSum2.Get(control) != 0) {
      stats->afPartBMask |= bit;
    }
    // Either count source marks the window, as both are reported through one mask.
    if (kAfCount.Get(control) != 0 || kAfCamYCount.Get(control) != 0) {
      stats->afCountMask |= bit;
    }
  }
}

/// Sets `afStatsValid` when some AF window is enabled with a non-zero size; never clears it.
inline void FocusValidMark(_FE_3A_Stats_Wexa* stats) {
  // Works from the sizes and enables already in the header, so it has to run after
  // HeaderFocusFill.
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    if (stats->afWindowSize[a] != 0 && stats->afWindowEnable[a] != 0) {
      stats->afStatsValid = 1;
    }
  }
}

/// Tiles across and down: ceilings in signed 16-bit arithmetic, 0 for an interval of 0.
inline uint16_t TileCount(uint16_t extent, uint32_t interval) {
  if (interval == 0) {
    return 0;
  }
  // Callers pass a 12-bit interval, so the cast leaves it positive. An extent of 640 with interval
  // 80 gives 719 / 80 = 8, an extent of 650 gives 9, and an extent of 0 gives 0.
  const int16_t e = static_cast<int16_t>(extent);
  const int16_t i = static_cast<int16_t>(interval);
  return static_cast<uint16_t>(static_cast<int16_t>((e + i - 1) / i));
}

template <typename Read>
void HeaderTilesFill(Read read, _FE_3A_Stats_Wexa* stats) {
  const sBTRect region = RegionOf(read, kTileStart, kTileEnd);
  const uint32_t interval = read(kTileInterval);
  stats->tileRegionWidth = static_cast<uint16_t>(region.width);
  stats->tileRegionHeight = static_cast<uint16_t>(region.height);
  // The low half of the interval word is the horizontal step and the high half the vertical one;
  // the 0xFFF masks drop the bits that IntervalWord preserves from the old word. 0x003C0050 over
  // 640 by 480 yields 8 columns and 8 rows.
  stats->tileColumns = TileCount(stats->tileRegionWidth, interval & 0xFFF);
  stats->tileRows = TileCount(stats->tileRegionHeight, interval >> 16 & 0xFFF);
}

/// Every header field that follows from the block's registers.
template <typename Read>
void HeaderFill(Read read, _FE_3A_Stats_Wexa* stats) {
  const uint32_t sums = read(kLumaSums);
  stats->lumaRowSumEnable = static_cast<uint16_t>(kRowSums.Get(sums));
  stats->lumaColSumEnable = static_cast<uint16_t>(kColumnSums.Get(sums));
  const sBTRect sumRegion = RegionOf(read, kLumaSumStart, kLumaSumEnd);
  stats->lumaRowSumHeight = static_cast<uint16_t>(sumRegion.height);
  stats->lumaColSumWidth = static_cast<uint16_t>(sumRegion.width);
  stats->colorHistEnable = static_cast<uint16_t>(kColorHistEnable.Get(read(kColorHist)));
  stats->histEnable = static_cast<uint16_t>(kHistEnable.Get(read(kHist)));
  stats->hist0BEnable = static_cast<uint16_t>(kHistEnable.Get(read(kHist0B)));
  stats->reserved2 = 0;
  stats->reserved3 = 0;
  stats->hist1Enable = 0;
  // These four masks are built up by OR in the window loops below and in HeaderFocusFill, so bits
  // from an earlier frame would survive without this.
  stats->aeAwbExtendedMask = 0;
  stats->afPartAMask = 0;
  stats->afPartBMask = 0;
  stats->afCountMask = 0;

  for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
    const uint32_t control = read(kAeAwbWindow[w]);
    const bool enabled = kWindowEnable.Get(control) != 0;
    uint32_t size = 0;
    if (enabled) {
      const sBTRect region = RegionOf(read, kAeAwbStart[w], kAeAwbEnd[w]);
      size = PackedSize(static_cast<uint16_t>(region.width), static_cast<uint16_t>(region.height));
    }
    // AE and AWB share one set of windows, so both receive the same size and enable, and their
    // valid flags below always agree.
    stats->aeWindowSize[w] = size;
    stats->awbWindowSize[w] = size;
    stats->aeWindowEnable[w] = enabled;
    stats->awbWindowEnable[w] = enabled;
    // Tested outside the enable check, so the extended mask records the flag of disabled windows
    // too.
    if (kWindowFlag.Get(control) != 0) {
      stats->aeAwbExtendedMask |= static_cast<uint16_t>(1u << w);
    }
  }
  HeaderFocusFill(read, stats);
  HeaderTilesFill(read, stats);

  // Cleared before the checks that follow, since those can set the flags but never reset them; the
  // sizes and enables they test are complete by now.
  stats->aeStatsValid = 0;
  stats->afStatsValid = 0;
  stats->awbStatsValid = 0;
  for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
    if (stats->aeWindowSize[w] != 0 && stats->aeWindowEnable[w] != 0) {
      stats->aeStatsValid = 1;
    }
    if (stats->awbWindowSize[w] != 0 && stats->awbWindowEnable[w] != 0) {
      stats->awbStatsValid = 1;
    }
  }
  FocusValidMark(stats);
}

/// Only the AF fields: the masks are cleared and refilled, and `afStatsValid` only ever set.
template <typename Read>
void HeaderFocusUpdate(Read read, _FE_3A_Stats_Wexa* stats) {
  // HeaderFocusFill ORs into the masks, so they start from zero. The AE, AWB and tile fields keep
  // their earlier values.
  stats->afPartAMask = 0;
  stats->afPartBMask = 0;
  stats->afCountMask = 0;
  HeaderFocusFill(read, stats);
  FocusValidMark(stats);
}

}  // namespace irisk::fe_stats

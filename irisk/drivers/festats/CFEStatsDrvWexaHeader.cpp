// What the statistics pipe's driver reads back: the AE/AWB and AF result elements of a window, and
// the statistics header that says which windows, histograms and tiles a frame's buffer holds.

#include <cstring>
#include <iterator>

#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/fe_stats_access.h"

namespace irisk {

using namespace fe_stats;

int CFEStatsDrvWexa::AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  uint32_t words[24];
  for (uint32_t group = 0; group < std::size(kAeAwbResult); ++group) {
    for (uint32_t k = 0; k < 4; ++k) {
      words[4 * group + k] = Registers().Read(kAeAwbResult[group].At(4 * window + k, 4));
    }
  }
  static_assert(sizeof(words) == sizeof(*element));
  std::memcpy(element, words, sizeof words);
  return 0;
}

// The result elements.

int CFEStatsDrvWexa::AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) {
  if (window >= kAfWindows) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  auto word = [&](Register32 first, uint32_t stride, uint32_t k) {
    return registers.Read(first.At(window, stride)[k]);
  };
  auto sum = [&](Register32 low, Register32 high, uint32_t stride, uint32_t k) {
    return base::Join32(word(high, stride, k), word(low, stride, k));
  };
  for (uint32_t k = 0; k < 4; ++k) {
    element->firstSum[k] = sum(kAfFirstSum, kAfFirstSumHigh, 16, k);
    element->secondSum[k] = sum(kAfSecondSum, kAfSecondSumHigh, 32, k);
    element->count[k] = registers.Read(kAfCounts[k][window]);
  }
  for (uint32_t k = 0; k < 2; ++k) {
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
  return 0;
}

int CFEStatsDrvWexa::AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) {
  if (window >= kAfWindows) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  auto word = [&](Register32 first, uint32_t stride, uint32_t k) {
    return registers.Read(first.At(window, stride)[k]);
  };
  for (uint32_t k = 0; k < 4; ++k) {
    element->firstSum[k] = word(kAfFirstSum, 16, k);
    element->secondSum[k] = word(kAfSecondSum, 32, k);
  }
  element->count0 = registers.Read(kAfCounts[0][window]);
  element->count2 = registers.Read(kAfCounts[2][window]);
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
  return 0;
}

// The statistics header.

void CFEStatsDrvWexa::HeaderWindows(_FE_3A_Stats_Wexa* stats) {
  const base::RegisterBlock registers = Registers();
  for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
    const uint32_t control = registers.Read(kAeAwbWindow[w]);
    uint32_t size = 0;
    if (kWindowEnable.Get(control) != 0) {
      const sBTRect region = RegionRead(registers, kAeAwbStart[w], kAeAwbEnd[w]);
      size = PackedSize(static_cast<uint16_t>(region.width), static_cast<uint16_t>(region.height));
    }
    stats->aeWindowSize[w] = size;
    stats->awbWindowSize[w] = size;
    stats->aeWindowEnable[w] = kWindowEnable.Get(control) != 0;
    stats->awbWindowEnable[w] = kWindowEnable.Get(control) != 0;
    if (kWindowFlag.Get(control) != 0) {
      stats->aeAwbExtendedMask |= static_cast<uint16_t>(1u << w);
    }
  }
}

void CFEStatsDrvWexa::HeaderFocusWindows(_FE_3A_Stats_Wexa* stats) {
  const base::RegisterBlock registers = Registers();
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    const uint32_t control = registers.Read(kAfWindow[a]);
    const bool enabled = kWindowEnable.Get(control) != 0;
    const sBTRect region =
        enabled ? RegionRead(registers, kAfStart[a], kAfEnd[a]) : sBTRect{0, 0, 0, 0};
    stats->afWindowSize[a] =
        PackedSize(static_cast<uint16_t>(region.width), static_cast<uint16_t>(region.height));
    stats->afWindowEnable[a] = enabled;
    stats->afWindowX[a] = static_cast<int32_t>(region.x);
    stats->afWindowY[a] = static_cast<int32_t>(region.y);
    const uint16_t bit = static_cast<uint16_t>(1u << a);
    if (kAfSum.Get(control) != 0) {
      stats->afPartAMask |= bit;
    }
    if (kAfSum2.Get(control) != 0) {
      stats->afPartBMask |= bit;
    }
    if (kAfCount.Get(control) != 0 || kAfCamYCount.Get(control) != 0) {
      stats->afCountMask |= bit;
    }
  }
}

void CFEStatsDrvWexa::HeaderTiles(_FE_3A_Stats_Wexa* stats) {
  const base::RegisterBlock registers = Registers();
  const sBTRect region = RegionRead(registers, kTileStart, kTileEnd);
  const uint32_t interval = registers.Read(kTileInterval);
  const uint32_t xInterval = interval & 0xFFF;
  const uint32_t yInterval = interval >> 16 & 0xFFF;
  stats->tileRegionWidth = static_cast<uint16_t>(region.width);
  stats->tileRegionHeight = static_cast<uint16_t>(region.height);
  stats->tileColumns =
      xInterval == 0 ? 0 : static_cast<uint16_t>(base::DivideRoundingUp(region.width, xInterval));
  stats->tileRows =
      yInterval == 0 ? 0 : static_cast<uint16_t>(base::DivideRoundingUp(region.height, yInterval));
}

int CFEStatsDrvWexa::StatsHdrGet(_FE_3A_Stats_Wexa* stats) {
  const base::RegisterBlock registers = Registers();
  stats->reserved2 = 0;
  stats->histEnable = static_cast<uint16_t>(registers.Read(kHist, kHistEnable));
  stats->reserved15 = 0;
  stats->hist1Enable = 0;
  stats->reserved3 = 0;
  stats->hist0BEnable = static_cast<uint16_t>(registers.Read(kHist0B, kHistEnable));
  stats->colorHistEnable = static_cast<uint16_t>(registers.Read(kColorHist, kColorHistEnable));

  stats->aeAwbExtendedMask = 0;
  stats->afPartAMask = 0;
  stats->afPartBMask = 0;
  stats->afCountMask = 0;
  stats->lumaColSumEnable = static_cast<uint16_t>(registers.Read(kLumaSums, kColumnSums));
  stats->lumaRowSumEnable = static_cast<uint16_t>(registers.Read(kLumaSums, kRowSums));
  const sBTRect sums = RegionRead(registers, kLumaSumStart, kLumaSumEnd);
  stats->lumaRowSumHeight = static_cast<uint16_t>(sums.height);
  stats->lumaColSumWidth = static_cast<uint16_t>(sums.width);

  HeaderWindows(stats);
  HeaderFocusWindows(stats);
  stats->aeStatsValid = 0;
  stats->afStatsValid = 0;
  stats->awbStatsValid = 0;
  HeaderTiles(stats);
  for (uint32_t w = 0; w < kAeAwbWindows; ++w) {
    if (stats->aeWindowSize[w] != 0 && stats->aeWindowEnable[w] != 0) {
      stats->aeStatsValid = 1;
    }
    if (stats->awbWindowSize[w] != 0 && stats->awbWindowEnable[w] != 0) {
      stats->awbStatsValid = 1;
    }
  }
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    if (stats->afWindowSize[a] != 0 && stats->afWindowEnable[a] != 0) {
      stats->afStatsValid = 1;
    }
  }
  return 0;
}

int CFEStatsDrvWexa::StatsAFHdrUpdate(_FE_3A_Stats_Wexa* stats) {
  stats->afPartAMask = 0;
  stats->afPartBMask = 0;
  stats->afCountMask = 0;
  HeaderFocusWindows(stats);
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    if (stats->afWindowSize[a] != 0 && stats->afWindowEnable[a] != 0) {
      stats->afStatsValid = 1;
    }
  }
  return 0;
}

}  // namespace irisk

/*
 * Turns a map of 16-bit shift samples into one defocus measurement per tile. EvaluateShiftMap
 * rebuilds the histograms in the context from the map, then sums the histograms around each tile
 * and reduces that sum to a measurement. The histograms must be complete before the first window
 * is summed, because a window also reaches tiles to the right and below.
 */
#include "irisk/pdaf/engine/shift_map.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr int kBins = 14;

uint16_t MapSample(const uint8_t* map, uint64_t row, uint64_t column, uint32_t stride) {
  uint16_t s;
  std::memcpy(&s, map + row * stride + 2 * column, sizeof s);
  // Copying the bytes keeps the read valid for a map pointer or stride that is not 2-byte aligned.
  return s;
}

void FillHistograms(const uint8_t* map, Context& context) {
  // Cleared ahead of the early return, so an empty map window leaves zero counts and not those of
  // the previous run.
  std::memset(context.shiftHistograms, 0, sizeof context.shiftHistograms);
  if (context.mapY1 <= context.mapY0 || context.mapX1 <= context.mapX0 || context.tilesX == 0 ||
      context.tilesY == 0) {
    return;
  }
  // A map tile smaller than the region's would walk past the tile grid: such samples go to the
  // last tile of their row or column.
  const uint32_t lastRow = context.tilesY - 1u;
  const uint32_t lastColumn = context.tilesX - 1u;
  uint32_t tileRow = 0;
  uint16_t rowsLeft = context.mapTileHeight;
  for (uint32_t r = context.mapY0; r < context.mapY1; ++r) {
    uint32_t tileColumn = 0;
    uint16_t columnsLeft = context.mapTileWidth;
    ShiftHistogram* row = &context.shiftHistograms[std::min(tileRow, lastRow) * context.tilesX];
    for (uint32_t c = context.mapX0; c < context.mapX1; ++c) {
      const uint16_t sample = MapSample(map, r, c, context.mapStride);
      if (sample != kNoShiftSample) {
        auto& bin =
            row[std::min(tileColumn, lastColumn)].bins[ShiftBin(sample + context.shiftMapBias)];
        // The bias only picks the bin. The sum holds raw samples, and TileShift adds the bias once
        // to their mean.
        bin.sum += sample;
        bin.count += 1;
      }
      if (--columnsLeft == 0) {
        tileColumn += 1;
        columnsLeft = context.mapTileWidth;
      }
    }
    if (--rowsLeft == 0) {
      tileRow += 1;
      rowsLeft = context.mapTileHeight;
    }
  }
}

ShiftHistogram WindowSum(const Context& context, int32_t i, int32_t j) {
  ShiftHistogram sum{};
  // An even window acts like the next odd one: 4 and 5 both reach two tiles each way. The window
  // is cut at the grid's edges, so with 3 a corner tile of a 2 x 2 or larger grid sums four tiles.
  const int32_t e = context.shiftMapWindow / 2;
  for (int32_t k = std::max(i - e, 0); k <= std::min(i + e, context.tilesY - 1); ++k) {
    for (int32_t l = std::max(j - e, 0); l <= std::min(j + e, context.tilesX - 1); ++l) {
      const ShiftHistogram& h = context.shiftHistograms[k * context.tilesX + l];
      for (int b = 0; b < kBins; ++b) {
        sum.bins[b].sum += h.bins[b].sum;
        sum.bins[b].count += h.bins[b].count;
      }
    }
  }
  return sum;
}

Measurement TileShift(const Context& context, const ShiftHistogram& window) {
  uint64_t total = 0;
  for (const auto& bin : window.bins) {
    total += bin.count;
  }
  float share[kBins] = {};
  uint64_t cumulative = 0;
  for (int b = 0; b < kBins; ++b) {
    cumulative += window.bins[b].count;
    share[b] = total == 0 ? 0.0f : static_cast<float>(cumulative) / static_cast<float>(total);
  }
  // Keep the bins that hold the central share of the samples.
  const float low = (100.0f - static_cast<float>(context.shiftMapKeepPercent)) / 200.0f;
  const float high = 1.0f - low;
  int lower = kBins;
  for (int b = 0; b < kBins; ++b) {
    if (share[b] > low) {
      lower = b;
      break;
    }
  }
  int upper = kBins - 1;
  for (int b = 1; b < kBins; ++b) {
    if (share[b - 1] < high && high <= share[b]) {
      upper = b;
      break;
    }
  }
  uint32_t kept = 0;
  float sum = 0.0f;
  for (int b = lower; b <= upper; ++b) {
    kept += window.bins[b].count;
    sum += static_cast<float>(window.bins[b].sum);
  }
  float shift = 0.0f;
  if (kept != 0) {
    const float mean = sum / static_cast<float>(kept);
    // With a mean of 300, a bias of -256 and a scale of 1024 this is -44 * 1024 / 32768 = -1.375.
    shift = -(mean + context.shiftMapBias) * context.shiftMapScale / 32768.0f;
  }
  // The minimum applies to the samples left after trimming. A rejected tile still gets a defocus
  // value, so readers must check the status.
  const bool valid = kept >= context.shiftMapMinCount;
  return Measurement{
      .a = kept,
      .b = valid ? uint32_t{kNoShiftSample} : 0u,
      .defocus = context.defocusGain * (context.shiftGain * (shift - context.shiftOffset)),
      .c = 0.0f,
      .d = 0.0f,
      .status = valid ? kStatusAccepted : kStatusRejected,
  };
}

}  // namespace

uint32_t ShiftBin(int32_t biased) {
  // Negative values are offset by one before negation, which also keeps the lowest int32 from
  // overflowing. 0 gives bin 7, 1 bin 8, 2 and 3 bin 9; -1 gives bin 6, -2 bin 5, -3 and -4 bin 4.
  // From 32 up it is bin 13, from -33 down bin 0.
  const int32_t n = biased >= 0 ? std::bit_width(static_cast<uint32_t>(biased))
                                : -std::bit_width(static_cast<uint32_t>(-(biased + 1))) - 1;
  return static_cast<uint32_t>(std::clamp(n + 7, 0, kBins - 1));
}

void EvaluateShiftMap(const uint8_t* map, Context& context) {
  // The product is taken in 32 unsigned bits, as two large 16-bit counts would overflow int. On
  // this return the histograms and results keep their earlier contents.
  if (uint32_t{context.tilesX} * context.tilesY > kMaxTiles) {
    return;  // the set-up never makes such a grid; its results would not fit
  }
  FillHistograms(map, context);
  for (int32_t i = 0; i < context.tilesY; ++i) {
    for (int32_t j = 0; j < context.tilesX; ++j) {
      context.output.results[i * context.tilesX + j].focusEngine =
          TileShift(context, WindowSum(context, i, j));
    }
  }
}

}  // namespace irisk::PDAF::PixelEngine

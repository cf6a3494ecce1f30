#include "sim/host/irisk/pdaf/pdaf_kernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sim/host/irisk/pdaf/pdaf_pixel_kernel.h"

namespace sim::pdaf {
namespace {

using namespace irisk::PDAF::PixelEngine;

constexpr int kBins = 14;

/// The input types that each procedure carries, and its number of planes.
struct ProcedureRow {
  uint32_t procedure;
  size_t planes;
  uint32_t types[2];
  size_t type_count;
};
constexpr ProcedureRow kProcedures[] = {
    {kProcedureOnePlane, 1, {kInputAfe, kInputShiftMap}, 2},
    {kProcedureTwoPlanes, 2, {kInputFpcAfe, kInputAfeDual}, 2},
    {kProcedureFourPlanes, 4, {kInputFpcAfeDual, 0}, 1},
};

const ProcedureRow* FindProcedure(uint32_t procedure) {
  for (const ProcedureRow& row : kProcedures) {
    if (row.procedure == procedure) {
      return &row;
    }
  }
  return nullptr;
}

bool Carries(const ProcedureRow& row, uint32_t type) {
  return std::find(row.types, row.types + row.type_count, type) != row.types + row.type_count;
}

bool WindowEmpty(const Context& c) { return c.mapX1 <= c.mapX0 || c.mapY1 <= c.mapY0; }

/// The shift map's window must lie in the plane, and its tiles must have a size.
bool MapWindowFits(const Context& c, size_t plane_bytes) {
  if (WindowEmpty(c)) {
    return true;
  }
  if (c.mapTileWidth == 0 || c.mapTileHeight == 0) {
    return false;
  }
  const uint64_t end = uint64_t{c.mapY1 - 1u} * c.mapStride + 2u * uint64_t{c.mapX1};
  return end <= plane_bytes;
}

bool ShiftMapFits(const Context& c, size_t plane_bytes) {
  return c.shiftMapEnable == 0 || MapWindowFits(c, plane_bytes);
}

/// Every row of the mini-map that a tile can reach must lie in the record's copy of it.
bool MiniMapFits(const Context& c) {
  if (c.miniMapValid == 0) {
    return true;
  }
  return c.miniMapWidth <= c.miniMapStride &&
         uint32_t{c.miniMapStride} * c.miniMapHeight <= kMiniMapBytes;
}

/// The histogram bin of a biased shift sample: by the bit length of its magnitude, so that the
/// bins double in width away from 0 (bin 7 holds 0, bin 6 holds -1, 0 and 13 the two tails).
int ShiftBin(int32_t v) {
  const int n = v >= 0 ? std::bit_width(static_cast<uint32_t>(v))
                       : -std::bit_width(static_cast<uint32_t>(-(v + 1))) - 1;
  return std::clamp(n + 7, 0, kBins - 1);
}

void FillShiftHistograms(Context& c, Plane map) {
  std::memset(c.shiftHistograms, 0, sizeof c.shiftHistograms);
  const uint32_t tiles_x = c.tilesX;
  const uint32_t tiles_y = c.tilesY;
  if (WindowEmpty(c) || tiles_x == 0 || tiles_y == 0) {
    return;
  }
  for (uint32_t r = c.mapY0; r < c.mapY1; ++r) {
    // A map whose tiles are smaller than the region's would walk past the grid: its surplus
    // samples go to the last tile of the row or column.
    const uint32_t tile_row = std::min((r - c.mapY0) / c.mapTileHeight, tiles_y - 1);
    const uint8_t* row = map.data() + size_t{r} * c.mapStride + 2u * size_t{c.mapX0};
    for (uint32_t col = c.mapX0; col < c.mapX1; ++col) {
      uint16_t sample;
      std::memcpy(&sample, row + 2u * (col - c.mapX0), sizeof sample);
      if (sample == kNoShiftSample) {
        continue;
      }
      const uint32_t tile_col = std::min((col - c.mapX0) / c.mapTileWidth, tiles_x - 1);
      ShiftHistogram::Bin& bin = c.shiftHistograms[tile_row * tiles_x + tile_col]
                                     .bins[ShiftBin(int32_t{sample} + c.shiftMapBias)];
      bin.sum += sample;
      bin.count += 1;
    }
  }
}

struct WindowHistogram {
  std::array<uint64_t, kBins> sum{};
  std::array<uint64_t, kBins> count{};
};

/// The histograms of the tiles within `reach` of tile (i, j) that exist, added bin by bin.
WindowHistogram SumWindow(const Context& c, int i, int j, int reach) {
  WindowHistogram window;
  const int tiles_x = c.tilesX;
  const int tiles_y = c.tilesY;
  for (int k = std::max(0, i - reach); k <= std::min(tiles_y - 1, i + reach); ++k) {
    for (int l = std::max(0, j - reach); l <= std::min(tiles_x - 1, j + reach); ++l) {
      const ShiftHistogram& tile = c.shiftHistograms[k * tiles_x + l];
      for (int b = 0; b < kBins; ++b) {
        window.sum[b] += tile.bins[b].sum;
        window.count[b] += tile.bins[b].count;
      }
    }
  }
  return window;
}

/// The samples kept from a window, and the shift (in focus-pixel units) that their mean means.
struct KeptShift {
  uint32_t samples = 0;
  float shift = 0;
};

/// Keeps the bins that hold the central `shiftMapKeepPercent` of the window's samples (whole
/// bins, so a little more may be kept), and converts their mean back from the map's encoding.
KeptShift TrimmedShift(const Context& c, const WindowHistogram& window) {
  uint64_t total = 0;
  for (uint64_t n : window.count) {
    total += n;
  }
  std::array<float, kBins> share{};
  if (total != 0) {
    uint64_t running = 0;
    for (int b = 0; b < kBins; ++b) {
      running += window.count[b];
      share[b] = static_cast<float>(running) / static_cast<float>(total);
    }
  }
  const float low = (100.0f - static_cast<float>(c.shiftMapKeepPercent)) / 200.0f;
  const float high = 1.0f - low;
  int first = kBins;  // none
  for (int b = 0; b < kBins; ++b) {
    if (share[b] > low) {
      first = b;
      break;
    }
  }
  int last = kBins - 1;
  for (int b = 1; b < kBins; ++b) {
    if (share[b - 1] < high && high <= share[b]) {
      last = b;
      break;
    }
  }
  KeptShift kept;
  if (last < first) {
    return kept;
  }
  uint64_t n = 0;
  float sum = 0;
  for (int b = first; b <= last; ++b) {
    n += window.count[b];
    sum += static_cast<float>(window.sum[b]);
  }
  kept.samples = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
  if (n != 0) {
    const float mean = sum / static_cast<float>(n);
    kept.shift = -(mean + static_cast<float>(c.shiftMapBias)) *
                 static_cast<float>(c.shiftMapScale) / 32768.0f;
  }
  return kept;
}

void WriteShiftResults(Context& c) {
  const int reach = c.shiftMapWindow / 2;
  for (int i = 0; i < c.tilesY; ++i) {
    for (int j = 0; j < c.tilesX; ++j) {
      const KeptShift kept = TrimmedShift(c, SumWindow(c, i, j, reach));
      const bool valid = kept.samples >= c.shiftMapMinCount;
      Measurement& m = c.output.results[i * c.tilesX + j].focusEngine;
      m.a = kept.samples;
      m.b = valid ? kNoShiftSample : 0;
      m.defocus = c.defocusGain * (c.shiftGain * (kept.shift - c.shiftOffset));
      m.c = 0;
      m.d = 0;
      m.status = valid ? kStatusAccepted : kStatusRejected;
    }
  }
}

/// The brightness byte of a mean mini-map value: black maps to 0, white to 255.
struct BrightnessScale {
  int32_t black;
  int32_t scale;  // 65536 / (white - black), rounded, 16 fractional bits

  uint8_t operator()(int64_t average) const {
    const int64_t v = (average - black) * scale;
    if (v < 0) {
      return 0;
    }
    return v >= 65536 ? 255 : static_cast<uint8_t>(v >> 8);
  }
};

/// The whole mini-map cells under one tile edge to edge, widened outward: [first, end).
struct CellSpan {
  int64_t first;
  int64_t end;
  int64_t size() const { return end - first; }
};

// A tile that starts before the map's first cell takes only the cells that exist, as one that
// ends past its last does.
CellSpan Cells(int64_t origin, int64_t step, int64_t index, int64_t limit) {
  const int64_t start = origin + index * step;
  return {std::max<int64_t>(start >> 8, 0), std::min((start + step + 255) >> 8, limit)};
}

}  // namespace

uint32_t CheckJob(uint32_t procedure, const Context& context, std::span<const Plane> planes) {
  const ProcedureRow* row = FindProcedure(procedure);
  if (row == nullptr || planes.size() != row->planes || context.version != kContextVersion ||
      !Carries(*row, context.inputType)) {
    return kRemoteParameter;
  }
  if (uint32_t{context.tilesX} * context.tilesY > kMaxTiles || !MiniMapFits(context)) {
    return kRemoteParameter;
  }
  switch (context.inputType) {
    case kInputShiftMap:
      return ShiftMapFits(context, planes[0].size()) ? kRemoteOk : kRemoteParameter;
    default:
      return CheckKernelJob(context, planes);
  }
}

void RunJob(uint32_t procedure, Context& context, std::span<const Plane> planes) {
  Output& output = context.output;
  const uint16_t flare_count = std::min<uint16_t>(output.flare.count, kMaxFlareValues);
  float flare_values[kMaxFlareValues];
  std::memcpy(flare_values, output.flare.values, sizeof flare_values);
  std::memset(&output, 0, sizeof output);
  output.flare.count = flare_count;
  std::memcpy(output.flare.values, flare_values, flare_count * sizeof(float));
  output.lensPosition = context.lensPosition;

  const bool one = procedure == kProcedureOnePlane;
  const bool two = procedure == kProcedureTwoPlanes;
  if (one && context.inputType == kInputShiftMap && context.shiftMapEnable != 0) {
    EvaluateShiftMap(context, planes[0]);
    ProjectMiniMap(context);
  } else if ((one && context.inputType == kInputAfe) ||
             (two && (context.inputType == kInputAfeDual || context.inputType == kInputFpcAfe)) ||
             (procedure == kProcedureFourPlanes && context.inputType == kInputFpcAfeDual)) {
    RunKernel(context, planes);
  }
}

void EvaluateShiftMap(Context& context, Plane map) {
  if (!MapWindowFits(context, map.size())) {
    return;  // not a job that CheckJob accepts: nothing is read
  }
  FillShiftHistograms(context, map);
  WriteShiftResults(context);
}

void ProjectMiniMap(Context& c) {
  if (c.miniMapValid == 0 || c.tilesY == 0) {
    return;
  }
  const int32_t range = c.miniMapHigh == c.miniMapLow ? 1 : c.miniMapHigh - c.miniMapLow;
  const BrightnessScale brightness{c.miniMapLow, (65536 + range / 2) / range};
  const uint8_t fill = brightness(0);
  for (int i = 0; i < c.tilesY; ++i) {
    const CellSpan rows = Cells(c.miniMapTileY, c.miniMapTileHeight, i, c.miniMapHeight);
    for (int j = 0; j < c.tilesX; ++j) {
      uint8_t& weight = c.output.results[i * c.tilesX + j].weight;
      const CellSpan columns = Cells(c.miniMapTileX, c.miniMapTileWidth, j, c.miniMapWidth);
      if (rows.size() < 1 || columns.size() < 1) {
        weight = fill;
        continue;
      }
      int64_t sum = 0;
      for (int64_t y = rows.first; y < rows.end; ++y) {
        const uint8_t* line = c.miniMap + y * c.miniMapStride;
        for (int64_t x = columns.first; x < columns.end; ++x) {
          sum += std::max(line[x], c.miniMapLow);
        }
      }
      weight = brightness(sum / (rows.size() * columns.size()));
    }
  }
}

}  // namespace sim::pdaf

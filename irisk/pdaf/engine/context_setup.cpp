/*
 * Turns a chunk's crop, tile and pattern numbers into the context fields that the band stage and
 * the buffer layout work from. The crop and tile fields must be set before BuildLineFilters, and
 * its line lengths must be there before SetupBuffers or ContextFitsEngine reads them. The map,
 * flare and noise functions depend neither on that chain nor on each other. The map scaling
 * divides through DivideOrZero, so a zero size gives 0 instead of a trap.
 */
#include "irisk/pdaf/engine/context_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/line_buffers.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using base::DivideOrZero;

// Picks the most sub-blocks, up to 4, that still leave each at least `shortest` lines. With
// `shortest` 7, a tile of 30 gives 4 (30 / 4 = 7), while a tile of 20 gives 2, since 20 / 3 = 6 is
// too short.
uint32_t Segments(int32_t tile, int32_t shortest) {
  for (int32_t g = 4; g > 1; --g) {
    if (tile / g >= shortest) {
      return static_cast<uint32_t>(g);
    }
  }
  return 1;
}

// (a * b + c / 2) / c in 64 bits, 0 for a zero divisor, clamped to [low, high].
int64_t ScaledRounded(int64_t a, int64_t b, int64_t c, int64_t low, int64_t high) {
  const int64_t v = DivideOrZero<int64_t>(a * b + c / 2, c);
  // std::clamp needs its bounds in order, so the upper one is raised to `low` where it would fall
  // below it.
  return std::clamp(v, low, std::max(low, high));
}

// Rounds up only for a non-negative `a` and a positive `b`.
int64_t CeilDivide(int64_t a, int64_t b) { return DivideOrZero<int64_t>(a + b - 1, b); }

}  // namespace

LineFilter UnusedLineFilter() {
  LineFilter f{};
  f.upLength = 1;
  return f;
}

LineFilter BuildLineFilter(const LineFilterShape& s) {
  LineFilter f{};
  const int32_t tile = std::max(s.tile, 0);
  // `longest` works as the least sub-block length, lowered to the tile when the tile is smaller.
  const int32_t shortest = std::min<int32_t>(tile, static_cast<int32_t>(s.longest));
  const uint32_t g = Segments(tile, shortest);
  f.minLength = static_cast<uint32_t>(shortest);
  f.segments = g;
  for (uint32_t k = 0; k < g && tile > 0; ++k) {
    // The first sub-blocks take the remainder, so the lengths add up to the tile: 30 lines in 4
    // become 8, 8, 7, 7.
    f.segmentLength[k] = static_cast<uint32_t>(tile) / g + (k < static_cast<uint32_t>(tile) % g);
  }
  if (tile > 0 && s.crop > 0) {
    // Whole tiles give g sub-blocks each; the rest of the crop as many as fit, and one more when
    // what is left is still a full shortest sub-block.
    f.blockCount = g * static_cast<uint32_t>(s.crop / tile);
    int32_t rest = s.crop % tile;
    for (uint32_t k = 0; k < g; ++k) {
      // A length that does not fit is passed over and a later, shorter one may still count. A rest
      // of 15 against 8, 8, 7, 7 takes 8, skips 8, then takes 7.
      if (rest >= static_cast<int32_t>(f.segmentLength[k])) {
        f.blockCount += 1;
        rest -= static_cast<int32_t>(f.segmentLength[k]);
      }
    }
    // A tile of 20 cut into 10 and 10 with `shortest` 7 and a rest of 8 gets its extra block here;
    // the band loop then cuts that band to 8 lines.
    if (rest >= shortest) {
      f.blockCount += 1;
    }
  }
  const uint32_t u = s.upsample;
  f.lineLength = static_cast<uint32_t>(std::max(s.across, 0));
  f.upsample = u;
  // Interpolation only fills the gaps between samples, so 100 samples at 4 give 397. The test for
  // 0 keeps the subtraction from wrapping.
  f.upLength = f.lineLength == 0 ? 0 : u * (f.lineLength - 1) + 1;
  if (s.acrossTiles != 0) {
    f.windowLength = u * static_cast<uint32_t>(std::max(s.acrossTile, 0));
    f.margin = u * (8 / u);
    // Signed 64-bit arithmetic lets a very short line go negative here and be clamped to 0 on the
    // next line.
    const int64_t span = int64_t{u} * (int64_t{f.lineLength} - 8 / u - 1);
    f.span = static_cast<uint32_t>(std::max<int64_t>(span, 0));
    // A remainder of 16 or more counts as one more window. For 100 samples, `u` 4 and 30-sample
    // tiles, the span is 388 and the window 120, so 3 windows leave 28 and the count is 4. The
    // test against 16 also keeps a zero length out of the division.
    f.windows = f.windowLength < 16 ? 0 : f.span / f.windowLength + (f.span % f.windowLength > 15);
  }
  return f;
}

void BuildLineFilters(Context& c) {
  const uint32_t pattern = c.pattern;
  // The unused filters have no blocks and no segments, so the band loop does nothing with them.
  if (pattern > 4) {
    c.lineFilter[0] = UnusedLineFilter();
    c.lineFilter[1] = UnusedLineFilter();
    return;
  }
  c.lineFilter[0] = BuildLineFilter({.tile = c.tileHeight,
                                     .crop = c.cropHeight,
                                     .across = c.cropWidth,
                                     .acrossTile = c.tileWidth,
                                     .acrossTiles = c.tilesX,
                                     .upsample = 4,
                                     .longest = pattern >= 3 ? 12u : 7u});
  if (pattern == 0 || pattern == 2) {
    c.lineFilter[1] = UnusedLineFilter();
    return;
  }
  // The same cut with the axes swapped: tiles and crop are measured in width, and the line runs
  // down the crop's height.
  c.lineFilter[1] = BuildLineFilter({.tile = c.tileWidth,
                                     .crop = c.cropWidth,
                                     .across = c.cropHeight,
                                     .acrossTile = c.tileHeight,
                                     .acrossTiles = c.tilesY,
                                     .upsample = pattern == 3 ? 2u : 4u,
                                     .longest = pattern == 1 ? 7u : 6u});
}

void BuildNoiseTable(float c1, float c2, float c3, float gain, uint16_t table[kNoiseSteps]) {
  const float a = c3 * c1;
  const float b = 8 * c3 * c2;
  // The constant part of the variance is linear in the squared gain: at gain 1 it comes to a * a,
  // at gain 8 to b * b.
  const float k = (64 * a * a - b * b + gain * gain * (b * b - a * a)) / 63;
  for (int i = 0; i < kNoiseSteps; ++i) {
    // A noise model that gives a negative variance at the dark end reads as no noise there.
    const float variance = std::max(k + c3 * gain * 16 * static_cast<float>(i), 0.0f);
    // Entries are rounded with 6 fractional bits, so a noise of 1.5 is stored as 96, and are
    // capped at the 16-bit maximum.
    table[i] = base::SaturatingCast<uint16_t>(std::min(std::sqrt(variance) * 64 + 0.5f, 65535.0f));
  }
  if (table[0] == 0) {
    table[0] = 1;
  }
}

bool PlaceOnShiftMap(const ShiftMapFrame& m, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                     int32_t tw, int32_t th, int32_t tilesX, int32_t tilesY, Context& c) {
  // Returns before the context is touched, so its map fields keep their earlier values.
  if (m.width <= 0 || m.height <= 0) {
    return false;
  }
  const int64_t x0 = ScaledRounded(m.mapWidth, int64_t{rx} - m.x, m.width, 0, m.mapWidth);
  // Using `x0` as the lower bound keeps the window's width from going negative when the region
  // lies off the map.
  const int64_t x1 = ScaledRounded(m.mapWidth, int64_t{rx} - m.x + rw, m.width, x0, m.mapWidth);
  const int64_t y0 = ScaledRounded(m.mapHeight, int64_t{ry} - m.y, m.height, 0, m.mapHeight);
  const int64_t y1 = ScaledRounded(m.mapHeight, int64_t{ry} - m.y + rh, m.height, y0, m.mapHeight);
  const auto tileSize = [](int64_t samples, int64_t pixels, int64_t covered, int64_t extent,
                           int64_t tiles) {
    int64_t size = DivideOrZero<int64_t>(samples * pixels + covered / 2, covered);
    // A size rounded down could need more tiles than the region has. An extent of 41 with size 10
    // needs 5 tiles; if only 4 exist, the size becomes 11.
    if (size < 1 || CeilDivide(extent, size) > tiles) {
      size = CeilDivide(extent, tiles);
    }
    return std::clamp<int64_t>(size, 1, 65535);
  };
  const auto u16 = [](int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
  };
  c.mapX0 = u16(x0);
  c.mapX1 = u16(x1);
  c.mapY0 = u16(y0);
  c.mapY1 = u16(y1);
  c.mapTileWidth = u16(tileSize(m.mapWidth, tw, m.width, x1 - x0, tilesX));
  c.mapTileHeight = u16(tileSize(m.mapHeight, th, m.height, y1 - y0, tilesY));
  c.mapStride = m.stride;
  return true;
}

void PlaceOnMiniMap(const MiniMapFrame& m, int32_t chunkX, int32_t chunkY, int32_t tileWidth,
                    int32_t tileHeight, Context& c) {
  // Cleared before the checks, so a rejected map leaves no placement from an earlier one.
  c.miniMapValid = 0;
  c.miniMapWidth = c.miniMapHeight = c.miniMapStride = 0;
  c.miniMapTileX = c.miniMapTileY = c.miniMapTileWidth = c.miniMapTileHeight = 0;
  c.miniMapLow = c.miniMapHigh = 0;
  const uint64_t bytes = uint64_t{m.stride} * m.height;
  if (m.width == 0 || m.height == 0 || m.stride == 0 || m.width > m.stride ||
      bytes > kMiniMapBytes || m.cells == nullptr) {
    return;
  }
  // Positions and sizes are in 1/256 cell: a 128-pixel tile on 64 cells spanning 4096 pixels gives
  // 512, two cells. A chunk that starts before the map gets a negative position.
  const auto scaled = [](int64_t cells, int64_t pixels, int64_t extent) {
    return static_cast<int32_t>(std::clamp<int64_t>(
        DivideOrZero<int64_t>(cells * 256 * pixels, extent), INT32_MIN, INT32_MAX));
  };
  c.miniMapValid = 1;
  c.miniMapWidth = static_cast<uint16_t>(m.width);
  c.miniMapHeight = static_cast<uint16_t>(m.height);
  c.miniMapStride = static_cast<uint16_t>(m.stride);
  c.miniMapTileX = scaled(m.width, int64_t{chunkX} - m.x, m.rectWidth);
  c.miniMapTileY = scaled(m.height, int64_t{chunkY} - m.y, m.rectHeight);
  c.miniMapTileWidth = scaled(m.width, tileWidth, m.rectWidth);
  c.miniMapTileHeight = scaled(m.height, tileHeight, m.rectHeight);
  c.miniMapLow = m.low;
  c.miniMapHigh = m.high;
  // Copies whole rows with their padding, so `cells` must hold stride * height bytes.
  std::memcpy(c.miniMap, m.cells, bytes);
}

void SetFlareThresholds(uint16_t lightLevel, FlareSettings& s) {
  static constexpr float kBright[4][5] = {{0, 0, 0.04f, 0.06f, 0.08f},
                                          {0, 0, 0.05f, 0.075f, 0.1f},
                                          {0, 0, 0.08f, 0.1f, 0.15f},
                                          {0, 0, 0.2f, 0.3f, 0.5f}};
  for (int level = 0; level < 4; ++level) {
    for (int i = 0; i < 5; ++i) {
      // Dim scenes trust only the first level, dark ones none.
      const bool used = lightLevel >= 1001 || (lightLevel >= 251 && level == 0);
      // At light level 600 the first row is copied and the other three are filled with -1; at 250
      // or below all four are.
      s.flareThresholds[level][i] = used ? kBright[level][i] : -1.0f;
    }
  }
}

bool ContextFitsEngine(const Context& c) {
  if (uint32_t{c.tilesX} * c.tilesY > kMaxTiles) {
    return false;
  }
  // Later input types have only their tile count checked, so this test depends on the order of the
  // enum's values.
  if (c.inputType > kInputAfeDual) {
    return true;
  }
  // Each width is subtracted only when the window is not empty, since the difference could wrap
  // otherwise.
  const uint64_t streams = uint64_t{c.afe[0].x1 > c.afe[0].x0 ? c.afe[0].x1 - c.afe[0].x0 : 0} +
                           (c.afe[1].x1 > c.afe[1].x0 ? c.afe[1].x1 - c.afe[1].x0 : 0);
  if (c.cropWidth < 0 || static_cast<uint64_t>(c.cropWidth) != streams) {
    return false;
  }
  for (const LineFilter& f : c.lineFilter) {
    // An unused direction has 0 segments and would fail the cycle test below.
    if (f.blockCount == 0) {
      continue;
    }
    if (f.segments < 1 || f.segments > 4 ||
        uint64_t{f.blockCount} * f.windows > kMaxCorrelationEntries) {
      return false;
    }
  }
  const uint64_t a = std::max(ProfileBufferBytes(c.lineFilter[0].lineLength),
                              ProfileBufferBytes(c.lineFilter[1].lineLength));
  const uint64_t b = std::max(WorkBufferBytes(c.lineFilter[0]), WorkBufferBytes(c.lineFilter[1]));
  // Mirrors SetupBuffers: three profile buffers, two work buffers and up to 16 bytes of alignment.
  return 3 * a + 2 * b + 16 <= kLineBufferBytes;
}

}  // namespace irisk::PDAF::PixelEngine

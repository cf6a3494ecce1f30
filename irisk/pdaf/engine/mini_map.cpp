// The mini-map is a small 8-bit brightness image of the scene. Each tile's byte is the mean of the
// mini-map cells under it, widened outward to whole cells, mapped linearly from the map's black
// level (0) to its white level (255).
#include <algorithm>
#include <cstdint>

#include "irisk/pdaf/engine/pixel_engine.h"

namespace irisk::PDAF::PixelEngine {
namespace {

struct Levels {
  int32_t black;
  int32_t scale;  // 65536 / (white - black), rounded to nearest

  uint8_t Map(int32_t average) const {
    const int64_t v = int64_t{average - black} * scale;
    if (v < 0) {
      return 0;
    }
    return v >= 65536 ? 255 : static_cast<uint8_t>(v >> 8);
  }
};

// Cells [first, end) of one axis that a tile from `origin` of `step` (both with 8 fractional
// bits) covers, cut at the map's edges.
struct Span {
  int64_t first;
  int64_t end;
};

Span Covered(int64_t origin, int64_t step, int64_t limit) {
  const int64_t from = origin >> 8;
  const int64_t to = std::min((origin + step + 255) >> 8, limit);
  return Span{std::max<int64_t>(from, 0), to};
}

}  // namespace

void ProjectMiniMap(Context* context) {
  Context& c = *context;
  const uint64_t bytes = uint64_t{c.miniMapStride} * c.miniMapHeight;
  if (c.miniMapValid == 0 || c.tilesY == 0 || bytes > kMiniMapBytes ||
      c.miniMapWidth > c.miniMapStride) {
    return;  // no map, or one that would read past the copied cells
  }
  const int32_t range = c.miniMapHigh == c.miniMapLow ? 1 : c.miniMapHigh - c.miniMapLow;
  const Levels levels{.black = c.miniMapLow, .scale = (65536 + range / 2) / range};
  const uint8_t fill = levels.Map(0);
  for (uint32_t i = 0; i < c.tilesY; ++i) {
    const Span rows = Covered(c.miniMapTileY + int64_t{i} * c.miniMapTileHeight,
                              c.miniMapTileHeight, c.miniMapHeight);
    for (uint32_t j = 0; j < c.tilesX; ++j) {
      const uint32_t t = i * c.tilesX + j;
      if (t >= kMaxTiles) {
        return;
      }
      if (rows.end - rows.first < 1) {
        c.output.results[t].weight = fill;
        continue;
      }
      const Span columns = Covered(c.miniMapTileX + int64_t{j} * c.miniMapTileWidth,
                                   c.miniMapTileWidth, c.miniMapWidth);
      int32_t average = 0;
      if (columns.end - columns.first >= 1) {
        int64_t sum = 0;
        for (int64_t y = rows.first; y < rows.end; ++y) {
          for (int64_t x = columns.first; x < columns.end; ++x) {
            sum += std::max<int32_t>(c.miniMap[y * c.miniMapStride + x], c.miniMapLow);
          }
        }
        average =
            static_cast<int32_t>(sum / ((columns.end - columns.first) * (rows.end - rows.first)));
      }
      c.output.results[t].weight = levels.Map(average);
    }
  }
}

}  // namespace irisk::PDAF::PixelEngine

// The parts of a job's set-up that depend only on numbers: how a chunk is cut into sub-blocks and
// correlation windows, the expected noise per brightness step, where the chunk lies on a shift map
// and on the mini-map, the flare thresholds of the frame's light level, and whether a finished
// context keeps within the engine's fixed arrays.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

/// One direction's cut: `tile` lines per tile along the direction, `crop` lines of the chunk,
/// `across` samples per line, `acrossTile` samples per tile and `acrossTiles` tiles across it,
/// interpolated by `upsample`, sub-blocks of at most `longest` lines.
struct LineFilterShape {
  int32_t tile;
  int32_t crop;
  int32_t across;
  int32_t acrossTile;
  uint32_t acrossTiles;
  uint32_t upsample;
  uint32_t longest;
};
LineFilter BuildLineFilter(const LineFilterShape& shape);

/// A direction that the pattern does not use: zero but for an interpolated length of 1.
LineFilter UnusedLineFilter();

/// Both directions of the context's pattern, from its crop and tile fields.
void BuildLineFilters(Context& context);

inline constexpr int kNoiseSteps = 65;

/// The expected noise of 65 brightness steps, from the noise model c1, c2, c3 and the gain g.
void BuildNoiseTable(float c1, float c2, float c3, float gain, uint16_t table[kNoiseSteps]);

/// The shift map's description as the frame gives it.
struct ShiftMapFrame {
  int32_t x, y;                 // origin, sensor pixels
  int32_t width, height;        // covered size, sensor pixels
  int32_t mapWidth, mapHeight;  // samples
  uint16_t stride;
};

/// The chunk's window and tile size on the map, from the region and its tiles in sensor pixels.
/// False when the map covers nothing, so no shift-map job can be made.
bool PlaceOnShiftMap(const ShiftMapFrame& map, int32_t regionX, int32_t regionY,
                     int32_t regionWidth, int32_t regionHeight, int32_t tileWidth,
                     int32_t tileHeight, int32_t regionTilesX, int32_t regionTilesY,
                     Context& context);

/// The mini-map's cells and the chunk's first tile on them. A map without cells, with rows wider
/// than their stride or with more cells than the context holds is left out (`miniMapValid` 0).
struct MiniMapFrame {
  uint32_t width, height, stride;       // cells, rows, bytes per row
  int32_t x, y, rectWidth, rectHeight;  // the sensor area it covers
  uint8_t low, high;
  const uint8_t* cells;
};
void PlaceOnMiniMap(const MiniMapFrame& map, int32_t chunkX, int32_t chunkY, int32_t tileWidth,
                    int32_t tileHeight, Context& context);

/// The flare thresholds for the frame's light level.
void SetFlareThresholds(uint16_t lightLevel, FlareSettings& settings);

/// Whether the context keeps within the engine's arrays: at most 128 tiles, 512 correlation
/// entries per direction, a sub-block cycle of 1 to 4, line buffers inside their area, and a crop
/// as wide as its streams' windows together.
bool ContextFitsEngine(const Context& context);

}  // namespace irisk::PDAF::PixelEngine

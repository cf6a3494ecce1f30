// A focus region: a rectangle of the sensor cut into at most 128 tiles on the focus-pixel grid,
// whose chunks the pixel engine processes one per update, and the per-tile results it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/frame_info.h"
#include "irisk/pdaf/roi_types.h"
#include "irisk/records/pdaf/focus_tuning.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

class Scene;

class Region {
 public:
  static constexpr int kMaxTiles = 128;

  /// One tile: the engine's result, then this region's ranking of it.
  struct Tile {
    PixelEngine::TileResult result;
    float score;  // -1: none
    float order;  // -1: none
    uint8_t active;
    uint8_t reserved[3];
  };

  Region();
  virtual ~Region() = default;

  /// Binds the region to its scene under `index` (0 ... 2).
  void init(Scene* scene, int index);
  /// Tiles `rect` inside `clip`.
  void set(const Sensor& sensor, const Rect& clip, const Rect& rect, RoiType type);
  void setSensorClipRect(const Sensor& sensor, const Rect& clip);
  void unset();
  void deinit();
  /// The next chunk in tile coordinates, at most `budget` tiles.
  Rect getNextChunk(const FocusTuning::Engine& engine, int budget);
  Rect getSensorRectForTiles(const Rect& tiles) const;
  /// Takes the engine's results for one chunk.
  void update(const Update& u, unsigned debugFlags);
  /// Collects the gain errors of the tiles outside a chunk into the engine's flare record.
  void setGainErrorsOutsideRect(const Rect& tiles, PixelEngine::Output::Flare& flare) const;
  void applyDefocus(float d);
  void findMostInFocus(int& index, float& scoreSum, float& orderSum, Rect& tiles);
  void info(size_t channel) const;

  Scene* scene;
  uint32_t initialised;
  int32_t index;   // -1 before init
  uint8_t type;    // RoiType; 0: not set
  uint8_t isSet;   // the scene has set this region
  uint32_t stale;  // scene updates since its last chunk; 0xFFFFFFFF: never
  Rect rect;
  Rect clip;
  Rect tiled;  // snapped to the focus-pixel grid
  Vector2 tileSize;
  Vector2 tileCount;  // product at most kMaxTiles
  int32_t chunkPosition;
  uint32_t count;       // sum of strengths over the valid tiles, saturated
  uint32_t confidence;  // sum of confidences over the same tiles, saturated
  float meanDefocus;
  uint8_t flags;   // 0x20 with a confidence, else 0x08
  uint32_t flare;  // the engine's flare level, 0 ... 4
  Tile tiles[kMaxTiles];
  Tile* ranking[kMaxTiles];
};

/// Tiles `rect` clipped to `clip` on the sensor's grid, at most `maxTiles` tiles.
void GetTiling(const Sensor& sensor, const Rect& clip, const Rect& rect, int maxTiles, Rect& tiled,
               Vector2& count, Vector2& size);
/// The next chunk of a `count` tiling from `position`, which it advances.
Rect GetNextChunk(const FocusTuning::Engine& engine, Vector2 count, int budget, int& position);
/// The part of an update's chunk whose results are valid, in the chunk and in the region.
void GetValidUpdateSubset(const Update& u, Vector2 count, Rect& source, Rect& target);

}  // namespace irisk::PDAF

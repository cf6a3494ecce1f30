// Correlation jobs for the band stage's tests: an AFE-only chunk whose two focus-pixel images are
// a textured scene and the same scene displaced by a known disparity, as a defocused lens forms
// them, laid out on the plane as the pattern modes lay out their cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/engine/context_setup.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine::testing {

/// A smooth texture of a few incommensurate periods, 12-bit, at a position in cells.
inline double Scene(double x, double y = 0) {
  return 2000 + 600 * std::sin(0.71 * x + 0.3 * y) + 450 * std::sin(0.23 * x + 1.1) +
         300 * std::cos(1.37 * x - 0.2 * y);
}

/// The settings of a correlation job with unit gains, so that a tile's correlation defocus is the
/// kernel's own disparity; no focus-map levels.
inline void CorrelationSettings(Context& c) {
  c.correlationEnable = 1;
  c.shiftMin = -8;
  c.shiftLimit = 7;
  c.varianceNorm = 1;
  c.saturationLevel = 65535;
  c.estimatorLimits[0] = -0.005f;
  c.estimatorLimits[1] = 0.01f;
  c.estimatorLimits[2] = 0.009f;
  c.estimatorLimits[3] = 0.02f;
  c.tileWindow = 1;
  c.contrastWeight = 2867;
  c.tileMinConfidence = 0.5f;
  c.shiftGain = 1;
  c.defocusGain = 1;
  c.binCountScale = 1;
}

/// A cleared context with a tile grid of `across` x `down` tiles.
inline std::unique_ptr<Context> TileGrid(uint16_t across, uint16_t down, uint32_t pattern) {
  auto c = ClearedContext();
  c->tilesX = across;
  c->tilesY = down;
  c->pattern = pattern;
  c->binCountScale = 1;
  return c;
}

struct AfeJob {
  std::unique_ptr<Context> context = ClearedContext();
  Plane plane;

  AfeJob(uint32_t pattern, uint32_t across, uint32_t rows, uint32_t tileAcross, uint32_t tileRows)
      : plane(across, pattern == 2 ? rows : 2 * rows, pattern == 2 || pattern == 4 ? 8 : 4) {
    Context& c = *context;
    c.inputType = kInputAfe;
    c.pattern = pattern;
    c.cropWidth = static_cast<int32_t>(across);
    c.cropHeight = static_cast<int32_t>(rows);
    c.tileWidth = static_cast<int32_t>(tileAcross);
    c.tileHeight = static_cast<int32_t>(tileRows);
    c.tilesX = static_cast<uint16_t>(across / tileAcross);
    c.tilesY = static_cast<uint16_t>(rows / tileRows);
    c.afe[0] = GeometryAFE{.width = across,
                           .height = rows,
                           .x1 = across,
                           .y1 = rows,
                           .phaseUpper = 0,
                           .phaseLower = pattern == 1 || pattern == 3 || pattern == 4 ? 2 : -1};
    CorrelationSettings(c);
    BuildLineFilters(c);
    SetupBuffers(&c);
  }

  /// A double cell (modes 2 and 4): both pixels of the pair, the cell kept out of the bins.
  void SetPair(uint32_t line, uint32_t x, uint16_t first, uint16_t second) {
    uint16_t* cell = plane.Cell(line, x);
    cell[0] = 4;
    cell[3] = first;
    cell[4] = 4;
    cell[7] = second;
  }

  /// A single cell of `kind`: its own pixel and the pair's mean, from the pair's two pixels.
  void SetSingle(uint32_t line, uint32_t x, int32_t kind, int32_t even, int32_t odd) {
    const int32_t mean = (even + odd) / 2;
    const int32_t pixel = (kind & 1) == 0 ? even : odd;
    const int32_t diff = (kind & 1) == 0 ? mean - pixel : pixel - mean;
    uint16_t* cell = plane.Cell(line, x);
    cell[0] = DiffWord(diff, 4);
    cell[3] = static_cast<uint16_t>(pixel);
  }

  void Run() { Process_x1(plane.bytes(), context.get()); }
  const Measurement& Correlation(uint32_t tile) const {
    return context->output.results[tile].correlation;
  }
};

}  // namespace irisk::PDAF::PixelEngine::testing

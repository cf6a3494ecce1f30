/*
 * Tests a focus-engine record against its planes, and separately runs the engine's stages on such
 * a record. The check changes nothing and returns at the first mismatch; the run does not repeat
 * it. In the run, cursors built from the planes feed the tile sums, while the band stage is handed
 * the planes themselves. Correlation follows the bands and is skipped when the record turns it
 * off, and the per-tile results and the mini-map come last.
 */
#include "sim/host/irisk/pdaf/pdaf_afe_kernel.h"

#include <algorithm>

#include "sim/host/irisk/pdaf/pdaf_afe_stages.h"

namespace sim::pdaf {

using namespace afe;

uint32_t CheckAfeJob(const Context& c, std::span<const Plane> planes) {
  if (c.pattern >= kModes) {
    return kRemoteOk;  // both passes are skipped; only the final phase runs
  }
  const uint32_t mode = c.pattern;
  uint64_t columns = 0;
  // Starts at the maximum so that an unused plane sets no row limit; with neither plane in use,
  // `columns` stays 0 and only a zero crop width passes.
  uint32_t rows = UINT32_MAX;
  for (int k = 0; k < 2; ++k) {
    const GeometryAFE& g = c.afe[k];
    if (g.x1 <= g.x0 || g.y1 <= g.y0) {
      continue;
    }
    if (k >= static_cast<int>(planes.size()) || g.x1 > g.width || g.y1 > g.height) {
      return kRemoteParameter;
    }
    // Mode 2 has one line per plane row, the others two: a height of 10 needs 20 lines in mode 0.
    // The last factor of 2 turns words into bytes.
    const uint64_t lines = (mode == 2 ? 1u : 2u) * uint64_t{g.height};
    if (lines * g.width * kCellWords[mode] * 2 > planes[k].size()) {
      return kRemoteParameter;
    }
    const int32_t top = TwoSite(mode) ? 2 : 3;
    const bool kinds_ok = g.phaseUpper >= 0 && g.phaseUpper <= top &&
                          (!Interleaved(mode) || (g.phaseLower >= 0 && g.phaseLower <= top));
    if (!kinds_ok) {
      return kRemoteParameter;
    }
    columns += g.x1 - g.x0;
    rows = std::min(rows, g.y1 - g.y0);
  }
  // The passes walk `cropHeight` rows of every plane in use and `cropWidth` cells of both.
  if (c.cropWidth < 0 || c.cropHeight < 0 || static_cast<uint64_t>(c.cropWidth) > columns ||
      (c.cropWidth > 0 && static_cast<uint32_t>(c.cropHeight) > rows)) {
    return kRemoteParameter;
  }
  if (c.cropWidth > 0 && c.cropHeight > 0) {
    if (c.tileWidth <= 0 || c.tileHeight <= 0) {
      return kRemoteParameter;
    }
    // Partial tiles count as whole ones: a crop of 100 with tiles of 32 gives 4 across.
    const uint64_t across = (uint64_t(c.cropWidth) + c.tileWidth - 1) / c.tileWidth;
    const uint64_t down = (uint64_t(c.cropHeight) + c.tileHeight - 1) / c.tileHeight;
    if (across > c.tilesX || across * down > kMaxTiles || down * c.tilesX > kMaxTiles) {
      return kRemoteParameter;
    }
  }
  if (c.correlationEnable == 0) {
    return kRemoteOk;
  }
  for (int d = 0; d < 2; ++d) {
    const LineFilter& plan = c.lineFilter[d];
    if (plan.blockCount == 0) {
      continue;
    }
    if (plan.segments < 1 || plan.segments > 4 ||
        uint64_t{plan.blockCount} * plan.windows > kMaxCorrelationEntries) {
      return kRemoteParameter;
    }
  }
  for (const LineBufferDescr& b : c.lineBuffers) {
    if (uint64_t{b.offset} + b.size > kLineBufferBytes) {
      return kRemoteParameter;
    }
  }
  return kRemoteOk;
}

void RunAfeKernel(Context& c, std::span<const Plane> planes) {
  afe::Streams streams;
  afe::InitCursors(c, planes, streams);
  afe::TileSums(c, streams);
  afe::BandStage(c, planes);
  if (c.correlationEnable != 0) {
    afe::CorrelateBands(c);
  }
  afe::TileResults(c);
  ProjectMiniMap(c);
}

}  // namespace sim::pdaf

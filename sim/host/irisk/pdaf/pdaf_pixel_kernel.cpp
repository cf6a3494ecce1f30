/*
 * Guards and then drives the kernel. The check first measures each non-empty plane window against
 * its plane, then the crop against those windows, the tile grid and the record's correlation
 * limits. The run then goes in a fixed order on one shared record: cursors are set, sites are
 * summed into tiles, band lines are built, correlation peaks are fitted if asked for, and the
 * final phase reads both results. The mini-map brightness comes last and depends on none of them.
 */
#include "sim/host/irisk/pdaf/pdaf_pixel_kernel.h"

#include <algorithm>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf {

using namespace stages;

namespace {

/// Whether the correction plane holds the last site that `cropHeight` rows of the window reach,
/// its rows stepping by the geometry's strides as the cursors step them.
bool FpcFits(const Context& c, const GeometryAFE& g, size_t plane_bytes) {
  const uint64_t rows = static_cast<uint64_t>(std::max(c.cropHeight, 0));
  const uint64_t cols = g.x1 - g.x0;
  if (rows == 0 || cols == 0) {
    return true;
  }
  // The cursors step in whole 16-bit words, so an odd stride loses its last byte: 101 counts as
  // 100.
  const uint64_t even = 2 * (uint64_t{g.fpcStrideA} / 2);
  const uint64_t odd = 2 * (uint64_t{g.fpcStrideB} / 2);
  uint64_t last = g.fpcOffset;
  if (c.pattern == 0) {
    last += rows * even + (rows - 1) * odd;
  } else if (c.pattern == 2) {
    // One line per row here, so reaching row 4 takes three steps: two even and one odd.
    last += (rows / 2) * even + ((rows - 1) / 2) * odd;
  } else {
    last += even + (rows - 1) * (even + odd);
  }
  // `last` is the byte offset of the last row, and the row's own sites, two bytes a word, must
  // still fit behind it.
  return last + 2 * cols * kFpcCellWords[c.pattern] <= plane_bytes;
}

}  // namespace

uint32_t CheckKernelJob(const Context& c, std::span<const Plane> planes) {
  if (c.pattern >= kModes) {
    return kRemoteOk;  // both passes are skipped; only the final phase runs
  }
  const uint32_t mode = c.pattern;
  uint64_t columns = 0;
  uint32_t rows = UINT32_MAX;
  for (int k = 0; k < 2; ++k) {
    const GeometryAFE& g = c.afe[k];
    if (g.x1 <= g.x0 || g.y1 <= g.y0) {
      continue;
    }
    const bool with_fpc = c.inputType == kInputFpcAfe || c.inputType == kInputFpcAfeDual;
    // With correction planes the order is correction, focus engine for each stream, so stream 1
    // reads planes 2 and 3. A non-empty second window in a two-plane job is refused here.
    const size_t afe_plane = with_fpc ? 2 * k + 1 : k;
    if (afe_plane >= planes.size() || g.x1 > g.width || g.y1 > g.height) {
      return kRemoteParameter;
    }
    const uint64_t lines = (mode == 2 ? 1u : 2u) * uint64_t{g.height};
    const uint32_t cell = with_fpc ? kFpcAfeCellWords[mode] : kCellWords[mode];
    // Mode 0 with width 100 and height 50 needs 100 lines * 100 cells * 4 words * 2 bytes = 80000
    // bytes.
    if (lines * g.width * cell * 2 > planes[afe_plane].size()) {
      return kRemoteParameter;
    }
    if (with_fpc && !FpcFits(c, g, planes[2 * k].size())) {
      return kRemoteParameter;
    }
    const int32_t top = TwoSite(mode) ? 2 : 3;
    const bool kinds_ok = g.phaseUpper >= 0 && g.phaseUpper <= top &&
                          (!Interleaved(mode) || (g.phaseLower >= 0 && g.phaseLower <= top));
    if (!kinds_ok) {
      return kRemoteParameter;
    }
    columns += g.x1 - g.x0;
    // Both planes are walked in step, so the shorter window limits the rows while the widths add
    // up.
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
    // Rounded up, since a partial tile at the edge still collects sites: a crop of 100 with tiles
    // of 32 needs 4.
    const uint64_t across = (uint64_t(c.cropWidth) + c.tileWidth - 1) / c.tileWidth;
    const uint64_t down = (uint64_t(c.cropHeight) + c.tileHeight - 1) / c.tileHeight;
    // Tiles are indexed as row * tilesX + column, so the full grid width counts against the limit
    // even where the crop covers fewer columns.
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
    // The sum is taken in 64 bits, so a large offset cannot wrap round and pass.
    if (uint64_t{b.offset} + b.size > kLineBufferBytes) {
      return kRemoteParameter;
    }
  }
  return kRemoteOk;
}

void RunKernel(Context& c, std::span<const Plane> planes) {
  stages::Streams streams;
  stages::InitCursors(c, planes, streams);
  stages::TileSums(c, streams);
  stages::BandStage(c, planes);
  if (c.correlationEnable != 0) {
    stages::CorrelateBands(c);
  }
  stages::TileResults(c);
  ProjectMiniMap(c);
}

}  // namespace sim::pdaf

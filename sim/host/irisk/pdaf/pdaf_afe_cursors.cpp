// The cursors over the focus-engine planes: where each line role of each plane starts, and how
// it steps from row to row, its first rows and its last ones single lines at the plane's edges.
#include <cstdint>

#include "sim/host/irisk/pdaf/pdaf_afe_stages.h"

namespace sim::pdaf::afe {

void InitCursors(const Context& c, std::span<const Plane> planes, Streams& streams) {
  for (int k = 0; k < 2; ++k) {
    StreamCursor& s = streams[k];
    s = {};
    s.mode = c.pattern;
    if (k < static_cast<int>(planes.size())) {
      s.plane = {planes[k].data(), planes[k].size() / 2};
    }
    const GeometryAFE& g = c.afe[k];
    if (g.x1 <= g.x0 || g.y1 <= g.y0 || c.pattern >= kModes) {
      continue;
    }
    const uint32_t cols = g.x1 - g.x0;
    const uint32_t mode = c.pattern;
    s.primary = {cols, mode == 3 || mode == 4 ? 1 : 0, g.phaseUpper, 0, 0};
    if (Interleaved(mode)) {
      s.secondary = {cols, mode == 1 ? 1 : 0, g.phaseLower, 0, 0};
    }
    const uint64_t cell = kCellWords[mode];
    const uint64_t line = cell * g.width;
    s.line_step = line;
    if (!Interleaved(mode)) {
      const uint64_t first_line = mode == 0 ? 2u * uint64_t{g.y0} : g.y0;
      s.primary.at = first_line * line + cell * g.x0;
      continue;
    }
    const uint32_t lag = kLag[mode];
    const int64_t below = int64_t{g.height} - 1 - g.y0;  // rows under the window's first
    const uint64_t p = g.y0 < lag ? g.y0 : 2u * uint64_t{g.y0} - lag;
    s.primary.at = p * line + cell * g.x0;
    s.primary.slow_rows = g.y0 < lag ? lag - g.y0 : 0;
    const uint64_t q = below < lag ? uint64_t{g.height} + g.y0 : lag + 1 + 2u * uint64_t{g.y0};
    s.secondary.at = q * line + cell * g.x0;
    s.secondary.slow_rows = below >= lag ? static_cast<uint64_t>(below - lag) : 0;
  }
}

/// Moves one line role on by one row of its sub-image.
void AdvancePrimary(StreamCursor& s) {
  LineCursor& l = s.primary;
  switch (s.mode) {
    case 0:
      l.at += s.line_step;
      l.phase += 1;
      l.kind ^= 1;
      break;
    case 2:
      l.at += s.line_step;
      l.phase += 1;
      break;
    case 1:
    case 3:
    case 4:
      if (l.slow_rows > 0) {
        l.slow_rows -= 1;
        l.at += s.line_step;
      } else {
        l.at += 2 * s.line_step;
      }
      l.phase += 2;
      break;
    default:
      break;
  }
}

void AdvanceSecondary(StreamCursor& s, LineCursor& l) {
  if (!Interleaved(s.mode)) {
    return;
  }
  if (l.slow_rows > 0) {
    l.slow_rows -= 1;
    l.at += 2 * s.line_step;
  } else {
    l.at += s.line_step;
  }
  l.phase += 2;
  if (s.mode != 4) {
    l.kind ^= 1;
  }
}

}  // namespace sim::pdaf::afe

// The cursors over the input planes: where each line role of each plane starts, and how it steps
// from row to row, its first rows and its last ones single lines at the focus-engine plane's
// edges; a correction plane's rows step by its two strides, alternately (modes 0 and 2) or both
// at once per cell row (the interleaved modes).
#include <cstdint>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf::stages {

void InitCursors(const Context& c, std::span<const Plane> planes, Streams& streams) {
  for (int k = 0; k < 2; ++k) {
    StreamCursor& s = streams[k];
    s = {};
    s.mode = c.pattern;
    s.with_fpc = c.inputType == kInputFpcAfe || c.inputType == kInputFpcAfeDual;
    const size_t afe_plane = s.with_fpc ? 2 * k + 1 : k;
    if (afe_plane < planes.size()) {
      s.plane = {planes[afe_plane].data(), planes[afe_plane].size() / 2};
    }
    if (s.with_fpc && 2u * k < planes.size()) {
      s.fpc_plane = {planes[2 * k].data(), planes[2 * k].size() / 2};
    }
    const GeometryAFE& g = c.afe[k];
    if (g.x1 <= g.x0 || g.y1 <= g.y0 || c.pattern >= kModes) {
      continue;
    }
    const uint32_t cols = g.x1 - g.x0;
    const uint32_t mode = c.pattern;
    s.primary = {cols, mode == 3 || mode == 4 ? 1 : 0, g.phaseUpper, 0, 0, 0};
    if (Interleaved(mode)) {
      s.secondary = {cols, mode == 1 ? 1 : 0, g.phaseLower, 0, 0, 0};
    }
    if (s.with_fpc) {
      // Strides are kept in whole samples; the leading line is the upper one in mode 1, the lower
      // one in modes 3 and 4, and the other starts one even stride after it.
      s.fpc_even = 2 * (uint64_t{g.fpcStrideA} / 2);
      s.fpc_odd = 2 * (uint64_t{g.fpcStrideB} / 2);
      s.primary.fpc = g.fpcOffset + (mode == 3 || mode == 4 ? s.fpc_even : 0);
      s.secondary.fpc = g.fpcOffset + (mode == 1 ? s.fpc_even : 0);
    }
    s.cell_words = s.with_fpc ? kFpcAfeCellWords[mode] : kCellWords[mode];
    const uint64_t cell = s.cell_words;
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
      l.fpc += (l.phase & 1) == 0 ? s.fpc_even : s.fpc_odd;
      l.at += s.line_step;
      l.phase += 1;
      l.kind ^= 1;
      break;
    case 2:
      l.fpc += (l.phase & 1) == 0 ? s.fpc_even : s.fpc_odd;
      l.at += s.line_step;
      l.phase += 1;
      break;
    case 1:
    case 3:
    case 4:
      // Mode 4 with correction planes moves as modes 1 and 3 do; its cursors would otherwise
      // read the window's first row again and again.
      l.fpc += s.fpc_even + s.fpc_odd;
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
  l.fpc += s.fpc_even + s.fpc_odd;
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

}  // namespace sim::pdaf::stages

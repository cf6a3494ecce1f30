// The first pass: every site of the chunk into its tile's sums, as the focus engine marked it:
// brightness always, then either its phase-pair sums or one of fourteen bins by gradient class and
// by whether gradient and difference agree in sign, weighted by its count, confidence and gradient.
#include <algorithm>
#include <cstdlib>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf::stages {

namespace {

/// The sums of one site. `w` are the words that give the flags, gradient, weights and the bin's
/// difference; the phase sums take `pixel` into kind `kind` and, for a two-site cell, `second`
/// into the next kind.
void AddSite(TileStats& r, const uint16_t w[3], uint16_t mean, int32_t kind, uint16_t pixel,
             const uint16_t* second, int8_t weight_shift) {
  r.count += 1;
  r.meanSum += mean;
  r.meanSumSq += uint64_t{mean} * mean;
  if ((w[0] & 4) != 0) {
    return;
  }
  const uint32_t cls = w[1] & 7u;
  if ((w[0] & 1) != 0 || ((w[0] & 2) != 0 && cls <= 5)) {
    const auto add = [&](int32_t k, uint16_t value) {
      if (k < 0 || k > 3) {
        return;
      }
      r.phases[k].count += 1;
      r.phases[k].meanSum += mean;
      r.phases[k].pixelSum += value;
    };
    add(kind, pixel);
    if (second != nullptr) {
      add(kind + 1, *second);
    }
    return;
  }
  const uint32_t n = (w[2] & 15u) + 1;
  const uint32_t h = n >> 1;
  const uint32_t confidence = w[2] >> 4;
  // A magnitude of 4096 (the field's most negative value) saturates rather than wrapping to 0.
  const uint32_t grad = static_cast<uint32_t>(std::abs(static_cast<int16_t>(w[1]) >> 3));
  const uint32_t diff = static_cast<uint32_t>(std::abs(Diff(w[0])));
  const uint32_t g = grad == 4096 ? (cls <= 5 ? 32767u : 16383u) : grad * (cls <= 5 ? 8 : 4);
  const uint32_t d = diff == 4096 ? 32767u : diff * 8;
  const uint64_t w1 = (uint64_t{h} * confidence * g) >> 15;
  const uint64_t shifted = weight_shift >= 0 ? w1 << std::min<int>(weight_shift, 32)
                                             : w1 >> std::min<int>(-weight_shift, 63);
  const uint64_t weight = std::min<uint64_t>(shifted, 32767);
  const bool same_sign = ((w[1] ^ w[0]) & 0x8000) == 0;
  const uint32_t bin = (cls <= 5 ? cls : cls - 1) + (same_sign ? 7 : 0);
  r.bins[bin].weight += n;
  r.bins[bin].gradSum += (weight * g) >> 15;
  r.bins[bin].diffSum += (weight * d) >> 15;
}

/// One line role of one cell row (or one line of modes 0 and 2), across both planes: `cropWidth`
/// cells, a new tile every `tileWidth`. `flip` alternates the kind from cell to cell.
void AccumulateLine(Context& c, const Streams& s, LineCursor StreamCursor::*role, bool flip,
                    uint32_t row_start) {
  const uint32_t mode = c.pattern;
  const LineCursor& first = s[0].*role;
  const LineCursor& other = s[1].*role;
  // The two-site layouts keep one kind for the whole line.
  const int32_t fixed_kind = first.count > 0 ? first.kind : other.kind;
  for (int32_t x = 0; x < c.cropWidth; ++x) {
    const bool in_first = static_cast<uint32_t>(x) < first.count;
    const StreamCursor& stream = in_first ? s[0] : s[1];
    const LineCursor& line = in_first ? first : other;
    const uint32_t cell = in_first ? x : x - first.count;
    if (!in_first && cell >= other.count) {
      break;
    }
    const uint32_t tile = row_start + static_cast<uint32_t>(x / c.tileWidth);
    if (tile >= kMaxTiles) {
      continue;
    }
    TileStats& r = c.tileStats[tile];
    uint16_t w[8];
    for (uint32_t k = 0; k < stream.cell_words; ++k) {
      w[k] = stream.Word(line, cell, k);
    }
    if (stream.with_fpc) {
      // The correction plane gives the pixel and mean values, 12-bit; the focus-engine sample
      // (the second one of a two-site cell) the rest. Two-site cells go to kinds 0 and 1.
      const auto fpc = [&](uint32_t word) {
        return static_cast<uint16_t>(stream.Fpc(line, cell, word) >> 4);
      };
      if (!TwoSite(mode)) {
        const int32_t kind = flip ? line.kind ^ static_cast<int32_t>(cell & 1) : line.kind;
        AddSite(r, w, fpc(1), kind, fpc(0), nullptr, c.weightShift);
      } else {
        const uint16_t second = fpc(2);
        AddSite(r, w + 3, fpc(1), 0, fpc(0), &second, c.weightShift);
      }
      continue;
    }
    if (!TwoSite(mode)) {
      const int32_t kind = flip ? line.kind ^ (cell & 1) : line.kind;
      AddSite(r, w, MeanOf(w[3], w[0], kind), kind, w[3], nullptr, c.weightShift);
    } else if (mode == 2) {
      // The first site gives the mean, the second the flags, gradient and difference.
      AddSite(r, w + 4, MeanOf(w[3], w[0], 0), fixed_kind, w[3], &w[7], c.weightShift);
    } else {
      AddSite(r, w, MeanOf(w[7], w[4], 1), fixed_kind, w[3], &w[7], c.weightShift);
    }
  }
}

}  // namespace

void TileSums(Context& c, Streams& s) {
  const uint32_t mode = c.pattern;
  if (mode >= kModes || c.cropHeight <= 0 || c.tileHeight <= 0 || c.tileWidth <= 0) {
    return;
  }
  uint32_t row_start = 0;
  if (!Interleaved(mode)) {
    const uint32_t per_row = mode == 0 ? 2 : 1;
    const uint32_t lines = per_row * static_cast<uint32_t>(c.cropHeight);
    const uint32_t tile_lines = per_row * static_cast<uint32_t>(c.tileHeight);
    uint32_t countdown = tile_lines;
    for (uint32_t l = 0; l < lines; ++l) {
      AccumulateLine(c, s, &StreamCursor::primary, mode == 0, row_start);
      AdvancePrimary(s[0]);
      AdvancePrimary(s[1]);
      if (--countdown == 0) {
        countdown = tile_lines;
        row_start += c.tilesX;
      }
    }
    return;
  }
  uint32_t countdown = static_cast<uint32_t>(c.tileHeight);
  for (int32_t row = 0; row < c.cropHeight; ++row) {
    AccumulateLine(c, s, &StreamCursor::primary, mode != 4, row_start);
    AccumulateLine(c, s, &StreamCursor::secondary, false, row_start);
    AdvancePrimary(s[0]);
    AdvancePrimary(s[1]);
    AdvanceSecondary(s[0], s[0].secondary);
    AdvanceSecondary(s[1], s[1].secondary);
    if (--countdown == 0) {
      countdown = static_cast<uint32_t>(c.tileHeight);
      row_start += c.tilesX;
    }
  }
}

}  // namespace sim::pdaf::stages

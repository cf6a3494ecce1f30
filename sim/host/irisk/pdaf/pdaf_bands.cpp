// The second pass: bands of rows (and, where the focus pixels pair in
// both directions, of columns) reduced to the two pupil signals, each at four times its mean over
// the band, then cut into windows whose sums over sixteen trial shifts the correlation fits.
#include <algorithm>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf::stages {

namespace {

/// One line buffer of the record's line-buffer area, of 16-bit entries; entries past its size
/// read as missing and are not written.
struct LineBuffer {
  uint8_t* bytes = nullptr;
  size_t entries = 0;

  uint16_t Get(int64_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= entries) {
      return kMissingSample;
    }
    uint16_t v;
    std::memcpy(&v, bytes + 2 * i, sizeof v);
    return v;
  }
  void Set(int64_t i, uint32_t v) {
    if (i < 0 || static_cast<size_t>(i) >= entries) {
      return;
    }
    const auto value = static_cast<uint16_t>(v);
    std::memcpy(bytes + 2 * i, &value, sizeof value);
  }
  void Add(int64_t i, uint32_t v) { Set(i, Get(i) + v); }
  void Clear() { std::memset(bytes, 0, entries * 2); }
};

LineBuffer Buffer(Context& c, int which) {
  const LineBufferDescr& d = c.lineBuffers[which];
  if (d.offset > kLineBufferBytes) {
    return {};
  }
  const size_t size = std::min<size_t>(d.size, kLineBufferBytes - d.offset);
  return {c.lineBufferArea + d.offset, size / 2};
}

struct BandLines {
  LineBuffer a, b, saturated, work_a, work_b;
};

void Upsample(const LineBuffer& in, LineBuffer& out, uint32_t length, uint32_t factor) {
  if (factor == 1) {
    for (uint32_t i = 0; i < length; ++i) {
      out.Set(i, in.Get(i));
    }
    return;
  }
  if ((factor != 2 && factor != 4) || length == 0) {
    return;
  }
  for (uint32_t i = 0; i + 1 < length; ++i) {
    const uint32_t x = in.Get(i);
    const uint32_t y = in.Get(i + 1);
    const bool missing = x == kMissingSample || y == kMissingSample;
    const uint32_t m = (x + y + 1) >> 1;
    out.Set(int64_t{factor} * i, x);
    if (factor == 2) {
      out.Set(2 * int64_t{i} + 1, missing ? kMissingSample : m);
    } else {
      out.Set(4 * int64_t{i} + 1, missing ? kMissingSample : (x + m + 1) >> 1);
      out.Set(4 * int64_t{i} + 2, missing ? kMissingSample : m);
      out.Set(4 * int64_t{i} + 3, missing ? kMissingSample : (m + y + 1) >> 1);
    }
  }
  out.Set(int64_t{factor} * (length - 1), in.Get(length - 1));
}

/// Cuts a band's two signals into windows and sums every trial shift of the second against the
/// first into one record per window.
void ProcessBand(const Context& c, const LineFilter& plan, BandLines& lines,
                 CorrelationEntry* records, uint32_t first, bool vector) {
  Upsample(lines.a, lines.work_a, plan.lineLength, plan.upsample);
  Upsample(lines.b, lines.work_b, plan.lineLength, plan.upsample);
  // The vector form always sums the shifts -8 ... 7 and stores; the scalar one adds those of the
  // record's range.
  const int32_t low = vector ? -8 : c.shiftMin;
  const int32_t high = vector ? 7 : c.shiftLimit;
  uint32_t end = 0;
  for (uint32_t r = 0; r < plan.windows; ++r) {
    const uint32_t start = r == 0 ? plan.margin : end;
    end = std::min(end + plan.windowLength, plan.span);
    const uint32_t n = end > start ? (end - start) & ~7u : 0;
    if (first + r >= kMaxCorrelationEntries) {
      break;
    }
    CorrelationEntry& e = records[first + r];
    e.count = n;
    for (int32_t s = low; s <= high; ++s) {
      const int32_t k = s - c.shiftMin;
      if (k < 0 || k >= static_cast<int32_t>(kShifts)) {
        continue;
      }
      uint32_t sl = 0, sll = 0, sr = 0, slr = 0, srr = 0;
      // The vector form adds each group of eight samples of a side in 16 bits before it adds the
      // group into its total; squares and products are 32-bit throughout.
      uint16_t group_l = 0;
      uint16_t group_r = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = lines.work_a.Get(int64_t{start} + i);
        const uint32_t y = lines.work_b.Get(int64_t{start} + i + s);
        if (x != kMissingSample && y != kMissingSample) {
          group_l = static_cast<uint16_t>(group_l + x);
          group_r = static_cast<uint16_t>(group_r + y);
          sll += x * x;
          slr += x * y;
          srr += y * y;
        }
        if (!vector || (i & 7) == 7) {
          sl += group_l;
          sr += group_r;
          group_l = 0;
          group_r = 0;
        }
      }
      ShiftMoments& m = e.moments[k];
      if (vector) {
        m = {static_cast<float>(sl), static_cast<float>(sll), static_cast<float>(sr),
             static_cast<float>(slr), static_cast<float>(srr)};
      } else {
        m.sumA += static_cast<float>(sl);
        m.sumAA += static_cast<float>(sll);
        m.sumB += static_cast<float>(sr);
        m.sumAB += static_cast<float>(slr);
        m.sumBB += static_cast<float>(srr);
      }
    }
  }
}

/// Scales a band's sums to four times their mean over `thickness` rows or columns.
uint32_t BandScale(uint32_t thickness) { return thickness == 0 ? 0 : 128 / thickness; }

/// The even kind's pixel goes to A: the sums hold the own pixel in A and the pair's mean in B,
/// so the other pixel is 2 x mean - own; `even(p)` says whether position p's own pixel is of the
/// even kind. Positions with too many saturated sites read as missing.
template <typename Even>
void NormalisePairs(const Context& c, BandLines& lines, uint32_t positions, uint32_t thickness,
                    Even even) {
  const uint32_t s = BandScale(thickness);
  const uint32_t limit = c.saturationCheck != 0 ? c.saturationLimit : 65535u;
  for (uint32_t p = 0; p < positions; ++p) {
    const uint32_t a = ((lines.a.Get(p) * s) >> 5) & 0xFFFF;
    const uint32_t twice = ((lines.b.Get(p) * s) >> 4) & 0xFFFE;
    const uint32_t r = twice < a ? 0 : twice - a;
    if (even(p)) {
      lines.a.Set(p, a);
      lines.b.Set(p, r);
    } else {
      lines.a.Set(p, r);
      lines.b.Set(p, a);
    }
    if (lines.saturated.Get(p) >= limit) {
      lines.saturated.Set(p, 1);
      lines.a.Set(p, kMissingSample);
      lines.b.Set(p, kMissingSample);
    }
  }
}

void AddPair(const Context& c, BandLines& lines, uint32_t p, uint16_t pixel, uint16_t w0,
             int32_t kind) {
  const uint32_t level = (c.saturationLevel >> 4) & 0xFFFF;
  const uint16_t mean = MeanOf(pixel, w0, kind);
  lines.a.Add(p, pixel / 4);
  lines.b.Add(p, mean / 4);
  if (pixel > level || mean > level) {
    lines.saturated.Add(p, 1);
  }
}

/// A correction-plane site: its pixel and its mean, a sixty-fourth each; saturated when either
/// word is above the level.
void AddFpcPair(const Context& c, BandLines& lines, uint32_t p, uint16_t pixel, uint16_t mean) {
  const uint32_t level = c.saturationLevel & 0xFFFF;
  lines.a.Add(p, pixel / 64);
  lines.b.Add(p, mean / 64);
  if (pixel > level || mean > level) {
    lines.saturated.Add(p, 1);
  }
}

/// The cell at position x of a row of both planes, or false past the second plane's cells.
bool CellAt(const Streams& s, LineCursor StreamCursor::*role, uint32_t x, int& stream,
            uint32_t& cell) {
  const uint32_t count0 = (s[0].*role).count;
  stream = x < count0 ? 0 : 1;
  cell = x < count0 ? x : x - count0;
  return stream == 0 || cell < (s[1].*role).count;
}

/// Visits `rows` rows of the upper line role across both planes, `visit(position, stream, cell)`
/// for each cell, and moves the upper roles on past them.
template <typename Visit>
void WalkRows(const Context& c, Streams& s, uint32_t rows, Visit visit) {
  const uint32_t across = static_cast<uint32_t>(std::max(c.cropWidth, 0));
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < across; ++x) {
      int stream;
      uint32_t cell;
      if (!CellAt(s, &StreamCursor::primary, x, stream, cell)) {
        break;
      }
      visit(x, s[stream], cell);
    }
    AdvancePrimary(s[0]);
    AdvancePrimary(s[1]);
  }
}

/// Visits `columns` cells from column `first` of every row of the lower line role, `visit(row,
/// stream, cell)`, on copies of the lower roles: the stored cursors stay at the first row.
template <typename Visit>
void WalkColumns(const Context& c, const Streams& s, uint32_t first, uint32_t columns,
                 Visit visit) {
  StreamCursor copy[2] = {s[0], s[1]};
  const uint32_t rows = static_cast<uint32_t>(std::max(c.cropHeight, 0));
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t j = 0; j < columns; ++j) {
      int stream;
      uint32_t cell;
      if (!CellAt(copy, &StreamCursor::secondary, first + j, stream, cell)) {
        break;
      }
      visit(y, copy[stream], cell);
    }
    AdvanceSecondary(copy[0], copy[0].secondary);
    AdvanceSecondary(copy[1], copy[1].secondary);
  }
}

void GatherRowBand(const Context& c, Streams& s, uint32_t rows, BandLines& lines) {
  const int32_t kind0 = s[0].primary.kind;
  const int32_t kind1 = s[1].primary.kind;
  const uint32_t count0 = s[0].primary.count;
  WalkRows(c, s, rows, [&](uint32_t x, const StreamCursor& sc, uint32_t cell) {
    if (sc.with_fpc) {
      AddFpcPair(c, lines, x, sc.Fpc(sc.primary, cell, 0), sc.Fpc(sc.primary, cell, 1));
      return;
    }
    AddPair(c, lines, x, sc.Word(sc.primary, cell, 3), sc.Word(sc.primary, cell, 0),
            sc.primary.kind ^ static_cast<int32_t>(cell & 1));
  });
  // Along a row the kind alternates from cell to cell, restarting at the second plane.
  NormalisePairs(c, lines, static_cast<uint32_t>(std::max(c.cropWidth, 0)), rows, [&](uint32_t p) {
    const int32_t kind = p < count0 ? kind0 ^ static_cast<int32_t>(p & 1)
                                    : kind1 ^ static_cast<int32_t>((p - count0) & 1);
    return (kind & 1) == 0;
  });
}

void GatherColumnBand(const Context& c, const Streams& s, uint32_t first, uint32_t columns,
                      BandLines& lines) {
  const int32_t first_kind = s[0].secondary.count > 0 ? s[0].secondary.kind : s[1].secondary.kind;
  WalkColumns(c, s, first, columns, [&](uint32_t y, const StreamCursor& sc, uint32_t cell) {
    if (sc.with_fpc) {
      AddFpcPair(c, lines, y, sc.Fpc(sc.secondary, cell, 0), sc.Fpc(sc.secondary, cell, 1));
      return;
    }
    AddPair(c, lines, y, sc.Word(sc.secondary, cell, 3), sc.Word(sc.secondary, cell, 0),
            sc.secondary.kind);
  });
  // Down a column the kind alternates from row to row.
  NormalisePairs(c, lines, static_cast<uint32_t>(std::max(c.cropHeight, 0)), columns,
                 [&](uint32_t y) { return ((first_kind + static_cast<int32_t>(y)) & 1) == 0; });
}

/// Adds the two sites' quarter pixels of a two-site cell to the signals at `p`.
void AddTwoSites(BandLines& lines, uint32_t p, const StreamCursor& sc, const LineCursor& line,
                 uint32_t cell) {
  if (sc.with_fpc) {
    // The two sites' pixel values, a sixty-fourth each.
    lines.a.Add(p, sc.Fpc(line, cell, 0) >> 6);
    lines.b.Add(p, sc.Fpc(line, cell, 2) >> 6);
    return;
  }
  lines.a.Add(p, sc.Word(line, cell, 3) >> 2);
  lines.b.Add(p, sc.Word(line, cell, 7) >> 2);
}

/// Scales the first `positions` entries of both signals from their sum over `thickness`.
void ScaleSums(BandLines& lines, uint32_t positions, uint32_t thickness) {
  const uint32_t f = BandScale(thickness);
  for (uint32_t p = 0; p < positions; ++p) {
    lines.a.Set(p, (lines.a.Get(p) * f) >> 5);
    lines.b.Set(p, (lines.b.Get(p) * f) >> 5);
  }
}

/// The two sites of each cell give the two signals directly (modes 2 and 4).
void GatherTwoSiteRows(const Context& c, Streams& s, uint32_t rows, BandLines& lines) {
  WalkRows(c, s, rows, [&](uint32_t x, const StreamCursor& sc, uint32_t cell) {
    AddTwoSites(lines, x, sc, sc.primary, cell);
  });
  ScaleSums(lines, static_cast<uint32_t>(std::max(c.cropWidth, 0)), rows);
}

void GatherTwoSiteColumns(const Context& c, const Streams& s, uint32_t first, uint32_t columns,
                          BandLines& lines) {
  WalkColumns(c, s, first, columns, [&](uint32_t y, const StreamCursor& sc, uint32_t cell) {
    AddTwoSites(lines, y, sc, sc.secondary, cell);
  });
  ScaleSums(lines, static_cast<uint32_t>(std::max(c.cropHeight, 0)), columns);
}

}  // namespace

void BandStage(Context& c, std::span<const Plane> planes) {
  const uint32_t mode = c.pattern;
  if (c.correlationEnable == 0 || mode >= kModes) {
    return;
  }
  Streams s;
  InitCursors(c, planes, s);
  BandLines lines{Buffer(c, kProfileA), Buffer(c, kProfileB), Buffer(c, kSaturationCounts),
                  Buffer(c, kWorkA), Buffer(c, kWorkB)};
  const auto clear = [&] {
    for (LineBuffer* b : {&lines.a, &lines.b, &lines.saturated, &lines.work_a, &lines.work_b}) {
      b->Clear();
    }
  };
  const bool vector = c.useNeon == 1;
  const LineFilter& rows = c.lineFilter[0];
  uint32_t rows_left = static_cast<uint32_t>(c.cropHeight);
  for (uint32_t i = 0; i < rows.blockCount && rows.segments != 0; ++i) {
    const uint32_t h = rows.segmentLength[(i % rows.segments) & 3] & 0xFFFF;
    clear();
    const uint32_t n = std::min(h, rows_left & 0xFFFF);
    if (TwoSite(mode)) {
      GatherTwoSiteRows(c, s, n, lines);
    } else {
      GatherRowBand(c, s, n, lines);
    }
    ProcessBand(c, rows, lines, c.correlation[0], rows.windows * i, vector);
    rows_left -= h;
  }
  if (!Interleaved(mode)) {
    return;
  }
  const LineFilter& columns = c.lineFilter[1];
  uint32_t columns_left = static_cast<uint32_t>(c.cropWidth);
  uint32_t first = 0;
  for (uint32_t i = 0; i < columns.blockCount && columns.segments != 0; ++i) {
    const uint32_t h = columns.segmentLength[(i % columns.segments) & 3] & 0xFFFF;
    clear();
    const uint32_t n = std::min(h, columns_left & 0xFFFF);
    if (mode == 4 && s[0].with_fpc) {
      // No column reader exists for correction planes in this mode: the bands are correlated
      // from cleared lines.
    } else if (mode == 4) {
      GatherTwoSiteColumns(c, s, first, n, lines);
    } else {
      GatherColumnBand(c, s, first, n, lines);
    }
    ProcessBand(c, columns, lines, c.correlation[1], columns.windows * i, vector);
    first += h;
    columns_left -= h;
  }
}

}  // namespace sim::pdaf::stages

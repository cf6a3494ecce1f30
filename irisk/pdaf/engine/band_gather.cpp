// Band gathering: the cells of a band are summed across its thickness, position by position, into
// a single value and a pair value (the pixel and the pair's mean), the saturated cells counted,
// and the sums brought to four times the band's mean. The pair's other pixel is then twice the
// mean less the first, so that each position ends with both pixels of its pair: the even kind's
// in line A and the odd kind's in line B.
//
// Which pixel a cell carries follows its kind. Along a primary row the kind alternates from cell
// to cell, and down the secondary rows of modes 1 and 3 from row to row, so the two pixels are
// put in order position by position, not once for the whole band: a single order would put the
// left pixel of one pair and the right pixel of the next into the same signal.
#include <algorithm>
#include <cstring>

#include "irisk/pdaf/engine/band_stage.h"

namespace irisk::PDAF::PixelEngine {

uint16_t BandLine::Get(uint32_t i) const {
  uint16_t v;
  std::memcpy(&v, data + 2ull * i, sizeof v);
  return v;
}

void BandLine::Set(uint32_t i, uint16_t v) const { std::memcpy(data + 2ull * i, &v, sizeof v); }

namespace {

uint16_t Sample(const uint8_t* p, uint64_t index) {
  uint16_t s;
  std::memcpy(&s, p + 2 * index, sizeof s);
  return s;
}

// One cell's contribution: the pixel and the pair's mean, already scaled down for the sums.
struct CellValues {
  uint16_t single;
  uint16_t pair;
  bool saturated;
};

CellValues FpcCell(const LineCursor& c, uint32_t i, int32_t /*kind*/, uint32_t saturation) {
  const uint8_t* f = c.fpc + 4ull * i;
  const uint16_t f0 = Sample(f, 0);
  const uint16_t f1 = Sample(f, 1);
  const uint16_t limit = static_cast<uint16_t>(saturation);
  return CellValues{.single = static_cast<uint16_t>(f0 / 64),
                    .pair = static_cast<uint16_t>(f1 / 64),
                    .saturated = f0 > limit || f1 > limit};
}

CellValues AfeCell(const LineCursor& c, uint32_t i, int32_t kind, uint32_t saturation) {
  AfeSample s;
  std::memcpy(&s, c.afe + sizeof s * i, sizeof s);
  const uint16_t pixel = s.pixel();
  // The pair's mean lies above the pixel for an even kind and below it for an odd one.
  const uint16_t mean =
      static_cast<uint16_t>((kind & 1) == 0 ? pixel + s.diff() : pixel - s.diff());
  const uint32_t limit = saturation / 16;
  return CellValues{.single = static_cast<uint16_t>(pixel / 4),
                    .pair = static_cast<uint16_t>(mean / 4),
                    .saturated = pixel > limit || mean > limit};
}

using CellReader = CellValues (*)(const LineCursor&, uint32_t, int32_t, uint32_t);

bool HasCells(const LineCursor& c, Family family) {
  return c.count > 0 && (family == Family::kFpcAfe ? c.fpc != nullptr : c.afe != nullptr);
}

void Accumulate(const BandLines& lines, uint32_t p, const CellValues& v) {
  lines.a.Add(p, v.single);
  lines.b.Add(p, v.pair);
  if (v.saturated) {
    lines.c.Add(p, 1);
  }
}

// The kind of position p's pair: the first row's kind of the cell at p.
struct KindRule {
  int32_t first;       // of the band's first position
  int32_t restart;     // of the first position `restartAt` on (stream 1's first cell)
  uint32_t restartAt;  // positions below it follow `first`
  bool alternates;     // the kind flips from position to position
  int32_t At(uint32_t p) const {
    const bool second = p >= restartAt;
    const uint32_t step = second ? p - restartAt : p;
    return (second ? restart : first) ^ (alternates ? static_cast<int32_t>(step & 1) : 0);
  }
};

// The saturation counts start from zero in every gather; lines A and B are cleared by the band
// loop.
void ClearCounts(const BandLines& lines) { std::memset(lines.c.data, 0, 2ull * lines.c.size); }

uint32_t Positions(const BandLines& lines, uint64_t wanted) {
  return static_cast<uint32_t>(
      std::min<uint64_t>({wanted, lines.a.size, lines.b.size, lines.c.size}));
}

// Brings the sums of a band `thickness` cells thick to four times their mean and splits each
// position into the pixels of its pair.
void Normalise(const Context& context, uint32_t thickness, uint32_t positions,
               const KindRule& kinds, const BandLines& lines) {
  const uint32_t s = thickness == 0 ? 0 : 128 / thickness;
  const uint32_t limit = context.saturationCheck != 0 ? context.saturationLimit : 65535u;
  for (uint32_t p = 0; p < positions; ++p) {
    const uint32_t a = (uint32_t{lines.a.Get(p)} * s) >> 5;
    const uint32_t t = uint32_t{lines.b.Get(p)} * s;
    const uint32_t twicePair = (t >> 4) & 0xFFFEu;
    const uint32_t other = twicePair < a ? 0 : twicePair - a;
    if ((kinds.At(p) & 1) == 0) {
      lines.a.Set(p, static_cast<uint16_t>(a));
      lines.b.Set(p, static_cast<uint16_t>(other));
    } else {
      lines.a.Set(p, static_cast<uint16_t>(other));
      lines.b.Set(p, static_cast<uint16_t>(a));
    }
    if (lines.c.Get(p) >= limit) {
      lines.c.Set(p, 1);
      lines.a.Set(p, kMissingSample);
      lines.b.Set(p, kMissingSample);
    }
  }
}

void RowBand(const Context& context, Family family, CellReader read, uint16_t rows,
             StreamCursor cursors[2], const BandLines& lines) {
  const LineCursor& first0 = cursors[0].primary;
  const LineCursor& first1 = cursors[1].primary;
  const uint32_t count0 = HasCells(first0, family) ? first0.count : 0;
  const uint32_t count1 = HasCells(first1, family) ? first1.count : 0;
  const uint32_t cellsAcross = context.cropWidth > 0 ? static_cast<uint32_t>(context.cropWidth) : 0;
  const uint32_t positions =
      Positions(lines, std::min<uint64_t>(cellsAcross, uint64_t{count0} + count1));
  // Every row band of these modes reads primary rows, whose kind flips from cell to cell.
  const KindRule kinds{.first = count0 > 0 ? first0.kind : first1.kind,
                       .restart = first1.kind,
                       .restartAt = count0,
                       .alternates = true};
  ClearCounts(lines);
  for (uint32_t r = 0; r < rows; ++r) {
    const LineCursor& s0 = cursors[0].primary;
    const LineCursor& s1 = cursors[1].primary;
    int32_t kind = s0.kind;
    for (uint32_t p = 0; p < positions; ++p) {
      const bool inFirst = p < count0;
      if (p == count0) {
        kind = s1.kind;
      }
      Accumulate(lines, p,
                 read(inFirst ? s0 : s1, inFirst ? p : p - count0, kind, context.saturationLevel));
      kind ^= 1;
    }
    for (int k = 0; k < 2; ++k) {
      AdvanceRow(family, cursors[k], Role::kPrimary, cursors[k].primary);
    }
  }
  Normalise(context, rows, positions, kinds, lines);
}

void ColumnBand(const Context& context, Family family, CellReader read, uint32_t firstColumn,
                uint16_t columns, const StreamCursor cursors[2], const BandLines& lines) {
  LineCursor row[2] = {cursors[0].secondary, cursors[1].secondary};
  const uint32_t count0 = HasCells(row[0], family) ? row[0].count : 0;
  const uint32_t count1 = HasCells(row[1], family) ? row[1].count : 0;
  const uint32_t cellRows = context.cropHeight > 0 ? static_cast<uint32_t>(context.cropHeight) : 0;
  const uint32_t positions = Positions(lines, cellRows);
  const uint64_t end =
      std::min<uint64_t>(uint64_t{firstColumn} + columns, uint64_t{count0} + count1);
  const bool startsInFirst = firstColumn < count0;
  // Modes 1 and 3 flip the secondary kind from row to row; mode 4 keeps it.
  const uint32_t mode = cursors[0].mode;
  const KindRule kinds{.first = startsInFirst ? row[0].kind : row[1].kind,
                       .restart = 0,
                       .restartAt = UINT32_MAX,
                       .alternates = mode == 1 || mode == 3};
  ClearCounts(lines);
  for (uint32_t y = 0; y < positions; ++y) {
    for (uint64_t x = firstColumn; x < end; ++x) {
      const bool inFirst = x < count0;
      const LineCursor& c = inFirst ? row[0] : row[1];
      Accumulate(lines, y,
                 read(c, static_cast<uint32_t>(inFirst ? x : x - count0), c.kind,
                      context.saturationLevel));
    }
    for (int k = 0; k < 2; ++k) {
      AdvanceRow(family, cursors[k], Role::kSecondary, row[k]);
    }
  }
  Normalise(context, columns, positions, kinds, lines);
}

}  // namespace

void GatherBand(const Context& context, uint16_t rows, StreamCursor cursors[2],
                const BandLines& lines) {
  RowBand(context, Family::kFpcAfe, FpcCell, rows, cursors, lines);
}

void GatherAfeBand(const Context& context, uint16_t rows, StreamCursor cursors[2],
                   const BandLines& lines) {
  RowBand(context, Family::kAfeOnly, AfeCell, rows, cursors, lines);
}

void GatherColumnBand(const Context& context, uint32_t firstColumn, uint16_t columns,
                      const StreamCursor cursors[2], const BandLines& lines) {
  ColumnBand(context, Family::kFpcAfe, FpcCell, firstColumn, columns, cursors, lines);
}

void GatherAfeColumnBand(const Context& context, uint32_t firstColumn, uint16_t columns,
                         const StreamCursor cursors[2], const BandLines& lines) {
  ColumnBand(context, Family::kAfeOnly, AfeCell, firstColumn, columns, cursors, lines);
}

}  // namespace irisk::PDAF::PixelEngine

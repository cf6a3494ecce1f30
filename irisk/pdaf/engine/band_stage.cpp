// The band stage's frame: which gathers a family and pattern mode use, the row-band and
// column-band loops, and the inline gathers of the double-cell modes 2 and 4, whose cells carry
// both pixels of a pair.
#include "irisk/pdaf/engine/band_stage.h"

#include <algorithm>
#include <cstring>

namespace irisk::PDAF::PixelEngine {
namespace {

enum class RowGather : uint8_t { kNone, kFpc, kAfe, kFpcPairs, kAfePairs };
enum class ColumnGather : uint8_t { kNone, kFpc, kAfe, kCleared, kAfePairs };

struct Gathers {
  RowGather rows;
  ColumnGather columns;
};

Gathers GathersOf(Family family, uint32_t mode) {
  const bool fpc = family == Family::kFpcAfe;
  switch (mode) {
    case 0:
      return {fpc ? RowGather::kFpc : RowGather::kAfe, ColumnGather::kNone};
    case 1:
    case 3:
      return {fpc ? RowGather::kFpc : RowGather::kAfe,
              fpc ? ColumnGather::kFpc : ColumnGather::kAfe};
    case 2:
      return {fpc ? RowGather::kFpcPairs : RowGather::kAfePairs, ColumnGather::kNone};
    case 4:
      // The focus-pixel plane gives no column signals in this mode: its column bands are
      // correlated from cleared lines.
      return {fpc ? RowGather::kFpcPairs : RowGather::kAfePairs,
              fpc ? ColumnGather::kCleared : ColumnGather::kAfePairs};
    default:
      return {RowGather::kNone, ColumnGather::kNone};
  }
}

// The five scratch buffers, or none when one of them lies outside the scratch area.
struct Scratch {
  bool usable;
  BandLine line[kLineBufferCount];

  void Clear() const {
    for (const BandLine& l : line) {
      std::memset(l.data, 0, 2ull * l.size);
    }
  }
  BandLines Lines() const { return {line[kProfileA], line[kProfileB], line[kSaturationCounts]}; }
};

Scratch ScratchOf(Context& c) {
  Scratch s{.usable = true, .line = {}};
  for (uint32_t k = 0; k < kLineBufferCount; ++k) {
    const LineBufferDescr& d = c.lineBuffers[k];
    if (uint64_t{d.offset} + d.size > kLineBufferBytes) {
      s.usable = false;
      return s;
    }
    s.line[k] = BandLine{.data = c.lineBufferArea + d.offset, .size = d.size / 2};
  }
  return s;
}

// Both pixels of a double cell: words `first` and `second` of each `words`-word cell, shifted
// right by `shift`, read from the FPC or the AFE position of a cursor.
struct PairCells {
  bool fromFpc;
  uint32_t words;
  uint32_t first;
  uint32_t second;
  uint32_t shift;

  const uint8_t* Row(const LineCursor& c) const { return fromFpc ? c.fpc : c.afe; }
  void Add(const LineCursor& c, uint32_t i, const BandLines& lines, uint32_t p) const {
    const uint8_t* cell = Row(c) + 2ull * words * i;
    uint16_t v[2];
    std::memcpy(&v[0], cell + 2 * first, 2);
    std::memcpy(&v[1], cell + 2 * second, 2);
    lines.a.Add(p, static_cast<uint16_t>(v[0] >> shift));
    lines.b.Add(p, static_cast<uint16_t>(v[1] >> shift));
  }
};

constexpr PairCells kFpcPairs{.fromFpc = true, .words = 4, .first = 0, .second = 2, .shift = 6};
constexpr PairCells kAfePairs{.fromFpc = false, .words = 8, .first = 3, .second = 7, .shift = 2};

uint32_t Cells(const LineCursor& c, const PairCells& cells) {
  return cells.Row(c) == nullptr ? 0 : c.count;
}

// Four times the mean of `thickness` summed cells; bands thicker than 128 come out as 0.
void NormalisePairs(uint32_t thickness, uint32_t positions, const BandLines& lines) {
  const uint32_t f = thickness == 0 ? 0 : 128 / thickness;
  for (uint32_t p = 0; p < positions; ++p) {
    lines.a.Set(p, static_cast<uint16_t>((uint32_t{lines.a.Get(p)} * f) >> 5));
    lines.b.Set(p, static_cast<uint16_t>((uint32_t{lines.b.Get(p)} * f) >> 5));
  }
}

void GatherPairRows(const Context& c, Family family, const PairCells& cells, uint16_t rows,
                    StreamCursor cursors[2], const BandLines& lines) {
  const uint32_t across = c.cropWidth > 0 ? static_cast<uint32_t>(c.cropWidth) : 0;
  const uint32_t count0 = Cells(cursors[0].primary, cells);
  const uint32_t count1 = Cells(cursors[1].primary, cells);
  const uint32_t positions = static_cast<uint32_t>(
      std::min<uint64_t>({across, uint64_t{count0} + count1, lines.a.size, lines.b.size}));
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t x = 0; x < positions; ++x) {
      const bool inFirst = x < count0;
      cells.Add(inFirst ? cursors[0].primary : cursors[1].primary, inFirst ? x : x - count0, lines,
                x);
    }
    for (int k = 0; k < 2; ++k) {
      AdvanceRow(family, cursors[k], Role::kPrimary, cursors[k].primary);
    }
  }
  NormalisePairs(rows, positions, lines);
}

// Column bands of the double-cell AFE mode: every band starts again at the window's first row.
void GatherPairColumns(const Context& c, uint32_t firstColumn, uint16_t columns,
                       const StreamCursor cursors[2], const BandLines& lines) {
  LineCursor row[2] = {cursors[0].secondary, cursors[1].secondary};
  const uint32_t count0 = Cells(row[0], kAfePairs);
  const uint32_t count1 = Cells(row[1], kAfePairs);
  const uint32_t cellRows = c.cropHeight > 0 ? static_cast<uint32_t>(c.cropHeight) : 0;
  const uint32_t positions =
      static_cast<uint32_t>(std::min<uint64_t>({cellRows, lines.a.size, lines.b.size}));
  const uint64_t end =
      std::min<uint64_t>(uint64_t{firstColumn} + columns, uint64_t{count0} + count1);
  for (uint32_t y = 0; y < positions; ++y) {
    for (uint64_t x = firstColumn; x < end; ++x) {
      const bool inFirst = x < count0;
      kAfePairs.Add(inFirst ? row[0] : row[1], static_cast<uint32_t>(inFirst ? x : x - count0),
                    lines, y);
    }
    for (int k = 0; k < 2; ++k) {
      AdvanceRow(Family::kAfeOnly, cursors[k], Role::kSecondary, row[k]);
    }
  }
  NormalisePairs(columns, positions, lines);
}

struct BandRun {
  Context& context;
  Family family;
  StreamCursor* cursors;
  const Scratch& scratch;

  // The direction's records from band `band` on, or null when they would not fit its array.
  CorrelationRecord* Records(uint32_t direction, uint32_t band) const {
    const BandPlan& plan = context.lineFilter[direction];
    const uint64_t first = uint64_t{plan.windows} * band;
    if (first + plan.windows > kMaxCorrelationEntries) {
      return nullptr;
    }
    return &context.correlation[direction][first];
  }

  // Only 1 selects the vector form; any other value of the context's word means scalar.
  void Correlate(uint32_t direction, CorrelationRecord* records) const {
    ProcessBand(context.useNeon == 1 ? 1 : 0, context.lineFilter[direction], context,
                scratch.line[kProfileA], scratch.line[kProfileB], scratch.line[kWorkA],
                scratch.line[kWorkB], records);
  }

  void GatherRows(RowGather gather, uint16_t n) const {
    const BandLines lines = scratch.Lines();
    switch (gather) {
      case RowGather::kFpc:
        GatherBand(context, n, cursors, lines);
        break;
      case RowGather::kAfe:
        GatherAfeBand(context, n, cursors, lines);
        break;
      case RowGather::kFpcPairs:
        GatherPairRows(context, family, kFpcPairs, n, cursors, lines);
        break;
      case RowGather::kAfePairs:
        GatherPairRows(context, family, kAfePairs, n, cursors, lines);
        break;
      case RowGather::kNone:
        break;
    }
  }

  void GatherColumns(ColumnGather gather, uint32_t first, uint16_t n) const {
    const BandLines lines = scratch.Lines();
    switch (gather) {
      case ColumnGather::kFpc:
        GatherColumnBand(context, first, n, cursors, lines);
        break;
      case ColumnGather::kAfe:
        GatherAfeColumnBand(context, first, n, cursors, lines);
        break;
      case ColumnGather::kAfePairs:
        GatherPairColumns(context, first, n, cursors, lines);
        break;
      case ColumnGather::kCleared:
      case ColumnGather::kNone:
        break;
    }
  }

  // Bands of `direction`: heights rotate through the plan's cycle, the last band is cut to what
  // is left of `extent`, and the count of what is left drops by the nominal height.
  template <typename Gather>
  void Bands(uint32_t direction, int32_t extent, Gather gather) const {
    const BandPlan& plan = context.lineFilter[direction];
    if (plan.segments < 1 || plan.segments > 4) {
      return;  // no cycle of band heights
    }
    int64_t left = std::max(extent, 0);
    uint32_t first = 0;
    for (uint32_t i = 0; i < plan.blockCount; ++i) {
      CorrelationRecord* records = Records(direction, i);
      if (records == nullptr) {
        return;
      }
      const uint16_t h = static_cast<uint16_t>(plan.segmentLength[i % plan.segments]);
      scratch.Clear();
      const uint16_t n =
          std::min<uint16_t>(h, static_cast<uint16_t>(std::max<int64_t>(left, 0) & 0xFFFF));
      gather(first, n);
      Correlate(direction, records);
      left -= h;
      first += h;
    }
  }
};

}  // namespace

void RunBandStage(Context& context, Family family, const uint8_t* const fpc[2],
                  const uint8_t* const afe[2]) {
  if (context.correlationEnable == 0) {
    return;
  }
  StreamCursor cursors[2];
  InitCursors(context, family, fpc, afe, cursors);
  const Gathers gathers = GathersOf(family, context.pattern);
  const Scratch scratch = ScratchOf(context);
  if (gathers.rows == RowGather::kNone || !scratch.usable) {
    return;
  }
  const BandRun run{.context = context, .family = family, .cursors = cursors, .scratch = scratch};
  run.Bands(0, context.cropHeight, [&](uint32_t, uint16_t n) { run.GatherRows(gathers.rows, n); });
  if (gathers.columns != ColumnGather::kNone) {
    run.Bands(1, context.cropWidth,
              [&](uint32_t first, uint16_t n) { run.GatherColumns(gathers.columns, first, n); });
  }
}

}  // namespace irisk::PDAF::PixelEngine

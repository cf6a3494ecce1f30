// The ISP register map as the firmware carries it: the layout tables of the register shadows, in
// the row forms that the engine walks, and the names of sections, tables, blocks and registers.
// Everything here is expanded at compile time from isp_map.def; nothing is computed at run time.
//
// A bank is a 1 MiB window; each holds the same 0x98000 bytes of registers. A segment is a run of
// registers of one section, a memory table is reached through a two-register port (control at the
// port, data at port + 4), a section is owned, copied and powered as one, and a part is the set of
// ranges that coarse copies and versions use. The derived tables (sections, parts, DMA lists, the
// packed result areas) follow from the rows by the rules given beside each.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/layout.h"
#include "base/registers.h"

namespace irisk::regmap {

inline constexpr uint64_t kBank0 = 0x2'2B80'0000;
inline constexpr uint64_t kBank1 = 0x2'2B90'0000;
inline constexpr uint64_t kFaceDetectionBank = 0x2'2BA0'0000;
inline constexpr uint32_t kRegisterSpaceBytes = 0x98000;

inline constexpr uint32_t kSectionCount = 58;
inline constexpr uint32_t kPartCount = 59;
inline constexpr uint32_t kTableCount = 144;
inline constexpr uint32_t kSegmentCount = 540;
inline constexpr uint32_t kDmaIdCount = 309;
inline constexpr uint32_t kResultGroupCount = 64;
inline constexpr uint32_t kExcludedRangeCount = 84;
inline constexpr uint32_t kPipeSelectCount = 29;
inline constexpr uint32_t kCompanionDmaCount = 40;
inline constexpr uint32_t kSourceCount = 36;
inline constexpr uint32_t kDestinationCount = 576;
inline constexpr uint32_t kGatedSectionCount = 23;

inline constexpr uint32_t kMaxSegmentsPerSection = 31;
inline constexpr uint32_t kMaxTablesPerSection = 16;
inline constexpr uint32_t kMaxRunsPerSection = 8;
inline constexpr uint32_t kMaxPartRanges = 10;
inline constexpr uint32_t kMaxResultGroupsPerSection = 5;
inline constexpr uint32_t kMaxResultEntries = 25;
inline constexpr uint32_t kMaxSectionDmas = 20;
/// Sections and lists take this for "none".
inline constexpr uint32_t kNone = 0xFFFFFFFF;

/// A memory table's buffer in a shadow holds its copies one after the other, each behind a 16-byte
/// header area, so that a copy can be handed to the PIO engine in place.
inline constexpr uint32_t kTableCopyHeaderBytes = 16;

struct sIspSegment {
  uint32_t section;
  uint32_t start;
  uint32_t bytes;
  uint32_t last;   // the offset of the last register: start + bytes - 4
  uint32_t dma;    // 1 when the segment is the register set of a DMA channel
  uint32_t input;  // 1 for an input (read) channel
};
ASSERT_SIZE(sIspSegment, 24);

struct sIspMemTable {
  uint32_t section;
  uint32_t segment;  // the segment that holds the port
  uint32_t port;     // the control register; the data register follows it
  uint32_t wordsPerCopy;
  uint32_t copies;  // 1 to 4
  uint32_t totalWords;
  uint32_t dumpBytes;
  uint32_t writeExcluded;  // left out of section copies to a live bank: the hardware writes it
};
ASSERT_SIZE(sIspMemTable, 32);

struct sIspSectionLayout {
  uint32_t segmentCount;
  uint32_t partCount;
  uint32_t tableCount;
  uint32_t segments[kMaxSegmentsPerSection];  // ascending
  uint32_t parts[2];                          // its own id first
  uint32_t tables[kMaxTablesPerSection];
};
ASSERT_OFFSET(sIspSectionLayout, segments, 12);
ASSERT_OFFSET(sIspSectionLayout, parts, 136);
ASSERT_OFFSET(sIspSectionLayout, tables, 144);
ASSERT_SIZE(sIspSectionLayout, 208);

struct sIspRange {
  uint32_t start;
  uint32_t bytes;
  uint32_t last;
};
ASSERT_SIZE(sIspRange, 12);

struct sIspPart {
  uint32_t section;  // the part's id, but for part 58, a sub-block of section 24
  uint32_t rangeCount;
  sIspRange ranges[kMaxPartRanges];
};
ASSERT_SIZE(sIspPart, 128);

struct sIspResultEntry {
  uint32_t start;
  uint32_t bytes;
  uint32_t last;
  uint32_t firstByte;  // where the range lies in the section's packed result area
  uint32_t lastByte;
};
ASSERT_SIZE(sIspResultEntry, 20);

struct sIspResultGroup {
  uint32_t section;
  uint32_t entryCount;
  sIspResultEntry entries[kMaxResultEntries];
};
ASSERT_SIZE(sIspResultGroup, 508);

struct sIspSectionResults {
  uint32_t count;
  uint32_t groups[kMaxResultGroupsPerSection];
};

struct sIspSectionPipes {
  int32_t first;  // an index into kPipeSelectRegisters, or -1
  int32_t second;
};

struct sIspCompanionDma {
  uint32_t dma;
  int32_t partner;   // -1 for none
  uint32_t follows;  // the entry whose ping-pong state this one follows
  uint32_t control;  // the channel's first companding register
  uint32_t context;
  uint32_t registerSet;  // the channel's first register; bits 8-15 carry the stream id
  uint32_t reserved;
};
ASSERT_SIZE(sIspCompanionDma, 28);

struct sIspSectionDmaList {
  uint32_t count;
  uint32_t ids[kMaxSectionDmas];
};

struct sIspLengthShift {
  uint32_t dma;
  uint32_t shift;
  uint32_t inChannelTable;  // the channel objects take the shift of only these 20 ids
};

/// A block or sub-block that a driver programs.
struct sIspBlock {
  const char* name;
  const char* parent;  // "" for a top-level block
  uint32_t section;
  uint32_t start;
  uint32_t bytes;
};

struct sIspOverlap {
  const char* first;
  const char* second;
  const char* why;
};

namespace section {
#define ISP_SECTION(id, name) inline constexpr uint32_t k##name = id;
#include "irisk/regmap/isp_map.def"
}  // namespace section

namespace table {
#define ISP_TABLE(id, name, ...) inline constexpr uint32_t k##name = id;
#include "irisk/regmap/isp_map.def"
}  // namespace table

/// Where each block starts, and its window in bytes.
namespace block {
#define ISP_BLOCK(name, parent, section, start, bytes) \
  inline constexpr uint32_t k##name = start;           \
  inline constexpr uint32_t k##name##Bytes = bytes;
#include "irisk/regmap/isp_map.def"
}  // namespace block

/// Windows of the third bank that drivers write directly: absolute addresses, and bytes.
namespace direct {
#define ISP_DIRECT(name, offset, bytes)                            \
  inline constexpr uint64_t k##name = kFaceDetectionBank + offset; \
  inline constexpr uint32_t k##name##Bytes = bytes;
#include "irisk/regmap/isp_map.def"
}  // namespace direct

namespace reg {
#define ISP_REGISTER(name, offset) inline constexpr base::Register32 k##name{offset};
#include "irisk/regmap/isp_map.def"
}  // namespace reg

namespace detail {

struct sSegmentRow {
  uint32_t section, start, bytes, dma, input, id;
};
inline constexpr sSegmentRow kSegmentRows[] = {
#define ISP_REGS(section, start, bytes) {section, start, bytes, 0, 0, kNone},
#define ISP_DMA_IN(id, section, start, bytes) {section, start, bytes, 1, 1, id},
#define ISP_DMA_OUT(id, section, start, bytes) {section, start, bytes, 1, 0, id},
#include "irisk/regmap/isp_map.def"
};

struct sTableRow {
  uint32_t id, section, port, words, copies, bits, dumpBytes, writeExcluded;
};
inline constexpr sTableRow kTableRows[] = {
#define ISP_TABLE(id, name, section, port, words, copies, bits, dumpBytes, excluded) \
  {id, section, port, words, copies, bits, dumpBytes, excluded},
#include "irisk/regmap/isp_map.def"
};

struct sPartGapRow {
  uint32_t part, first, last;
};
inline constexpr sPartGapRow kPartGaps[] = {
#define ISP_PART_GAP(part, first, last) {part, first, last},
#include "irisk/regmap/isp_map.def"
};

struct sSubPartRow {
  uint32_t part, section, first, last;
};
inline constexpr sSubPartRow kSubParts[] = {
#define ISP_SUB_PART(part, section, first, last) {part, section, first, last},
#include "irisk/regmap/isp_map.def"
};

struct sResultRow {
  uint32_t group, start, bytes;
};
inline constexpr sResultRow kResultRows[] = {
#define ISP_RESULT(group, start, bytes) {group, start, bytes},
#include "irisk/regmap/isp_map.def"
};

struct sResultGroupRow {
  uint32_t group, section;
};
inline constexpr sResultGroupRow kResultGroupRows[] = {
#define ISP_RESULT_GROUP(group, name, section) {group, section},
#include "irisk/regmap/isp_map.def"
};

struct sSectionDmaRow {
  uint32_t section, first, last;
};
inline constexpr sSectionDmaRow kSectionDmaRows[] = {
#define ISP_SECTION_DMA(section, first, last) {section, first, last},
#include "irisk/regmap/isp_map.def"
};

struct sPipesRow {
  uint32_t section;
  int32_t first, second;
};
inline constexpr sPipesRow kPipesRows[] = {
#define ISP_SECTION_PIPES(section, first, second) {section, first, second},
#include "irisk/regmap/isp_map.def"
};

struct sDestinationRow {
  uint32_t destination;
  int32_t sections[4];
};
inline constexpr sDestinationRow kDestinationRows[] = {
#define ISP_DESTINATION(destination, a, b, c, d) {destination, {a, b, c, d}},
#include "irisk/regmap/isp_map.def"
};

}  // namespace detail

/// The segment table, sorted by start offset.
inline constexpr std::array<sIspSegment, kSegmentCount> kSegments = [] {
  std::array<sIspSegment, kSegmentCount> rows{};
  static_assert(std::size(detail::kSegmentRows) == kSegmentCount);
  for (uint32_t n = 0; n < kSegmentCount; ++n) {
    const detail::sSegmentRow& row = detail::kSegmentRows[n];
    rows[n] = {row.section, row.start, row.bytes, row.start + row.bytes - 4, row.dma, row.input};
  }
  return rows;
}();

// Every register write of a shadow asks for its segment, so the search halves the table: that
// needs the segments in order and none enclosing another's registers.
static_assert(std::adjacent_find(kSegments.begin(), kSegments.end(),
                                 [](const sIspSegment& a, const sIspSegment& b) {
                                   return b.start <= a.last;
                                 }) == kSegments.end());

static_assert(kSegments[kSegmentCount - 1].last < kRegisterSpaceBytes);

/// The register space in pages of 256 bytes, for the segment search.
inline constexpr uint32_t kSegmentPageShift = 8;
inline constexpr uint32_t kSegmentPageCount = kRegisterSpaceBytes >> kSegmentPageShift;

/// For each page, the first segment that ends in it or past it: the search for an offset starts
/// there and walks the few segments that share the page.
inline constexpr std::array<uint16_t, kSegmentPageCount> kSegmentPageFirst = [] {
  static_assert(kSegmentCount < 0xFFFF);
  std::array<uint16_t, kSegmentPageCount> rows{};
  uint32_t n = 0;
  for (uint32_t page = 0; page < kSegmentPageCount; ++page) {
    while (n < kSegmentCount && kSegments[n].last < page << kSegmentPageShift) {
      ++n;
    }
    rows[page] = static_cast<uint16_t>(n);
  }
  return rows;
}();

/// The segment that holds `offset`, or kNone.
constexpr uint32_t SegmentOfOffset(uint32_t offset) {
  if (offset >= kRegisterSpaceBytes) {
    return kNone;
  }
  uint32_t n = kSegmentPageFirst[offset >> kSegmentPageShift];
  while (n < kSegmentCount && kSegments[n].last < offset) {
    ++n;
  }
  return n < kSegmentCount && kSegments[n].start <= offset ? n : kNone;
}

/// The section of the segment that holds `offset`, or kNone.
constexpr uint32_t SectionOfOffset(uint32_t offset) {
  uint32_t segment = SegmentOfOffset(offset);
  return segment == kNone ? kNone : kSegments[segment].section;
}

/// Each DMA id's register set: the id-to-segment table.
inline constexpr std::array<uint32_t, kDmaIdCount> kDmaSegments = [] {
  std::array<uint32_t, kDmaIdCount> rows{};
  rows.fill(kNone);
  for (uint32_t n = 0; n < kSegmentCount; ++n) {
    if (detail::kSegmentRows[n].dma != 0) {
      rows[detail::kSegmentRows[n].id] = n;
    }
  }
  return rows;
}();

/// The memory-table descriptor table, sorted by port offset.
inline constexpr std::array<sIspMemTable, kTableCount> kMemTables = [] {
  std::array<sIspMemTable, kTableCount> rows{};
  static_assert(std::size(detail::kTableRows) == kTableCount);
  for (const detail::sTableRow& row : detail::kTableRows) {
    rows[row.id] = {row.section, SegmentOfOffset(row.port), row.port,      row.words,
                    row.copies,  row.words * row.copies,    row.dumpBytes, row.writeExcluded};
  }
  return rows;
}();

/// The width of each table's entries, in bits, for the access that its drivers use.
inline constexpr std::array<uint32_t, kTableCount> kTableEntryBits = [] {
  std::array<uint32_t, kTableCount> rows{};
  for (const detail::sTableRow& row : detail::kTableRows) {
    rows[row.id] = row.bits;
  }
  return rows;
}();

static_assert(std::adjacent_find(kMemTables.begin(), kMemTables.end(),
                                 [](const sIspMemTable& a, const sIspMemTable& b) {
                                   return b.port <= a.port;
                                 }) == kMemTables.end(),
              "the tables' ports rise with their numbers, which the port search relies on");

/// The table whose control register (or, with `data`, whose data register) is at `offset`, or
/// kNone.
constexpr uint32_t TableOfPortOffset(uint32_t offset, bool data) {
  if (data && offset < 4) {
    return kNone;
  }
  const uint32_t port = data ? offset - 4 : offset;
  const auto at = std::lower_bound(
      kMemTables.begin(), kMemTables.end(), port,
      [](const sIspMemTable& table, uint32_t value) { return table.port < value; });
  return at != kMemTables.end() && at->port == port ? static_cast<uint32_t>(at - kMemTables.begin())
                                                    : kNone;
}

inline constexpr base::Register32 TableControl(uint32_t table) { return {kMemTables[table].port}; }
inline constexpr base::Register32 TableData(uint32_t table) { return {kMemTables[table].port + 4}; }

/// A shadow's buffer for a table: every copy with its header area.
constexpr uint32_t TableBufferBytes(uint32_t table) {
  const sIspMemTable& t = kMemTables[table];
  return t.copies * (kTableCopyHeaderBytes + 4 * t.wordsPerCopy);
}

/// Where copy `copy` (1-based) of a table's data starts in its buffer.
constexpr uint32_t TableCopyOffset(uint32_t table, uint32_t copy) {
  return kTableCopyHeaderBytes +
         (copy - 1) * (kTableCopyHeaderBytes + 4 * kMemTables[table].wordsPerCopy);
}

/// The section descriptor table: each section's segments and tables in ascending number, and its
/// parts (its own, and 58 as well for section 24).
inline constexpr std::array<sIspSectionLayout, kSectionCount> kSectionLayouts = [] {
  std::array<sIspSectionLayout, kSectionCount> rows{};
  for (uint32_t s = 0; s < kSectionCount; ++s) {
    rows[s].partCount = 1;
    rows[s].parts[0] = s;
  }
  for (uint32_t n = 0; n < kSegmentCount; ++n) {
    sIspSectionLayout& row = rows[kSegments[n].section];
    row.segments[row.segmentCount++] = n;
  }
  for (uint32_t t = 0; t < kTableCount; ++t) {
    sIspSectionLayout& row = rows[kMemTables[t].section];
    row.tables[row.tableCount++] = t;
  }
  for (const detail::sSubPartRow& sub : detail::kSubParts) {
    sIspSectionLayout& row = rows[sub.section];
    row.parts[row.partCount++] = sub.part;
  }
  return rows;
}();

namespace detail {

/// Takes [first, last] (first and last register) out of a part's ranges.
constexpr void CutPart(sIspPart& part, uint32_t first, uint32_t last) {
  sIspPart cut{part.section, 0, {}};
  for (uint32_t r = 0; r < part.rangeCount; ++r) {
    const sIspRange& range = part.ranges[r];
    if (range.last < first || range.start > last) {
      cut.ranges[cut.rangeCount++] = range;
      continue;
    }
    if (range.start < first) {
      cut.ranges[cut.rangeCount++] = {range.start, first - range.start, first - 4};
    }
    if (range.last > last) {
      cut.ranges[cut.rangeCount++] = {last + 4, range.last - last, range.last};
    }
  }
  part = cut;
}

}  // namespace detail

/// The part table: for parts 0 to 57 the segments of the section of the same id in address order,
/// address-adjacent ones merged, less the gaps that the map lists; part 58 is its one range.
inline constexpr std::array<sIspPart, kPartCount> kParts = [] {
  std::array<sIspPart, kPartCount> rows{};
  for (uint32_t p = 0; p < kSectionCount; ++p) {
    sIspPart& part = rows[p];
    part.section = p;
    for (uint32_t s = 0; s < kSectionLayouts[p].segmentCount; ++s) {
      const sIspSegment& segment = kSegments[kSectionLayouts[p].segments[s]];
      sIspRange* last = part.rangeCount == 0 ? nullptr : &part.ranges[part.rangeCount - 1];
      if (last != nullptr && last->last + 4 == segment.start) {
        last->bytes += segment.bytes;
        last->last = segment.last;
      } else {
        part.ranges[part.rangeCount++] = {segment.start, segment.bytes, segment.last};
      }
    }
  }
  for (const detail::sPartGapRow& gap : detail::kPartGaps) {
    detail::CutPart(rows[gap.part], gap.first, gap.last);
  }
  for (const detail::sSubPartRow& sub : detail::kSubParts) {
    rows[sub.part] = {sub.section, 1, {{sub.first, sub.last + 4 - sub.first, sub.last}}};
  }
  return rows;
}();

/// The ranges that bulk copies leave out, in the hardware's order.
inline constexpr std::array<sIspRange, kExcludedRangeCount> kExcludedRanges = [] {
  constexpr struct {
    uint32_t start, bytes;
  } kRows[] = {
#define ISP_EXCLUDED(start, bytes) {start, bytes},
#include "irisk/regmap/isp_map.def"
  };
  static_assert(std::size(kRows) == kExcludedRangeCount);
  std::array<sIspRange, kExcludedRangeCount> rows{};
  for (uint32_t n = 0; n < kExcludedRangeCount; ++n) {
    rows[n] = {kRows[n].start, kRows[n].bytes, kRows[n].start + kRows[n].bytes - 4};
  }
  return rows;
}();

inline constexpr std::array<uint32_t, kPipeSelectCount> kPipeSelectRegisters = {
#define ISP_PIPE_SELECT(index, offset) offset,
#include "irisk/regmap/isp_map.def"
};

namespace detail {
/// The register space in spans of 1 << `shift` bytes, one bit each: set where a span holds a
/// register that a shadow treats apart from plain words, a table's control or data register or a
/// pipe select.
template <uint32_t shift>
constexpr std::array<uint32_t, (kRegisterSpaceBytes >> shift) / 32> PortSpans() {
  std::array<uint32_t, (kRegisterSpaceBytes >> shift) / 32> bits{};
  const auto mark = [&bits](uint32_t offset) {
    const uint32_t span = offset >> shift;
    bits[span / 32] |= 1u << span % 32;
  };
  for (const sIspMemTable& table : kMemTables) {
    mark(table.port);
    mark(table.port + 4);
  }
  for (const uint32_t offset : kPipeSelectRegisters) {
    mark(offset);
  }
  return bits;
}
}  // namespace detail

/// The register space in granules of 16 bytes, one bit each: set where a granule holds a table
/// port or a pipe select. An access anywhere else is a plain word of the shadow and needs no
/// search.
inline constexpr uint32_t kPortGranuleShift = 4;
inline constexpr auto kPortGranules = detail::PortSpans<kPortGranuleShift>();

/// Whether `offset` is a plain word of the register space: inside it, and in no granule that holds
/// a table port or a pipe select.
constexpr bool IsPlainRegister(uint32_t offset) {
  if (offset >= kRegisterSpaceBytes) {
    return false;
  }
  const uint32_t granule = offset >> kPortGranuleShift;
  return (kPortGranules[granule / 32] >> granule % 32 & 1) == 0;
}

/// The same a word a bit: set for exactly the words that a shadow treats apart.
inline constexpr auto kPortWords = detail::PortSpans<2>();

/// Whether `offset` is inside the register space and in a word that is no table's control or
/// data register nor a pipe select: one that a shadow stores and loads as it stands. Unlike
/// IsPlainRegister, the plain words beside a port are plain too.
constexpr bool IsPlainWord(uint32_t offset) {
  return offset < kRegisterSpaceBytes && (kPortWords[offset / 4 / 32] >> offset / 4 % 32 & 1) == 0;
}

/// Each section's two pipe-select entries.
inline constexpr std::array<sIspSectionPipes, kSectionCount> kSectionPipes = [] {
  std::array<sIspSectionPipes, kSectionCount> rows{};
  rows.fill({-1, -1});
  for (const detail::sPipesRow& row : detail::kPipesRows) {
    rows[row.section] = {row.first, row.second};
  }
  return rows;
}();

/// The result groups, with each range's place in its section's packed result area: a section's
/// groups follow each other in group order, their ranges in the order listed.
inline constexpr std::array<sIspResultGroup, kResultGroupCount> kResultGroups = [] {
  std::array<sIspResultGroup, kResultGroupCount> rows{};
  static_assert(std::size(detail::kResultGroupRows) == kResultGroupCount);
  for (const detail::sResultGroupRow& row : detail::kResultGroupRows) {
    rows[row.group].section = row.section;
  }
  std::array<uint32_t, kSectionCount> packed{};
  for (const detail::sResultRow& row : detail::kResultRows) {
    sIspResultGroup& group = rows[row.group];
    uint32_t& at = packed[group.section];
    group.entries[group.entryCount++] = {row.start, row.bytes, row.start + row.bytes - 4, at,
                                         at + row.bytes - 1};
    at += row.bytes;
  }
  return rows;
}();

inline constexpr std::array<sIspSectionResults, kSectionCount> kSectionResults = [] {
  std::array<sIspSectionResults, kSectionCount> rows{};
  for (uint32_t g = 0; g < kResultGroupCount; ++g) {
    sIspSectionResults& row = rows[kResultGroups[g].section];
    row.groups[row.count++] = g;
  }
  return rows;
}();

inline constexpr std::array<sIspCompanionDma, kCompanionDmaCount> kCompanionDmas = {{
#define ISP_COMPANION(index, dma, partner, follows, control, context, registerSet, seventh) \
  {dma, partner, follows, control, context, registerSet, seventh},
#include "irisk/regmap/isp_map.def"
}};

/// Each section's list of the DMA channels it programs, in the order it programs them; section 58
/// has an empty list.
inline constexpr std::array<sIspSectionDmaList, kSectionCount + 1> kSectionDmaLists = [] {
  std::array<sIspSectionDmaList, kSectionCount + 1> rows{};
  for (const detail::sSectionDmaRow& row : detail::kSectionDmaRows) {
    for (uint32_t id = row.first; id <= row.last; ++id) {
      rows[row.section].ids[rows[row.section].count++] = id;
    }
  }
  return rows;
}();

inline constexpr sIspLengthShift kLengthShifts[] = {
#define ISP_LENGTH_SHIFT(id, shift, inChannelTable) {id, shift, inChannelTable},
#include "irisk/regmap/isp_map.def"
};

inline constexpr uint32_t kCompressionDmas[] = {
#define ISP_COMPRESSION(id) id,
#include "irisk/regmap/isp_map.def"
};

inline constexpr uint32_t kHalfLengthDmas[] = {
#define ISP_HALF_LENGTH(id) id,
#include "irisk/regmap/isp_map.def"
};

/// The frame-companding channels whose companding buffer lies in a 16-byte register set of its own.
inline constexpr struct {
  uint32_t dma;
  uint32_t buffer;
} kFrameCompandingBuffers[] = {
#define ISP_FRAME_COMPANDING_BUFFER(dma, buffer) {dma, buffer},
#include "irisk/regmap/isp_map.def"
};

/// The kind of a channel, from its register set: input sets of 36, 28 and 44 bytes are kinds 0, 1
/// and 2, output sets of 52, 28 and 68 bytes kinds 4, 5 and 6; any other set is 255.
constexpr uint8_t DmaKindOf(uint32_t dma) {
  const sIspSegment& set = kSegments[kDmaSegments[dma]];
  constexpr uint32_t kInputs[] = {36, 28, 44};
  constexpr uint32_t kOutputs[] = {52, 28, 68};
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (set.bytes == (set.input != 0 ? kInputs[kind] : kOutputs[kind])) {
      return set.input != 0 ? kind : kind + 4;
    }
  }
  return 255;
}

/// The sections that each data source starts: two slots, kNone for an empty one.
inline constexpr std::array<std::array<uint32_t, 2>, kSourceCount> kSourceSections = {{
#define ISP_SOURCE(source, first, second) \
  {static_cast<uint32_t>(first), static_cast<uint32_t>(second)},
#include "irisk/regmap/isp_map.def"
}};

/// The sections that each data destination ends in: four slots, kNone for an empty one.
inline constexpr std::array<std::array<uint32_t, 4>, kDestinationCount> kDestinationSections = [] {
  std::array<std::array<uint32_t, 4>, kDestinationCount> rows{};
  for (auto& row : rows) {
    row.fill(kNone);
  }
  for (const detail::sDestinationRow& row : detail::kDestinationRows) {
    for (uint32_t k = 0; k < 4; ++k) {
      rows[row.destination][k] = static_cast<uint32_t>(row.sections[k]);
    }
  }
  return rows;
}();

/// The gated power domain, in the domain's order; the state of its first section stands for all.
inline constexpr std::array<uint32_t, kGatedSectionCount> kGatedSections = {
#define ISP_GATED(section) section,
#include "irisk/regmap/isp_map.def"
};

inline constexpr sIspBlock kBlocks[] = {
#define ISP_BLOCK(name, parent, section, start, bytes) {#name, #parent, section, start, bytes},
#include "irisk/regmap/isp_map.def"
};

inline constexpr sIspOverlap kOverlaps[] = {
#define ISP_OVERLAP(first, second, why) {#first, #second, why},
#include "irisk/regmap/isp_map.def"
};

}  // namespace irisk::regmap

/*
 * Checks the constant tables that describe the ISP's registers in three ways: against literal rows
 * and offsets, against one another, and against the second description in the bank namespace. The
 * helpers at the top rebuild a section's runs and copy pieces from its segment list, so that the
 * bounds test can measure what the engine would work with. Most look-ups go from an offset through
 * SegmentOfOffset to a row of kSegments, and from there to a section or a DMA id. The tests read
 * constants and change nothing, so they can run in any order. Where a value is about to serve as
 * an index or a loop bound, an ASSERT usually checks it first.
 */
#include "irisk/regmap/isp_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "irisk/abi/fe_stats_elements.h"
#include "irisk/regmap/bank_description.h"

namespace irisk::regmap {
namespace {

// Half open, unlike the map's own ranges, whose last field is the offset of the final four-byte
// register. Going from one form to the other therefore takes + 4: segment 2 runs from 0x4000 to
// last 0x403C, so its Span would be 0x4000 to 0x4040.
struct Span {
  uint32_t start;
  uint32_t end;  // one past the last byte
};

// Meant for offsets of whole registers. Because last is the offset of the final register and not
// of its final byte, 0x403C counts as inside segment 2 but 0x403D does not.
bool Inside(uint32_t offset, const sIspSegment& segment) {
  return segment.start <= offset && offset <= segment.last;
}

// Whether every register of [start, start + bytes) lies in a segment of `section`.
bool Declared(uint32_t start, uint32_t bytes, uint32_t section) {
  // The range may cross from one segment into the next as long as both belong to the section; a
  // gap between them or a register of another section ends the walk with false. A length of zero
  // gives true, since no register is looked at.
  for (uint32_t offset = start; offset < start + bytes; offset += 4) {
    uint32_t segment = SegmentOfOffset(offset);
    // The test for kNone has to come first, because segment is used as an index into kSegments
    // right after it.
    if (segment == kNone || kSegments[segment].section != section) {
      return false;
    }
  }
  return true;
}

// A section's runs as the engine forms them: consecutive segment numbers make one run.
std::vector<std::vector<uint32_t>> Runs(uint32_t section) {
  std::vector<std::vector<uint32_t>> runs;
  const sIspSectionLayout& layout = kSectionLayouts[section];
  for (uint32_t k = 0; k < layout.segmentCount; ++k) {
    uint32_t segment = layout.segments[k];
    // A run goes on only while the next number is exactly one higher. A list of 30, 31, 40 would
    // give the runs {30, 31} and {40}. The check for an empty list comes first because back()
    // needs an element. Segment numbers alone decide here; that the addresses also adjoin is
    // checked in EachSectionStaysWithinTheEnginesBounds.
    if (runs.empty() || runs.back().back() + 1 != segment) {
      runs.push_back({});
    }
    runs.back().push_back(segment);
  }
  return runs;
}

// The copy list: the runs less every excluded range.
std::vector<Span> CopyPieces(uint32_t section) {
  std::vector<Span> pieces;
  for (const auto& run : Runs(section)) {
    // One piece spans the whole run, from the start of its first segment to the end of its last.
    // This is right only because the segments of a run leave no gap between their addresses.
    pieces.push_back({kSegments[run.front()].start, kSegments[run.back()].last + 4});
  }
  // Each exclusion works on what the earlier ones left, so several of them can cut the same run
  // one after the other.
  for (const sIspRange& excluded : kExcludedRanges) {
    std::vector<Span> cut;
    for (const Span& piece : pieces) {
      // The piece's end is exclusive and the exclusion's last is a register that belongs to it,
      // hence <= on one side and > on the other. A piece that merely touches the exclusion passes
      // through whole.
      if (piece.end <= excluded.start || piece.start > excluded.last) {
        cut.push_back(piece);
        continue;
      }
      // This test and the next are independent. An exclusion in the middle leaves two pieces, one
      // at an edge leaves one, and one that covers the piece leaves nothing. For example, 0x20000
      // to 0x20100 less the registers 0x2001C to 0x2002C becomes 0x20000 to 0x2001C and 0x20030 to
      // 0x20100.
      if (piece.start < excluded.start) {
        cut.push_back({piece.start, excluded.start});
      }
      if (piece.end > excluded.last + 4) {
        cut.push_back({excluded.last + 4, piece.end});
      }
    }
    pieces = cut;
  }
  return pieces;
}

// The expected rows are written out as literals on purpose: an edit that keeps the tables
// consistent with each other but moves a segment, a port or a count still fails here. In each
// segment row last is start + bytes - 4, as in 0x90680 + 0x34 - 4 = 0x906B0.
TEST(IspMap, RowsThatTheHardwareGivesAreKept) {
  struct Segment {
    uint32_t number;
    sIspSegment row;
  };
  const Segment kGiven[] = {{0, {0, 0x0, 0x8D8, 0x8D4, 0, 0}},
                            {2, {26, 0x4000, 0x40, 0x403C, 0, 0}},
                            {30, {18, 0x20050, 0x40, 0x2008C, 0, 0}},
                            {219, {16, 0x90000, 0x24, 0x90020, 1, 1}},
                            {267, {1, 0x90680, 0x34, 0x906B0, 1, 0}}};
  for (const Segment& given : kGiven) {
    const sIspSegment& row = kSegments[given.number];
    EXPECT_EQ(std::tie(row.section, row.start, row.bytes, row.last, row.dma, row.input),
              std::tie(given.row.section, given.row.start, given.row.bytes, given.row.last,
                       given.row.dma, given.row.input))
        << "segment " << given.number;
  }

  struct Table {
    uint32_t number;
    sIspMemTable row;
  };
  // In these rows totalWords is wordsPerCopy times copies, such as 4915 x 3 = 14745 for table 114.
  // The dump size is a value of its own and can be smaller than four bytes a word: table 114 has
  // 14745 x 4 = 58980 bytes of words but dumps 0xE64C = 58956, which is 24 fewer.
  const Table kTables[] = {{0, {18, 30, 0x20084, 257, 1, 257, 0x404, 0}},
                           {6, {20, 48, 0x24254, 4096, 1, 4096, 0x4000, 1}},
                           {65, {27, 117, 0x44134, 33, 4, 132, 0x210, 0}},
                           {114, {34, 162, 0x6833C, 4915, 3, 14745, 0xE64C, 0}},
                           {143, {48, 264, 0x90624, 2048, 1, 2048, 0x2000, 0}}};
  for (const Table& given : kTables) {
    const sIspMemTable& row = kMemTables[given.number];
    const sIspMemTable& want = given.row;
    EXPECT_EQ(std::tie(row.section, row.segment, row.port, row.wordsPerCopy, row.copies,
                       row.totalWords, row.dumpBytes, row.writeExcluded),
              std::tie(want.section, want.segment, want.port, want.wordsPerCopy, want.copies,
                       want.totalWords, want.dumpBytes, want.writeExcluded))
        << "table " << given.number;
  }
  EXPECT_EQ(kMemTables[12].dumpBytes, 4584u);
  EXPECT_EQ(kMemTables[72].dumpBytes, 4036u);

  // Sections: segment and table counts, parts.
  EXPECT_EQ(kSectionLayouts[0].segmentCount, 2u);
  EXPECT_EQ(kSectionLayouts[0].segments[1], 1u);
  EXPECT_EQ(kSectionLayouts[0].tableCount, 0u);
  EXPECT_EQ(kSectionLayouts[16].segmentCount, 1u);
  EXPECT_EQ(kSectionLayouts[16].segments[0], 219u);
  EXPECT_EQ(kSectionLayouts[18].segmentCount, 28u);
  EXPECT_EQ(kSectionLayouts[18].tableCount, 5u);
  EXPECT_EQ(kSectionLayouts[18].tables[4], 4u);
  EXPECT_EQ(kSectionLayouts[24].segmentCount, 14u);
  EXPECT_EQ(kSectionLayouts[24].partCount, 2u);
  EXPECT_EQ(kSectionLayouts[24].parts[1], 58u);
  EXPECT_EQ(kSectionLayouts[24].tableCount, 15u);
  EXPECT_EQ(kSectionLayouts[24].tables[0], 34u);
  EXPECT_EQ(kSectionLayouts[24].tables[14], 48u);
  EXPECT_EQ(kSectionLayouts[26].segmentCount, 1u);
  EXPECT_EQ(kSectionLayouts[26].segments[0], 2u);
  EXPECT_EQ(kSectionLayouts[57].segmentCount, 0u);
  EXPECT_EQ(kSectionLayouts[57].tableCount, 0u);

  // The part of section 18: six ranges, at the places given.
  const uint32_t kPart18[] = {0x20000, 0x20680, 0x90250, 0x90A78, 0x90C24, 0x90C64};
  // The count must match before the loop, which takes its bound from kPart18 and indexes the
  // part's ranges with it.
  ASSERT_EQ(kParts[18].rangeCount, std::size(kPart18));
  for (uint32_t r = 0; r < std::size(kPart18); ++r) {
    EXPECT_EQ(kParts[18].ranges[r].start, kPart18[r]);
  }
  EXPECT_EQ(kParts[18].ranges[0].last, 0x20638u);
  EXPECT_EQ(kParts[58].section, 24u);
  EXPECT_EQ(kParts[58].rangeCount, 1u);
  EXPECT_EQ(kParts[58].ranges[0].start, 0x3C108u);
  EXPECT_EQ(kParts[58].ranges[0].last, 0x3C1F4u);
  // No range of part 24 may reach into 0x3C108 to 0x3C1F4, the range that part 58 holds. Both ends
  // are registers of that range, so the comparisons are strict.
  for (uint32_t r = 0; r < kParts[24].rangeCount; ++r) {
    const sIspRange& range = kParts[24].ranges[r];
    EXPECT_TRUE(range.last < 0x3C108 || range.start > 0x3C1F4);
  }
}

TEST(IspMap, InstancesOfOneBlockHaveOneStructure) {
  // The same segment lengths and the same table sizes, in the same order, at other offsets.
  const uint32_t kGroups[][4] = {{18, 19}, {20, 21}, {22, 23},     {24, 25},
                                 {44, 45}, {50, 51}, {1, 3, 5, 7}, {2, 4, 6, 8}};
  for (const auto& group : kGroups) {
    const sIspSectionLayout& first = kSectionLayouts[group[0]];
    for (uint32_t other : group) {
      // The rows are four wide, so a pair such as {18, 19} is filled up with zeros by the
      // initialiser, and those are skipped here. For that reason section 0 cannot be a member of a
      // group. Comparing the first member with itself does no harm.
      if (other == 0) {
        continue;
      }
      const sIspSectionLayout& layout = kSectionLayouts[other];
      // Both counts are asserted because the loops below take their bounds from the first section
      // and use them to index the other section's lists.
      ASSERT_EQ(layout.segmentCount, first.segmentCount) << "section " << other;
      ASSERT_EQ(layout.tableCount, first.tableCount) << "section " << other;
      for (uint32_t k = 0; k < first.segmentCount; ++k) {
        EXPECT_EQ(kSegments[layout.segments[k]].bytes, kSegments[first.segments[k]].bytes)
            << "section " << other << " segment " << k;
      }
      for (uint32_t k = 0; k < first.tableCount; ++k) {
        const sIspMemTable& a = kMemTables[first.tables[k]];
        const sIspMemTable& b = kMemTables[layout.tables[k]];
        EXPECT_EQ(std::tie(a.wordsPerCopy, a.copies), std::tie(b.wordsPerCopy, b.copies));
      }
    }
  }
}

// The cases mix first registers with registers further inside a section: 0x78000 and 0x783E4 must
// both give 44. An offset that no segment holds, such as 0x97FFC, must give kNone and not the
// nearest section.
TEST(IspMap, SectionLookUpFindsTheDriversSections) {
  struct Case {
    uint32_t offset, section;
  };
  // The block drivers' look-up offsets, and the two ends of the space.
  const Case kCases[] = {{0x4000, 26},
                         {0x54000, 31},
                         {0x940FC, 33},
                         {0x94F9C, 35},
                         {0x94738, 36},
                         {0x5C000, 53},
                         {0x20000, 18},
                         {0x30000, 19},
                         {0x78000, 44},
                         {0x783E4, 44},
                         {0x8012C, 46},
                         {0x80020, 46},
                         {0x20084, 18},
                         {0x24254, 20},
                         {0x97FFC, kNone},
                         // The front-end drivers' own register areas: each statistics pipe's
                         // secondary, LSC DMA and DMA areas, its statistics output, the focus
                         // fronts' output DMAs and the vision block's DMAs.
                         {0x90250, 18},
                         {0x9026C, 18},
                         {0x90A78, 18},
                         {0x90320, 19},
                         {0x9033C, 19},
                         {0x90CF4, 19},
                         {0x90BF0, 20},
                         {0x90E6C, 21},
                         {0x90CA4, 22},
                         {0x90F20, 23},
                         {0x28000, 22},
                         {0x38000, 23},
                         {0x90494, 44},
                         {0x91078, 44},
                         {0x910E0, 46},
                         // Vision 1's input and resizer output, the statistics DMA areas' last
                         // registers and the focus fronts' focus-engine table ports.
                         {0x904D4, 45},
                         {0x910AC, 45},
                         {0x90BE8, 18},
                         {0x90E64, 19},
                         {0x28400, 22},
                         {0x38400, 23}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SectionOfOffset(c.offset), c.section) << std::hex << c.offset;
  }
  // Zero is a real segment number, so a caller must compare the result with kNone and not test it
  // for zero.
  EXPECT_EQ(SegmentOfOffset(0x0), 0u);
}

TEST(IspMap, SegmentsAreSortedApartAndOnlyTheDmaSetsAreChannels) {
  uint32_t dma = 0;
  uint32_t inputs = 0;
  for (uint32_t n = 0; n < kSegmentCount; ++n) {
    const sIspSegment& segment = kSegments[n];
    EXPECT_LT(segment.section, kSectionCount);
    EXPECT_EQ(segment.bytes % 4, 0u);
    EXPECT_LT(segment.last, kRegisterSpaceBytes);
    if (n + 1 < kSegmentCount) {
      // A strict rise from one segment's last register to the next one's start rules out disorder
      // and overlap in a single pass. Code that takes the first segment holding an offset as the
      // only one depends on this.
      EXPECT_LT(segment.last, kSegments[n + 1].start) << "segment " << n;
    }
    // The flags are summed as numbers, so the totals are counts as long as each flag is 0 or 1.
    dma += segment.dma;
    inputs += segment.input;
    if (segment.input != 0) {
      EXPECT_EQ(segment.dma, 1u);
    }
  }
  // As many DMA segments as there are ids. Together with EveryDmaIdHasItsRegisterSetInASection,
  // which shows that the ids lead to distinct DMA segments, this makes the match between ids and
  // DMA segments one to one.
  EXPECT_EQ(dma, kDmaIdCount);
  EXPECT_EQ(inputs, 145u);
  EXPECT_EQ(SegmentOfOffset(0x90000), 219u);
}

TEST(IspMap, EveryOffsetFindsTheSegmentThatHoldsIt) {
  // Each word of the space, and the first words past it, against a plain walk of the segments.
  for (uint32_t offset = 0; offset < kRegisterSpaceBytes + 0x100; offset += 4) {
    uint32_t holder = kNone;
    for (uint32_t n = 0; n < kSegmentCount; ++n) {
      if (Inside(offset, kSegments[n])) {
        holder = n;
        break;
      }
    }
    // Asserted and not merely expected, so that a broken look-up stops at the first wrong word
    // instead of reporting a failure for each one.
    ASSERT_EQ(SegmentOfOffset(offset), holder) << std::hex << offset;
  }
}

// Two tests of different sharpness are compared with one list of special registers. IsPlainWord
// must be exact in both directions. IsPlainRegister may turn away an ordinary word that lies near
// a special one, but it must never let a special one through.
TEST(IspMap, TablePortsAndPipeSelectsAreNeverPlainRegistersNorPlainWords) {
  uint32_t plain = 0;
  for (uint32_t offset = 0; offset < kRegisterSpaceBytes; offset += 4) {
    // A table has two port words, so the look-up is asked once for each value of its flag. A
    // register is special when it is either of these words or a pipe select.
    const bool special = TableOfPortOffset(offset, false) != kNone ||
                         TableOfPortOffset(offset, true) != kNone ||
                         std::find(kPipeSelectRegisters.begin(), kPipeSelectRegisters.end(),
                                   offset) != kPipeSelectRegisters.end();
    if (special) {
      EXPECT_FALSE(IsPlainRegister(offset)) << std::hex << offset;
    }
    // Counts what the coarse test lets through. The bound after the loop allows it to lose fewer
    // than four words, or 16 bytes, on average for each special register, with two of these for
    // each table and one for each pipe select.
    plain += IsPlainRegister(offset) ? 1 : 0;
    // The word test is exact: every word but those few is plain.
    EXPECT_EQ(IsPlainWord(offset), !special) << std::hex << offset;
  }
  // Only the granules around those few registers leave the plain path.
  EXPECT_GT(plain, kRegisterSpaceBytes / 4 - 4 * (2 * kTableCount + kPipeSelectCount));
  // The first offset past the space must be refused by both tests, so their accepted range ends
  // exactly where the loop ended.
  EXPECT_FALSE(IsPlainRegister(kRegisterSpaceBytes));
  EXPECT_FALSE(IsPlainWord(kRegisterSpaceBytes));
}

TEST(IspMap, EveryDmaIdHasItsRegisterSetInASection) {
  // A set drops duplicates, so its final size equals the number of ids only if no two ids share a
  // register set.
  std::set<uint32_t> segments;
  for (uint32_t id = 0; id < kDmaIdCount; ++id) {
    uint32_t segment = kDmaSegments[id];
    // Asserted because segment indexes kSegments on the next line.
    ASSERT_LT(segment, kSegmentCount) << "id " << id;
    EXPECT_EQ(kSegments[segment].dma, 1u);
    EXPECT_LT(kSegments[segment].section, kSectionCount);
    segments.insert(segment);
  }
  EXPECT_EQ(segments.size(), kDmaIdCount);

  // The lengths that the channel kinds program: input sets of 36, 28 and 44 bytes and output sets
  // of 52, 28 and 68, as many of each as the hardware has.
  struct Kind {
    uint32_t input, bytes, count;
  };
  const Kind kKinds[] = {{1, 36, 76}, {1, 28, 17}, {1, 44, 7},
                         {0, 52, 68}, {0, 28, 34}, {0, 68, 4}};
  // The six kinds differ in direction or length, so no id is counted twice. They add up to 100
  // input sets (76 + 17 + 7) and 106 output sets (68 + 34 + 4), 206 in all.
  uint32_t programmed = 0;
  for (const Kind& kind : kKinds) {
    uint32_t count = 0;
    for (uint32_t id = 0; id < kDmaIdCount; ++id) {
      const sIspSegment& set = kSegments[kDmaSegments[id]];
      count += set.input == kind.input && set.bytes == kind.bytes;
    }
    EXPECT_EQ(count, kind.count) << kind.input << " " << kind.bytes;
    programmed += count;
  }
  for (uint32_t id = 0; id < kDmaIdCount; ++id) {
    const sIspSegment& set = kSegments[kDmaSegments[id]];
    bool kind = (set.input != 0 && (set.bytes == 36 || set.bytes == 28 || set.bytes == 44)) ||
                (set.input == 0 && (set.bytes == 52 || set.bytes == 28 || set.bytes == 68));
    // Sets that match none of the six kinds are still held to a short list of lengths, so a row
    // with a mistyped length fails here even if the counts above happen to come out right.
    if (!kind) {
      const uint32_t kOther[] = {4, 8, 12, 16, 20, 40};
      EXPECT_NE(std::find(std::begin(kOther), std::end(kOther), set.bytes), std::end(kOther))
          << "id " << id;
    }
  }
  // With 206 ids in the six kinds, 103 left over means 309 ids in total.
  EXPECT_EQ(kDmaIdCount - programmed, 103u);

  // The direction in which the video flow moves data through each channel that it programs.
  const uint32_t kReads[] = {23,  25,  27,  29,  31,  68,  73,  77,  78,  86,  116,
                             119, 123, 126, 129, 133, 134, 136, 145, 149, 153, 166,
                             171, 176, 177, 178, 193, 194, 235, 260, 261, 265, 268};
  const uint32_t kWrites[] = {36,  38,  44,  46,  52,  53,  54,  55,  56,  59,  60,  61,
                              62,  63,  69,  70,  74,  75,  80,  91,  94,  100, 103, 107,
                              110, 113, 138, 140, 146, 147, 154, 159, 164, 165, 179, 181,
                              183, 184, 185, 187, 189, 190, 199, 202, 205, 208, 211, 214,
                              217, 220, 223, 226, 229, 234, 237, 239, 240, 264};
  for (uint32_t id : kReads) {
    EXPECT_EQ(kSegments[kDmaSegments[id]].input, 1u) << "id " << id;
  }
  for (uint32_t id : kWrites) {
    EXPECT_EQ(kSegments[kDmaSegments[id]].input, 0u) << "id " << id;
  }

  // The section lists name 276 ids, each once; the others are the compression and companding
  // blocks that follow a channel.
  std::set<uint32_t> listed;
  // The lists have one row more than there are sections, hence <= in the loop. The ids in that
  // extra row count towards the 276 too.
  for (uint32_t s = 0; s <= kSectionCount; ++s) {
    EXPECT_LE(kSectionDmaLists[s].count, kMaxSectionDmas);
    for (uint32_t k = 0; k < kSectionDmaLists[s].count; ++k) {
      // insert reports false for an id that is already present, which is how an id listed under
      // two sections, or twice under one, is caught.
      EXPECT_TRUE(listed.insert(kSectionDmaLists[s].ids[k]).second);
    }
  }
  EXPECT_EQ(listed.size(), 276u);
  // A compressing channel's block is reached by arithmetic: the next id, the next segment number,
  // and registers that start right behind the channel's own. Channel 1 starts at 0x906B4 and is 52
  // bytes long, so its block is id 2 at 0x906E8. Inserting an id or a segment between the two
  // would break this.
  for (uint32_t id : kCompressionDmas) {
    EXPECT_FALSE(listed.contains(id + 1)) << "compression block of " << id;
    EXPECT_EQ(kDmaSegments[id + 1], kDmaSegments[id] + 1);
    EXPECT_EQ(kSegments[kDmaSegments[id + 1]].start, kSegments[kDmaSegments[id]].last + 4);
  }

  EXPECT_EQ(DmaKindOf(33), 0u);
  EXPECT_EQ(DmaKindOf(1), 4u);
  EXPECT_EQ(DmaKindOf(91), 5u);
  EXPECT_EQ(DmaKindOf(119), 1u);
  // Id 2 is the compression block of channel 1 and no channel in its own right; it gets 255 where
  // the channels above get small kind numbers.
  EXPECT_EQ(DmaKindOf(2), 255u);
  for (const auto& pair : kFrameCompandingBuffers) {
    EXPECT_EQ(kSegments[kDmaSegments[pair.buffer]].bytes, 16u) << "id " << pair.buffer;
    EXPECT_EQ(kSegments[kDmaSegments[pair.buffer]].section,
              kSegments[kDmaSegments[pair.dma]].section);
  }

  // The companion channels' registers lie where their rows say.
  for (const sIspCompanionDma& companion : kCompanionDmas) {
    const sIspSegment& set = kSegments[kDmaSegments[companion.dma]];
    EXPECT_EQ(set.start, companion.registerSet) << "id " << companion.dma;
    // The control and context registers may lie apart from the channel's set but must belong to
    // the same section.
    EXPECT_EQ(SectionOfOffset(companion.control), set.section);
    EXPECT_EQ(SectionOfOffset(companion.context), set.section);
  }
  // The sections that sources and destinations name exist.
  for (const auto& sections : kSourceSections) {
    for (uint32_t section : sections) {
      // A slot may be empty, which kNone marks, so a reader has to check for it before using the
      // slot as a section number.
      EXPECT_TRUE(section == kNone || section < kSectionCount);
    }
  }
  EXPECT_EQ(kDestinationSections[574][3], 42u);
  EXPECT_EQ(kDestinationSections[539][0], kNone);
  uint32_t shifts = 0;
  // Each row must belong to a channel with a 28-byte set. The variable shifts counts the rows
  // whose inChannelTable flag is set and does not add up shift amounts: 20 of the 46 rows have it.
  for (const sIspLengthShift& shift : kLengthShifts) {
    EXPECT_EQ(kSegments[kDmaSegments[shift.dma]].bytes, 28u) << "id " << shift.dma;
    shifts += shift.inChannelTable;
  }
  EXPECT_EQ(std::size(kLengthShifts), 46u);
  EXPECT_EQ(shifts, 20u);
}

TEST(IspMap, TheFrontEndsChannelsStartTheirOwnRegisterSets) {
  // Each address at which a sensor-interface, FEP or sideband driver finds its DMA channel is the
  // first register of a channel's set, of the direction and length that the driver programs: a
  // read channel of 36 bytes, a write channel of 52 (with its compression block of 40 when it
  // compresses), the sideband's write channel of 28.
  struct Case {
    uint32_t offset;
    uint32_t id;
    uint32_t input, bytes;
  };
  std::vector<Case> cases;
  // The read channels lie 0x48 bytes apart and their ids go up by two, because the id after each
  // one belongs to its compression block. The last, k = 4, is id 31 at 0x90208.
  for (uint32_t k = 0; k < 5; ++k) {
    cases.push_back({0x900E8 + 0x48 * k, 23 + 2 * k, 1, 36});  // SIFDMAIn
  }
  const uint32_t kSifOut[] = {0x906B4, 0x90794, 0x90874, 0x90954, 0x90A00};
  const uint32_t kSideBandOut[] = {0x90744, 0x90824, 0x90904, 0x909E4, 0x90A5C};
  const uint32_t kSifOutIds[] = {1, 6, 11, 16, 20};
  const uint32_t kSideBandIds[] = {4, 9, 14, 19, 22};
  // Each interface adds three cases: the write channel, the compression block 52 bytes further on
  // under the next id, and the sideband channel. For k = 0 these are id 1 at 0x906B4, id 2 at
  // 0x906E8 and id 4 at 0x90744.
  for (uint32_t k = 0; k < 5; ++k) {
    cases.push_back({kSifOut[k], kSifOutIds[k], 0, 52});
    cases.push_back({kSifOut[k] + 52, kSifOutIds[k] + 1, 0, 40});
    cases.push_back({kSideBandOut[k], kSideBandIds[k], 0, 28});
  }
  // The first four interfaces have five sets each, of 52, 52, 40, 52 and 28 bytes. That makes 224
  // = 0xE0, the stride used here, and five ids a step. The fifth interface has just the three sets
  // added above, 52 + 40 + 28 = 0x78 bytes from 0x90A00, which is why this loop stops at four.
  for (uint32_t n = 0; n < 4; ++n) {
    cases.push_back({0x90680 + 0xE0 * n, 5 * n, 0, 52});      // ThumbDMAOut
    cases.push_back({0x90710 + 0xE0 * n, 5 * n + 3, 0, 52});  // FEPDMAOut
  }
  for (const Case& c : cases) {
    uint32_t segment = SegmentOfOffset(c.offset);
    ASSERT_NE(segment, kNone) << std::hex << c.offset;
    const sIspSegment& set = kSegments[segment];
    // SegmentOfOffset also answers for registers in the middle of a set, so the start has to be
    // compared to show that the driver's address is the set's first register.
    EXPECT_EQ(set.start, c.offset);
    EXPECT_EQ(set.dma, 1u) << std::hex << c.offset;
    EXPECT_EQ(kDmaSegments[c.id], segment) << "id " << c.id;
    EXPECT_EQ(std::tie(set.input, set.bytes), std::tie(c.input, c.bytes)) << std::hex << c.offset;
  }
  // The compressing channels among them, and the sections of the first interface's channels.
  for (uint32_t id : {1u, 6u, 11u, 16u, 20u, 23u, 25u, 27u, 29u, 31u}) {
    EXPECT_NE(std::find(std::begin(kCompressionDmas), std::end(kCompressionDmas), id),
              std::end(kCompressionDmas))
        << "id " << id;
  }
  // One interface's channels are spread over sections: its read channel is in 11, its first two
  // write channels are in 1, and the FEP and sideband outputs are in 2.
  EXPECT_EQ(SectionOfOffset(0x900E8), 11u);
  EXPECT_EQ(SectionOfOffset(0x90680), 1u);
  EXPECT_EQ(SectionOfOffset(0x906B4), 1u);
  EXPECT_EQ(SectionOfOffset(0x90710), 2u);
  EXPECT_EQ(SectionOfOffset(0x90744), 2u);
  // Interface 4's channels end where statistics pipe 0's DMA area begins.
  EXPECT_EQ(kSegments[SegmentOfOffset(0x90A5C)].last + 4, 0x90A78u);
}

TEST(IspMap, TableIdsRiseWithTheirPortsAndEachPortLiesInItsSection) {
  for (uint32_t t = 0; t < kTableCount; ++t) {
    const sIspMemTable& table = kMemTables[t];
    if (t + 1 < kTableCount) {
      // Strictly rising ports mean that table ids follow the address order and that no two tables
      // share a port.
      EXPECT_LT(table.port, kMemTables[t + 1].port) << "table " << t;
    }
    ASSERT_LT(table.segment, kSegmentCount) << "table " << t;
    // A port is a pair of words, at port and port + 4, and both must lie in the segment that the
    // row names. That segment must not be a DMA channel's set.
    EXPECT_TRUE(Inside(table.port, kSegments[table.segment]));
    EXPECT_TRUE(Inside(table.port + 4, kSegments[table.segment]));
    EXPECT_EQ(kSegments[table.segment].section, table.section);
    EXPECT_EQ(kSegments[table.segment].dma, 0u) << "table " << t;
    EXPECT_GE(table.copies, 1u);
    EXPECT_LE(table.copies, 4u);
    EXPECT_EQ(table.totalWords, table.wordsPerCopy * table.copies);
    // An upper limit and not an equality, since some tables dump fewer bytes than their words take
    // up.
    EXPECT_LE(table.dumpBytes, 4 * table.totalWords);
    EXPECT_LE(table.wordsPerCopy, 0x10000u);  // the control word's index has 16 bits
    EXPECT_TRUE(kTableEntryBits[t] == 8 || kTableEntryBits[t] == 16 || kTableEntryBits[t] == 32);
  }
  EXPECT_EQ(kMemTables[0].port, 0x20084u);
  EXPECT_EQ(kMemTables[143].port, 0x90624u);
  // The ports that the engine operations write their tables through.
  EXPECT_EQ(TableControl(table::kVision1Pdp).offset, 0x7C048u);
  EXPECT_EQ(TableControl(table::kKeyPointGlobalLut).offset, 0x8002Cu);
  EXPECT_EQ(TableData(table::kNccTableA).offset, 0x905B0u);
  EXPECT_EQ(TableData(table::kNccTableB).offset, 0x905F0u);
  EXPECT_EQ(kMemTables[table::kNccTableA].section, section::kNcc);
  // The ports that the front end's direct drivers write.
  EXPECT_EQ(TableControl(table::kFeStats0LocalCurve).offset, 0x2665Cu);
  EXPECT_EQ(TableControl(table::kAfeProc0Pdp).offset, 0x28060u);
  EXPECT_EQ(TableControl(table::kAfeProc0Fpx).offset, 0x281CCu);
  EXPECT_EQ(TableControl(table::kAfeProc1Afe).offset, 0x383FCu);
  EXPECT_EQ(TableControl(table::kVision0RadialGain).offset, 0x78230u);
  EXPECT_EQ(TableControl(table::kVision1GlobalLut).offset, 0x7C240u);
  // The instances of one block are alike, their tables 17 or 15 apart.
  for (uint32_t t = 0; t < 17; ++t) {
    EXPECT_EQ(kMemTables[t + 17].port, kMemTables[t].port + 0x10000);
    EXPECT_EQ(kMemTables[t + 17].wordsPerCopy, kMemTables[t].wordsPerCopy);
  }
  for (uint32_t t = 34; t < 49; ++t) {
    EXPECT_EQ(kMemTables[t + 15].port, kMemTables[t].port + 0x4000);
    EXPECT_EQ(kMemTables[t + 15].wordsPerCopy, kMemTables[t].wordsPerCopy);
  }
}

TEST(IspMap, CopiesLieOneAfterTheOtherBehindTheirHeaders) {
  // Table 65 has four copies of 33 words: the data of copy k starts 16 + (k - 1) x 148 bytes in.
  EXPECT_EQ(TableCopyOffset(65, 1), 16u);
  EXPECT_EQ(TableCopyOffset(65, 2), 164u);
  EXPECT_EQ(TableCopyOffset(65, 4), 460u);
  EXPECT_EQ(TableBufferBytes(65), 4 * 16 + 4 * 132u);
  for (uint32_t t = 0; t < kTableCount; ++t) {
    const sIspMemTable& table = kMemTables[t];
    // Stops one short of the last copy because the check looks at copy + 1. A table with a single
    // copy skips the loop, and the check after it ties the last copy to the end of the buffer.
    for (uint32_t copy = 1; copy < table.copies; ++copy) {
      // Each copy's data ends where the next copy's header begins.
      EXPECT_EQ(TableCopyOffset(t, copy) + 4 * table.wordsPerCopy + kTableCopyHeaderBytes,
                TableCopyOffset(t, copy + 1));
    }
    EXPECT_EQ(TableCopyOffset(t, table.copies) + 4 * table.wordsPerCopy, TableBufferBytes(t));
  }
}

TEST(IspMap, TheWriteExcludedTablesAreTheOnesThatTheHardwareFills) {
  std::set<uint32_t> excluded;
  for (uint32_t t = 0; t < kTableCount; ++t) {
    if (kMemTables[t].writeExcluded != 0) {
      excluded.insert(t);
    }
  }
  const std::set<uint32_t> kGiven = {2,  6,  9,  10, 16,  19,  23,  26,
                                     27, 33, 90, 91, 113, 117, 118, 130};
  // Whole sets are compared, so a table that gains the flag fails just as one that loses it does.
  EXPECT_EQ(excluded, kGiven);
  // The histograms and statistics that the drivers read back and never write.
  const uint32_t kReadOnly[] = {table::kFeStats0ColourHistogram,
                                table::kFeStats1ColourHistogram,
                                table::kFeStats0ComponentHistogram,
                                table::kFeStats1ComponentHistogram,
                                table::kCtfStatistics,
                                table::kColourHistogram0,
                                table::kColourHistogram1,
                                table::kBrightnessHistogram};
  // Ties the named constants to the flags: if tables are renumbered and a name is left pointing at
  // another table, this is likely to show it.
  for (uint32_t t : kReadOnly) {
    EXPECT_TRUE(excluded.contains(t)) << "table " << t;
  }
}

TEST(IspMap, ResultGroupsHoldWhatTheHardwareWritesAndTheFirmwareReadsBack) {
  // Searches the entries of all groups, whatever their section, and treats both start and last as
  // registers that belong to the entry.
  auto covered = [](uint32_t offset) {
    for (const sIspResultGroup& group : kResultGroups) {
      for (uint32_t e = 0; e < group.entryCount; ++e) {
        if (group.entries[e].start <= offset && offset <= group.entries[e].last) {
          return true;
        }
      }
    }
    return false;
  };
  // The compressed sizes, AE/AWB and AF results, defect, clip and noise counts that the
  // statistics processing reads from a finished job's registers.
  const uint32_t kReadBacks[] = {
      0x94E7C, 0x94ED8, 0x95154, 0x951B0, 0x94FF4, 0x95070, 0x24A00, 0x24BFC, 0x24D80, 0x24E7C,
      0x25000, 0x250FC, 0x25200, 0x25400, 0x25BFC, 0x25C00, 0x25E00, 0x262FC, 0x26400, 0x265FC,
      0x34A00, 0x365FC, 0x2019C, 0x3019C, 0x3C474, 0x3C480, 0x40474, 0x480D0, 0x480E4, 0x94,
      // and what the engine operations read back
      0x2C0F4, 0x2C138, 0x38584, 0x385C8, 0x7C420, 0x7C434, 0x800A0, 0x80100, 0x80104, 0x80118};
  for (uint32_t offset : kReadBacks) {
    EXPECT_TRUE(covered(offset)) << std::hex << offset;
  }
  for (uint32_t s = 0; s < kSectionCount; ++s) {
    // One result group is the usual number, and the branches name the exceptions. Adding a group
    // to a section or removing one means changing these lists too.
    uint32_t want = 1;
    if (s == 16 || s == 17 || s == 26 || s == 28 || s == 38 || s == 40 || s == 57) {
      want = 0;
    } else if (s == 20 || s == 21) {
      want = 5;
    } else if (s == 0 || s == 18 || s == 19 || s == 24 || s == 25) {
      want = 2;
    }
    EXPECT_EQ(kSectionResults[s].count, want) << "section " << s;
  }
  for (uint32_t g = 0; g < kResultGroupCount; ++g) {
    const sIspResultGroup& group = kResultGroups[g];
    EXPECT_GE(group.entryCount, 1u);
    EXPECT_LE(group.entryCount, kMaxResultEntries);
    for (uint32_t e = 0; e < group.entryCount; ++e) {
      const sIspResultEntry& entry = group.entries[e];
      EXPECT_TRUE(Declared(entry.start, entry.bytes, group.section))
          << "group " << g << " at " << std::hex << entry.start;
      // Here firstByte and lastByte are both inclusive byte positions, unlike the register field
      // last, so the length needs + 1 and not + 4.
      EXPECT_EQ(entry.lastByte + 1 - entry.firstByte, entry.bytes);
    }
  }
  // The statistics buffer's windows agree with the result registers: four words for each AE/AWB
  // window in each of six groups, and the AF sums of sixteen windows, low and high words.
  const sIspResultGroup& aeAwb = kResultGroups[kSectionResults[20].groups[0]];
  // Four words are 16 bytes a window, and six groups of windows give the factor 6. The registers
  // are split over the first two entries, so their sizes are added before the comparison.
  EXPECT_EQ(aeAwb.entries[0].bytes + aeAwb.entries[1].bytes, 6 * kFEStatsAeAwbWindows * 16);
  const sIspResultGroup& sums = kResultGroups[kSectionResults[20].groups[1]];
  EXPECT_EQ(sums.entries[0].bytes, kFEStatsAfWindows * 16);
  EXPECT_EQ(sums.entries[1].bytes, kFEStatsAfWindows * 16);
  // A section's packed area holds its ranges back to back.
  const sIspResultGroup& afSums = kResultGroups[kSectionResults[20].groups[1]];
  EXPECT_EQ(afSums.entries[0].firstByte, 0x300u);
}

TEST(IspMap, EachSectionStaysWithinTheEnginesBounds) {
  for (uint32_t s = 0; s < kSectionCount; ++s) {
    EXPECT_LE(kSectionLayouts[s].segmentCount, kMaxSegmentsPerSection) << "section " << s;
    EXPECT_LE(kSectionLayouts[s].tableCount, kMaxTablesPerSection) << "section " << s;
    auto runs = Runs(s);
    EXPECT_LE(runs.size(), kMaxRunsPerSection) << "section " << s;
    // Bounded separately from the runs, because an exclusion in the middle of a run turns one
    // piece into two and can push a section over a limit that its runs respect.
    EXPECT_LE(CopyPieces(s).size(), kMaxRunsPerSection) << "section " << s;
    // A run covers no address that no segment declares.
    for (const auto& run : runs) {
      for (size_t k = 1; k < run.size(); ++k) {
        // Runs joins segments by number alone. If two neighbours in number had a gap between their
        // addresses, a copy of the run would touch registers that no segment declares.
        EXPECT_EQ(kSegments[run[k - 1]].last + 4, kSegments[run[k]].start)
            << "section " << s << " segment " << run[k];
      }
    }
  }
  for (uint32_t p = 0; p < kPartCount; ++p) {
    EXPECT_LE(kParts[p].rangeCount, kMaxPartRanges) << "part " << p;
  }
  for (const Span& piece : CopyPieces(18)) {
    EXPECT_TRUE(piece.end <= 0x2001C || piece.start > 0x2002C);
  }
  // Section 26 has one segment, 0x4000 to 0x403C, and the exclusions cover all of it. An empty
  // copy list is therefore a valid result that users of the list must accept.
  EXPECT_TRUE(CopyPieces(26).empty());
  for (const sIspRange& excluded : kExcludedRanges) {
    // The section is taken from the first register, and Declared then requires the rest of the
    // range to stay in it. If the start lies in no segment, Declared returns false and the check
    // fails.
    uint32_t section = SectionOfOffset(excluded.start);
    EXPECT_TRUE(Declared(excluded.start, excluded.bytes, section)) << std::hex << excluded.start;
  }
}

TEST(IspMap, PipeSelectEntriesRouteTheBackEndScalers) {
  EXPECT_EQ(kPipeSelectRegisters[kSectionPipes[36].first], 0x8F4u);
  EXPECT_EQ(kPipeSelectRegisters[kSectionPipes[37].first], 0x8F0u);
  EXPECT_EQ(kSectionPipes[34].second, 21);
  // The first field is an index into kPipeSelectRegisters, and -1 marks a section that has none
  // there. It has to be tested before it is used as an index.
  EXPECT_EQ(kSectionPipes[9].first, -1);
  for (uint32_t offset : kPipeSelectRegisters) {
    EXPECT_NE(SectionOfOffset(offset), kNone) << std::hex << offset;
  }
}

TEST(IspMap, NoTwoBlocksClaimOneRegisterUnlessTheMapSaysWhy) {
  // Returns an empty name both for a block without a parent and for a name that is not in the map.
  // Either one ends the climb in the next helper.
  auto parentOf = [](std::string_view name) -> std::string_view {
    for (const sIspBlock& block : kBlocks) {
      if (name == block.name) {
        return block.parent;
      }
    }
    return "";
  };
  auto within = [&](std::string_view inner, std::string_view outer) {
    // Climbs from parent to parent, so a block counts as within its grandparent too. The parents
    // must not form a ring, or the climb would have no end.
    for (std::string_view at = parentOf(inner); !at.empty(); at = parentOf(at)) {
      if (at == outer) {
        return true;
      }
    }
    return false;
  };
  // The two names may be given in either order. A row with an empty reason does not count as a
  // declaration, so each permitted overlap has to be explained.
  auto declaredOverlap = [](std::string_view a, std::string_view b) {
    for (const sIspOverlap& overlap : kOverlaps) {
      if ((a == overlap.first && b == overlap.second) ||
          (a == overlap.second && b == overlap.first)) {
        return std::string_view(overlap.why).size() > 0;
      }
    }
    return false;
  };
  for (const sIspBlock& block : kBlocks) {
    EXPECT_TRUE(Declared(block.start, block.bytes, block.section)) << block.name;
    std::string_view parent = block.parent;
    if (!parent.empty()) {
      // A parent is given by name, so a misspelt one would simply match nothing; the flag turns
      // that into a failure. When the parent is found, the child's range has to lie wholly within
      // it.
      bool found = false;
      for (const sIspBlock& outer : kBlocks) {
        if (parent == outer.name) {
          found = true;
          EXPECT_GE(block.start, outer.start) << block.name;
          EXPECT_LE(block.start + block.bytes, outer.start + outer.bytes) << block.name;
        }
      }
      EXPECT_TRUE(found) << block.name;
    }
  }
  uint32_t shared = 0;
  for (const sIspBlock& a : kBlocks) {
    for (const sIspBlock& b : kBlocks) {
      // Comparing addresses within the one array visits each pair once and skips a block paired
      // with itself. The ends are exclusive, so blocks that merely touch do not overlap.
      if (&a >= &b || a.start + a.bytes <= b.start || b.start + b.bytes <= a.start) {
        continue;
      }
      if (within(a.name, b.name) || within(b.name, a.name)) {
        continue;
      }
      EXPECT_TRUE(declaredOverlap(a.name, b.name)) << a.name << " and " << b.name;
      ++shared;
    }
  }
  // Works in the other direction: every overlap found was looked for in the list, and equal counts
  // also expose a row whose two blocks no longer overlap.
  EXPECT_EQ(shared, std::size(kOverlaps));
}

TEST(IspMap, TheBlockDriversBlocksLieInSectionsThatEachFrameCopies) {
  // The sections that a frame's request copies from the channel's shadow.
  const std::set<uint32_t> kCopied = {18, 19, 20, 21, 24, 25, 26, 27, 29, 30, 31, 32,
                                      33, 34, 35, 36, 37, 39, 43, 44, 46, 52, 53};
  const uint32_t kDriverBlocks[] = {
      block::kFeStats0,    block::kFeStats1,   block::kFeStats0Back, block::kFeStats1Back,
      block::kRawScale0,   block::kRawScale1,  block::kCriticalPath, block::kRawProc,
      block::kDemosaic,    block::kRawBack,    block::kNoise,        block::kMultiScale0,
      block::kMultiScale1, block::kFusion0,    block::kFusion1,      block::kBes0,
      block::kColour0,     block::kColour1,    block::kBes1,         block::kAuxPyramid,
      block::kVision0,     block::kKeyPoints,  block::kHueMap,       block::kBesRecords,
      block::kRawProcLsc,  block::kRawProcWbg, block::kColour0Goc1,  block::kColour0Goc2};
  // The set above is written out by hand, so a block that moves into a section missing from it,
  // such as 45, fails here until someone decides whether frames should copy that section.
  for (uint32_t start : kDriverBlocks) {
    EXPECT_TRUE(kCopied.contains(SectionOfOffset(start))) << std::hex << start;
  }
}

TEST(IspMap, TheBankDescriptionAgreesWithTheFirmwaresTables) {
  ASSERT_EQ(std::size(bank::kRegisters), kSegmentCount);
  for (uint32_t n = 0; n < kSegmentCount; ++n) {
    const bank::Registers& registers = bank::kRegisters[n];
    const sIspSegment& segment = kSegments[n];
    EXPECT_EQ(registers.start, segment.start);
    EXPECT_EQ(registers.bytes, segment.bytes);
    EXPECT_EQ(registers.section, segment.section);
    // The two sides store different things: the bank row holds the channel's id, or a negative
    // number for none, while the segment holds a flag. The sign is compared with the flag, and
    // then the id must lead back to this same segment through kDmaSegments.
    EXPECT_EQ(registers.dma >= 0, segment.dma != 0);
    EXPECT_EQ(registers.input, segment.input != 0);
    if (registers.dma >= 0) {
      EXPECT_EQ(kDmaSegments[registers.dma], n);
    }
  }
  ASSERT_EQ(std::size(bank::kTablePorts), kTableCount);
  // Each row names its table by number, so the order of the rows does not matter here.
  for (const bank::TablePort& port : bank::kTablePorts) {
    const sIspMemTable& table = kMemTables[port.table];
    EXPECT_EQ(port.port, table.port);
    EXPECT_EQ(port.section, table.section);
    EXPECT_EQ(port.words, table.wordsPerCopy);
    EXPECT_EQ(port.copies, table.copies);
    EXPECT_EQ(port.bits, kTableEntryBits[port.table]);
    EXPECT_EQ(port.writeExcluded, table.writeExcluded != 0);
  }
  // The bank keeps one flat list of results, in the order of the groups and of the entries within
  // them. The index therefore runs on across groups and is not reset. It is asserted before each
  // use, and the comparison after the loops catches extra rows at the end of the bank's list.
  size_t results = 0;
  for (const sIspResultGroup& group : kResultGroups) {
    for (uint32_t e = 0; e < group.entryCount; ++e, ++results) {
      ASSERT_LT(results, bank::kResults.size());
      EXPECT_EQ(bank::kResults[results].section, group.section);
      EXPECT_EQ(bank::kResults[results].start, group.entries[e].start);
      EXPECT_EQ(bank::kResults[results].bytes, group.entries[e].bytes);
    }
  }
  EXPECT_EQ(results, bank::kResults.size());
  ASSERT_EQ(std::size(bank::kExcluded), kExcludedRangeCount);
  for (uint32_t n = 0; n < kExcludedRangeCount; ++n) {
    EXPECT_EQ(bank::kExcluded[n].start, kExcludedRanges[n].start);
    EXPECT_EQ(bank::kExcluded[n].bytes, kExcludedRanges[n].bytes);
  }
  EXPECT_TRUE(std::equal(std::begin(bank::kPipeSelects), std::end(bank::kPipeSelects),
                         kPipeSelectRegisters.begin(), kPipeSelectRegisters.end()));
  EXPECT_TRUE(std::equal(std::begin(bank::kGatedSections), std::end(bank::kGatedSections),
                         kGatedSections.begin(), kGatedSections.end()));
  ASSERT_EQ(std::size(bank::kShared), std::size(kOverlaps));
  EXPECT_EQ(bank::kShared[0].start, 0x8000u);
  EXPECT_EQ(bank::kShared[0].bytes, 4u);
  ASSERT_EQ(std::size(bank::kDirectWindows), 4u);
  EXPECT_EQ(bank::kDirectWindows[0].address, direct::kWarpMemory);
  EXPECT_EQ(direct::kWarpMemory, 0x2'2BA8'0000u);
  EXPECT_EQ(direct::kWarpControl, 0x2'2BA9'0008u);
  EXPECT_EQ(direct::kSensorMemory, 0x2'2BAA'0000u);
  EXPECT_EQ(direct::kSensorControl, 0x2'2BAB'0008u);
  // The memories hold what the loads clear: 1,023 and 4,095 words.
  EXPECT_GE(direct::kWarpMemoryBytes, 1023 * 4u);
  EXPECT_GE(direct::kSensorMemoryBytes, 4095 * 4u);
  // Starts at 1 to compare each window with the one before it, which requires the windows to be
  // sorted by address and not to overlap.
  for (size_t k = 1; k < std::size(bank::kDirectWindows); ++k) {
    EXPECT_LE(bank::kDirectWindows[k - 1].address + bank::kDirectWindows[k - 1].bytes,
              bank::kDirectWindows[k].address);
  }
  EXPECT_EQ(bank::kBankAddresses[0], kBank0);
  EXPECT_EQ(bank::kBankAddresses[1], kBank1);
  EXPECT_EQ(bank::kModelledBytes, kRegisterSpaceBytes);
}

TEST(IspMap, TheEngineModelsRoutingAgreesWithTheFirmwaresTables) {
  std::array<std::vector<uint32_t>, kSectionCount + 1> lists;
  for (const bank::SectionDmaRun& run : bank::kSectionDma) {
    // A run includes both its ends, so one from 23 to 27 stands for five ids. Runs of the same
    // section are appended in the order they appear, and the comparison below depends on that
    // order as well as on the ids.
    for (uint32_t id = run.first; id <= run.last; ++id) {
      lists[run.section].push_back(id);
    }
  }
  for (uint32_t section = 0; section <= kSectionCount; ++section) {
    const sIspSectionDmaList& list = kSectionDmaLists[section];
    EXPECT_TRUE(
        std::equal(lists[section].begin(), lists[section].end(), list.ids, list.ids + list.count))
        << "section " << section;
  }
  ASSERT_EQ(std::size(bank::kSourceSections), kSourceCount);
  for (uint32_t source = 0; source < kSourceCount; ++source) {
    for (uint32_t k = 0; k < 2; ++k) {
      // The cast brings the bank's value to the firmware table's type. Where that table holds
      // kNone for an empty slot, the bank's own marker has to convert to the same number.
      EXPECT_EQ(static_cast<uint32_t>(bank::kSourceSections[source][k]),
                kSourceSections[source][k]);
    }
  }
  for (const bank::DestinationSections& row : bank::kDestinations) {
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(static_cast<uint32_t>(row.sections[k]), kDestinationSections[row.destination][k]);
    }
  }
  ASSERT_EQ(std::size(bank::kLengthShifts), std::size(kLengthShifts));
  for (size_t n = 0; n < std::size(kLengthShifts); ++n) {
    // Rows are matched by position, so both tables must list the channels in the same order.
    EXPECT_EQ(bank::kLengthShifts[n].dma, kLengthShifts[n].dma);
    EXPECT_EQ(bank::kLengthShifts[n].shift, kLengthShifts[n].shift);
  }
  EXPECT_TRUE(std::equal(std::begin(bank::kCompressing), std::end(bank::kCompressing),
                         std::begin(kCompressionDmas), std::end(kCompressionDmas)));
  EXPECT_TRUE(std::equal(std::begin(bank::kHalfLength), std::end(bank::kHalfLength),
                         std::begin(kHalfLengthDmas), std::end(kHalfLengthDmas)));
}

}  // namespace
}  // namespace irisk::regmap

#include "vexo/codec/hevc/entry_points.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::hevc_entry {
namespace {

TEST(HevcEntryPoints, OffsetLengthsOfBothSliceModes) {
  struct Case {
    std::vector<uint32_t> entries;
    uint32_t byMap, bySize;
  };
  // 2^k + 1 as the largest: k by the map, k + 1 for fixed-size slices.
  for (const Case& c : {Case{{}, 0, 0}, Case{{1}, 0, 1}, Case{{2}, 0, 2}, Case{{17, 3}, 4, 5},
                        Case{{16, 3}, 3, 5}, Case{{4, 1025}, 10, 11}}) {
    EXPECT_EQ(OffsetLenMinus1ByMap(c.entries), c.byMap) << c.entries.size();
    EXPECT_EQ(OffsetLenMinus1BySize(c.entries), c.bySize) << c.entries.size();
  }
}

TEST(HevcEntryPoints, FixedSizeSlicesTakeRowSizesInOrderAndEachRowAfterTheFirstHasAnEntry) {
  // Rows four units wide, one size a row. Slices of six units: 0-5, 6-11, then the last.
  const std::vector<uint32_t> sizes = {100, 110, 120, 130};
  uint32_t next = 0;
  uint32_t entries[8];
  struct Slice {
    uint32_t first, ctus;
    std::vector<uint32_t> entries;
    uint32_t next;
  };
  // A slice that ends inside a row still has an entry for each row it began; one that ends a
  // row gives that row's size to no entry.
  for (const Slice& s : {Slice{0, 6, {100}, 1}, Slice{6, 6, {110}, 3}, Slice{12, 3, {}, 3}}) {
    const uint32_t count = SliceEntryPoints(s.first, s.ctus, 4, sizes, &next, entries);
    EXPECT_EQ(std::vector<uint32_t>(entries, entries + count), s.entries) << s.first;
    EXPECT_EQ(next, s.next) << s.first;
  }

  // Three whole rows; the room for entries bounds what is written.
  next = 0;
  EXPECT_EQ(SliceEntryPoints(0, 12, 4, sizes, &next, entries), 2u);
  EXPECT_EQ(entries[0], 100u);
  EXPECT_EQ(entries[1], 110u);
  next = 0;
  EXPECT_EQ(SliceEntryPoints(0, 12, 4, sizes, &next, std::span<uint32_t>(entries, 1)), 1u);
  EXPECT_EQ(next, 3u);
}

}  // namespace
}  // namespace vexo::hevc_entry

/*
 * Checks the allocator over real Ram: which address each request gets, that freed room joins up
 * and reads zero, and that bad requests fail. The expected addresses follow from lowest-first
 * placement and the default alignment of 64. One test also asks the host which pages are resident,
 * so there the order of its steps matters.
 */
#include "sim/core/ram.h"

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <span>
#include <vector>

#include "base/bits.h"
#include "sim/core/error.h"
#include "sim/core/random.h"

namespace sim {
namespace {

// The allocator is built from the RAM, so the RAM has to be declared first. Each test gets a fresh
// 64 MiB of it.
struct HostAllocator : testing::Test {
  Ram memory{0x1000'0000, 0x400'0000};
  Allocator allocator{memory};
};

TEST_F(HostAllocator, ReusesTheLowestFreedRoomAndJoinsNeighboursAgain) {
  const uint64_t first = allocator.Allocate(0x100);
  const uint64_t second = allocator.Allocate(0x100);
  const uint64_t third = allocator.Allocate(0x100);
  EXPECT_EQ(second, first + 0x100);
  EXPECT_EQ(third, second + 0x100);
  allocator.Free(second);
  allocator.Free(first);
  // Both freed blocks make one room that a block of their joint size fits.
  EXPECT_EQ(allocator.Allocate(0x200), first);
  // The joined room is full again, so the next gap starts after the third block.
  EXPECT_EQ(allocator.Allocate(0x40), third + 0x100);
  allocator.Free(third);
  // The third block starts 0x200 above the base, which already suits an alignment of 0x80, so
  // nothing is skipped.
  EXPECT_EQ(allocator.Allocate(0x80, 0x80), third);
}

TEST_F(HostAllocator, ClearsWhatWasFreedBeforeHandingItOutAgain) {
  const uint64_t block = allocator.Allocate(64);
  memory.Fill(block, 64, 0x5a);
  allocator.Free(block);
  // Only the same address makes the next check look at bytes that were overwritten.
  EXPECT_EQ(allocator.Allocate(64), block);
  EXPECT_EQ(memory.Load<uint64_t>(block + 56), 0u);
}

TEST_F(HostAllocator, AFreedLargeBlockReadsZeroEverywhereAndHoldsNoWholePage) {
  // It starts and ends inside a page, so that its ends are written over and the rest given back.
  constexpr uint64_t kBytes = 1 << 20;
  // These 100 bytes push the next block to 128 bytes above the base, the next multiple of 64, and
  // so off a page boundary.
  allocator.Allocate(100);
  const uint64_t block = allocator.Allocate(kBytes);
  memory.Fill(block, kBytes, 0x5a);
  allocator.Free(block);
  // Before anything reads them, which maps them again.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Offsets from the base round like host addresses, since mmap returns a page boundary.
  const uint64_t first = base::AlignUp(block - memory.base(), page);
  const uint64_t last = base::AlignDown(block + kBytes - memory.base(), page);
  std::vector<unsigned char> resident((last - first) / page);
  ASSERT_EQ(mincore(memory.data() + first, last - first, resident.data()), 0);
  // The low bit of each entry tells whether that page is resident.
  EXPECT_EQ(std::ranges::count_if(resident, [](unsigned char entry) { return (entry & 1) != 0; }),
            0);
  const std::span<const uint8_t> bytes = memory.Bytes(block, kBytes);
  EXPECT_EQ(static_cast<uint64_t>(std::ranges::count(bytes, 0)), kBytes);
}

TEST_F(HostAllocator, GivesEverythingBackAfterBlocksComeAndGoAtRandom) {
  Random random(4);
  std::deque<uint64_t> live;
  for (int i = 0; i < 200'000; ++i) {
    // Sizes run from 1 to 3000 and alignments from 1 to 4096, so rounding leaves gaps of many
    // sizes.
    live.push_back(allocator.Allocate(1 + random.Below(3000), uint64_t{1} << random.Below(13)));
    if (live.size() > 300) {
      const size_t victim = random.Below(live.size());
      allocator.Free(live[victim]);
      live.erase(live.begin() + static_cast<ptrdiff_t>(victim));
    }
    // Gaps that never touch need a block between them, so 300 blocks can part at most 301 gaps.
    // Neighbours left unjoined would break this.
    ASSERT_LE(allocator.gaps().size(), allocator.blocks_in_use() + 1);
  }
  for (const uint64_t block : live) {
    allocator.Free(block);
  }
  EXPECT_EQ(allocator.blocks_in_use(), 0u);
  ASSERT_EQ(allocator.gaps().size(), 1u);
  EXPECT_EQ(allocator.gaps().begin()->first, memory.base());
  EXPECT_EQ(allocator.gaps().begin()->second, memory.base() + memory.size());
}

TEST_F(HostAllocator, HandsOutManyBlocksWithoutWalkingThoseInUse) {
  // A search that walked every block in use would take some five billion steps here.
  for (int i = 0; i < 100'000; ++i) {
    allocator.Allocate(64);
  }
  EXPECT_EQ(allocator.blocks_in_use(), 100'000u);
  // Blocks of 64 bytes at alignment 64 lie end to end, so the search finds its room in the first
  // gap.
  EXPECT_EQ(allocator.gaps().size(), 1u);
}

TEST_F(HostAllocator, RefusesWhatDoesNotFitAndWhatWasNeverHandedOut) {
  // Leaves 64 bytes free, too few for the 128 asked for next.
  allocator.Allocate(memory.size() - 64);
  EXPECT_THAT([&] { allocator.Allocate(128); },
              testing::ThrowsMessage<Error>(testing::HasSubstr("no room for 128 more bytes")));
  // This address lies inside the block, but a block can be freed only by its start.
  EXPECT_THAT([&] { allocator.Free(memory.base() + 8); },
              testing::ThrowsMessage<Error>(testing::HasSubstr("is not an allocated block")));
}

TEST_F(HostAllocator, MarksEachBlockWithWhatTookIt) {
  allocator.set_mark(7);
  const uint64_t block = allocator.Allocate(64);
  allocator.set_mark(0);
  EXPECT_EQ(allocator.MarkOf(block), 7u);
  EXPECT_EQ(allocator.MarkOf(allocator.Allocate(64)), 0u);
}

}  // namespace
}  // namespace sim

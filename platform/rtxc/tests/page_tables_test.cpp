/*
 * Builds the tables from one list of regions, checks single descriptors, then changes single pages
 * and checks what is published. The MMUPublish and MMUActivate at the end take the processor's
 * place: they note the number of descriptors per call and the address of the top table.
 * Descriptor() starts from that address, so MMUInit() has to run first.
 */
#include "platform/rtxc/page_tables.h"

#include <gtest/gtest.h>

namespace vrm {
namespace {

const uint64_t* gTopTable;
std::vector<size_t> gPublished;  // descriptors per call

/// Walks the tables as the hardware would.
uint64_t Descriptor(uint64_t va) {
  const uint64_t top = gTopTable[va >> 25];
  // Low bits 3 mark a page table; anything else is the slot's own descriptor. For 0x100004000 the
  // top index is 128 and the page index 1.
  return (top & 3) != 3 ? top : reinterpret_cast<uint64_t*>(top & ~0x3fff)[va >> 14 & 0x7ff];
}

TEST(PageTables, UseBlocksWherePossibleAndKeepAddressesWithoutAccess) {
  using enum eMemoryType;
  constexpr uint64_t kNeverExecute = uint64_t{3} << 53;
  const sMMURegion regions[] = {
      {0, 0, 0x4000, false, true, kNoAccess},
      {0x4000, 0x4000, 0x13FC000, true, true, kCached},
      {0x4000, 0x100004000, 0x13FC000, false, true, kUncached},
      {0x1400000, 0x1400000, 0x9F000000, false, true, kUncached},
      {0x1400000, 0x101400000, 0x9F000000, false, true, kCached},
      {0x235204000, 0x235204000, 0x4000, false, true, kDevice},
      {},
  };
  MMUInit(regions, std::size(regions));
  // The top table and the page tables of slots 0 and 128, the two with mixed memory, are published
  // in one call.
  EXPECT_EQ(gPublished, std::vector<size_t>{3 * 2048});
  EXPECT_EQ(Descriptor(0), 2u);
  EXPECT_EQ(Descriptor(0x4000), 0x4603u);
  EXPECT_EQ(Descriptor(0x100000000), 0u);
  EXPECT_EQ(Descriptor(0x100004000), kNeverExecute | 0x444B);
  EXPECT_EQ(Descriptor(0x102000000), kNeverExecute | 0x2000641);
  // The region is a single page, but nothing else lies in its slot, so the block at 0x234000000
  // covers it.
  EXPECT_EQ(Descriptor(0x235204000), kNeverExecute | 0x234000455);
  EXPECT_EQ(MMUPhysicalAddress(reinterpret_cast<void*>(0x123)), 0x123u);
  EXPECT_EQ(MMUPhysicalAddress(reinterpret_cast<void*>(0x101400000)), 0x1400000u);
  EXPECT_EQ(MMUPhysicalAddress(reinterpret_cast<void*>(0x103456789)), 0x3456789u);

  const auto reconfigure = [](uint64_t va, eMemoryType type) {
    // The physical address is 0 here, yet the results keep 0x1400000: it comes from the existing
    // descriptor.
    const sMMURegion page = {0, va, 0x4000, false, true, type};
    gPublished.clear();
    MMUReconfigure(&page);
    return Descriptor(va);
  };
  EXPECT_EQ(reconfigure(0x1400000, kNoAccess), 0x1400002u);
  EXPECT_EQ(reconfigure(0x1400000, kCached), kNeverExecute | 0x1400643);
  EXPECT_EQ(gPublished, std::vector<size_t>{1});
  // Setting the attributes that the page already has must publish nothing.
  reconfigure(0x1400000, kCached);
  EXPECT_TRUE(gPublished.empty());
  EXPECT_EQ(reconfigure(0x2004000, kCached), kNeverExecute | 0x2000641) << "it stays a block";
}

}  // namespace

void MMUPublish(std::span<const uint64_t> descriptors) { gPublished.push_back(descriptors.size()); }
void MMUActivate(const uint64_t* topTable) { gTopTable = topTable; }

}  // namespace vrm

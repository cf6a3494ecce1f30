// Where vexo's kernel heap lands: a base in its own region, chosen by the start's stack guard.

#include <gtest/gtest.h>

#include "sim/host/vexo/vexo_host.h"
#include "ulmex/abi/parameter_block.h"

namespace sim {
namespace {

constexpr uint64_t kHeapRegionStart = 0x2'f100'0000;
constexpr uint64_t kHeapRegionEnd = 0x2'f200'0000;
constexpr uint64_t kPageSize = 0x4000;
constexpr uint64_t kMostSkippedPages = 64;

struct Pool {
  uint64_t start;
  uint64_t size;
};

/// The first pool that the kernel gives its heap, as the call that adds it sees it.
Pool FirstHeapPool(uint64_t guard) {
  Chip chip;
  VexoBoard board{chip};
  VexoHost host{board};
  std::vector<Pool> pools;
  board.core.Watch(board.core.firmware().AddressOf("ULXHeap::addToPool"), [&] {
    pools.push_back({board.core.cpu().X(1), board.core.cpu().X(2)});
  });
  host.loader.SetParameter(ULX_TAG_STACK_GUARD, guard);
  host.Boot();
  EXPECT_TRUE(board.core.HasLogged("Application : vexo"));
  host.CheckStacks();
  return pools.empty() ? Pool{} : pools.front();
}

TEST(VexoHeap, LandsInItsRegionAtABaseThatTheStackGuardChooses) {
  const Pool unmoved = FirstHeapPool(kMostSkippedPages * 1000);
  EXPECT_EQ(unmoved.start, kHeapRegionStart);
  EXPECT_GT(unmoved.size, 0u);
  for (const uint64_t skipped : {5u, 63u}) {
    const Pool moved = FirstHeapPool(kMostSkippedPages * 1000 + skipped);
    EXPECT_EQ(moved.start, kHeapRegionStart + skipped * kPageSize) << skipped;
    EXPECT_EQ(moved.size, unmoved.size);
    EXPECT_LE(moved.start + moved.size, kHeapRegionEnd);
  }
}

}  // namespace
}  // namespace sim

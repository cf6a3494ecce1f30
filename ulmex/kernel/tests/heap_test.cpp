#include <algorithm>
#include <map>
#include <random>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

alignas(8) uint8_t arena[0x20000];

/// The heap as a map of allocated blocks; whatever lies between them is free.
struct HeapModel {
  uint8_t* start;
  uint8_t* end;
  std::map<uint8_t*, size_t> blocks;

  std::multimap<size_t, uint8_t*> Gaps() const {
    std::multimap<size_t, uint8_t*> gaps;
    uint8_t* cursor = start;
    for (auto [block, size] : blocks) {
      gaps.emplace(block - cursor, cursor);
      cursor = block + size;
    }
    gaps.emplace(end - cursor, cursor);
    return gaps;
  }
};

TEST(Heap, AgreesWithABestFitModelUnderRandomOperations) {
  ULXHeap heap;
  ASSERT_EQ(heap.addToPool(arena, sizeof(arena)), ULX_ST_OK);
  HeapModel model{arena, arena + sizeof(arena) - 32};
  std::mt19937 random(3);
  const auto adopt = [&](void* payload) {
    const size_t size = ULXHeap::payloadSize(payload);
    memset(payload, reinterpret_cast<uintptr_t>(payload) / 8, size);
    model.blocks[static_cast<uint8_t*>(payload) - 8] = size + 8;
  };

  for (int step = 0; step < 4000; ++step) {
    const size_t size = random() % (random() % 8 ? 200 : 9000);
    if (model.blocks.empty() || random() % 5 < 2) {
      const size_t needed = std::max<size_t>((size + 15) / 8 * 8, 32);
      const auto gaps = model.Gaps();
      const auto best = gaps.lower_bound(needed);
      auto* payload = static_cast<uint8_t*>(heap.allocateBlock(size));
      ASSERT_EQ(payload != nullptr, best != gaps.end());
      if (payload != nullptr) {
        const size_t taken = best->first - needed < 32 ? best->first : needed;
        ASSERT_TRUE(std::any_of(best, gaps.upper_bound(best->first), [&](const auto& gap) {
          return gap.second + gap.first == payload - 8 + taken;  // from the end of a best fit
        }));
        adopt(payload);
      }
    } else {
      const auto [block, bytes] = *std::next(model.blocks.begin(), random() % model.blocks.size());
      const uint8_t fill = reinterpret_cast<uintptr_t>(block + 8) / 8;
      ASSERT_EQ(std::count(block + 8, block + bytes, fill), ptrdiff_t(bytes - 8));
      if (random() % 2 == 0) {
        heap.releaseBlock(block + 8);
        model.blocks.erase(block);
      } else if (auto* moved = static_cast<uint8_t*>(heap.resizeBlock(block + 8, size))) {
        const ptrdiff_t kept = std::min(size, bytes - 8);
        ASSERT_EQ(std::count(moved, moved + kept, fill), kept);
        ASSERT_GE(ULXHeap::payloadSize(moved), size);
        model.blocks.erase(block);
        adopt(moved);
      }
    }
    size_t free_bytes = 0;
    for (auto [bytes, start] : model.Gaps()) {
      free_bytes += bytes;
    }
    ASSERT_EQ(heap.freePoolBytes(), free_bytes);
  }
}

TEST(Heap, TouchingPoolsBecomeOneInAnyOrder) {
  std::array order{0, 1, 2, 3};
  do {
    ULXHeap heap;
    for (int piece : order) {
      ASSERT_EQ(heap.addToPool(arena + piece * 4100, 4100), ULX_ST_OK);
    }
    EXPECT_EQ(heap.totalPoolBytes(), 16400u);
    EXPECT_EQ(heap.allocateBlock(16400 - 32 - 8), arena + 8);
  } while (std::ranges::next_permutation(order).found);
}

TEST(Heap, RefusesBadPoolsAndSizes) {
  ULXHeap heap;
  EXPECT_EQ(heap.addToPool(arena, 4095), ULX_ST_INVALID_PARAMETER);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(heap.addToPool(arena + i * 8192, 4096), i < 8 ? ULX_ST_OK : ULX_ST_NO_MEMORY);
  }
  EXPECT_EQ(heap.addToPool(arena + 4095, 4096), ULX_ST_IN_USE);
  EXPECT_EQ(heap.allocateBlock(SIZE_MAX - 14), nullptr);
}

TEST(Heap, DamageStopsTheFirmware) {
  ULXHeap heap;
  heap.addToPool(arena, 4096);
  auto* block = static_cast<uint64_t*>(heap.allocateBlock(24));
  ULMEX_EXPECT_ABORT((heap.releaseBlock(block), heap.releaseBlock(block)), "!Heapblk:");
  block[-2] = 0;  // the footer of the free block in front
  ULMEX_EXPECT_ABORT(heap.allocateBlock(24), "!Heapblk:");
}

ULMEX_TEST(Malloc, AlignedBlocksComeBackWhole) {
  const size_t free_before = ULX_heap_free();
  EXPECT_EQ(ulx_aligned_alloc(3, 16), nullptr);
  EXPECT_EQ(ulx_aligned_alloc(64, SIZE_MAX - 70), nullptr);
  EXPECT_EQ(ulx_calloc(SIZE_MAX / 2, 3), nullptr);
  for (size_t alignment : {1, 16, 64, 4096}) {
    auto* block = static_cast<char*>(ulx_aligned_alloc(alignment, 10));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    strcpy(block, "contents");
    block = static_cast<char*>(alignment == 64 ? ulx_realloc(block, 5000) : block);
    EXPECT_STREQ(block, "contents");
    ulx_free(block);
  }
  EXPECT_EQ(ULX_heap_free(), free_before);
}

ULMEX_TEST(Hashmap, KeepsCollidingKeysApartUntilSealed) {
  ulx_hashmap map;
  ASSERT_EQ(ulx_hashmap_init(&map, nullptr), ULX_ST_OK);
  for (uint64_t key : {3, 22, 41, 22}) {
    ulx_hashmap_insert(&map, key, arena + key);
  }
  ulx_hashmap_insert(&map, 3, arena);
  map.sealed = true;
  EXPECT_EQ(ulx_hashmap_insert(&map, 60, arena), ULX_ST_NOT_SUPPORTED);
  void* value;
  EXPECT_EQ(ulx_hashmap_lookup(&map, 60, &value), ULX_ST_NOT_FOUND);
  for (auto [key, offset] : {std::pair{3, 0}, {22, 22}, {41, 41}}) {
    ASSERT_EQ(ulx_hashmap_lookup(&map, key, &value), ULX_ST_OK);
    EXPECT_EQ(value, arena + offset);
  }
}

}  // namespace
}  // namespace ulmex::testing

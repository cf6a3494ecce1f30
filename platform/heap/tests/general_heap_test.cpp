#include "platform/heap/general_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

namespace vrm {
namespace {

class GeneralHeap : public testing::Test {
 protected:
  static constexpr size_t kUnit = 64;
  static constexpr size_t kRegion = 64 * 1024;

  GeneralHeap() { general_heap_format(&heap_, nullptr, kUnit, memory_, kRegion); }

  alignas(kUnit) uint8_t memory_[2 * kRegion] = {};
  sHeap heap_;
};

TEST_F(GeneralHeap, SplitsOnlyWhenTheRestCanHoldSomething) {
  void* small = general_malloc(&heap_, 1);
  EXPECT_EQ(small, memory_ + kUnit);
  EXPECT_EQ(heap_.freeBytes, kRegion - 3 * kUnit);
  EXPECT_EQ(heap_.blockCount, 2u);

  EXPECT_EQ(general_malloc(&heap_, heap_.freeBytes + 1), nullptr);
  EXPECT_EQ(general_malloc(&heap_, SIZE_MAX), nullptr);
  EXPECT_NE(general_malloc(&heap_, heap_.freeBytes - kUnit), nullptr);
  EXPECT_EQ(heap_.freeBytes, 0u);
  EXPECT_EQ(heap_.blockCount, 2u);
}

TEST_F(GeneralHeap, IgnoresWhatIsNotAnAllocatedBlock) {
  auto* kept = static_cast<uint8_t*>(general_malloc(&heap_, 256));
  void* freed = general_malloc(&heap_, 256);
  general_free(&heap_, freed);
  const size_t before = heap_.freeBytes;
  for (void* bad : std::initializer_list<void*>{nullptr, freed, kept + 1, kept + 2 * kUnit}) {
    general_free(&heap_, bad);
  }
  EXPECT_EQ(heap_.freeBytes, before);
  EXPECT_EQ(heap_.allocationCount, 1u);
}

TEST_F(GeneralHeap, RandomUseCorruptsNothingAndLeavesOneBlockPerRegion) {
  general_heap_append(&heap_, memory_ + kRegion, kRegion);
  std::mt19937 random(1);
  std::vector<std::span<uint8_t>> live;
  const auto release = [&](size_t index) {
    const std::span<uint8_t> block = live[index];
    ASSERT_EQ(std::ranges::count(block, static_cast<uint8_t>(block.size())), block.size());
    general_free(&heap_, block.data());
    live.erase(live.begin() + index);
  };
  for (int step = 0; step < 20000; ++step) {
    const size_t size = random() % 3000;
    if (auto* block = static_cast<uint8_t*>(general_malloc(&heap_, size))) {
      std::ranges::fill(live.emplace_back(block, size), static_cast<uint8_t>(size));
    } else {
      release(random() % live.size());
      release(random() % live.size());
    }
    ASSERT_EQ(heap_.freeBytes + heap_.allocatedBytes + heap_.blockCount * kUnit, 2 * kRegion);
  }
  while (!live.empty()) {
    release(0);
  }
  EXPECT_EQ(heap_.blockCount, 2u);
  EXPECT_GT(heap_.peakAllocatedBytes, kRegion);
}

}  // namespace
}  // namespace vrm

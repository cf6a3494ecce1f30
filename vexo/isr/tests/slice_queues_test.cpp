// How the slice reports of the two entropy engines come together for the transcode-done step.

#include "vexo/isr/slice_queues.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vexo {
namespace {

using Words = std::vector<uint32_t>;

std::unique_ptr<sSliceQueues> Queues(const Words& first, const Words& second) {
  auto queues = std::make_unique<sSliceQueues>();
  const Words* lists[] = {&first, &second};
  for (int engine = 0; engine < 2; ++engine) {
    queues->slicePosCnt[engine] = queues->sizeCnt[engine] = lists[engine]->size();
    std::ranges::copy(*lists[engine], queues->slicePos[engine]);
    std::ranges::copy(*lists[engine], queues->sizeQueue[engine]);
  }
  return queues;
}

TEST(SliceQueues, PositionsOfBothEnginesComeOutInOrder) {
  struct Case {
    Words first, second, merged;
  };
  const Case cases[] = {
      {{0, 0x400, 0x900}, {0x200, 0x700}, {0, 0x200, 0x400, 0x700, 0x900}},
      {{0x100}, {0x200, 0x300}, {0x100, 0x200, 0x300}},
      {{0x100, 0x300}, {}, {0x100, 0x300}},
  };
  for (const Case& test : cases) {
    Words out(test.merged.size());
    EXPECT_EQ(MergeSlicePositions(*Queues(test.first, test.second), out.data(), out.size()),
              test.merged.size());
    EXPECT_EQ(out, test.merged);
  }
}

TEST(SliceQueues, SizesAreInterleavedWordByWordWhenBothEnginesGaveSome) {
  Words alone(4, 0xEE);
  EXPECT_EQ(InterleaveSizes(*Queues({1, 2, 3, 4}, {}), alone.data(), alone.size()), 4u);
  EXPECT_EQ(alone, (Words{1, 2, 3, 4}));
  Words both(4, 0xEE);
  InterleaveSizes(*Queues({1, 2}, {10, 20}), both.data(), both.size());
  EXPECT_EQ(both, (Words{1, 10, 2, 20}));
  Words uneven(4, 0xEE);
  InterleaveSizes(*Queues({1, 2}, {10}), uneven.data(), uneven.size());
  EXPECT_EQ(uneven, (Words{1, 10, 2, 0xEE})) << "a place with no word keeps the caller's";
}

TEST(SliceQueues, AQueueTakesNoMoreThanItHoldsAndCountsTheRest) {
  uint32_t queue[4] = {};
  uint32_t used = 3;
  uint32_t dropped = 0;
  const uint32_t words[] = {7, 8, 9};
  AppendBounded(queue, &used, 4, words, 3, &dropped);
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(queue[3], 7u);
  EXPECT_EQ(dropped, 2u);
}

}  // namespace
}  // namespace vexo

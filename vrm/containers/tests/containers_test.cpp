#include <gtest/gtest.h>

#include "vrm/containers/CFifo.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

int a, b, c;

TEST(Fifo, KeepsOrderRefusesWhenFullAndFlushesUpToANull) {
  CFifo fifo(3);
  EXPECT_EQ(fifo.Put(&a), 0);
  EXPECT_EQ(fifo.Put(nullptr), 0);
  EXPECT_EQ(fifo.Put(&b), 0);
  EXPECT_EQ(fifo.Put(&c), -1);
  fifo.Flush();
  EXPECT_EQ(fifo.Count(), 1u);
  EXPECT_EQ(fifo.Get(), &b);
  EXPECT_EQ(fifo.Get(), nullptr);
}

TEST(List, RemovesByPositionAndKeepsTheRestInOrder) {
  CList list(3);
  for (int* value : {&a, &b, &c}) {
    list.Put(value);
  }
  EXPECT_EQ(list.RemoveByIndex(3), nullptr);
  EXPECT_EQ(list.RemoveByIndex(1), &b);
  EXPECT_EQ(list.Put(&b), 0);
  EXPECT_EQ(list.PeekByIndex(0), &a);
  EXPECT_EQ(list.PeekByIndex(1), &c);
  EXPECT_EQ(list.PeekByIndex(2), &b);
}

TEST(Pool, ElementsAreAlignedAndStridedAndRunOut) {
  CPool pool(3, 10, 8);
  auto* first = static_cast<uint8_t*>(pool.Get());
  auto* second = static_cast<uint8_t*>(pool.Get());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
  EXPECT_EQ(second - first, 16);
  EXPECT_NE(pool.Get(), nullptr);
  EXPECT_EQ(pool.Get(), nullptr);
  EXPECT_EQ(pool.Return(first), 0);
  EXPECT_EQ(pool.Get(), first);
}

TEST(IndexPool, HandsOutTheOldestFreeIndexAndRefusesStrangers) {
  CNativeRig rig;
  CIndexPool indexes(4);
  for (uint64_t index = 0; index < 4; ++index) {
    EXPECT_EQ(indexes.Get(), index);
  }
  EXPECT_EQ(indexes.Get(), CIndexPool::invalidIndex);
  EXPECT_EQ(indexes.Return(4), -1);
  EXPECT_EQ(indexes.Return(CIndexPool::invalidIndex), -1);
  EXPECT_EQ(indexes.Return(1), 0);
  EXPECT_EQ(indexes.Get(), 1u);
  indexes.Reset();
  EXPECT_EQ(indexes.InUse(), 0u);
  EXPECT_EQ(indexes.Get(), 0u);
}

struct sCalls {
  static void Record(void* user, uint64_t value, uint64_t length, void* payload) {
    auto* calls = static_cast<sCalls*>(user);
    calls->sum = calls->sum * 10 + value + length * static_cast<uint8_t*>(payload)[0];
  }
  uint64_t sum = 0;
};

TEST(MsgQueue, TakesOnlyTheKindAskedForAndRunsCommandsInOrder) {
  sCalls calls;
  CPool entries(4, CMsgQueue::EntrySize(4), 8);
  CMsgQueue queue(&entries, &calls, 4);
  CBuffer* none[] = {nullptr};
  const uint8_t one = 1;
  ASSERT_EQ(queue.Put(7, 1, none, 0, nullptr), 0);
  EXPECT_EQ(queue.GetCmd(), nullptr);
  EXPECT_EQ(queue.Count(), 1u);
  CMsgQueue::sEntry* reference = queue.GetBuffRef();
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->value, 7u);
  entries.Return(reference);
  ASSERT_EQ(queue.Put(2, 1, &one, sCalls::Record), 0);
  ASSERT_EQ(queue.Put(3, 1, &one, sCalls::Record), 0);
  queue.ProcessCmd();
  EXPECT_EQ(calls.sum, 34u);
  EXPECT_EQ(queue.Count(), 0u);
}

}  // namespace
}  // namespace vrm

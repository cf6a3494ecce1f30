/*
 * Checks that a spawn which fails for want of stack memory leaves the task pool able to start a
 * task afterwards.
 */
#include <gtest/gtest.h>

#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

TEST(TaskPool, AStackThatCannotBeHadCostsNoSlot) {
  CNativeRig rig;
  bool ran = false;
  const auto entry = [](void* flag) { *static_cast<bool*>(flag) = true; };
  constexpr size_t kMoreThanTheHeap = size_t{1} << 40;
  // More attempts than the pool has slots.
  for (int attempt = 0; attempt < 200; ++attempt) {
    ASSERT_EQ(CTaskPool::instance->Spawn("HUGE", 20, kMoreThanTheHeap, entry, &ran), 0u);
  }
  EXPECT_FALSE(ran);
  const Task task = CTaskPool::instance->Spawn("SMALL", 20, 1024, entry, &ran);
  EXPECT_NE(task, 0u);
  // The task writes to ran on this stack, so its end must come before the check.
  CTaskPool::instance->WaitTillDie(task);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vrm

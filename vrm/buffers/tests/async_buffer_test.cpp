#include <gtest/gtest.h>

#include "vrm/buffers/CAsyncBufferManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

struct AsyncBufferManager : testing::Test {
  static constexpr uint64_t kSizes[] = {64};
  static constexpr uint64_t kAlignments[] = {0};
  static constexpr int kGroup = 2;

  CNativeRig rig;
  CBufferPoolStatic pool{"Pool", nullptr, 3, 1, kSizes, kAlignments};
  CAsyncBufferManager manager{"AsyncBuffers", nullptr, 4, 8};
};

// The group and its record last until the last member is back, in whatever order they come.
TEST_F(AsyncBufferManager, AGroupAndItsRecordLastUntilItsLastMemberIsReleased) {
  CBuffer* members[] = {pool.Get(kNoWait), pool.Get(kNoWait), pool.Get(kNoWait)};
  ASSERT_EQ(manager.GroupStart(kGroup, members, 0x5eed), 0);
  EXPECT_EQ(manager.GroupStart(kGroup, members, 1), -1);  // active
  members[2]->Release();
  members[0]->Release();
  EXPECT_TRUE(manager.IsGroupActive(kGroup));
  EXPECT_EQ(manager.GroupRecordGet(kGroup), 0x5eedu);
  EXPECT_EQ(members[0]->GetGroupId(), CBuffer::kNoGroup);

  members[1]->Release();
  EXPECT_FALSE(manager.IsGroupActive(kGroup));
  EXPECT_EQ(manager.GroupRecordGet(kGroup), 0u);
  EXPECT_EQ(pool.BufferInPoolGet(), 3u);
  // The group may start again.
  CBuffer* again = pool.Get(kNoWait);
  EXPECT_EQ(manager.GroupStart(kGroup, {&again, 1}, 7), 0);
  manager.ReleaseGroup(kGroup);
  EXPECT_FALSE(manager.IsGroupActive(kGroup));
  EXPECT_EQ(manager.GroupRecordGet(kGroup), 0u);
  again->Release();
}

TEST_F(AsyncBufferManager, ABufferThatIsNotTheMemberItClaimsToBeIsRefused) {
  CBuffer* member = pool.Get(kNoWait);
  CBuffer* stranger = pool.Get(kNoWait);
  ASSERT_EQ(manager.GroupStart(kGroup, {&member, 1}, 9), 0);
  stranger->GroupSet(kGroup, 0);
  EXPECT_EQ(manager.CheckBufferGroup(stranger), -1);
  stranger->GroupSet(CBuffer::kNoGroup, 0);
  EXPECT_EQ(manager.CheckBufferGroup(stranger), -1);
  EXPECT_TRUE(manager.IsGroupActive(kGroup));
  member->Release();
  EXPECT_EQ(manager.CheckBufferGroup(member), -1);  // it has left the group
  EXPECT_FALSE(manager.IsGroupActive(kGroup));
  stranger->Release();
}

}  // namespace
}  // namespace vrm

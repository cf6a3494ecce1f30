#include <gtest/gtest.h>

#include <string>

#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

struct sOwner {
  static void Released(void* self, CBuffer*) {
    const auto* owner = static_cast<sOwner*>(self);
    *owner->trail += owner->letter;
  }

  std::string* trail;
  char letter;
};

// The last release hands the buffer to a more urgent task that waits for it, and which gives it a
// callback of its own before the first release has finished.
TEST(Buffer, TheLastReleaseCallsTheCallbackOfItsOwnOwner) {
  CNativeRig rig;
  constexpr uint64_t kSizes[] = {64};
  constexpr uint64_t kAlignments[] = {0};
  CBufferPoolStatic pool("Pool", nullptr, 1, 1, kSizes, kAlignments);
  std::string trail;
  sOwner first{&trail, 'a'};
  sOwner second{&trail, 'b'};

  CBuffer* buffer = pool.Get(kNoWait);
  ASSERT_NE(buffer, nullptr);
  buffer->ReleaseCallbackSet(sOwner::Released, &first);
  struct sTakeOver {
    CBufferPool* pool;
    sOwner* owner;
  } takeOver{&pool, &second};
  const auto entry = [](void* argument) {
    const auto* self = static_cast<sTakeOver*>(argument);
    CBuffer* again = self->pool->Get(kForever);
    again->ReleaseCallbackSet(sOwner::Released, self->owner);
    again->Release();
  };
  const Task task = CTaskPool::instance->Spawn("SECOND", 20, 1024, entry, &takeOver);
  buffer->Release();
  CTaskPool::instance->WaitTillDie(task);
  EXPECT_EQ(trail, "ba");
}

}  // namespace
}  // namespace vrm

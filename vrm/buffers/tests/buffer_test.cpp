#include <gtest/gtest.h>

#include <string>

#include "vrm/bsp/native/mmu.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CEnvironment.h"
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

// A pool that is not to wire its memory must not wire what it links either: nothing would undo it.
TEST(Buffer, ALinkedBufferOfAPoolWithoutWiringLeavesTheMapAsItWas) {
  CNativeRig rig({.channels = true, .pageWiring = true});
  CEnvironment& environment = *CEnvironment::instance;
  CBufferPoolDynamicManagerSynch manager(
      "PoolMan", nullptr, 20, environment.ChannelManagerGet("BUF_H2T"),
      environment.ChannelIndexGet("BUF_H2T"), environment.ChannelManagerGet("BUF_T2H"),
      environment.ChannelIndexGet("BUF_T2H"), 8, false);
  CBufferPoolDynamicDummy pool("Dummy", nullptr, &manager, true, 3, 2, true);
  // The firmware's own memory, which is in the map already.
  alignas(16384) static uint8_t bytes[4096];
  void* const addresses[] = {bytes};
  const uint64_t sizes[] = {sizeof(bytes)};
  const uint64_t payloads[] = {16};

  const std::set<uint64_t> before = NativeMemoryMap().wiredPages;

  CBuffer* buffer = pool.BufferLink(7, 1, addresses, sizes, nullptr, payloads);
  ASSERT_NE(buffer, nullptr);
  buffer->Release();
  EXPECT_EQ(NativeMemoryMap().wiredPages, before);
}

}  // namespace
}  // namespace vrm

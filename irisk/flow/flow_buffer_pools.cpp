/*
 * Moves host memory into and out of the flow's buffer pools. A discrete pool takes one host block
 * per buffer, which PoolFill adds and PoolRelease frees. A static pool takes one block for its
 * whole set, which StaticBlockMake obtains and StaticConfigure hands over. PoolRelease itself does
 * not wait, so PoolReturnWait has to be asked first, and the memory kept when it answers false.
 * Both kinds are emptied by configuring them with one plane of size 0.
 */
#include "irisk/flow/flow_buffer_pools.h"

#include "irisk/flow/flow_run.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"
#include "vrm/pools/pooled.h"
#include "vrm/port/kernel.h"

namespace irisk {

void* HostMalloc(uint64_t size, uint32_t tag, uint32_t cacheMode, const vrm::CObject* owner) {
  return vrm::CSharedMemory::instance->Malloc(size, tag, owner, nullptr, cacheMode, VRM_SOURCE,
                                              __LINE__);
}

void HostFree(void*& block) {
  if (block != nullptr) {
    vrm::CSharedMemory::instance->Free(block, 0);
    block = nullptr;
  }
}

// Compares the buffers now in the pool with the number made, so an absent pool, or one with
// nothing out, answers true at once.
bool PoolReturnWait(const vrm::CObject& flow, vrm::CBufferPool* pool, const char* what,
                    uint32_t channel) {
  if (pool == nullptr) {
    return true;
  }
  const uint64_t made = pool->BuffersMade();
  if (pool->BufferInPoolGet() >= made) {
    return true;
  }
  bool back = false;
  if (made == pool->Capacity()) {
    const vrm::CPooledSemaphore semaphore("sema != (SEMA)0");
    back = pool->WaitUntilFull(semaphore, kBufferReturnTicks);
  } else {
    // A pool given fewer buffers than it could hold is never full: look again now and then.
    constexpr int kLookTicks = 10;
    // At 10 ticks a look and a limit of 1500 there are at most 150 looks, and the loop ends at the
    // first one that finds the buffers back.
    for (int waited = 0; !back && waited < kBufferReturnTicks; waited += kLookTicks) {
      vrm::os::TaskDelay(kLookTicks);
      back = pool->BufferInPoolGet() >= made;
    }
  }
  if (!back) {
    VRM_LOG_ERROR("%s [ch %u]: %s buffers still out after %d ticks; their memory is kept\n",
                  flow.Name(), channel, what, kBufferReturnTicks);
  }
  return back;
}

// Can be resumed, since the caller's count says how many slots are filled: with count 2 and wanted
// 5 the loop fills slots 2 to 4.
int PoolFill(const vrm::CObject& flow, vrm::CBufferPool* pool, void** buffers, uint32_t& count,
             uint32_t wanted, const sBufferLayout& layout, uint32_t tag, const char* message) {
  auto* discrete = static_cast<vrm::CBufferPoolDiscrete*>(pool);
  if (discrete == nullptr || layout.planes == 0) {
    return -1;
  }
  const uint64_t size = layout.BufferSize();
  for (; count < wanted; ++count) {
    void* buffer = HostMalloc(size, tag, 0, &flow);
    if (buffer == nullptr) {
      VRM_ERROR_AT(flow.DbgLevel(), message, static_cast<long>(size), static_cast<int>(count));
      return -1;
    }
    // Configuring happens once, before the first Add, so a call that continues a partly filled
    // pool must bring the same layout.
    if (count == 0) {
      if (layout.compressed) {
        discrete->Configure(layout.planes, layout.sizes, layout.alignments, layout.strides,
                            layout.compression);
      } else {
        discrete->Configure(layout.planes, layout.sizes, layout.alignments, layout.strides);
      }
    }
    buffers[count] = buffer;
    discrete->Add(buffer, 0);
  }
  return 0;
}

void DiscreteEmpty(vrm::CBufferPool* pool, uint64_t alignment) {
  if (pool != nullptr) {
    const uint64_t size[1] = {0};
    const uint64_t alignments[1] = {alignment};
    static_cast<vrm::CBufferPoolDiscrete*>(pool)->Configure(1, size, alignments, nullptr);
  }
}

// The pool is emptied before its blocks go back to the host, so it no longer holds them. Unfilled
// slots must be null, because that is how HostFree knows to skip them.
void PoolRelease(vrm::CBufferPool* pool, void** buffers, uint32_t& count, uint32_t slots) {
  DiscreteEmpty(pool, 64);
  for (uint32_t n = 0; n < slots; ++n) {
    HostFree(buffers[n]);
  }
  count = 0;
}

// Without a pool the block is still allocated and returned, and the caller has to give it back.
void* StaticBlockMake(const vrm::CObject& flow, vrm::CBufferPool* pool, uint64_t count,
                      const sBufferLayout& layout, uint32_t tag, const char* missing) {
  void* memory = HostMalloc(layout.BlockSize(count), tag, 0, &flow);
  VRM_ASSERT_TEXT(memory != nullptr, missing);
  StaticConfigure(pool, memory, count, layout);
  return memory;
}

void StaticConfigure(vrm::CBufferPool* pool, void* block, uint64_t count,
                     const sBufferLayout& layout) {
  if (pool != nullptr) {
    static_cast<vrm::CBufferPoolStatic*>(pool)->Configure(block, layout.BlockSize(count), count,
                                                          layout.planes, layout.sizes,
                                                          layout.alignments, layout.strides);
  }
}

void StaticEmpty(vrm::CBufferPool* pool, uint64_t alignment) {
  if (pool != nullptr) {
    const uint64_t size[1] = {0};
    const uint64_t alignments[1] = {alignment};
    static_cast<vrm::CBufferPoolStatic*>(pool)->Configure(nullptr, 0, 0, 1, size, alignments,
                                                          nullptr);
  }
}

}  // namespace irisk

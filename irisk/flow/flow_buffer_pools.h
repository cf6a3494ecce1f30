// How the flow fills and empties its pools with host memory: one block for a static pool, buffer
// by buffer for a discrete one, and the bounded wait before memory that a filter may still use is
// given back.
#pragma once

#include <cstdint>

#include "irisk/flow/flow_buffer_layouts.h"

namespace vrm {
class CBufferPool;
class CObject;
}  // namespace vrm

namespace irisk {

/// Host memory for `owner` under `tag`; null when the host refuses.
void* HostMalloc(uint64_t size, uint32_t tag, uint32_t cacheMode, const vrm::CObject* owner);
/// Gives the block back, when there is one, and clears it.
void HostFree(void*& block);

/// Whether every buffer of `pool` is back, waiting a bounded time for those that are out. On
/// expiry it logs what `flow` waited for on `channel`: the caller then keeps the memory.
bool PoolReturnWait(const vrm::CObject& flow, vrm::CBufferPool* pool, const char* what,
                    uint32_t channel);

/// Adds buffers of `layout` to the discrete `pool` until it holds `wanted`, configuring it with
/// the first. A refused buffer logs `message` (the size and the buffer's index) at `flow`'s
/// debug level and ends the call with -1; `count` keeps the buffers added before it.
int PoolFill(const vrm::CObject& flow, vrm::CBufferPool* pool, void** buffers, uint32_t& count,
             uint32_t wanted, const sBufferLayout& layout, uint32_t tag, const char* message);
/// Empties the discrete `pool` and frees its first `slots` buffers; `count` becomes 0.
void PoolRelease(vrm::CBufferPool* pool, void** buffers, uint32_t& count, uint32_t slots);
/// Empties a discrete pool: one plane of no size.
void DiscreteEmpty(vrm::CBufferPool* pool, uint64_t alignment);

/// One block of `count` buffers of `layout` for the static `pool` (which may be absent); a
/// refused block stops the firmware with `missing`.
void* StaticBlockMake(const vrm::CObject& flow, vrm::CBufferPool* pool, uint64_t count,
                      const sBufferLayout& layout, uint32_t tag, const char* missing);
void StaticConfigure(vrm::CBufferPool* pool, void* block, uint64_t count,
                     const sBufferLayout& layout);
/// Empties a static pool.
void StaticEmpty(vrm::CBufferPool* pool, uint64_t alignment);

}  // namespace irisk

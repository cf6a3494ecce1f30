// What the framework asks of the memory map. CMMU is the only caller of the wiring functions, and
// serialises them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

inline constexpr int kMMUInvalidArgument = 99;

struct _sMemInfo {
  enum Type : uint32_t { kLocal = 0, kShared = 1, kHeap = 2 };
  enum CacheMode : uint32_t { kUncached = 0, kCached = 1 };

  uint32_t type;
  uint32_t cacheMode;
};

/// Builds the memory map and turns the MMU and caches on. With `pageWiring`, shared memory starts
/// without access.
void vrmMMUInit(bool pageWiring);
/// Both take whole pages, and return 0 or kMMUInvalidArgument.
int vrmMMUWire(const void* va, const void* pa, size_t length, const _sMemInfo* info);
int vrmMMUUnwire(const void* va, size_t length, const _sMemInfo* info);
size_t vrmMMUGetPageSize();
size_t vrmMMUGetCacheLineSize();
/// Where the top translation table lies.
uint64_t vrmMMUGetTableBase();

/// Host memory is mapped twice: uncached at its own address, and cached at this one. A diagnostics
/// image gets the uncached address.
uint64_t BSP_SHARED_CACHED_VIRTUAL_VP(uint64_t address);

}  // namespace vrm

// Data-cache maintenance. Nothing is coherent with the host or with DMA: clean what you wrote
// before handing it over, and invalidate before reading what was handed to you. The simulator has
// no caches, so no test will notice a call that is missing.
#pragma once

#include <cstddef>

namespace arch {

inline constexpr size_t kCacheLineBytes = 64;

enum class CacheOperation { kClean, kInvalidate, kCleanInvalidate };

// Each covers every line that the range touches and returns once the operation is complete.
void CleanDataCache(const volatile void* start, size_t bytes);
void InvalidateDataCache(const volatile void* start, size_t bytes);
void CleanInvalidateDataCache(const volatile void* start, size_t bytes);

/// Every level up to the point of coherency, by set and way.
void MaintainWholeDataCache(CacheOperation operation);

void InvalidateInstructionCache();

}  // namespace arch

// What the data-cache maintenance of firmware that runs natively would do. The host's caches are
// coherent and need none of it, but a test can watch the ranges cleaned to tell what a DMA would
// find in memory.
#pragma once

#include <cstddef>

namespace arch::native {

/// Sees each range of the data cache cleaned, alone or with an invalidate. Whole-cache
/// maintenance is not passed on.
class CacheObserver {
 public:
  virtual void Cleaned(const volatile void* start, size_t bytes) = 0;

 protected:
  ~CacheObserver() = default;
};

/// Null detaches.
void ObserveCaches(CacheObserver* observer);

}  // namespace arch::native

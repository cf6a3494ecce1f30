// Cache maintenance: by line for a small range, by set and way where that is less work.

#include "ulmex/kernel/cache.h"

#include "arch/cache.h"
#include "ulmex/kernel/port.h"

// Maintains the caches, for a range of memory or as a whole. ulx_cache_init stores the size of the
// largest data cache, which then has two uses: it is the length from which cleaning a range
// becomes cleaning everything, and a non-zero value means that there are caches to maintain. Until
// it is set, the operations do nothing.
size_t _arm_cache_info = 0;

namespace {

constexpr size_t kLineWithoutCaches = 8;

constinit ulx_cache_geometry geometry{};

bool caches_on() { return _arm_cache_info != 0; }

}  // namespace

void ulx_cache_init() {
  geometry = ulx_port_cache_geometry();
  _arm_cache_info = geometry.largest_data_cache;
}

void ULX_cache_clean(const volatile void* address, size_t length) {
  // With a size of 0 no length is below it, so the call ends in arm_do_whole_dcache, which then
  // does nothing.
  if (length < _arm_cache_info) {
    arch::CleanDataCache(address, length);
  } else {
    ULX_dcache_clean_whole();
  }
}

void ULX_cache_clean_invalidate(const volatile void* address, size_t length) {
  if (length < _arm_cache_info) {
    arch::CleanInvalidateDataCache(address, length);
  } else {
    ULX_dcache_clean_invalidate_whole();
  }
}

// Has no whole-cache shortcut, since that would discard unwritten data outside the range.
void ULX_dcache_invalidate(const volatile void* address, size_t length) {
  if (caches_on()) {
    arch::InvalidateDataCache(address, length);
  }
}

void ulx_cache_sync_instructions(const volatile void* address, size_t length) {
  if (caches_on()) {
    // The new instructions must be written back first, or a fetch could refill the instruction
    // cache with the old bytes.
    ULX_cache_clean(address, length);
    arch::InvalidateInstructionCache();
  }
}

void ULX_dcache_clean_whole() { arm_do_whole_dcache(true, false); }

void ULX_dcache_clean_invalidate_whole() { arm_do_whole_dcache(true, true); }

void arm_do_whole_dcache(bool clean, bool invalidate) {
  using enum arch::CacheOperation;
  if (caches_on() && (clean || invalidate)) {
    arch::MaintainWholeDataCache(!clean ? kInvalidate : invalidate ? kCleanInvalidate : kClean);
  }
}

size_t ULX_cache_get_line_size() {
  return caches_on() ? geometry.largest_line : kLineWithoutCaches;
}

size_t ULX_cache_get_instruction_line_size() { return geometry.instruction_line; }

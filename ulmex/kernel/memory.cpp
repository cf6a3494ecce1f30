// Memory and the caches: maintenance by line for a small range, by set and way where that is less
// work, and the geometry that decides between the two.

#include "arch/cache.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/port.h"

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

void ULX_dcache_invalidate(const volatile void* address, size_t length) {
  if (caches_on()) {
    arch::InvalidateDataCache(address, length);
  }
}

void ulx_cache_sync_instructions(const volatile void* address, size_t length) {
  if (caches_on()) {
    ULX_cache_clean(address, length);
    arch::InvalidateInstructionCache();
  }
}

void ULX_dcache_clean_whole() { arm_do_whole_dcache(true, false); }

void ULX_dcache_clean_invalidate_whole() { arm_do_whole_dcache(true, true); }

void arm_do_whole_dcache(bool clean, bool invalidate) {
  if (caches_on()) {
    dcache_op_poc((clean ? ULX_DCACHE_OP_CLEAN : 0) | (invalidate ? ULX_DCACHE_OP_INVALIDATE : 0));
  }
}

void dcache_op_poc(uint32_t op) {
  using enum arch::CacheOperation;
  switch (op & (ULX_DCACHE_OP_CLEAN | ULX_DCACHE_OP_INVALIDATE)) {
    case ULX_DCACHE_OP_CLEAN:
      arch::MaintainWholeDataCache(kClean);
      break;
    case ULX_DCACHE_OP_INVALIDATE:
      arch::MaintainWholeDataCache(kInvalidate);
      break;
    case ULX_DCACHE_OP_CLEAN | ULX_DCACHE_OP_INVALIDATE:
      arch::MaintainWholeDataCache(kCleanInvalidate);
      break;
    default:
      break;
  }
}

size_t ULX_cache_get_line_size() {
  return caches_on() ? geometry.largest_line : kLineWithoutCaches;
}

size_t ULX_cache_get_instruction_line_size() { return geometry.instruction_line; }

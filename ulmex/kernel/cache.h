// Cache maintenance. Any context; every operation does nothing while the caches are off.

#pragma once

#include <cstddef>
#include <cstdint>

/// Write the range back, for the host or a device to read. A range as large as the largest cache
/// is done by set and way.
void ULX_cache_clean(const volatile void* address, size_t length);
void ULX_cache_clean_invalidate(const volatile void* address, size_t length);
/// Drops every line that the range touches, neighbours' bytes included.
void ULX_dcache_invalidate(const volatile void* address, size_t length);
/// Makes instructions written to the range visible to the fetch.
void ulx_cache_sync_instructions(const volatile void* address, size_t length);

void ULX_dcache_clean_whole();
void ULX_dcache_clean_invalidate_whole();
void arm_do_whole_dcache(bool clean, bool invalidate);

inline constexpr uint32_t ULX_DCACHE_OP_CLEAN = 1 << 0;
inline constexpr uint32_t ULX_DCACHE_OP_INVALIDATE = 1 << 1;
/// Cleans, invalidates or both, by set and way, every data cache up to the point of coherency,
/// whether the caches are on or not.
void dcache_op_poc(uint32_t op);

/// The largest line of any level; 8 without caches.
size_t ULX_cache_get_line_size();
size_t ULX_cache_get_instruction_line_size();

/// The size of the largest data cache in bytes.
extern size_t _arm_cache_info;

/// Reads the geometry. Part of the bootstrap.
void ulx_cache_init();

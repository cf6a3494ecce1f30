// The table of memory shared with the host: registering, unregistering, and taking and releasing
// a buffer. What the translation tables make of a mapping is in mc_vmsa.cpp.

#include "ulmex/kernel/mc.h"

#include <algorithm>
#include <span>

#include "base/address.h"
#include "base/bits.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/mc_internal.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/power/power.h"

namespace {

constexpr uintptr_t kRecordFree = 0;
constexpr uintptr_t kRecordClaimed = 1;  // but not yet mapped
constexpr uint32_t kHostClient = 0;

constexpr uint32_t kGuardedKinds = ULX_MC_GUARDED | ULX_MC_UNCACHED | ULX_MC_CODE;

constexpr size_t _ulx_mc_num_mappings = kUlmexConfig.remote_mappings;
constinit ULX_mc_mapping _ulx_mc_static_mapping[_ulx_mc_num_mappings]{};
constinit const std::span<ULX_mc_mapping> _ulx_mc_mappings{_ulx_mc_static_mapping};

uint32_t plain_kind(const ULX_mc_mapping* mapping) { return mapping->kind & ULX_MC_KIND_MASK; }

const void* bytes_of(const ULX_mc_mapping* mapping, size_t offset = 0) {
  return reinterpret_cast<const void*>(mapping->vaddr + offset);
}

ULX_mc_mapping* claim_record() {
  ULX_spin_guard lock(&ulx_mc_lock);
  const auto free = std::ranges::find(_ulx_mc_mappings, kRecordFree, &ULX_mc_mapping::vaddr);
  if (free == _ulx_mc_mappings.end()) {
    return nullptr;
  }
  *free = {.vaddr = kRecordClaimed};
  return &*free;
}

void store_record(ULX_mc_mapping* mapping, const ULX_mc_mapping& contents) {
  ULX_spin_guard lock(&ulx_mc_lock);
  *mapping = contents;
}

uintptr_t reserve_window(size_t size) {
  const uintptr_t window = ULX_vm_allocate_virtual_space(ULX_VM_REGION_REMOTE, size);
  return window != 0 ? window : ULX_vm_allocate_virtual_space(ULX_VM_REGION_GENERAL, size);
}

void check_cookie(ULX_mc_cookie cookie) {
  ULX_REQUIRE(ULX_MC_INVALID_COOKIE != cookie);
  const ULX_mc_mapping* mapping = cookie;
  ULX_REQUIRE(mapping->vaddr != 0x00);
}

/// What the two range calls ask of kind and alignment.
ULX_status check_range_request(const ULX_mc_mapping* mapping, size_t offset, size_t size) {
  if ((mapping->kind & (ULX_MC_UNCACHED | ULX_MC_CODE)) != 0) {
    return ULX_ST_NOT_SUPPORTED;
  }
  return base::IsAligned(offset | size, ULX_cache_get_line_size()) ? ULX_ST_OK
                                                                   : ULX_ST_INVALID_PARAMETER;
}

void check_range_bounds(const ULX_mc_mapping* mapping, size_t offset, size_t size) {
  ULX_REQUIRE_TEXT(offset <= mapping->psize,
                   "base <= ((uintptr_t)mapping->vaddr + mapping->psize)");
  ULX_REQUIRE_TEXT(size <= mapping->psize - offset,
                   "(base + size) <= ((uintptr_t)mapping->vaddr + mapping->psize)");
}

}  // namespace

ULX_status ULX_mc_register_remote(uint64_t remote_address, size_t size, void** out_address,
                                  ULX_mc_cookie* out_cookie, uint32_t kind) {
  if (out_address == nullptr || out_cookie == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  *out_address = nullptr;
  *out_cookie = ULX_MC_INVALID_COOKIE;
  if (remote_address == 0 || !base::IsAligned(remote_address | size, ULX_PAGE_SIZE)) {
    return ULX_ST_MISALIGNED;
  }
  if (!ULX_arch_in_thread_context()) {
    return ULX_ST_NOT_SUPPORTED;
  }
  ULX_mc_mapping* mapping = claim_record();
  if (mapping == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  kind |= (kind & ULX_MC_KIND_MASK) == 0 ? uint32_t{ULX_MC_GUARDED} : 0;
  const uintptr_t window = reserve_window(size);
  store_record(mapping, {.vaddr = window,  // 0 frees the record again
                         .pages = size >> ULX_PAGE_SHIFT,
                         .paddr = remote_address,
                         .psize = size,
                         .kind = kind,
                         .attributes = ulx_mc_attributes_for(kind),
                         .remote = true});
  if (window == 0) {
    return ULX_ST_NO_MEMORY;
  }
  if (const ULX_status status = ulx_mc_map_remote(mapping, out_address); ULX_ST_IS_ERROR(status)) {
    ULX_mc_unregister(mapping);
    return status;
  }
  if ((kind & ULX_MC_TRANSIENT) != 0) {
    ulx_power_set_client_callback(kHostClient, ulx_mc_follow_host_power, nullptr);
  }
  *out_cookie = mapping;
  return ULX_ST_OK;
}

ULX_status ulx_mc_map_range(void* address, size_t size, ULX_mc_cookie* out_cookie, uint32_t kind) {
  if (out_cookie == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  *out_cookie = ULX_MC_INVALID_COOKIE;
  const auto vaddr = reinterpret_cast<uintptr_t>(address);
  if (vaddr == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  kind |= (kind & ULX_MC_KIND_MASK) == 0 ? uint32_t{ULX_MC_CACHED} : 0;
  if ((kind & (ULX_MC_GUARDED | ULX_MC_UNCACHED)) != 0 &&
      !base::IsAligned(vaddr | size, ULX_PAGE_SIZE)) {
    return ULX_ST_MISALIGNED;
  }
  uint64_t physical;
  if (ULX_ST_IS_ERROR(ULX_vm_virt_to_phys(vaddr, &physical))) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_mc_mapping* mapping = claim_record();
  if (mapping == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  store_record(mapping, {.vaddr = vaddr,
                         .pages = ULX_mmu_pages_for_size(size + (physical & ULX_PAGE_MASK)),
                         .paddr = physical,
                         .psize = size,
                         .kind = kind,
                         .attributes = ulx_mc_attributes_for(kind)});
  if ((kind & (ULX_MC_UNCACHED | ULX_MC_CODE)) != 0) {
    ULX_cache_clean_invalidate(address, size);
  }
  *out_cookie = mapping;
  return ULX_ST_OK;
}

ULX_status ULX_mc_unregister(ULX_mc_cookie cookie) {
  if (cookie == nullptr || cookie == ULX_MC_INVALID_COOKIE || cookie->vaddr == kRecordFree) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (cookie->remote) {
    ulx_vm_unmap_region(cookie->vaddr, cookie->psize);
  } else {
    if ((cookie->kind & ULX_MC_CACHED) == 0) {
      ulx_mc_update_mapping(cookie, ULX_MMU_KERNEL_DATA);
    }
    ULX_cache_clean_invalidate(bytes_of(cookie), cookie->psize);
  }
  store_record(cookie, {.vaddr = kRecordFree});
  return ULX_ST_OK;
}

ULX_status ULX_mc_assume(ULX_mc_cookie cookie) {
  check_cookie(cookie);
  ULX_status status = ULX_ST_OK;
  switch (plain_kind(cookie)) {
    case ULX_MC_GUARDED:
    case ULX_MC_UNCACHED:
    case ULX_MC_CODE:
      status = ulx_mc_update_mapping(cookie, cookie->attributes);
      break;
    case ULX_MC_CACHED:
      ULX_dcache_invalidate(bytes_of(cookie), cookie->psize);
      break;
    default:
      return ULX_ST_NOT_SUPPORTED;
  }
  cookie->busy = true;
  return status;
}

ULX_status ULX_mc_release(ULX_mc_cookie cookie, bool clean) {
  check_cookie(cookie);
  const uint32_t kind = plain_kind(cookie);
  // Maintenance by address faults on a page without access, which has no lines to maintain anyway.
  const bool accessible =
      kind == ULX_MC_CACHED ||
      ULX_mmu_virt_to_phys(ULX_mmu_page_for_ptr(cookie->vaddr)) != ULX_MMU_NO_PAGE;
  if (accessible && kind == ULX_MC_CODE) {
    ulx_cache_sync_instructions(bytes_of(cookie), cookie->psize);
  } else if (accessible && kind != ULX_MC_UNCACHED) {
    if (clean && (cookie->kind & ULX_MC_HOST_WRITES) == 0) {
      ULX_cache_clean(bytes_of(cookie), cookie->psize);
    } else {
      ULX_dcache_invalidate(bytes_of(cookie), cookie->psize);
    }
  }
  cookie->busy = false;
  return (kind & kGuardedKinds) != 0 ? ulx_mc_update_mapping(cookie, ULX_MMU_NO_ACCESS) : ULX_ST_OK;
}

ULX_status ULX_mc_assume_range(ULX_mc_cookie cookie, size_t offset, size_t size) {
  check_cookie(cookie);
  const ULX_mc_mapping* mapping = cookie;
  ULX_REQUIRE((!mapping->pcie_mapping) ||
              ((mapping->pcie_mapping) && ((mapping->pcie_mapping->host_addr))));
  ULX_status status = check_range_request(mapping, offset, size);
  if (status == ULX_ST_OK && plain_kind(mapping) == ULX_MC_GUARDED && !mapping->busy) {
    status = ULX_mc_assume(cookie);
  }
  if (status == ULX_ST_OK) {
    check_range_bounds(mapping, offset, size);
    ULX_dcache_invalidate(bytes_of(mapping, offset), size);
  }
  return status;
}

ULX_status ULX_mc_release_range(ULX_mc_cookie cookie, size_t offset, size_t size) {
  check_cookie(cookie);
  if (const ULX_status status = check_range_request(cookie, offset, size); status != ULX_ST_OK) {
    return status;
  }
  if (plain_kind(cookie) == ULX_MC_GUARDED && !cookie->busy) {
    return ULX_ST_NOT_READY;
  }
  if ((cookie->kind & ULX_MC_HOST_WRITES) == 0) {
    check_range_bounds(cookie, offset, size);
    ULX_cache_clean(bytes_of(cookie, offset), size);
  }
  return ULX_ST_OK;
}

uint64_t ULX_mc_get_cookie_info(ULX_mc_cookie cookie) {
  check_cookie(cookie);
  return cookie->paddr;
}

size_t ulx_mc_page_size() {
  return std::max<size_t>(_ulx_patch_ULX_mc_remote_alignment.get(), ULX_PAGE_SIZE);
}

// What the translation tables make of a mapping: the attributes of each kind, the remote
// mappings, and the transient attribute that holds cacheable only while the host is up.

#include "base/address.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/mc_internal.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/power/power.h"

constinit ULX_spin_lock ulx_mc_lock;

namespace {

uint32_t transient_holders = 1;  // the host, which is up when it starts the image
bool released_for_host = false;

}  // namespace

uint32_t ulx_mc_attributes_for(uint32_t kind) {
  const uint32_t access = (kind & ULX_MC_HOST_WRITES) ? ULX_MMU_USER_READ : ULX_MMU_USER_READ_WRITE;
  switch (kind & ~ULX_MC_HOST_WRITES) {
    case ULX_MC_GUARDED:
    case ULX_MC_CACHED:
      return ULX_MMU_NORMAL | access;
    case ULX_MC_GUARDED | ULX_MC_TRANSIENT:
    case ULX_MC_CACHED | ULX_MC_TRANSIENT:
      return ULX_MMU_TRANSIENT | access;
    case ULX_MC_UNCACHED:
      return ULX_MMU_OUTER_CACHED | access;
    default:
      return kind == ULX_MC_CODE ? ULX_MMU_KERNEL_TEXT : ULX_MMU_NO_ACCESS;
  }
}

ULX_status ulx_mc_map_remote(ULX_mc_mapping* mapping, void** out_address) {
  ULX_spin_guard lock(&ulx_mc_lock);
  const ULX_status status =
      ULX_mmu_map(mapping->vaddr >> ULX_PAGE_SHIFT, mapping->paddr >> ULX_PAGE_SHIFT,
                  mapping->pages, mapping->attributes);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  *out_address = base::ToPointer(mapping->vaddr);
  const bool stays_accessible = (mapping->kind & ULX_MC_CACHED) != 0;
  return stays_accessible ? ULX_ST_OK : ulx_mc_update_mapping(mapping, ULX_MMU_NO_ACCESS);
}

void ulx_mc_follow_host_power(void*, uint32_t from, uint32_t to) {
  if (to == ULX_POWER_ON && from != to && released_for_host) {
    released_for_host = false;
    ULX_mc_assume_transients();
  } else if (from == to && to <= ULX_POWER_SLEEP && !released_for_host) {
    released_for_host = true;
    ULX_mc_release_transients();
  }
}

ULX_status ulx_mc_update_mapping(ULX_mc_mapping* mapping, uint32_t attributes) {
  ULX_spin_guard lock(&ulx_mc_lock);
  return ulx_mmu_update_mapping(mapping->vaddr >> ULX_PAGE_SHIFT, mapping->pages, attributes);
}

void ULX_mc_assume_transients() {
  ULX_spin_guard lock(&ulx_mc_lock);
  if (transient_holders++ == 0) {
    ULX_mmu_transients_enable(true);
  }
}

void ULX_mc_release_transients() {
  ULX_spin_guard lock(&ulx_mc_lock);
  if (transient_holders == 0) {
    ULX_abort("Unbalanced transients");
  }
  if (--transient_holders == 0) {
    ULX_mmu_transients_enable(false);
  }
}

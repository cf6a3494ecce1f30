// Virtual memory: numbered regions that hand out pages, best fit, with use counts.
//
// The calls take the VM lock and are for threads, except the three queries at the top.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/status.h"

enum ULX_vm_region : uint32_t {
  ULX_VM_REGION_GENERAL = 0,
  ULX_VM_REGION_DEVICE = 1,
  ULX_VM_REGION_HEAP = 2,
  ULX_VM_REGION_EXPORT = 3,
  ULX_VM_REGION_REMOTE = 4,
  ULX_VM_REGION_FIXED_DATA = 5,  // these two hand out nothing: their owner picks the pages
  ULX_VM_REGION_FIXED_TEXT = 6,
  ULX_VM_REGIONS = 9,
};

/// ULX_ST_NOT_FOUND if the address is not mapped.
ULX_status ULX_vm_virt_to_phys(uintptr_t address, uint64_t* out_physical);
bool ulx_vm_is_executable(uintptr_t address);
bool ulx_vm_is_readable(uintptr_t address);

/// Sets up the image's regions and fixed mappings, once. Part of the bootstrap.
ULX_status ulx_vm_init();

inline constexpr uint32_t ULX_VM_USED = 0;
inline constexpr uint32_t ULX_VM_FREE = 1u << 31;

/// Gives a region more pages. ULX_ST_IN_USE if any region has one of them.
ULX_status ulx_vm_region_add(uint32_t region, uint64_t first_page, size_t pages, uint32_t flags);
/// The first page, or ULX_MMU_NO_PAGE. Maps nothing.
uint64_t ulx_vm_region_alloc(uint32_t region, size_t pages);
/// The same by address and size; 0 on failure.
uintptr_t ULX_vm_allocate_virtual_space(uint32_t region, size_t size);
/// Records a range that was mapped by other means.
ULX_status ulx_vm_add_export_range(uint64_t first_page, size_t pages);

/// Map a physical range and return its address, or 0. A range that is mapped already with the
/// same code is shared, and needs one more unmap.
uintptr_t ulx_vm_map_device(uint64_t physical, size_t size);
uintptr_t ULX_vm_map_memory(uint64_t physical, size_t size);
uintptr_t ulx_vm_map_region(uint32_t region, uint64_t physical, size_t size, uint32_t code);

/// Maps at a chosen address in one of the fixed regions, as data or as text.
ULX_status ulx_vm_map_device_range(uintptr_t address, uint64_t physical, size_t size);

/// Drops one use; the last unmaps the range and frees it. An address in no region is ignored.
ULX_status ulx_vm_unmap_region(uintptr_t address, size_t size);

/// Maps a page-aligned stack once more, in the middle of an otherwise empty window where an
/// overrun faults, and updates the pointer. Any other stack stays where it is.
ULX_status ulx_stack_relocate(void** stack, size_t size);

/// Visits the region's ranges that are in use. The caller holds `ulx_vm_lock`.
void ulx_vm_for_each_used(uint32_t region,
                          void (*visit)(void* user, uintptr_t address, size_t size), void* user);
extern ULX_lock ulx_vm_lock;

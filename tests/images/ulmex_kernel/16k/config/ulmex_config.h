// A release kernel with large pages, its own memory map, region nodes from the heap alone, and
// hooks that place its data.

#pragma once

#include "ulmex/kernel/config_record.h"

int ULX_platform_clear_zerofill();
void arm_copy_init_data(uintptr_t source, size_t length);

inline constexpr ULX_vm_memory_map_record ULX_vm_memory_map[] = {
    {ULX_VM_REGION_GENERAL, 0x2'd000'0000, 0x2'e000'0000},
    {ULX_VM_REGION_DEVICE, 0x2'e000'0000, 0x2'f000'0000},
    {ULX_VM_REGION_REMOTE, 0x2'f000'0000, 0x2'f100'0000},
};

inline constexpr ULX_vm_mapped_memory_record ULX_vm_mapped_memory[] = {
    {0x2'0000'0000, 0x2'0000'0000, 0x2'd000'0000, ULX_MMU_DEVICE_READ_WRITE},
};

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "ulmex_kernel_16k",
    .vm_preallocated_nodes = 0,
    .memory_map = ULX_vm_memory_map,
    .mapped_memory = ULX_vm_mapped_memory,
    .heap_size = 0x40000,
    .clear_zerofill = ULX_platform_clear_zerofill,
    .copy_init_data = arm_copy_init_data,
};

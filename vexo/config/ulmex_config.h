/*
 * Gathers the kernel's start-up settings in one constant record, which takes its address ranges
 * from the tables of kernel_map.h.
 */
#pragma once

#include "platform/ulmex/startup_hooks.h"
#include "vexo/config/kernel_map.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "vexo",
    .page_tables = 64,
    .memory_map = vexo::board::kMemoryMap,
    .mapped_memory = vexo::board::kMappedMemory,
    .init_stack_size = 0x10000,
    .heap_size = 0x4000,
    .heap_aslr_pages = 64,
    .clear_zerofill = ULX_platform_clear_zerofill,
    .copy_init_data = arm_copy_init_data,
};

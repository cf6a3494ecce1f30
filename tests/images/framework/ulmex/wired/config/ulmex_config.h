/*
 * Configures the Ulmex kernel with debug assertions, 64 page tables, a 16 KiB heap and its own
 * startup hooks.
 */
#pragma once

#include "platform/ulmex/startup_hooks.h"
#include "tests/images/framework/ulmex/common/kernel_map.h"

/* The resume gate is the register that kStatusRegister names by offset, here as an address. */
inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "framework_ulmex",
    .debug_assertions = true,
    .page_tables = 64,
    .memory_map = framework_probe::kMemoryMap,
    .mapped_memory = framework_probe::kMappedMemory,
    .heap_size = 0x4000,
    .resume_gate_register = framework_probe::kScratchRegisters + 0x1c,
    .clear_zerofill = ULX_platform_clear_zerofill,
    .copy_init_data = arm_copy_init_data,
};

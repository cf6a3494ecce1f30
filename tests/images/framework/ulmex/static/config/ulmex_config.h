/*
 * Configures the Ulmex kernel with the shared memory maps and a 1 MiB heap.
 */
#pragma once

#include "tests/images/framework/ulmex/common/kernel_map.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "framework_ulmex_static",
    .memory_map = framework_probe::kMemoryMap,
    .mapped_memory = framework_probe::kMappedMemory,
    .heap_size = 0x10'0000,
};

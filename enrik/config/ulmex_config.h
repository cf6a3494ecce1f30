#pragma once

#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "enrik",
    .page_shift = 12,
    .page_tables = 48,
    .remote_mappings = 80,  // the host may attach four buffers to every energy counter
    .init_stack_size = 0x2000,
    // With the memory sampler on, the trace's filter and four sampler slots come out of this.
    .heap_size = 0x30000,
    .heap_aslr_pages = 64,
};

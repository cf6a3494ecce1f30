// lumo's kernel.
#pragma once

#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "lumo",
    .debug_assertions = true,
    .page_shift = 12,
    .page_tables = 48,
    .remote_mappings = 48,  // ours: the queues of 16 endpoints, and the host's request buffers
    .init_stack_size = 0x2000,
    .heap_size = 158704,
};

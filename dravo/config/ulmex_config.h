// dravo's kernel. The sizes are our own choice.
#pragma once

#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "dravo",
    .page_shift = 12,
    .page_tables = 48,
    .vm_preallocated_nodes = 192,  // one for each DMA endpoint's windows, and the grants
    .init_stack_size = 0x2000,
    .heap_size = 0x100000,  // room for all 128 DMA endpoints and a crash log
    .heap_aslr_pages = 64,
    .aslr_slide = 0x1000,
};

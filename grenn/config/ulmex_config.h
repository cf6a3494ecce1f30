// grenn's kernel: 16 KB pages, linked at the bottom of a 39-bit TTBR1 space, with every table
// edit, base switch and translator handshake made in guarded mode. The sizes are our own choice.
#pragma once

#include "grenn/guarded/variant.h"
#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "grenn",
    .page_shift = 14,
    .address_space_bits = 39,
    .ttbr_selection = ULX_TTBR1_ONLY,
    .page_tables = 32,
    .init_stack_size = 0x4000,
    .irq_stack_size = 0x4000,
    .exc_stack_size = 0x4000,
    .heap_size = 0x40000,
    .heap_aslr_pages = 64,
    .variant = kGrennStartVariant,
};

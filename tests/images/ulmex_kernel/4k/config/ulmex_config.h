// A debug kernel with small pages, a heap that moves, and timer callbacks on a second line.

#pragma once

#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "ulmex_kernel_4k",
    .debug_assertions = true,
    .page_shift = 12,
    .heap_size = 0x8000,
    .extra_heap_size = 0x30000,
    .heap_aslr_pages = 64,
    .timer_expiry_line = ulmex::kic::ExternalInterrupt(1),
    .timer_deferring_line = ulmex::kic::TimerInterrupt(1),
};

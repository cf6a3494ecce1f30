// The configuration of native programs that run the kernel and have none of their own.

#pragma once

#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "native",
    .debug_assertions = true,
    .page_shift = 12,
    .heap_size = 0x400000,
    .trace_user_id_events = true,
};

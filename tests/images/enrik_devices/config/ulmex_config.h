#pragma once

#include "ulmex/kernel/config_record.h"

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "enrik_devices",
    .debug_assertions = true,
    .page_shift = 12,
    .page_tables = 32,
    .heap_size = 0x20000,
};

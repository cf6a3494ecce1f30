// The configuration of the image being compiled, and what follows from it. For configured modules.

#pragma once

#include "ulmex/kernel/config_record.h"
#include "ulmex_config.h"

static_assert(kUlmexConfig.page_shift == 12 || kUlmexConfig.page_shift == 14);

inline constexpr unsigned ULX_PAGE_SHIFT = kUlmexConfig.page_shift;
inline constexpr size_t ULX_PAGE_SIZE = size_t{1} << ULX_PAGE_SHIFT;
inline constexpr size_t ULX_PAGE_MASK = ULX_PAGE_SIZE - 1;

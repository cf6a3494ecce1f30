// The configuration of the image being compiled, and what follows from it. For configured modules.

#pragma once

#include <type_traits>

#include "ulmex/kernel/config_record.h"
#include "ulmex_config.h"

static_assert(kUlmexConfig.page_shift == 12 || kUlmexConfig.page_shift == 14);

inline constexpr unsigned ULX_PAGE_SHIFT = kUlmexConfig.page_shift;
inline constexpr size_t ULX_PAGE_SIZE = size_t{1} << ULX_PAGE_SHIFT;
inline constexpr size_t ULX_PAGE_MASK = ULX_PAGE_SIZE - 1;

/// Whether the image has filled in one of the configuration's function pointers. Sanitized builds
/// cannot compare a function's address with null at compile time, hence the detour.
template <auto kHook>
inline constexpr bool ulx_has_hook =
    !std::is_same_v<std::integral_constant<decltype(kHook), kHook>,
                    std::integral_constant<decltype(kHook), nullptr>>;

/// Calls such a function directly, if there is one.
template <auto kHook, class... Arguments>
void ulx_call_hook(Arguments... arguments) {
  if constexpr (ulx_has_hook<kHook>) {
    kHook(arguments...);
  }
}

/// Such a function, or else the kernel's own.
template <auto kHook, decltype(kHook) kDefault>
inline constexpr auto ulx_hook_or = ulx_has_hook<kHook> ? kHook : kDefault;

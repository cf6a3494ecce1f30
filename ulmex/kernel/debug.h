// Assertions that only images with `debug_assertions` check. For configured modules.

#pragma once

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/config.h"

/// The condition is not evaluated in other images. Two values for the report may follow.
#define ULX_ASSERT_TEXT(condition, text, ...)                       \
  do {                                                              \
    if constexpr (kUlmexConfig.debug_assertions) {                  \
      ULX_REQUIRE_TEXT(condition, text __VA_OPT__(, ) __VA_ARGS__); \
    }                                                               \
  } while (false)
#define ULX_ASSERT(condition, ...) ULX_ASSERT_TEXT(condition, #condition __VA_OPT__(, ) __VA_ARGS__)

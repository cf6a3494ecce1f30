// What a debugger needs to find every thread's stack in a running or stopped image.

#pragma once

#include <cstdint>

#include "base/layout.h"

/// The first bytes of each thread record. Addresses are virtual.
struct ULX_thread_head {
  const char* name;
  void* stack_base;
  uint64_t stack_size;
};
ASSERT_SIZE(ULX_thread_head, 24);

/// At the symbol `_ulx_thread_table`. A thread's id is its index; free entries are null.
struct ULX_thread_table {
  ULX_thread_head** entries;
  uint64_t size;
};
ASSERT_SIZE(ULX_thread_table, 16);

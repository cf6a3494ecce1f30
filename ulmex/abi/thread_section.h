// The crash log's section on threads: one entry per thread, in thread-table order.

#pragma once

#include <cstdint>

#include "base/fourcc.h"
#include "base/layout.h"

inline constexpr uint32_t ULX_THREAD_SECTION_TAG = base::FourCc("Culx");
inline constexpr uint32_t ULX_THREAD_SECTION_VERSION = 0x300;

/// Set in the id of the thread that was running.
inline constexpr uint32_t ULX_THREAD_ENTRY_RUNNING = 1u << 31;

/// Followed by `backtrace_words` 64-bit return addresses; none for the running thread.
struct PACKED ULX_thread_section_entry {
  uint32_t id;
  uint32_t base_priority;
  uint32_t effective_priority;
  uint32_t state;
  uint64_t wait_object;
  uint64_t stack_size;
  uint64_t stack_used;
  uint32_t backtrace_words;
  char name[28];
};
ASSERT_OFFSET(ULX_thread_section_entry, wait_object, 16);
ASSERT_OFFSET(ULX_thread_section_entry, backtrace_words, 40);
ASSERT_SIZE(ULX_thread_section_entry, 72);

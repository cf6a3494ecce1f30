// What the start-up code and the link script offer the rest of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

extern "C" {

/// Non-zero once a context has been saved. Every cold start clears it.
extern uint64_t suspended;

/// Saves the caller's context and returns 1. When the host later restarts the core for a warm
/// resume, the same call returns a second time, with 0. The data cache must be clean and off.
[[gnu::returns_twice]] int suspend();

extern uint8_t stack_el0[], stack_el1[];
extern const uint8_t relocated_vectors[];

extern uint64_t __bss_start[], __common_start[], __common_end[];
extern uint8_t __text_start[], __cstring_start[], __const_start[], __const_end[];
extern uint8_t __data_start[], __data_end[], __noinit_start[], __noinit_end[];

}  // extern "C"

/// Start-up's memset. The C library's uses accesses that fault while the MMU is off.
inline void ZeroWords(uint64_t* first, const uint64_t* end) {
  for (volatile uint64_t* word = first; word < end; ++word) {
    *word = 0;
  }
}

}  // namespace vrm

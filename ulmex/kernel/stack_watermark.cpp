// The stacks that exist from reset on, and the measure of any stack's use.

#include "ulmex/kernel/stack_watermark.h"

#include <algorithm>

#include "ulmex/abi/register_frame.h"
#include "ulmex/kernel/config.h"

/// A stack that holds the pattern in the image file already.
template <size_t kBytes>
struct ULX_filled_stack {
  static_assert(kBytes % 16 == 0);

  constexpr ULX_filled_stack() { std::ranges::fill(words, ULX_STACK_PATTERN); }
  ULX_memory_range range() const { return {reinterpret_cast<uintptr_t>(words), kBytes}; }

  alignas(16) uint64_t words[kBytes / sizeof(uint64_t)];
};

extern "C" {
[[gnu::section(".ulx.init_stack")]] constinit ULX_filled_stack<kUlmexConfig.init_stack_size>
    _ulx_init_stack;
[[gnu::section(".ulx.irq_stack")]] constinit ULX_filled_stack<kUlmexConfig.irq_stack_size>
    _ulx_irq_stack;
/// For the reset code, which on a resume must not disturb any other.
[[gnu::section(".ulx.exc_stack")]] constinit ULX_filled_stack<kUlmexConfig.exc_stack_size>
    _ulx_exc_stack;
}

ULX_memory_range ulx_init_stack_range() { return _ulx_init_stack.range(); }

ULX_memory_range ulx_irq_stack_range() { return _ulx_irq_stack.range(); }

void ulx_stack_fill(void* base, size_t size) {
  std::fill_n(static_cast<uint64_t*>(base), size / sizeof(uint64_t), ULX_STACK_PATTERN);
}

size_t ulx_stack_used(const void* base, size_t size) {
  const auto* words = static_cast<const uint64_t*>(base);
  const uint64_t* first_used =
      std::find_if(words, words + size / sizeof(uint64_t),
                   [](uint64_t word) { return word != ULX_STACK_PATTERN; });
  return size - (first_used - words) * sizeof(uint64_t);
}

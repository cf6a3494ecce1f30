// Binds the C library's allocation calls and the C++ runtime to the kernel.

#include "arch/arm64/runtime.h"

#include <cstdlib>

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/heap.h"

extern "C" {

void* malloc(size_t size) noexcept { return ulx_malloc(size); }
void* calloc(size_t count, size_t size) noexcept { return ulx_calloc(count, size); }
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return ulx_aligned_alloc(alignment, size);
}
void* realloc(void* pointer, size_t size) noexcept { return ulx_realloc(pointer, size); }
void free(void* pointer) noexcept { ulx_free(pointer); }

}  // extern "C"

namespace arch {

// A plain `new` asks for 16 bytes' alignment, but nothing on this processor needs more than the
// heap's 8, and the padding would be paid on every object.
// Both are weak, for an image that has a heap of its own.
[[gnu::weak]] void* AllocateForNew(size_t bytes, size_t alignment) {
  return alignment <= alignof(max_align_t) ? ulx_malloc(bytes)
                                           : ulx_aligned_alloc(alignment, bytes);
}

[[gnu::weak]] void FreeForDelete(void* block) { ulx_free(block); }

void StopOnRuntimeError(const char* reason) { ULX_abort("%s", reason); }

}  // namespace arch

// Reaching a GPU context's memory by switching TTBR0 to its tables, and the host's queue of cache
// flushes. Map and unmap run on the thread that needs the mapping, and its callers serialise them;
// the flush queue is drained by grenn_background only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grenn {

/// Makes the context's address space current; maps nest for one context at a time.
void* grenn_gpu_va_map(void* pointer, uint32_t context);
/// Cleans and invalidates the range; the last unmap switches back to context 0.
void grenn_gpu_va_unmap(const void* address, uint32_t context, size_t length);
void grenn_flush_queue_drain();

}  // namespace grenn
